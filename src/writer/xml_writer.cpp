// The XML writer that both data-model formats stream their documents through, and the save of
// the document it makes.
#include "writer/xml_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "messages/messages.h"
#include "util/fixed_names.h"
#include "util/os.h"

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
// With a sink, its whole pieces go to it first and the buffer is reused; the buffer holds a
// piece and a few KiB more, so that most markup fits at the end of a piece.
void XmlWriter::grow(std::size_t more) {
  if (sink_ != nullptr) {
    send_whole_pieces();
    if (more <= capacity_ - size_) return;
    constexpr std::size_t kPieceSlack = 4096;
    more = std::max(more, OutputSink::kPieceBytes + kPieceSlack);
  }
  const std::size_t capacity = std::max({2 * capacity_, size_ + more, std::size_t{4096}});
  std::unique_ptr<char[]> buffer(new char[capacity]);
  if (size_ > 0) std::memcpy(buffer.get(), buffer_.get(), size_);
  buffer_ = std::move(buffer);
  capacity_ = capacity;
}

// Sends the document's whole pieces and keeps the rest at the front of the buffer.
void XmlWriter::send_whole_pieces() {
  const std::size_t whole = size_ - size_ % OutputSink::kPieceBytes;
  if (whole == 0) return;
  sink_->write({buffer_.get(), whole});
  size_ -= whole;
  std::memmove(buffer_.get(), buffer_.get() + whole, size_);
}

void XmlWriter::flush() {
  if (sink_ == nullptr || size_ == 0) return;
  sink_->write(bytes());
  size_ = 0;
}

void XmlWriter::declaration() {
  put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

void XmlWriter::attribute_value(std::string_view value, std::string_view more) {
  // A NUL byte ends the whole value, as it would end the joined text.
  if (escaped(value, kSpecials.attribute.data()) && !more.empty()) {
    escaped(more, kSpecials.attribute.data());
  }
  put('"');
}

void XmlWriter::text_element_after(std::string_view name, std::string_view clean,
                                   std::string_view text) {
  start(name);
  put('>');
  tag_open_ = false;
  put(clean);
  escaped(text, kSpecials.text.data());
  char* out = room(2 + name.size() + 2);
  *out++ = '<';
  *out++ = '/';
  std::memcpy(out, name.data(), name.size());
  out += name.size();
  *out++ = '>';
  if (format_) *out++ = '\n';
  written_to(out);
  open_.pop_back();
}

namespace {

// Whether one of the eight bytes of `word` may need a reference: a byte below 14 (NUL, tab, line
// feed, carriage return and rarer controls), '"' or '&' (both '&' with bit 2 set), '<' or '>'
// (both '>' with bit 1 set). Each part is the exact test for a byte below n, (v - n * 0x01..)
// & ~v & 0x80.., on the word or on the word turned so that the bytes looked for become zero.
bool may_need_reference(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t quote_amp = (word | 0x04 * kOnes) ^ (0x26 * kOnes);
  const std::uint64_t angles = (word | 0x02 * kOnes) ^ (0x3E * kOnes);
  return (((word - 14 * kOnes) & ~word) | ((quote_amp - kOnes) & ~quote_amp) |
          ((angles - kOnes) & ~angles)) &
         kHigh;
}

// Sixteen bytes as one value of the compiler's vector type, looked at by SSE2 or NEON at once.
using Chunk = unsigned char __attribute__((vector_size(16)));

// may_need_reference for the sixteen bytes at `at`.
bool chunk_may_need_reference(const char* at) {
  Chunk chunk;
  std::memcpy(&chunk, at, sizeof chunk);
  const auto hits = (chunk < 14) | ((chunk | 4) == 0x26) | ((chunk | 2) == 0x3E);
  std::uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

// Appends `text` up to a NUL byte, each run without a special byte in one piece; false when a
// NUL byte ended it.
bool XmlWriter::escaped(std::string_view text, const bool* special) {
  const char* run = text.data();
  const char* const end = run + text.size();
  const char* p = run;
  const auto clean_word_at = [](const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return !may_need_reference(word);
  };
  while (p != end) {
    // Sixteen, then eight bytes at a time while none of them may be special: most text has no
    // special byte. What is left of a longer text is settled by one look at its last bytes.
    while (end - p >= 16 && !chunk_may_need_reference(p)) p += 16;
    if (end - p < 16 && end - text.data() >= 16 && !chunk_may_need_reference(end - 16)) break;
    while (end - p >= 8 && clean_word_at(p)) p += 8;
    if (end - p < 8 && end - text.data() >= 8 && clean_word_at(end - 8)) break;
    // The next eight bytes (or the rest) one by one.
    const char* const stop = end - p >= 8 ? p + 8 : end;
    for (; p != stop; ++p) {
      if (!special[static_cast<unsigned char>(*p)]) continue;
      put(run, static_cast<std::size_t>(p - run));
      if (*p == '\0') return false;
      put(reference(*p));
      run = p + 1;
    }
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
