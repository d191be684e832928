#include "util/small_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

SmallBlocks::~SmallBlocks() {
  for (std::size_t i = 1; i <= highest_; ++i) {
    if (chunks_[i].base != nullptr) ::munmap(chunks_[i].base, kChunkBytes);
  }
}

void* SmallBlocks::reallocate(void* block, std::size_t size) {
  if (block == nullptr) return allocate(size);
  const std::size_t chunk = chunk_of(block);
  if (chunk == kNone) return std::realloc(block, size);
  const std::size_t room = (kind_of(block, chunk) + 1) * kGrain;
  if (size <= room) return block;
  void* moved = allocate(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, room);
  release(block);
  return moved;
}

void SmallBlocks::give_back_unused() {
  bool unused[kMostChunks + 1] = {};
  bool any = false;
  bool all = true;
  for (std::size_t i = 1; i <= highest_; ++i) {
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
        if (unused[chunk_of(*link)]) {
          *link = (*link)->next;
        } else {
          link = &(*link)->next;
        }
      }
    }
  }
  // Runs are cut no more from those chunks.
  for (Run& run : runs_) {
    if (run.next != nullptr && unused[run.chunk]) run = Run();
  }
  if (current_ != kNone && unused[current_]) current_ = kNone;
  for (std::size_t i = 1; i <= highest_; ++i) {
    if (!unused[i]) continue;
    ::munmap(chunks_[i].base, kChunkBytes);
    chunks_[i] = Chunk();
  }
  std::fill(std::begin(known_), std::end(known_), Known());
  for (std::size_t i = 1; i <= highest_; ++i) {
    if (chunks_[i].base != nullptr) add_known(reinterpret_cast<std::uintptr_t>(chunks_[i].base), i);
  }
}

void SmallBlocks::expect(std::size_t bytes) {
  expected_ = bytes;
  // A chunk on small pages is left as soon as the blocks to come make one worth a large page:
  // the pages of it that no run was cut from cost nothing.
  if (expected_ >= kWorthLargePage && current_ != kNone && !chunks_[current_].large) {
    current_ = kNone;
  }
}

std::size_t SmallBlocks::chunks_held() const {
  std::size_t held = 0;
  for (std::size_t i = 1; i <= highest_; ++i) held += chunks_[i].base != nullptr ? 1 : 0;
  return held;
}

// The next run of the current chunk, or of a new one, for blocks of `kind`. What was left of the
// kind's last run stays unused: less than one block.
bool SmallBlocks::new_run(std::size_t kind) {
  if ((current_ == kNone || chunks_[current_].runs_cut == kRunsPerChunk) && !new_chunk()) {
    return false;
  }
  Chunk& chunk = chunks_[current_];
  const std::size_t index = chunk.runs_cut++;
  chunk.kinds[index] = static_cast<std::uint8_t>(kind);
  Run& run = runs_[kind];
  run.next = chunk.base + index * kRunBytes;
  run.end = run.next + kRunBytes;
  run.chunk = current_;
  expected_ -= std::min(expected_, kRunBytes);
  cut_bytes_ += kRunBytes;
  return true;
}

// A chunk aligned to its size, cut from a mapping twice as large, in the first free slot; its
// pages are touched only as its blocks are cut. It goes on a large page only when the blocks
// expected fill most of it, so that no large page is held mostly unused: the advice is given
// either way, for systems that give large pages unasked.
bool SmallBlocks::new_chunk() {
  std::size_t slot = 1;
  while (slot <= kMostChunks && chunks_[slot].base != nullptr) ++slot;
  if (slot > kMostChunks) return false;
  void* mapped =
      ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* start = static_cast<char*>(mapped);
  const std::size_t lead =
      (kChunkBytes - reinterpret_cast<std::uintptr_t>(start) % kChunkBytes) % kChunkBytes;
  char* base = start + lead;
  if (lead > 0) ::munmap(start, lead);
  ::munmap(base + kChunkBytes, kChunkBytes - lead);
  const bool large = expected_ >= kWorthLargePage;
  ::madvise(base, kChunkBytes, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  chunks_[slot] = Chunk();
  chunks_[slot].base = base;
  chunks_[slot].large = large;
  add_known(reinterpret_cast<std::uintptr_t>(base), slot);
  current_ = slot;
  highest_ = std::max(highest_, slot);
  return true;
}
