#include "util/small_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

SmallBlocks::~SmallBlocks() {
  for (const Chunk& chunk : chunks_) {
    if (chunk.base != nullptr) ::munmap(chunk.base, kChunkBytes);
  }
}

void* SmallBlocks::allocate_large(std::size_t size) {
  return std::malloc(size);
}

void SmallBlocks::release_large(void* block) {
  std::free(block);
}

void* SmallBlocks::reallocate(void* block, std::size_t size) {
  if (block == nullptr) return allocate(size);
  if (chunk_of(block) == kNone) return std::realloc(block, size);
  const std::size_t room = room_of(block);
  if (size <= room) return block;
  void* moved = allocate(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, room);
  release(block);
  return moved;
}

void SmallBlocks::give_back_unused() {
  bool unused[kMostChunks] = {};
  bool any = false;
  bool all = true;
  for (std::size_t i = 0; i < kMostChunks; ++i) {
    unused[i] = chunks_[i].base != nullptr && chunks_[i].live == 0;
    any = any || unused[i];
    all = all && (chunks_[i].base == nullptr || unused[i]);
  }
  if (!any) return;
  // The lists first lose the blocks of those chunks: all of them when every chunk goes, without
  // a walk through lists that are spread over all the chunks' pages.
  if (all) {
    std::fill(std::begin(free_), std::end(free_), nullptr);
  } else {
    for (Free*& list : free_) {
      Free** link = &list;
      while (*link != nullptr) {
        if (unused[chunk_of_own(*link)]) {
          *link = (*link)->next;
        } else {
          link = &(*link)->next;
        }
      }
    }
  }
  for (std::size_t i = 0; i < kMostChunks; ++i) {
    if (!unused[i]) continue;
    ::munmap(chunks_[i].base, kChunkBytes);
    chunks_[i] = Chunk();
  }
  std::fill(std::begin(known_), std::end(known_), 0);
  for (const Chunk& chunk : chunks_) {
    if (chunk.base != nullptr) add_known(reinterpret_cast<std::uintptr_t>(chunk.base));
  }
  // Blocks are cut from the current chunk only: when it is given back, none is left to cut.
  if (unused[current_]) next_ = end_ = nullptr;
}

std::size_t SmallBlocks::chunks_held() const {
  std::size_t held = 0;
  for (const Chunk& chunk : chunks_) held += chunk.base != nullptr ? 1 : 0;
  return held;
}

// A chunk aligned to its size, cut from a mapping twice as large, in the first free slot; its
// pages are touched only as its blocks are cut.
bool SmallBlocks::new_chunk() {
  std::size_t slot = 0;
  while (slot < kMostChunks && chunks_[slot].base != nullptr) ++slot;
  if (slot == kMostChunks) return false;
  void* mapped =
      ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* start = static_cast<char*>(mapped);
  const std::size_t lead =
      (kChunkBytes - reinterpret_cast<std::uintptr_t>(start) % kChunkBytes) % kChunkBytes;
  char* base = start + lead;
  if (lead > 0) ::munmap(start, lead);
  ::munmap(base + kChunkBytes, kChunkBytes - lead);
  chunks_[slot].base = base;
  chunks_[slot].live = 0;
  add_known(reinterpret_cast<std::uintptr_t>(base));
  current_ = slot;
  // The first header sits 8 bytes in, so that every block is 16-byte aligned and none starts at
  // the chunk's base.
  next_ = base + kHeader;
  end_ = base + kChunkBytes;
  return true;
}
