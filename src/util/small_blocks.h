// The allocator of libxml2's small blocks, inside the util module.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "util/text.h"

/// Small blocks cut from large chunks: the nodes, attributes and texts of the schema trees, tens
/// of thousands of them, most kept until the walk ends. A chunk is cut into runs, and each run
/// into blocks of one size, a multiple of 8 bytes: a block needs no header, since its run tells
/// its size. A freed block waits on its size's list for the next block of that size. That takes
/// far fewer instructions than the C library's allocator spends on each block, and no memory
/// beside it. A chunk whose blocks are all free again can be given back to the system. Larger
/// blocks, and any block that did not come from a chunk, are the C library's, so that a block
/// made before this allocator was in use is freed where it came from. A chunk that the blocks
/// expected (expect()) will mostly fill lies on one large page of the system, which costs it far
/// less to give and to take back than the chunk's small pages. Not for use by two threads at
/// once.
class SmallBlocks {
 public:
  SmallBlocks() = default;
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;
  /// Gives back every chunk, whether its blocks are free or not.
  ~SmallBlocks();

  /// A block of at least `size` bytes, 8-byte aligned as every structure of libxml2 needs (16
  /// from the C library, for the larger ones); null when there is no memory.
  void* allocate(std::size_t size) {
    if (size > kLargest) return std::malloc(size);
    const std::size_t kind = size == 0 ? 0 : (size - 1) / kGrain;
    if (Free* block = free_[kind]) {
      free_[kind] = block->next;
      ++chunks_[chunk_of(block)].live;
      return block;
    }
    Run& run = runs_[kind];
    const std::size_t bytes = (kind + 1) * kGrain;
    if (bytes > static_cast<std::size_t>(run.end - run.next) && !new_run(kind)) {
      return std::malloc(size);
    }
    char* block = run.next;
    run.next += bytes;
    ++chunks_[run.chunk].live;
    return block;
  }
  /// Frees a block from allocate() or reallocate(), or from the C library; null is no block.
  void release(void* block) {
    if (block == nullptr) return;
    const std::size_t chunk = chunk_of(block);
    if (chunk == kNone) {
      std::free(block);
      return;
    }
    --chunks_[chunk].live;
    auto* freed = static_cast<Free*>(block);
    const std::size_t kind = kind_of(block, chunk);
    freed->next = free_[kind];
    free_[kind] = freed;
  }
  /// The block with room for `size` bytes and the content of `block` up to that size, moved
  /// when it has not the room; null, with `block` as it was, when there is no memory.
  void* reallocate(void* block, std::size_t size);
  /// Gives the system back each chunk whose blocks are all free.
  void give_back_unused();
  /// Tells that blocks of about `bytes` bytes in all are still to come. A guess too low costs
  /// only time; one too high, the unused part of a large page.
  void expect(std::size_t bytes);
  /// The bytes of blocks cut from chunks so far, freed ones included.
  std::size_t cut_bytes() const { return cut_bytes_; }

  /// For tests: the chunks held.
  std::size_t chunks_held() const;

 private:
  struct Free {
    Free* next;
  };
  static constexpr std::size_t kGrain = 8;
  static constexpr std::size_t kLargest = 512;
  static constexpr std::size_t kKinds = kLargest / kGrain;
  // A large page of x86-64 and of arm64 with 4 KiB pages; also the chunks' alignment.
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
  // One small page: a chunk on a large page then holds no more than on small ones, where only
  // the pages touched count, since each run is touched as soon as it is cut.
  static constexpr std::size_t kRunBytes = std::size_t{4} << 10;
  // The blocks expected that make a chunk worth a large page: at most an eighth of it, 256 KiB,
  // is then held unused, against some five hundred faults of small pages saved.
  static constexpr std::size_t kWorthLargePage = kChunkBytes / 8 * 7;
  static constexpr std::size_t kRunsPerChunk = kChunkBytes / kRunBytes;
  static constexpr std::size_t kMostChunks = 512;  // 1 GiB: beyond it, blocks are the C library's
  // Chunks sit in slots 1 to kMostChunks: slot 0 stands for none, so that an allocator starts
  // all zero and lies in pages the system gives only as they are touched.
  static constexpr std::size_t kNone = 0;
  static constexpr unsigned kSlotBits = 12;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

  struct Chunk {
    char* base = nullptr;                    // null: the slot holds no chunk
    std::size_t live = 0;                    // its blocks in use
    std::size_t runs_cut = 0;                // its runs given to a size so far
    bool large = false;                      // on a large page
    std::uint8_t kinds[kRunsPerChunk] = {};  // the size of each run's blocks
  };
  // Where the next block of one size is cut.
  struct Run {
    char* next = nullptr;
    char* end = nullptr;
    std::size_t chunk = 0;
  };
  struct Known {
    std::uintptr_t base = 0;  // 0: an empty slot
    std::size_t chunk = 0;
  };

  // The kind of a block of `chunk`, as its run tells.
  std::size_t kind_of(const void* block, std::size_t chunk) const {
    const auto offset =
        static_cast<std::size_t>(static_cast<const char*>(block) - chunks_[chunk].base);
    return chunks_[chunk].kinds[offset / kRunBytes];
  }
  // The chunk that holds `block`, or kNone for a block of the C library: its address is looked up
  // among the chunks' before anything of it is read.
  std::size_t chunk_of(const void* block) const {
    const auto base = reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1);
    if (base == 0) return kNone;
    for (std::size_t i = slot_of(base);; i = (i + 1) % kSlots) {
      if (known_[i].base == base) return known_[i].chunk;
      if (known_[i].base == 0) return kNone;
    }
  }
  // The chunks' addresses, hashed, at most a quarter of the slots in use.
  static std::size_t slot_of(std::uintptr_t base) {
    return golden_bucket(base / kChunkBytes, kSlotBits);
  }
  void add_known(std::uintptr_t base, std::size_t chunk) {
    std::size_t i = slot_of(base);
    while (known_[i].base != 0) i = (i + 1) % kSlots;
    known_[i] = {base, chunk};
  }
  bool new_run(std::size_t kind);
  bool new_chunk();

  Free* free_[kKinds] = {};
  Run runs_[kKinds];
  std::size_t current_ = kNone;  // the chunk whose runs are being cut
  std::size_t highest_ = kNone;  // the highest slot that has held a chunk
  std::size_t expected_ = 0;     // the bytes of runs still expected to be cut
  std::size_t cut_bytes_ = 0;    // the bytes of runs cut so far
  Chunk chunks_[kMostChunks + 1];
  Known known_[kSlots];
};
