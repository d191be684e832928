// The XML writer both data-model formats stream through, and the save of the document it makes.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "util/os.h"

/// Writes XML into a string with the bytes libxml2's formatted save gives for the same tree:
/// two spaces of indent a level, childless elements as `<x/>`, and its escaping of attribute
/// values and text. Names are written as given: the caller checks them.
class XmlWriter {
 public:
  /// Unformatted, nothing is added between elements (as a dump without format). With `sink`,
  /// the document goes to it in the sink's whole pieces as it is made, and flush() sends the rest.
  explicit XmlWriter(bool format = true, OutputSink* sink = nullptr)
      : format_(format), sink_(sink) {}
  /// A writer of markup that goes where `depth` elements are open and none of their start tags
  /// is left open, in a writer of the same `format`: it writes the bytes that writer would write
  /// there. Its markup goes into that writer with fragment(); the elements it has not opened
  /// itself are never ended.
  static XmlWriter at_depth(std::size_t depth, bool format = true) {
    XmlWriter out(format);
    out.open_.assign(depth, std::string_view());
    return out;
  }

  /// The XML declaration of a UTF-8 document.
  void declaration();
  /// Opens element `name`, which must outlive its end().
  void start(std::string_view name) {
    char* out = room(2 + kMostSpaces + 1 + name.size());
    if (tag_open_) {
      *out++ = '>';
      if (format_) *out++ = '\n';
    }
    out = indent(out);
    *out++ = '<';
    std::memcpy(out, name.data(), name.size());
    written_to(out + name.size());
    open_.push_back(name);
    tag_open_ = true;
  }
  /// Adds an attribute to the element opened last; only before its first child. The value is
  /// `value` followed by `more`, written as one text.
  void attribute(std::string_view name, std::string_view value, std::string_view more = {}) {
    char* out = room(1 + name.size() + 2);
    *out++ = ' ';
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '=';
    *out++ = '"';
    written_to(out);
    attribute_value(value, more);
  }
  /// Adds attributes the caller writes as markup, each ` name="value"` with a value that needs no
  /// reference: constant ones, in one copy. Only before the element's first child.
  void attributes(std::string_view markup) { put(markup); }
  /// Adds markup that a writer at_depth(depth(), formatted()) made, where no start tag is left
  /// open.
  void fragment(std::string_view markup) { put(markup); }
  /// How many elements are open.
  std::size_t depth() const { return open_.size(); }
  /// Whether the markup is formatted.
  bool formatted() const { return format_; }
  /// An element holding only `text`.
  void text_element(std::string_view name, std::string_view text) {
    text_element_after(name, {}, text);
  }
  /// An element holding only `clean` followed by `text`, written as one text. `clean` is a text
  /// that needs no reference (a constant of the caller), copied as it is.
  void text_element_after(std::string_view name, std::string_view clean, std::string_view text);
  /// Closes the element opened last.
  void end() {
    const std::string_view name = open_.back();
    open_.pop_back();
    char* out = room(kMostSpaces + 2 + name.size() + 2);
    if (tag_open_) {
      *out++ = '/';
      *out++ = '>';
      tag_open_ = false;
    } else {
      out = indent(out);
      *out++ = '<';
      *out++ = '/';
      std::memcpy(out, name.data(), name.size());
      out += name.size();
      *out++ = '>';
    }
    if (format_) *out++ = '\n';
    written_to(out);
  }

  /// Makes room for `bytes` in all, so that a long document is not copied as it grows. The room
  /// is allocated, not written: pages the document does not reach are never touched.
  void reserve(std::size_t bytes);
  /// The document so far, or with a sink what it has not been sent yet.
  std::string_view bytes() const { return {buffer_.get(), size_}; }
  /// Sends what the sink has not been sent yet.
  void flush();

 private:
  // libxml2 stops indenting deeper than 30 levels.
  static constexpr std::size_t kMostSpaces = 60;
  // Writes the indent at `out`, which has room for kMostSpaces bytes, and returns its end. All
  // sixty spaces are copied, in one fixed-size copy that the compiler makes inline, and only the
  // indent is kept: the rest is room that the next bytes overwrite. Each piece of markup takes
  // room for its most bytes once and writes them in place.
  char* indent(char* out) const {
    static constexpr char kSpaces[kMostSpaces + 1] =
        "                                                            ";
    if (!format_ || open_.empty()) return out;
    std::memcpy(out, kSpaces, kMostSpaces);
    return out + 2 * std::min<std::size_t>(open_.size(), kMostSpaces / 2);
  }
  // The value of an attribute whose name is written, and the quote that ends it.
  void attribute_value(std::string_view value, std::string_view more);
  // Room for `bytes` more bytes, where the next are written; written_to() ends them.
  char* room(std::size_t bytes) {
    if (bytes > capacity_ - size_) grow(bytes);
    return buffer_.get() + size_;
  }
  void written_to(const char* end) { size_ = static_cast<std::size_t>(end - buffer_.get()); }
  bool escaped(std::string_view text, const bool* special);
  // Appends bytes: inline, since most pieces are a few bytes long.
  void put(const char* data, std::size_t size) {
    if (size == 0) return;
    if (size > capacity_ - size_) grow(size);
    std::memcpy(buffer_.get() + size_, data, size);
    size_ += size;
  }
  void put(std::string_view text) { put(text.data(), text.size()); }
  void put(char c) {
    if (size_ == capacity_) grow(1);
    buffer_[size_++] = c;
  }
  void grow(std::size_t more);
  void send_whole_pieces();

  bool format_;
  OutputSink* sink_;
  bool tag_open_ = false;  // the newest start tag still lacks its ">"
  std::vector<std::string_view> open_;
  std::unique_ptr<char[]> buffer_;  // the document so far: size_ bytes of capacity_
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Saves the document that `write` makes as kDataModelFile, sent to the file in pieces as it is
/// made; a failed save is reported and leaves an earlier data model as it was.
void save_data_model(const std::function<void(XmlWriter&)>& write);
