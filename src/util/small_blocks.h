// The allocator of libxml2's small blocks, inside the util module.
#pragma once

#include <cstddef>
#include <cstdint>

/// Small blocks cut from large chunks: the nodes, attributes and texts of the schema trees, tens
/// of thousands of them, most kept until the walk ends. Blocks come in classes of 16 bytes, each
/// after an 8-byte header that holds its class and its chunk, and a freed block waits on its
/// class's list for the next block of that class: far fewer instructions than the C library's
/// allocator spends on each. A chunk whose blocks are all free again can be given back to the
/// system. Larger blocks, and any block that did not come from a chunk, are the C library's, so
/// that a block made before this allocator was in use is freed where it came from. Not for use
/// by two threads at once.
class SmallBlocks {
 public:
  SmallBlocks() = default;
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;
  /// Gives back every chunk, whether its blocks are free or not.
  ~SmallBlocks();

  /// A block of at least `size` bytes, 16-byte aligned; null when there is no memory.
  void* allocate(std::size_t size) {
    if (size > kLargest) return allocate_large(size);
    const std::size_t kind = (size + kHeader - 1) / kClassBytes;
    if (Free* block = free_[kind]) {
      free_[kind] = block->next;
      ++chunks_[chunk_of_own(block)].live;
      return block;
    }
    const std::size_t bytes = (kind + 1) * kClassBytes;
    if (bytes > static_cast<std::size_t>(end_ - next_) && !new_chunk()) {
      return allocate_large(size);
    }
    char* header = next_;
    next_ += bytes;
    ++chunks_[current_].live;
    *reinterpret_cast<std::uint64_t*>(header) = (std::uint64_t{current_} << 32) | kind;
    return header + kHeader;
  }
  /// Frees a block from allocate() or reallocate(), or from the C library; null is no block.
  void release(void* block) {
    if (block == nullptr) return;
    const std::size_t chunk = chunk_of(block);
    if (chunk == kNone) {
      release_large(block);
      return;
    }
    --chunks_[chunk].live;
    auto* freed = static_cast<Free*>(block);
    const std::size_t kind = header_of(block) & 0xFFFFFFFFu;
    freed->next = free_[kind];
    free_[kind] = freed;
  }
  /// The block with room for `size` bytes and the content of `block` up to that size, moved
  /// when it has not the room; null, with `block` as it was, when there is no memory.
  void* reallocate(void* block, std::size_t size);
  /// Gives the system back each chunk whose blocks are all free.
  void give_back_unused();

  /// For tests: the chunks held.
  std::size_t chunks_held() const;

 private:
  struct Free {
    Free* next;
  };
  struct Chunk {
    char* base = nullptr;  // null: the slot holds no chunk
    std::size_t live = 0;  // its blocks in use
  };
  static constexpr std::size_t kHeader = 8;  // keeps each block 16-byte aligned
  static constexpr std::size_t kClassBytes = 16;
  static constexpr std::size_t kLargest = 504;  // the room of the largest class
  static constexpr std::size_t kClasses = (kLargest + kHeader) / kClassBytes;
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;  // also their alignment
  static constexpr std::size_t kMostChunks = 1024;  // beyond them, blocks are the C library's
  static constexpr std::size_t kNone = kMostChunks;
  static constexpr std::size_t kSlots = 4096;  // 2 to the power 64 - 52, for slot_of()

  static std::uint64_t header_of(const void* block) {
    return *reinterpret_cast<const std::uint64_t*>(static_cast<const char*>(block) - kHeader);
  }
  static std::size_t chunk_of_own(const void* block) { return header_of(block) >> 32; }
  static std::size_t room_of(const void* block) {
    return ((header_of(block) & 0xFFFFFFFFu) + 1) * kClassBytes - kHeader;
  }
  // The chunk that holds `block`, or kNone for a block of the C library: its address is looked up
  // among the chunks' before its header is read.
  std::size_t chunk_of(const void* block) const {
    const auto base = reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1);
    return base != 0 && known(base) ? chunk_of_own(block) : kNone;
  }
  // The chunks' addresses, hashed, at most a quarter of the slots in use.
  static std::size_t slot_of(std::uintptr_t base) {
    return static_cast<std::size_t>(((base / kChunkBytes) * 0x9E3779B97F4A7C15u) >> 52);
  }
  bool known(std::uintptr_t base) const {
    for (std::size_t i = slot_of(base);; i = (i + 1) % kSlots) {
      if (known_[i] == base) return true;
      if (known_[i] == 0) return false;
    }
  }
  void add_known(std::uintptr_t base) {
    std::size_t i = slot_of(base);
    while (known_[i] != 0) i = (i + 1) % kSlots;
    known_[i] = base;
  }
  static void* allocate_large(std::size_t size);
  static void release_large(void* block);
  bool new_chunk();

  Free* free_[kClasses] = {};
  char* next_ = nullptr;  // where the next block is cut in the current chunk
  char* end_ = nullptr;
  std::size_t current_ = 0;
  Chunk chunks_[kMostChunks];
  std::uintptr_t known_[kSlots] = {};
};
