// The judgement of a parameter's syntax from its element's properties, for both data-model
// formats, and the key under which parameters of one syntax share it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tables/tables.h"

class RuleSet;

/// What the syntax of a parameter holds: its data-model type (null when no type property
/// translates), the enumerations and the maximum length written under it. The texts view the
/// element table and are NUL-terminated.
struct SyntaxContent {
  const std::string* type = nullptr;
  std::vector<std::string_view> enumerations;
  std::optional<std::string_view> max_length;
};

/// The value of the first property of `cells` whose name asks for a type and that is no union's
/// mark: the schema type that gives a parameter its data type (judge() keeps to it as it reads).
std::optional<std::string_view> value_type_property(const PropertyTable::Cells& cells);

/// Judges the syntax of parameters one after another, keeping what a judgement finds that the
/// next ones can use: the translation of the type met last, whether each data type names an
/// element, and the room of the enumeration list.
class SyntaxJudge {
 public:
  SyntaxJudge(const ElementTable& elements, const RuleSet& rules)
      : elements_(elements), rules_(rules) {}
  /// The content of the `syntax` of element `index`, valid until the next judgement (which
  /// reuses it: the caller may move its texts out).
  SyntaxContent& judge(int index);
  /// The data type of judge(`index`), found without the rest of the judgement.
  const std::string* data_type(int index);
  /// Whether the data model writes a data-type element for `type` (it names an element).
  bool writes_data_type(const std::string* type);
  bool writes_data_type(const SyntaxContent& content) { return writes_data_type(content.type); }

 private:
  const std::string* translate_type(std::string_view type);
  bool union_keeps_enumerations(const PropertyTable::Cells& cells);

  const ElementTable& elements_;
  const RuleSet& rules_;
  SyntaxContent content_;
  std::string_view last_type_;  // the type text translated last, and its translation
  const std::string* last_translation_ = nullptr;
  std::unordered_map<const std::string*, bool> names_element_;  // by data type
};

/// A key of what makes a parameter's syntax: the element's properties, a long stretch of a stored
/// list (which the table keeps once for all the elements of a type) by where it lies and the rest
/// by their texts, and whatever else the caller puts. Parameters of equal keys get equal syntaxes.
class SyntaxKey {
 public:
  /// Starts a new key.
  void clear() { size_ = 0; }
  /// Adds the bytes of `value`, a plain value.
  template <typename T>
  void put(const T& value) {
    put_bytes(&value, sizeof value);
  }
  /// Adds where `where` lies: what lies there stays as it is while the key is in use.
  void put_place(const void* where) { put(reinterpret_cast<std::uintptr_t>(where)); }
  /// Adds the properties `cells`.
  void put_properties(const PropertyTable::Cells& cells);
  /// The key made so far.
  std::string_view bytes() const { return {bytes_.get(), size_}; }

 private:
  // A stretch this long is told by where it lies: shorter ones cost less to copy than to tell
  // apart from the equal texts of another element.
  static constexpr std::size_t kStretchByPlace = 8;

  // Appends `size` bytes; the room only grows, and most keys take a few dozen bytes.
  void put_bytes(const void* bytes, std::size_t size) {
    if (size == 0) return;  // an empty text may view no bytes at all
    if (size > room_ - size_) grow(size);
    std::memcpy(bytes_.get() + size_, bytes, size);
    size_ += size;
  }
  void put_text(std::string_view text) {
    put(text.size());
    put_bytes(text.data(), text.size());
  }
  void grow(std::size_t more);

  std::unique_ptr<char[]> bytes_;  // size_ bytes of room_
  std::size_t size_ = 0;
  std::size_t room_ = 0;
};
