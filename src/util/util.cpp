#include "util/util.h"

#include <fcntl.h>
#include <libxml/chvalid.h>
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/small_blocks.h"

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool Descriptor::close() {
  if (fd_ < 0) return true;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

Descriptor open_regular_file(const char* name, bool* opened, int* error) {
  // O_NONBLOCK: opening a FIFO that has no writer would otherwise wait for one.
  Descriptor fd(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  const int open_error = errno;
  if (opened != nullptr) *opened = static_cast<bool>(fd);
  if (error != nullptr) *error = 0;
  struct stat info;
  if (!fd) {
    if (error != nullptr) *error = open_error;
    return Descriptor();
  }
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    if (error != nullptr) *error = kNotRegularFile;
    return Descriptor();
  }
  // Reads of a regular file never block; clearing the flag keeps them plain all the same.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags != -1) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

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
char* plain_strdup(const char* text) {
  return static_cast<char*>(counted(::strdup(text)));
}

}  // namespace

void count_xml_allocation_failures() {
  xmlMemSetup(std::free, plain_malloc, plain_realloc, plain_strdup);
  if (kSmallBlocks) {
    // libxml2's own lasting state comes first, from the C library, so that the chunks hold only
    // what the parses make and are all free again once the trees are.
    xmlInitParser();
    xmlMemSetup(xml_free, xml_malloc, xml_realloc, xml_strdup);
  }
}

void give_back_unused_xml_memory() {
  if (kSmallBlocks) small_blocks.give_back_unused();
}

void expect_xml_parses(std::uint64_t done, std::uint64_t ahead) {
  if (!kSmallBlocks) return;
  // The trees ahead take as many bytes of blocks for each byte of schema as those made so far,
  // 7 to 11 by how much whitespace the files hold, less a sixteenth: a guess too high holds a
  // large page partly unused. Before the first parse, less than the fewest.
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

// Checked by hand: libxml2 2.9.14's xmlCheckUTF8 accepts overlong forms and knows nothing of the
// characters XML leaves out, while a name or value that is not XML text would make the written
// data model not well-formed.
std::string_view trim_xml_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// The character of UTF-8 `text` that begins at `i`, and its length in bytes; length 0 where no
// well-formed character in its shortest form begins there.
struct Utf8Char {
  char32_t c;
  std::size_t length;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = lead <= 0xEF ? 3 : 0;
    c = lead & 0x0F;
  } else if (lead >= 0xC2) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0x80) {
    length = 0;
  }
  if (length == 0 || i + length > text.size()) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  const bool shortest = length == 1 || (length == 2 && c >= 0x80) || (length == 3 && c >= 0x800) ||
                        (length == 4 && c >= 0x10000);
  return shortest ? Utf8Char{c, length} : Utf8Char{0, 0};
}

// The classes of characters of XML 1.0 up to its fourth edition, from libxml2's tables.
bool is_name_letter(char32_t c) {
  return xmlIsBaseCharQ(c) || xmlIsIdeographicQ(c);
}
bool is_name_char(char32_t c) {
  return is_name_letter(c) || xmlIsDigitQ(c) || c == '.' || c == '-' || c == '_' ||
         xmlIsCombiningQ(c) || xmlIsExtenderQ(c);
}

}  // namespace

bool is_xml_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char next = utf8_char_at(text, i);
    const char32_t c = next.c;
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (next.length == 0 || !allowed) return false;
    i += next.length;
  }
  return true;
}

bool is_ncname(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size();) {
    const Utf8Char next = utf8_char_at(name, i);
    if (next.length == 0) return false;
    if (i == 0 ? !is_name_letter(next.c) && next.c != '_' : !is_name_char(next.c)) return false;
    i += next.length;
  }
  return true;
}
