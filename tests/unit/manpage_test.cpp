// Every message the program prints is documented in the man page's DIAGNOSTICS, in the form it
// is printed. The messages are read from the sources, so one added later is held to this too.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The calls that print a message, and whether the format is their second argument rather than
// their first.
struct Printer {
  const char* call;
  bool format_second;
};
const Printer kPrinters[] = {{"print(", false},
                             {"print_finding(", true},
                             {"print_line(", true},
                             {".problem(", false},
                             {".information(", false}};

// The C string literal (adjacent literals joined) that starts at `at`, unescaped; `at` moves
// past it. Empty when no literal starts there.
std::string literal(const std::string& code, std::size_t& at) {
  std::string text;
  while (true) {
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at]))) ++at;
    if (at >= code.size() || code[at] != '"') return text;
    for (++at; at < code.size() && code[at] != '"'; ++at) {
      if (code[at] != '\\') {
        text += code[at];
        continue;
      }
      const char escaped = code[++at];
      text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    }
    ++at;
  }
}

struct Message {
  std::string file;
  std::string format;
  const char* call;
};

std::vector<Message> messages_in_sources() {
  std::vector<Message> messages;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(XSD2CWMP_SOURCE_DIR) / "src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string code = read_file(entry.path());
    for (const Printer& printer : kPrinters) {
      for (std::size_t at = code.find(printer.call); at != std::string::npos;
           at = code.find(printer.call, at)) {
        at += std::string(printer.call).size();
        if (printer.format_second) at = std::min(code.find(',', at), code.size() - 1) + 1;
        const std::string format = literal(code, at);
        if (!format.empty()) {
          messages.push_back({entry.path().filename().string(), format, printer.call});
        }
      }
    }
  }
  return messages;
}

// A pattern for the printed text: each kConversion stands for a placeholder of some text.
std::regex format_pattern(const std::string& format) {
  static const std::regex kConversion(
      R"(%[-+ #0]*(\*|[0-9]+)?(\.(\*|[0-9]+))?(hh|h|ll|l|z)?[diouxXsc])");
  std::string pattern;
  std::string text = format;
  // The line breaks that open and close messages are not part of what the page shows.
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::smatch m;
  while (std::regex_search(text, m, kConversion)) {
    for (char c : m.prefix().str()) {
      if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
      pattern += c;
    }
    pattern += ".+";
    text = m.suffix().str();
  }
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return std::regex(pattern);
}

// The text roff shows for one line of the page: font changes and the escapes the page uses
// resolved, the arguments of font macros joined as they are set.
std::string rendered(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text[0] == '.') {
    const std::size_t space = text.find(' ');
    const std::string macro = text.substr(1, space == std::string::npos ? space : space - 1);
    const bool alternating =
        macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos;
    if (macro != "B" && macro != "I" && !alternating) return "";
    std::string joined;
    std::size_t at = space == std::string::npos ? text.size() : space;
    while (at < text.size()) {
      while (at < text.size() && text[at] == ' ') ++at;
      if (at >= text.size()) break;
      std::string argument;
      if (text[at] == '"') {
        const std::size_t end = text.find('"', at + 1);
        argument = text.substr(at + 1, end - at - 1);
        at = end == std::string::npos ? text.size() : end + 1;
      } else {
        const std::size_t end = text.find(' ', at);
        argument = text.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? text.size() : end;
      }
      if (!joined.empty() && !alternating) joined += ' ';
      joined += argument;
    }
    text = joined;
  }
  const std::pair<const char*, const char*> escapes[] = {
      {"\\(dq", "\""}, {"\\(aq", "'"}, {"\\-", "-"}, {"\\fB", ""},  {"\\fI", ""},
      {"\\fR", ""},    {"\\fP", ""},   {"\\&", ""},  {"\\e", "\\"},
  };
  for (const auto& [from, to] : escapes) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, std::string(from).size(), to);
      at += std::string(to).size();
    }
  }
  return text;
}

std::vector<std::string> diagnostics_lines() {
  const std::string page = read_file(XSD2CWMP_MANPAGE);
  const std::size_t start = page.find("\n.SH DIAGNOSTICS\n");
  const std::size_t end = page.find("\n.SH ", start + 1);
  std::vector<std::string> lines;
  if (start == std::string::npos) return lines;
  std::size_t at = start + 1;
  while (at < end) {
    const std::size_t next = page.find('\n', at);
    lines.push_back(rendered(page.substr(at, next - at)));
    at = next + 1;
  }
  return lines;
}

TEST(ManPageTest, EveryMessageInTheSourcesIsInDiagnostics) {
  const std::vector<std::string> lines = diagnostics_lines();
  ASSERT_FALSE(lines.empty()) << "no DIAGNOSTICS in " XSD2CWMP_MANPAGE;
  const std::vector<Message> messages = messages_in_sources();
  bool saw_known = false;
  for (const Message& message : messages) {
    saw_known = saw_known || message.format == "\nCreating DM \"%s\".";
    const std::regex pattern = format_pattern(message.format);
    const bool documented = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return std::regex_search(line, pattern);
    });
    EXPECT_TRUE(documented) << message.file << ": \"" << message.format << "\"";
  }
  EXPECT_TRUE(saw_known) << "the scan of the sources found no message";
  for (const Printer& printer : kPrinters) {
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const Message& m) { return m.call == printer.call; }))
        << "the scan found no message printed by " << printer.call;
  }
}

// The check itself: a page line shows the message with its placeholders named.
TEST(ManPageTest, PatternsAndRenderingMatchAsPrinted) {
  struct Case {
    const char* format;
    const char* page_line;
    bool matches;
  };
  const Case cases[] = {
      {"\nError:NOT FOUND(%s) TYPE type=\"%.*s\"",
       ".BI \"Error:NOT FOUND(\" context \") TYPE type=\\(dq\" name \\(dq", true},
      {"\"%s\" not found\n", ".BI \\(dq file \\(dq \" not found\"", true},
      {"Invalid translation rules\n", ".B Invalid translation rules", true},
      {"\n %d. %s", ".BI \" \" n \". \" name", true},
      {"UTF-8 text", ".B UTF\\-8 text", true},
      {"\nerror: could not save file %s", ".B error: could not read file", false},
      {"\nError:NOT FOUND ELEMENT \"%.*s\"", "Error:NOT FOUND ELEMENT", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::regex_search(rendered(c.page_line), format_pattern(c.format)), c.matches)
        << c.format << " | " << rendered(c.page_line);
  }
}

}  // namespace
