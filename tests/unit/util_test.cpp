#include "util/util.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The hash reads every byte and the length, wherever the text lies: a changed byte at any place
// of texts from 0 to 40 bytes, or one byte more, gives another hash, and the same bytes at
// another address give the same one.
TEST(TextHashTest, EveryByteAndTheLengthCount) {
  const std::string base = "PrintService.Capabilities.MediaSizeName{i}.";
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::string text = base.substr(0, size);
    const std::size_t hash = text_hash(text);
    std::string moved = "x" + text;  // at an odd address
    EXPECT_EQ(text_hash(std::string_view(moved).substr(1)), hash) << size;
    EXPECT_NE(text_hash(text + '\0'), hash) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string changed = text;
      changed[at] = static_cast<char>(changed[at] ^ 0x20);
      EXPECT_NE(text_hash(changed), hash) << size << " at " << at;
    }
  }
}

// Paths that share all but a few bytes still spread over the slots that the low bits pick: about
// as many slots are hit as a random choice would hit.
TEST(TextHashTest, PathsWithOneBeginningSpreadOverTheSlots) {
  constexpr std::size_t kPaths = 4000;
  constexpr std::size_t kSlots = 8192;
  std::set<std::size_t> hit;
  std::set<std::size_t> hashes;
  for (std::size_t i = 0; i < kPaths; ++i) {
    const std::string path = "PrintService.Job{i}.Document" + std::to_string(i) + ".Name";
    hit.insert(text_hash(path) % kSlots);
    hashes.insert(text_hash(path));
  }
  EXPECT_EQ(hashes.size(), kPaths);
  EXPECT_GT(hit.size(), 2900u);  // a random choice hits about 3,160
}

// Keys a fixed stride apart, as nodes of one size lie, are all kept through the table's growth;
// a key never added finds nothing, and adding a key again replaces its value.
TEST(ByAddressTest, KeepsEveryKeyThroughGrowth) {
  constexpr std::size_t kStride = 120;
  constexpr int kKeys = 3000;
  std::vector<char> nodes(kStride * kKeys);
  const auto node = [&nodes](int i) { return &nodes[kStride * static_cast<std::size_t>(i)]; };
  ByAddress<int> table;
  EXPECT_EQ(table.find(node(0)), nullptr);
  for (int i = 0; i < kKeys; ++i) EXPECT_EQ(table.add(node(i), i), i);
  for (int i = 0; i < kKeys; ++i) {
    const int* found = table.find(node(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i);
    EXPECT_EQ(table.find(node(i) + 1), nullptr) << i;
  }
  table.add(node(7), -7);
  EXPECT_EQ(*table.find(node(7)), -7);
  EXPECT_EQ(*table.find(node(8)), 8);
}

}  // namespace
