// The published format's notes: the messages that tell each change and omission, once each, in
// element order, and the quoting of schema texts in them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "messages/messages.h"
#include "writer/published_model.h"

namespace published {

void Notes::print_all() {
  if (notes_.empty()) return;
  std::sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) {
    return a.element != b.element ? a.element < b.element : a.order < b.order;
  });
  end_open_line(stderr);  // after what standard output holds, on a line of its own
  // Standard error takes each print at once: the lines go in batches, each in one write.
  constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;
  std::string lines;
  const auto write = [&lines] {
    write_lines(stderr, lines);
    lines.clear();
  };
  for (const Note& note : notes_) {
    lines.append("standard: ").append(single_line(renamed(note.text))).append("\n");
    if (lines.size() >= kBatchBytes) write();
  }
  write();
}

std::string Notes::renamed(std::string_view text) const {
  std::string result(text);
  if (rename_from_.empty()) return result;
  // A name begins the text or follows a space; a schema text is quoted.
  for (std::size_t at = 0; at < result.size(); ++at) {
    if ((at == 0 || result[at - 1] == ' ') &&
        result.compare(at, rename_from_.size(), rename_from_) == 0) {
      result.replace(at, rename_from_.size(), rename_to_);
      at += rename_to_.size() - 1;
    }
  }
  return result;
}

std::string quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace published
