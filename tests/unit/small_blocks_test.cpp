#include "util/small_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

}  // namespace
