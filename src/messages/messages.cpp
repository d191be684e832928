/*
 * Sends console text through one writer, which counts the messages and tracks in line_open whether
 * standard output ends inside a line. The print functions hand it finished text, and those that
 * carry a finding then store that text in g_findings. The functions that report to standard error
 * use line_open to break an unfinished line first. Findings reach the record only once its enabled
 * flag is set, so that must happen before the stages run.
 */
#include "messages/messages.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "util/os.h"
#include "util/text.h"

RunFindings g_findings;

namespace {

// The console is the process's own: whether standard output ends inside a line.
bool line_open = false;  // the parser's next message starts a line of its own

// Console messages written so far: print, print_finding and print_without_memory.
long long g_messages = 0;

void write_to_stdout(std::string_view text) {
  ++g_messages;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // An empty message is counted but leaves line_open as it was; back() needs at least one
  // character.
  if (!text.empty()) line_open = text.back() != '\n';
}

// A message as the report quotes it: without the line break that opens it.
std::string_view without_opening_break(std::string_view text) {
  if (!text.empty() && text[0] == '\n') text.remove_prefix(1);
  return text;
}

// note_passed_over uses the kind itself as an array index, so a row out of place would pair a
// count with another kind's text.
constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < std::size(kPassedOverKinds); ++i) {
    if (static_cast<std::size_t>(kPassedOverKinds[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order(), "kPassedOverKinds holds one row per kind, in kind order");

void count(Occurrences& what, std::string_view text) {
  // Texts "a", "b", "c" in turn leave count 3 and first "a".
  if (what.count++ == 0) what.first = text;
}

// Stopped, not-written and naming findings keep the latest text, capacity findings keep each one,
// and the rest keep a count and the first text.
void record(Finding kind, std::string_view text) {
  if (!g_findings.enabled) return;
  switch (kind) {
    case Finding::kStopped:
      g_findings.stopped = text;
      break;
    case Finding::kNotWritten:
      g_findings.not_written = text;
      break;
    case Finding::kCapacity:
      g_findings.capacity.emplace_back(text);
      break;
    case Finding::kRecursive:
      count(g_findings.recursive, text);
      break;
    case Finding::kDepthLimit:
      count(g_findings.depth_limit, text);
      break;
    case Finding::kNotFoundElement:
      count(g_findings.not_found_element, text);
      break;
    case Finding::kNotFoundGroup:
      count(g_findings.not_found_group, text);
      break;
    case Finding::kNamingRules:
      g_findings.naming_invalid = text;
      break;
    case Finding::kAttributeClash:
      count(g_findings.attribute_clash, text);
      break;
  }
}

}  // namespace

long long console_messages() {
  return g_messages;
}

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  write_to_stdout(text);
}

void print_finding(Finding kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  write_to_stdout(text);
  record(kind, without_opening_break(text));
}

void print_without_memory(const char* text) {
  write_to_stdout(text);
  if (!g_findings.enabled) return;
  // Recorded in the room the string has, where no allocation can fail: without its "error: "
  // when that is what makes it fit, as the report quotes it so anyway.
  std::string_view finding = without_opening_break(text);
  constexpr std::string_view kError = "error: ";
  // With a capacity of 15, "error: out of memory" (20 characters) does not fit, but "out of
  // memory" (13) does.
  if (finding.size() > g_findings.stopped.capacity() &&
      finding.substr(0, kError.size()) == kError) {
    finding.remove_prefix(kError.size());
  }
  // Cutting to the capacity keeps assign from reallocating; a longer text loses its end.
  g_findings.stopped.assign(finding.substr(0, g_findings.stopped.capacity()));
}

std::string single_line(std::string_view text) {
  std::string shown;
  // Enough for text without breaks; "a\nb" grows from 3 characters to 7.
  shown.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      shown += "&#10;";
    } else if (c == '\r') {
      shown += "&#13;";
    } else {
      shown += c;
    }
  }
  return shown;
}

void print_line(FILE* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
}

void write_lines(FILE* out, std::string_view lines) {
  std::fwrite(lines.data(), 1, lines.size(), out);
}

void print_file_reason(const std::string& name, int error) {
  // Returns before end_open_line, so a call with nothing to tell does not break the open line.
  if (error == 0) return;
  end_open_line(stderr);
  if (error == kNotRegularFile) {
    std::fprintf(stderr, "xsd2cwmp: %s: not a regular file\n", name.c_str());
  } else {
    std::fprintf(stderr, "xsd2cwmp: %s: %s\n", name.c_str(), std::strerror(error));
  }
}

void print_input_reason(const std::string& name, int error) {
  if (error != ENOENT) print_file_reason(name, error);
}

void parser_message(void*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A message libxml2 could not make, for want of memory, comes as a null text: nothing to tell.
  if (format == nullptr || std::strcmp(format, "%s") == 0) {
    // Reading the argument advances the list, so a copy is read and args still starts at the first
    // argument for vfprintf.
    va_list text;
    va_copy(text, args);
    const bool none = format == nullptr || va_arg(text, const char*) == nullptr;
    va_end(text);
    if (none) {
      va_end(args);
      return;
    }
  }
  std::fflush(stdout);  // what was printed before the parse comes first
  if (line_open) {
    std::fputc('\n', stderr);
    // Cleared so that the further pieces of a message, which libxml2 may pass in several calls,
    // are not split by more breaks.
    line_open = false;
  }
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void end_open_line(FILE* out) {
  std::fflush(stdout);
  struct stat a;
  struct stat b;
  // Equal device and inode mean both streams reach the same file or terminal. Otherwise no break
  // is written and line_open stays set.
  if (line_open && ::fstat(::fileno(stdout), &a) == 0 && ::fstat(::fileno(out), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    std::fputc('\n', out);
    line_open = false;
  }
}

void note_unmapped_type(std::string_view type_name, bool has_rule) {
  if (!g_findings.enabled) return;
  if (has_rule) g_findings.lookups_with_rule.emplace(type_name);
  // The slot offered is the index the next entry will get, so the size must be read before
  // emplace_back. Names A, B, A take slots 0, 1, 0 and end with counts 2 and 1.
  const auto [it, is_new] =
      g_findings.lookup_slot.try_emplace(std::string(type_name), g_findings.lookups.size());
  if (is_new) g_findings.lookups.emplace_back(type_name, 0);
  ++g_findings.lookups[it->second].second;
}

void note_passed_over(PassedOver kind, std::string_view file, long line) {
  PassedOverCount& over = g_findings.passed_over[static_cast<std::size_t>(kind)];
  if (over.count++ > 0) return;
  over.file = file;
  over.line = line;
}

void note_not_loaded(std::string_view name, std::string_view by) {
  // Duplicates are not merged: a schema noted twice gives two entries.
  if (g_findings.enabled) g_findings.not_loaded.emplace_back(name, by);
}
