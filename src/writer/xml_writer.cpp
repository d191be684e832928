// The XML writer that both data-model formats stream their documents through, and the save of
// the document it makes.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "messages/messages.h"
#include "util/util.h"
#include "writer/internal.h"

namespace {

// The bytes that need a reference, and NUL, where a C string would end.
struct Specials {
  std::array<bool, 256> attribute{};
  std::array<bool, 256> text{};
  constexpr Specials() {
    for (unsigned char c : {'\0', '\n', '\r', '\t', '"', '<', '>', '&'}) attribute[c] = true;
    for (unsigned char c : {'\0', '\r', '<', '>', '&'}) text[c] = true;
  }
};
constexpr Specials kSpecials;

std::string_view reference(char c) {
  switch (c) {
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    case '\t':
      return "&#9;";
    case '"':
      return "&quot;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return "&amp;";
  }
}

}  // namespace

void XmlWriter::reserve(std::size_t bytes) {
  if (bytes > capacity_) grow(bytes - size_);
}

// Moves the document into a buffer with room for `more` bytes after it, at least twice as large.
// With a sink, the bytes so far go to it instead and the buffer is reused.
void XmlWriter::grow(std::size_t more) {
  if (sink_ != nullptr) {
    flush();
    if (more <= capacity_) return;
    more = std::max(more, kPieceBytes);
  }
  const std::size_t capacity = std::max({2 * capacity_, size_ + more, std::size_t{4096}});
  std::unique_ptr<char[]> buffer(new char[capacity]);
  if (size_ > 0) std::memcpy(buffer.get(), buffer_.get(), size_);
  buffer_ = std::move(buffer);
  capacity_ = capacity;
}

void XmlWriter::flush() {
  if (sink_ == nullptr || size_ == 0) return;
  sink_->write(bytes());
  size_ = 0;
}

void XmlWriter::declaration() {
  put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

void XmlWriter::open_parent() {
  if (!tag_open_) return;
  put('>');
  if (format_) put('\n');
  tag_open_ = false;
}

void XmlWriter::indent() {
  // libxml2 stops indenting deeper than 30 levels.
  if (!format_ || open_.empty()) return;
  const std::size_t spaces = 2 * std::min<std::size_t>(open_.size(), 30);
  if (spaces > capacity_ - size_) grow(spaces);
  std::memset(buffer_.get() + size_, ' ', spaces);
  size_ += spaces;
}

void XmlWriter::start(std::string_view name) {
  open_parent();
  indent();
  put('<');
  put(name);
  open_.push_back(name);
  tag_open_ = true;
}

void XmlWriter::attribute(std::string_view name, std::string_view value, std::string_view more) {
  put(' ');
  put(name);
  put("=\"");
  // A NUL byte ends the whole value, as it would end the joined text.
  if (escaped(value, kSpecials.attribute.data()) && !more.empty()) {
    escaped(more, kSpecials.attribute.data());
  }
  put('"');
}

void XmlWriter::text_element(std::string_view name, std::string_view text, std::string_view more) {
  start(name);
  put('>');
  tag_open_ = false;
  if (escaped(text, kSpecials.text.data()) && !more.empty()) escaped(more, kSpecials.text.data());
  put("</");
  put(name);
  put('>');
  open_.pop_back();
  if (format_) put('\n');
}

void XmlWriter::end() {
  if (tag_open_) {
    put("/>");
    tag_open_ = false;
    open_.pop_back();
  } else {
    const std::string_view name = open_.back();
    open_.pop_back();
    indent();
    put("</");
    put(name);
    put('>');
  }
  if (format_) put('\n');
}

// Appends `text` up to a NUL byte, each run without a special byte in one piece; false when a
// NUL byte ended it.
bool XmlWriter::escaped(std::string_view text, const bool* special) {
  const char* run = text.data();
  const char* const end = run + text.size();
  // As a number, so that eight of them are joined with | without a branch for each.
  const auto is_special = [special](const char* c) -> unsigned {
    return special[static_cast<unsigned char>(*c)] ? 1U : 0U;
  };
  for (const char* p = run; p != end; ++p) {
    // Eight bytes at a time while none of them is special: most text has no special byte.
    while (end - p >= 8 &&
           (is_special(p) | is_special(p + 1) | is_special(p + 2) | is_special(p + 3) |
            is_special(p + 4) | is_special(p + 5) | is_special(p + 6) | is_special(p + 7)) == 0) {
      p += 8;
    }
    if (p == end) break;
    if (!is_special(p)) continue;
    put(run, static_cast<std::size_t>(p - run));
    if (*p == '\0') return false;
    put(reference(*p));
    run = p + 1;
  }
  put(run, static_cast<std::size_t>(end - run));
  return true;
}

void save_data_model(const std::function<void(XmlWriter&)>& write) {
  const OutputResult result = write_output_file(kDataModelFile, [&write](OutputSink& sink) {
    XmlWriter out(true, &sink);
    write(out);
    out.flush();
  });
  const int why = errno;
  if (result != OutputResult::kWritten) {
    print_finding(Finding::kNotWritten, "\nerror: could not save file %s", kDataModelFile);
    print_file_reason(kDataModelFile, why);
  }
}
