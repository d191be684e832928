// Text as the tool handles it: libxml2's text met as std::string, formatting, the checks that a
// text is XML text or a name, the hash of names and paths and the table that looks them up.
#pragma once

#include <libxml/xmlstring.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

/// The text that `format` and `args` make, as vsnprintf formats it.
std::string formatted(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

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
  /// Makes room for `count` texts in all, so that adding them grows nothing.
  void reserve(std::size_t count) {
    std::size_t slots = 64;
    while (3 * slots < 4 * count) slots *= 2;
    if (slots > slots_.size()) grow_to(slots);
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
  void grow() { grow_to(slots_.empty() ? 64 : 2 * slots_.size()); }
  void grow_to(std::size_t slots) {
    std::vector<Slot> old(slots);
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
  /// Makes room for `count` texts in all.
  void reserve(std::size_t count) { table_.reserve(count); }

 private:
  FirstByText<int, -1> table_;
  int count_ = 0;  // the texts in the set, each numbered by the order of adding
};
