#include "util/small_blocks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

bool holds(const void* block, std::size_t size, char fill) {
  const auto* bytes = static_cast<const char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != fill) return false;
  }
  return true;
}

// Every size, small and large, gets an aligned block of its own that keeps its bytes while
// others are made, freed and made again; a freed block is the next one of its size.
TEST(SmallBlocksTest, EachSizeKeepsItsBytesAndAFreedBlockIsReused) {
  auto blocks = std::make_unique<SmallBlocks>();
  std::vector<void*> made;
  for (std::size_t size = 0; size <= 600; ++size) {
    void* block = blocks->allocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
    std::memset(block, static_cast<char>(size), size);
    made.push_back(block);
  }
  for (std::size_t size = 0; size < made.size(); size += 2) blocks->release(made[size]);
  for (std::size_t size = 1; size < made.size(); size += 2) {
    EXPECT_TRUE(holds(made[size], size, static_cast<char>(size))) << size;
  }
  void* freed = blocks->allocate(100);
  blocks->release(freed);
  void* again = blocks->allocate(97);  // of the same size
  EXPECT_EQ(again, freed);
  blocks->release(again);
  for (std::size_t size = 1; size < made.size(); size += 2) blocks->release(made[size]);
}

// Growing or shrinking keeps the content up to the smaller size, across the line between small
// blocks and the C library's; a block of the C library's stays one, whatever the bytes before it.
TEST(SmallBlocksTest, ReallocationKeepsTheContent) {
  auto blocks = std::make_unique<SmallBlocks>();
  const std::string text = "a text that grows";
  void* block = blocks->allocate(text.size());
  std::memcpy(block, text.data(), text.size());
  for (const std::size_t size : {20, 24, 40, 500, 504, 505, 4000, 30, 8}) {
    block = blocks->reallocate(block, size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), std::min(size, text.size())),
              text.substr(0, size))
        << size;
  }
  blocks->release(block);

  blocks = std::make_unique<SmallBlocks>();
  void* own = blocks->allocate(16);
  std::memset(own, 'o', 16);
  void* foreign = std::malloc(24);
  std::memcpy(foreign, "made by the C library", 22);
  foreign = blocks->reallocate(foreign, 48);
  ASSERT_NE(foreign, nullptr);
  EXPECT_STREQ(static_cast<char*>(foreign), "made by the C library");
  blocks->release(foreign);  // freed by the C library, and no block of a chunk
  blocks->release(nullptr);
  blocks->give_back_unused();
  EXPECT_EQ(blocks->chunks_held(), 1u);
  EXPECT_TRUE(holds(own, 16, 'o'));
  blocks->release(own);
}

// Only a chunk whose blocks are all free goes back; blocks of the others keep their bytes, and
// allocation goes on afterwards, in a new chunk when the current one went.
TEST(SmallBlocksTest, OnlyWhollyFreeChunksAreGivenBack) {
  auto blocks = std::make_unique<SmallBlocks>();
  std::vector<void*> made;
  while (blocks->chunks_held() < 3) {
    made.push_back(blocks->allocate(200));
    ASSERT_NE(made.back(), nullptr);
    std::memset(made.back(), 'k', 200);
  }
  void* kept = made.front();  // in the first chunk
  for (std::size_t i = 1; i < made.size(); ++i) blocks->release(made[i]);
  blocks->give_back_unused();
  EXPECT_EQ(blocks->chunks_held(), 1u);
  EXPECT_TRUE(holds(kept, 200, 'k'));

  std::vector<void*> later;
  for (int i = 0; i < 1000; ++i) {
    later.push_back(blocks->allocate(200));
    ASSERT_NE(later.back(), nullptr);
    std::memset(later.back(), 'n', 200);
  }
  EXPECT_TRUE(holds(kept, 200, 'k'));
  for (void* block : later) EXPECT_TRUE(holds(block, 200, 'n'));
  for (void* block : later) blocks->release(block);
  blocks->release(kept);
  blocks->give_back_unused();
  EXPECT_EQ(blocks->chunks_held(), 0u);
  void* fresh = blocks->allocate(200);  // of the size whose freed blocks went with the chunks
  ASSERT_NE(fresh, nullptr);
  std::memset(fresh, 'f', 200);
  EXPECT_EQ(blocks->chunks_held(), 1u);
  blocks->release(fresh);
}

// The advice flags of the mapping that holds `address`, as /proc/self/smaps gives them (" hg"
// for large pages asked for, " nh" for none); empty when it tells nothing.
std::string page_advice_of(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  std::string line;
  while (std::getline(maps, line)) {
    char* dash = nullptr;
    const std::uintptr_t start = std::strtoull(line.c_str(), &dash, 16);
    if (dash != line.c_str() && *dash == '-') {
      const std::uintptr_t end = std::strtoull(dash + 1, nullptr, 16);
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      std::string advice;
      for (const char* flag : {" hg", " nh"}) {
        if ((line + " ").find(std::string(flag) + " ") != std::string::npos) advice += flag;
      }
      return advice;
    }
  }
  return "";
}

// A chunk goes on a large page only when the blocks expected fill most of it: a chunk on small
// pages is left as soon as they would, and the expectation falls as blocks are cut. Blocks keep
// their bytes across the three chunks, and all of them go back.
TEST(SmallBlocksTest, ExpectedBlocksChooseTheChunksPages) {
  if (::access("/sys/kernel/mm/transparent_hugepage", F_OK) != 0 ||
      ::access("/proc/self/smaps", R_OK) != 0) {
    GTEST_SKIP() << "the system tells nothing of large pages";
  }
  constexpr std::size_t kChunk = std::size_t{2} << 20;
  auto blocks = std::make_unique<SmallBlocks>();
  blocks->expect(kChunk / 2);  // a large page would be half unused
  void* first = blocks->allocate(64);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(page_advice_of(first), " nh");

  blocks->expect(kChunk + 8192);
  std::vector<void*> made{blocks->allocate(128)};  // a size that needs a new run
  ASSERT_NE(made.back(), nullptr);
  EXPECT_EQ(blocks->chunks_held(), 2u);  // the first chunk is left
  EXPECT_EQ(page_advice_of(made.back()), " hg");
  while (blocks->chunks_held() < 3) {
    made.push_back(blocks->allocate(256));
    ASSERT_NE(made.back(), nullptr);
    std::memset(made.back(), 'b', 256);
  }
  EXPECT_EQ(page_advice_of(made.back()), " nh");  // less than a chunk was still expected
  EXPECT_EQ(page_advice_of(made[made.size() - 2]), " hg");
  for (std::size_t i = 1; i < made.size(); ++i) EXPECT_TRUE(holds(made[i], 256, 'b')) << i;
  for (void* block : made) blocks->release(block);
  blocks->release(first);
  blocks->give_back_unused();
  EXPECT_EQ(blocks->chunks_held(), 0u);
}

}  // namespace
