#include "rules/rules.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "tables/tables.h"

namespace {

constexpr std::string_view kArrow = "-->";

bool Is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

enum class Load { kDone, kNotFound, kNoArrow, kTooMany, kNotText };

// Judges the tokens of a rule file one by one as they are read, and stops reading at the first
// that decides: one without an arrow, a rule past the 50th, or (with `right_is_text`) a right
// side that XML cannot hold. Rule i goes into slot i of the two sides of the table. A file that
// is missing or is no regular file is not found.
class Rule_reader {
 public:
  Rule_reader(std::array<std::string, kMaxRules>& left, std::array<std::string, kMaxRules>& right,
              bool right_is_text)
      : left_(left), right_(right), right_is_text_(right_is_text) {}

  Load Read(const char* name) {
    const Descriptor fd = Open_regular_file(name);
    if (!fd) return Load::kNotFound;
    std::vector<char> buffer(std::size_t{64} * 1024);  // on the heap: the stack may be small
    while (true) {
      const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the end, or a read error: what was read is all there is
      for (ssize_t i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (!Is_space(c)) {
          in_token_ = true;
          // A NUL byte ends the token's text; the rest of the token is dropped.
          if (c == '\0') ended_ = true;
          if (!ended_) token_ += c;
        } else if (in_token_) {
          if (const Load result = Judge(); result != Load::kDone) return result;
        }
      }
    }
    return in_token_ ? Judge() : Load::kDone;
  }

 private:
  Load Judge() {
    const std::string_view token = token_;
    const std::size_t arrow = token.find(kArrow);
    if (arrow == std::string_view::npos) return Load::kNoArrow;
    if (slot_ == kMaxRules) return Load::kTooMany;
    const std::string_view right = token.substr(arrow + kArrow.size());
    if (right_is_text_ && !Is_xml_text(right)) return Load::kNotText;
    right_[slot_] = right;
    left_[slot_] = token.substr(0, arrow);
    ++slot_;
    token_.clear();
    in_token_ = false;
    ended_ = false;
    return Load::kDone;
  }

  std::array<std::string, kMaxRules>& left_;
  std::array<std::string, kMaxRules>& right_;
  const bool right_is_text_;
  int slot_ = 0;
  std::string token_;
  bool in_token_ = false;
  bool ended_ = false;  // a NUL byte ended the text of the token being read
};

}  // namespace

bool Is_xml_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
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
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    const bool shortest = length == 1 || (length == 2 && c >= 0x80) ||
                          (length == 3 && c >= 0x800) || (length == 4 && c >= 0x10000);
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!shortest || !allowed) return false;
    i += length;
  }
  return true;
}

std::vector<std::string_view> Rule_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && Is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !Is_space(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

int Load_Translation_rule() {
  constexpr const char* kTranslation = "Translation_rules.txt";
  constexpr const char* kNaming = "Naming_Optimize.txt";

  // The right side of a translation rule is checked where it is used, as an element name.
  switch (Rule_reader(rule.trans_from, rule.trans_to, false).Read(kTranslation)) {
    case Load::kNotFound:
      Print("\"%s\" not found\n", kTranslation);
      return 0;
    case Load::kNoArrow:
      Print("Invalid translation rules\n");
      return 0;
    case Load::kTooMany:
      Print("Invalid translation rules: more than %d rules\n", kMaxRules);
      return 0;
    case Load::kNotText:
    case Load::kDone:
      break;
  }

  // A name goes into the data model's names and descriptions, so it must be XML text.
  switch (Rule_reader(rule.name_from, rule.name_to, true).Read(kNaming)) {
    case Load::kNotFound:
      Print("\"%s\" not found\n", kNaming);
      rule.no_naming_rules = 1;
      return 1;
    case Load::kNoArrow:
      Print("Invalid naming naming rules\n");
      findings.naming_invalid = Last_printed();
      rule.no_naming_rules = 1;
      return 1;
    case Load::kTooMany:
      Print("Invalid naming naming rules: more than %d rules\n", kMaxRules);
      findings.naming_invalid = Last_printed();
      rule.no_naming_rules = 1;
      return 1;
    case Load::kNotText:
      Print("Invalid naming naming rules: a name that is not UTF-8 XML text\n");
      findings.naming_invalid = Last_printed();
      rule.no_naming_rules = 1;
      return 1;
    case Load::kDone:
      break;
  }
  Print("\nTranslation rules loaded");
  return 1;
}

namespace {
const RuleIndexScope* active_rule_index = nullptr;
}  // namespace

RuleIndexScope::RuleIndexScope() : outer_(active_rule_index) {
  index_.reserve(kMaxRules);
  for (int i = 0; i < kMaxRules; ++i) index_.emplace(rule.trans_from[i], &rule.trans_to[i]);
  active_rule_index = this;
}

RuleIndexScope::~RuleIndexScope() {
  active_rule_index = outer_;
}

const std::string* XSD_types(std::string_view name) {
  if (active_rule_index != nullptr) {
    // The first rule of each name, as the scan below finds it.
    const auto it = active_rule_index->index_.find(name);
    return it == active_rule_index->index_.end() ? nullptr : it->second;
  }
  for (int i = 0; i < kMaxRules; ++i) {
    if (rule.trans_from[i] == name) return &rule.trans_to[i];
  }
  return nullptr;
}

namespace {

bool Is_capital(char c) {
  return c >= 'A' && c <= 'Z';
}

// Whether `word` occurs inside a segment of `path` that holds no "{".
bool In_kept_segment(std::string_view path, std::string_view word) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view segment =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (segment.find('{') == std::string_view::npos &&
        segment.find(word) != std::string_view::npos) {
      return true;
    }
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

}  // namespace

std::string_view Namingoptimize(std::string_view parent_path, std::string_view name) {
  if (findings.enabled) findings.last_name = name;
  if (rule.no_naming_rules == 0) {
    for (int i = 0; i < kMaxRules; ++i) {
      if (rule.name_from[i] == name) return rule.name_to[i];
    }
    return name;
  }

  // Each capital opens a word; characters before the first capital form a word of their own.
  // Every word but the last is dropped when a kept segment of the parent path holds it.
  std::string& result = rule.short_name;
  result.clear();
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = start + 1;
    while (end < name.size() && !Is_capital(name[end])) ++end;
    const std::string_view word = name.substr(start, end - start);
    if (end == name.size() || !In_kept_segment(parent_path, word)) result += word;
    start = end;
  }
  return result;
}
