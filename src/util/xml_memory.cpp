#include "util/xml_memory.h"

#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/plain.h"
#include "util/small_blocks.h"

namespace {

std::atomic<int> failed_allocations{0};

void* counted(void* block) {
  if (block == nullptr) ++failed_allocations;
  return block;
}

// Never destroyed: libxml2 may still free blocks while the process ends.
union BlocksHolder {
  constexpr BlocksHolder() : blocks() {}
  ~BlocksHolder() {}  // NOLINT(modernize-use-equals-default): the blocks are never destroyed
  SmallBlocks blocks;
};
BlocksHolder holder;
SmallBlocks& small_blocks = holder.blocks;

void xml_free(void* block) {
  small_blocks.release(block);
}
void* xml_malloc(std::size_t size) {
  return counted(small_blocks.allocate(size));
}
void* xml_realloc(void* block, std::size_t size) {
  return counted(small_blocks.reallocate(block, size));
}
char* xml_strdup(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  void* copy = counted(small_blocks.allocate(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return static_cast<char*>(copy);
}

// Under the sanitizers every block is the C library's, so that they check each one.
#ifdef XSD2CWMP_SANITIZER_BUILD
constexpr bool kSmallBlocks = false;
#else
constexpr bool kSmallBlocks = true;
#endif

void* plain_malloc(std::size_t size) {
  return counted(std::malloc(size));
}
void* plain_realloc(void* block, std::size_t size) {
  return counted(std::realloc(block, size));
}
// Whether libxml2's small blocks come from the chunks: set once, before the first parse.
bool g_small_blocks = false;

char* plain_strdup(const char* text) {
  return static_cast<char*>(counted(::strdup(text)));
}

}  // namespace

void set_up_xml_memory() {
  xmlMemSetup(std::free, plain_malloc, plain_realloc, plain_strdup);
  // The plain path (XSD2CWMP_PLAIN=1) is the C library's allocator for every block.
  g_small_blocks = kSmallBlocks && !plain_paths();
  if (g_small_blocks) {
    // libxml2's own lasting state comes first, from the C library, so that the chunks hold only
    // what the parses make and are all free again once the trees are.
    xmlInitParser();
    xmlMemSetup(xml_free, xml_malloc, xml_realloc, xml_strdup);
  }
}

void give_back_unused_xml_memory() {
  if (g_small_blocks) small_blocks.give_back_unused();
}

void expect_xml_parses(std::uint64_t done, std::uint64_t ahead) {
  if (!g_small_blocks) return;
  // The trees ahead take as many bytes of blocks for each byte of schema as those made so far
  // (from 7 to 11, by how much whitespace the files hold), less a sixteenth: a guess too high
  // holds a large page partly unused. Before the first parse, less than the fewest.
  const double per_byte =
      done > 0 ? static_cast<double>(small_blocks.cut_bytes()) / static_cast<double>(done) : 6.0;
  const double expected = per_byte * 15.0 / 16.0 * static_cast<double>(ahead);
  const auto most = static_cast<double>(SIZE_MAX / 2);
  small_blocks.expect(static_cast<std::size_t>(std::min(expected, most)));
}

int failed_xml_allocations() {
  return failed_allocations;
}

namespace {

// Room for a few exceptions and what their handlers print. It lies below the size of blocks a
// thread keeps for itself and of those whose free gives memory back to the system, so that once
// freed it serves the next small allocation of any thread.
constexpr std::size_t kReserveBytes = std::size_t{16} << 10;
std::atomic<void*> memory_reserve{nullptr};

}  // namespace

bool hold_memory_reserve() {
  if (memory_reserve.load() != nullptr) return true;
  void* block = std::malloc(kReserveBytes);
  if (block == nullptr) return false;
  std::memset(block, 0, kReserveBytes);  // pages of its own, not only promised ones
  void* none = nullptr;
  if (!memory_reserve.compare_exchange_strong(none, block)) std::free(block);
  return true;
}

void release_memory_reserve() {
  std::free(memory_reserve.exchange(nullptr));
}

void throw_out_of_memory() {
  release_memory_reserve();
  throw std::bad_alloc();
}
