// What every stage shares and none owns: libxml2 and descriptor ownership, formatting, the
// casts between libxml2's text and std::string, the check that a text is XML text, and the
// output files with the signal handling that goes with them.
#pragma once

#include <libxml/tree.h>
#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- Ownership ------------------------------------------------------------------------------

struct XmlDocFree {
  // A schema's table of interned names (schema/schema.h) goes with it.
  void operator()(xmlDoc* doc) const {
    delete[] static_cast<const xmlChar**>(doc->_private);
    xmlFreeDoc(doc);
  }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

/// The text that `format` and `args` make, as vsnprintf formats it.
std::string formatted(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

/// The one owner of a file descriptor: move-only, closed when it ends or when close() is
/// called, which reports whether the close succeeded.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    const int saved_errno = errno;  // a failure that ended the owner's work keeps its reason
    close();
    errno = saved_errno;
  }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  /// Gives the descriptor up to another owner: it is no longer closed here.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes the descriptor, if open; false when the close reports an error (a write that
  /// failed late, say), with errno telling which.
  bool close();

 private:
  int fd_;
};

/// The reason given for a file that opens but is no regular file, beside the errno values.
inline constexpr int kNotRegularFile = -1;

/// Opens `name` for reading only when it is a regular file, without blocking on a FIFO or a
/// device first; the check is made on the open descriptor, so the file read is the file checked.
/// `opened`, when given, tells whether `name` could be opened at all; `error`, when given, gets
/// why the result is no descriptor: the errno value of the open, or kNotRegularFile.
Descriptor open_regular_file(const char* name, bool* opened = nullptr, int* error = nullptr);

/// Has libxml2 allocate through functions that count the allocations it could not get, since a
/// failed allocation inside the library does not always show in its results. Its small blocks
/// then come from chunks of the tool's own (the C library's under the sanitizers, which check
/// each block), after libxml2 has set up its own lasting state.
void count_xml_allocation_failures();
/// The number of allocations libxml2 could not get so far.
int failed_xml_allocations();

/// Sets memory aside for the exception that reports a failed allocation: a C++ exception needs
/// memory of its own, and where even the C++ library's emergency pool could not be had (a
/// process that started with almost no memory), throwing one would end the process. False when
/// not even that memory is there.
bool hold_memory_reserve();
/// Gives the memory set aside back, if it is still held.
void release_memory_reserve();
/// Throws std::bad_alloc, the memory set aside first given back so that the exception can be
/// made; the handler of every failed `new` while the run lasts.
[[noreturn]] void throw_out_of_memory();
/// Gives the system back the memory of libxml2's small blocks that are all free again, as once
/// the schema trees are freed.
void give_back_unused_xml_memory();
/// Tells libxml2's small blocks that `ahead` bytes of schema files are still to be parsed, the
/// next one's included, after `done` bytes parsed so far: memory that the trees will fill then
/// comes in large pages.
void expect_xml_parses(std::uint64_t done, std::uint64_t ahead);

/// libxml2 keeps UTF-8 text as unsigned char; these views let it meet std::string.
inline const char* as_text(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}
inline const xmlChar* as_xml(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

/// Whether `text` is UTF-8 made only of characters that XML allows.
bool is_xml_text(std::string_view text);
/// Whether UTF-8 `name` is an NCName as XML 1.0 has it up to its fourth edition, as libxml2's
/// xmlValidateNCName answered before 2.15 (which follows the fifth edition): names the tool
/// writes read the same whatever libxml2 it runs on, and every reader takes them.
bool is_ncname(std::string_view name);
/// `text` without the XML white space (space, tab, CR, LF) at its start and end.
std::string_view trim_xml_space(std::string_view text);
/// Whether `c` is one of the ASCII digits 0-9.
inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

/// The odd number nearest 2^64 over the golden ratio: a multiplication by it moves every bit of
/// a key into the high bits of the product.
inline constexpr std::uint64_t kGoldenOdd = 0x9E3779B97F4A7C15u;

/// One of 2^`bits` buckets for `key`, from the high bits of its product with kGoldenOdd: keys a
/// fixed stride apart, such as the addresses of blocks of one size, spread over all of them.
inline std::size_t golden_bucket(std::uint64_t key, unsigned bits) {
  return static_cast<std::size_t>((key * kGoldenOdd) >> (64 - bits));
}

/// A hash of `text` for the tool's tables of names and paths: eight bytes a step, with one
/// multiplication each, and a last mix so that every bit of the text moves the low bits that
/// pick a slot.
inline std::size_t text_hash(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  std::uint64_t h = left * kGoldenOdd;
  std::uint64_t word = 0;
  for (; left > 8; p += 8, left -= 8) {
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kGoldenOdd;
    h ^= h >> 32;
  }
  // The last one to eight bytes, read as two words that may overlap, or byte by byte.
  if (left >= 4) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + left - 4, 4);
    word = (static_cast<std::uint64_t>(high) << 32) | low;
  } else if (left > 0) {
    word = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(p[left / 2])) << 8 |
           static_cast<unsigned char>(p[left - 1]);
  }
  h = (h ^ word) * kGoldenOdd;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9u;
  return static_cast<std::size_t>(h ^ (h >> 32));
}
/// text_hash() for the standard library's tables.
struct TextHash {
  std::size_t operator()(std::string_view text) const { return text_hash(text); }
};

/// Texts to the first value given for each, in one table of open slots that doubles at three
/// quarters full: the one hand-written table of the tool, for the lookups a run makes by the
/// hundred thousand. The texts are viewed, not copied; each slot keeps its text's hash, so a
/// growth hashes nothing again. An `owner` number tells equal texts of different owners apart
/// (the parameters' names of each object). clear() empties the table without touching its
/// slots. `None` stands for no value, and is never given.
template <typename Value, Value None>
class FirstByText {
 public:
  /// The value of `text` of `owner`: `value` when it is the first given for them.
  Value add(std::string_view text, Value value, int owner = 0) {
    if (4 * (size_ + 1) > 3 * slots_.size()) grow();
    const std::size_t hash = hash_of(text, owner);
    Slot& slot = slots_[find_slot(text, owner, hash)];
    if (slot.generation != generation_) {
      slot = {text, hash, value, owner, generation_};
      ++size_;
    }
    return slot.value;
  }
  /// The value given for `text` of `owner`, or None.
  Value find(std::string_view text, int owner = 0) const {
    if (slots_.empty()) return None;
    const Slot& slot = slots_[find_slot(text, owner, hash_of(text, owner))];
    return slot.generation == generation_ ? slot.value : None;
  }
  /// Forgets every text.
  void clear() {
    ++generation_;
    size_ = 0;
  }

 private:
  struct Slot {
    std::string_view text;
    std::size_t hash = 0;
    Value value = None;
    int owner = 0;
    unsigned generation = 0;  // a slot of another generation than the table's is free
  };
  static std::size_t hash_of(std::string_view text, int owner) {
    return text_hash(text) ^ (static_cast<std::size_t>(owner) * kGoldenOdd);
  }
  // The slot that holds `text` of `owner`, or the free one where it goes.
  std::size_t find_slot(std::string_view text, int owner, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = hash & mask;
    while (slots_[k].generation == generation_ &&
           (slots_[k].hash != hash || slots_[k].owner != owner || slots_[k].text != text)) {
      k = (k + 1) & mask;
    }
    return k;
  }
  void grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.generation == generation_) {
        slots_[find_slot(slot.text, slot.owner, slot.hash)] = slot;
      }
    }
  }

  std::vector<Slot> slots_;  // empty, or a power of two of them
  std::size_t size_ = 0;
  unsigned generation_ = 1;
};

/// A set of texts, viewed, not copied, each with the number of its owner (0 or more).
class TextSet {
 public:
  /// Adds `text` of `owner`; false when it is in the set already.
  bool insert(std::string_view text, int owner = 0) {
    if (table_.add(text, count_, owner) != count_) return false;
    ++count_;
    return true;
  }
  bool contains(std::string_view text, int owner = 0) const {
    return table_.find(text, owner) >= 0;
  }
  /// Empties the set without touching its slots.
  void clear() {
    table_.clear();
    count_ = 0;
  }

 private:
  FirstByText<int, -1> table_;
  int count_ = 0;  // the texts in the set, each numbered by the order of adding
};

// ---- Output files -------------------------------------------------------------------------

/// How writing an output file went.
enum class OutputResult {
  kWritten,     // the file holds `bytes` and nothing else
  kNotCreated,  // the file could not be created or opened; it is as it was
  kNotWritten,  // opening worked, writing failed
};

/// Takes the bytes of an output file as they are made.
class OutputSink {
 public:
  /// A file takes its bytes in whole pieces of this size, each at an offset that is a multiple
  /// of it; bytes sent in whole pieces go to the file without a copy.
  static constexpr std::size_t kPieceBytes = std::size_t{64} * 1024;

  virtual ~OutputSink() = default;
  /// Appends `bytes` to the output.
  virtual void write(std::string_view bytes) = 0;
};

/// Makes `bytes` the whole content of the file `name`, following symbolic links and writing into
/// FIFOs and devices. A regular file is replaced by a complete temporary copy beside it where the
/// rename keeps its mode, owner, group, links and extended attributes; otherwise it is
/// rewritten in place under an exclusive lock (waiting a few seconds at most for another run
/// that holds it), with its space reserved first and every termination signal held off. On a
/// failure, errno tells why.
OutputResult write_output_file(const std::string& name, std::string_view bytes);
/// The same for the bytes that `produce` writes into the sink it is given. Where the file is
/// replaced by a copy, they go to the copy as they are made, so that they are never held whole;
/// a rewrite in place has them all first. `produce` is called once.
OutputResult write_output_file(const std::string& name,
                               const std::function<void(OutputSink&)>& produce);

/// Installs, for each termination signal that is not ignored, a handler that removes the
/// temporary file being written, if any, and then ends the process by the same signal. Those
/// that the C library keeps for its threads (32 and 33 with glibc) are among them while they
/// have their default action.
void remove_temporary_files_on_signals();

/// The termination signals: every signal whose default action ends the process or dumps core
/// (SIGKILL aside, the real-time ones included), less, in a sanitizer build, the faults
/// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS), which the sanitizers report.
/// The thread writing output files must be the one to receive them. The set holds the C
/// library's own signals that the handler takes, which sigprocmask and pthread_sigmask leave
/// out: a mask with them is set by the two calls below.
sigset_t termination_signals();
/// Blocks the termination signals in this thread; `before`, when given, gets its mask as it was.
void block_termination_signals(sigset_t* before = nullptr);
/// Gives this thread the signal mask `mask`, the C library's own signals included.
void set_signal_mask(const sigset_t& mask);

#if defined(__SANITIZE_ADDRESS__)
#define XSD2CWMP_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XSD2CWMP_SANITIZER_BUILD 1
#endif
#endif
/// Whether the faults are left to the sanitizers; tests read it too.
#ifdef XSD2CWMP_SANITIZER_BUILD
inline constexpr bool kFaultSignalsToSanitizers = true;
#else
inline constexpr bool kFaultSignalsToSanitizers = false;
#endif
