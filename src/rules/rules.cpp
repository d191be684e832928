#include "rules/rules.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "messages/messages.h"
#include "util/fixed_names.h"
#include "util/os.h"
#include "util/text.h"

namespace {

constexpr std::string_view kArrow = "-->";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

enum class Load { kDone, kNotFound, kNoArrow, kTooMany, kNotText };

// Judges the tokens of a rule file one by one as they are read, and stops reading at the first
// that decides: one without an arrow, a rule past the 50th, or (with `right_is_text`) a right
// side that XML cannot hold. Rule i goes into slot i of the two sides of the table. A file that
// is missing or is no regular file is not found.
class RuleFileReader {
 public:
  RuleFileReader(std::array<std::string, kMaxRules>& left,
                 std::array<std::string, kMaxRules>& right, bool right_is_text)
      : left_(left), right_(right), right_is_text_(right_is_text) {}

  Load read(const char* name) {
    const Descriptor fd = open_regular_file(name, nullptr, &error_);
    if (!fd) return Load::kNotFound;
    // On the heap, since the stack may be small, and not cleared: only what is read is used.
    constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    while (true) {
      const ssize_t got = ::read(fd.get(), buffer.get(), kBufferBytes);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the end, or a read error: what was read is all there is
      for (ssize_t i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (!is_space(c)) {
          in_token_ = true;
          // A NUL byte ends the token's text; the rest of the token is dropped.
          if (c == '\0') ended_ = true;
          if (!ended_) token_ += c;
        } else if (in_token_) {
          if (const Load result = judge(); result != Load::kDone) return result;
        }
      }
    }
    return in_token_ ? judge() : Load::kDone;
  }

  /// Why the file gave no descriptor (open_regular_file's `error`); 0 when it opened.
  int error() const { return error_; }

 private:
  Load judge() {
    const std::string_view token = token_;
    const std::size_t arrow = token.find(kArrow);
    if (arrow == std::string_view::npos) return Load::kNoArrow;
    if (slot_ == kMaxRules) return Load::kTooMany;
    const std::string_view right = token.substr(arrow + kArrow.size());
    if (right_is_text_ && !is_xml_text(right)) return Load::kNotText;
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
  int error_ = 0;
};

}  // namespace

bool RuleSet::load() {
  const bool usable = read_translation_rules();
  if (usable) read_naming_rules();
  index_translations();  // on every path: the index views the rules just read
  return usable;
}

bool RuleSet::read_translation_rules() {
  // The right side of a translation rule is checked where it is used, as an element name.
  RuleFileReader translations(translation_from_, translation_to_, false);
  switch (translations.read(kTranslationRulesFile)) {
    case Load::kNotFound:
      print_finding(Finding::kStopped, "\"%s\" not found\n", kTranslationRulesFile);
      print_input_reason(kTranslationRulesFile, translations.error());
      return false;
    case Load::kNoArrow:
      print_finding(Finding::kStopped, "Invalid translation rules\n");
      return false;
    case Load::kTooMany:
      print_finding(Finding::kStopped, "Invalid translation rules: more than %d rules\n",
                    kMaxRules);
      return false;
    case Load::kNotText:
    case Load::kDone:
      break;
  }
  return true;
}

void RuleSet::read_naming_rules() {
  // A name goes into the data model's names and descriptions, so it must be XML text. A
  // naming file that cannot be used selects automatic shortening; an invalid one is a finding.
  RuleFileReader naming_reader(naming_from_, naming_to_, true);
  const Load naming = naming_reader.read(kNamingRulesFile);
  switch (naming) {
    case Load::kNotFound:
      print("\"%s\" not found\n", kNamingRulesFile);
      print_input_reason(kNamingRulesFile, naming_reader.error());
      break;
    case Load::kNoArrow:
      print_finding(Finding::kNamingRules, "Invalid naming naming rules\n");
      break;
    case Load::kTooMany:
      print_finding(Finding::kNamingRules, "Invalid naming naming rules: more than %d rules\n",
                    kMaxRules);
      break;
    case Load::kNotText:
      print_finding(Finding::kNamingRules,
                    "Invalid naming naming rules: a name that is not UTF-8 XML text\n");
      break;
    case Load::kDone:
      print("\nTranslation rules loaded");
      return;
  }
  automatic_naming_ = true;
}

RuleSet::RuleSet(const std::vector<Rule>& translations, const std::vector<Rule>& naming,
                 bool automatic_naming)
    : automatic_naming_(automatic_naming) {
  for (std::size_t i = 0; i < translations.size() && i < translation_from_.size(); ++i) {
    translation_from_[i] = translations[i].from;
    translation_to_[i] = translations[i].to;
  }
  for (std::size_t i = 0; i < naming.size() && i < naming_from_.size(); ++i) {
    naming_from_[i] = naming[i].from;
    naming_to_[i] = naming[i].to;
  }
  index_translations();
}

RuleSet& RuleSet::operator=(const RuleSet& other) {
  if (this == &other) return *this;
  translation_to_ = other.translation_to_;
  translation_from_ = other.translation_from_;
  naming_from_ = other.naming_from_;
  naming_to_ = other.naming_to_;
  short_name_ = other.short_name_;
  automatic_naming_ = other.automatic_naming_;
  index_translations();
  return *this;
}

void RuleSet::index_translations() {
  translation_index_.clear();
  translation_index_.reserve(kMaxRules);
  // emplace keeps the first rule of each name.
  for (int i = 0; i < kMaxRules; ++i) {
    translation_index_.emplace(translation_from_[i], &translation_to_[i]);
  }
}

const std::string* RuleSet::translate_type(std::string_view name) const {
  const auto it = translation_index_.find(name);
  return it == translation_index_.end() ? nullptr : it->second;
}

int RuleSet::naming_rule_count() const {
  int count = 0;
  for (int i = 0; i < kMaxRules; ++i) {
    if (!naming_from_[i].empty() || !naming_to_[i].empty()) ++count;
  }
  return count;
}

namespace {

bool is_capital(char c) {
  return c >= 'A' && c <= 'Z';
}

// Whether `word` (not empty) occurs inside a segment of `path` that holds no "{". A deep path
// repeats a word's first letter many times ("Level1.Level2..."): each place that letter is found
// is tested on the word's last byte before the rest is compared.
bool in_kept_segment(std::string_view path, std::string_view word) {
  if (word.size() > path.size()) return false;
  const std::size_t last = word.size() - 1;
  const std::size_t starts_end = path.size() - last;  // an occurrence starts before this
  for (std::size_t from = 0; from < starts_end;) {
    const void* hit = std::memchr(path.data() + from, word[0], starts_end - from);
    if (hit == nullptr) return false;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - path.data());
    from = at + 1;
    if (path[at + last] != word[last] || path.compare(at, last, word.substr(0, last)) != 0) {
      continue;
    }
    // The segment around this occurrence: from the dot before it to the dot after it.
    const std::size_t dot_before = at == 0 ? std::string_view::npos : path.rfind('.', at - 1);
    const std::size_t start = dot_before == std::string_view::npos ? 0 : dot_before + 1;
    const std::size_t end = std::min(path.find('.', at), path.size());
    if (at + word.size() > end) continue;  // the occurrence runs over a dot
    if (path.substr(start, end - start).find('{') == std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool RuleSet::has_naming_rule(std::string_view name) const {
  if (automatic_naming_ || name.empty()) return false;
  for (int i = 0; i < kMaxRules; ++i) {
    if (naming_from_[i] == name) return true;
  }
  return false;
}

std::string_view RuleSet::path_name(std::string_view parent_path, std::string_view name) {
  if (!automatic_naming_) {
    for (int i = 0; i < kMaxRules; ++i) {
      if (naming_from_[i] == name) return naming_to_[i];
    }
    return name;
  }

  // Each capital opens a word; characters before the first capital form a word of their own.
  // Every word but the last is dropped when a kept segment of the parent path holds it.
  // Until a word is dropped the result is `name` itself; the kept words are copied only after.
  std::string& result = short_name_;
  bool dropped = false;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = start + 1;
    while (end < name.size() && !is_capital(name[end])) ++end;
    const std::string_view word = name.substr(start, end - start);
    const bool keep = end == name.size() || !in_kept_segment(parent_path, word);
    if (!keep && !dropped) {
      result.assign(name.substr(0, start));
      dropped = true;
    } else if (keep && dropped) {
      result += word;
    }
    start = end;
  }
  return dropped ? std::string_view(result) : name;
}
