// The rule files, the translation of built-in schema types and the name each element contributes
// to its dotted path.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr int kMaxRules = 50;

/// The rules of one run, read from the two rule files: the schema types that count as built-in
/// with the data-model type each becomes, and the names elements take in paths. Rule i of a
/// file sits in slot i of its pair of sides; slots no rule filled hold empty strings.
class RuleSet {
 public:
  RuleSet() = default;
  /// A copy has an index of its own, into its own rules.
  RuleSet(const RuleSet& other) { *this = other; }
  RuleSet& operator=(const RuleSet& other);
  ~RuleSet() = default;

  /// Reads "Translation_rules.txt" and "Naming_Optimize.txt" from the working directory and
  /// prints what it found; false means the run must stop (no usable translation rules).
  bool load();

  /// The data-model type for a schema type's local name, or null when the type is not built-in.
  /// The first rule of the name wins.
  const std::string* translate_type(std::string_view name) const;

  /// The name an element contributes below `parent_path`: by rule, or shortened automatically.
  /// The result may view `name`, a naming rule, or a buffer of this set that the next call
  /// overwrites.
  std::string_view path_name(std::string_view parent_path, std::string_view name);

  /// Whether names are shortened automatically: "Naming_Optimize.txt" is missing or invalid.
  bool automatic_naming() const { return automatic_naming_; }
  void set_automatic_naming(bool automatic) { automatic_naming_ = automatic; }

  /// Makes translate_type answer from a hash of the translation rules as they are now; load()
  /// does it, and whoever edits the rules afterwards does it again.
  void index_translations();

  std::array<std::string, kMaxRules> translation_to;
  std::array<std::string, kMaxRules> translation_from;
  std::array<std::string, kMaxRules> naming_from;
  std::array<std::string, kMaxRules> naming_to;

 private:
  std::string short_name_;  // the result of the last automatic shortening
  bool automatic_naming_ = false;
  std::unordered_map<std::string_view, const std::string*> translation_index_;
  bool indexed_ = false;
};

/// Splits rule-file text into its whitespace-separated tokens (NUL bytes included).
std::vector<std::string_view> split_rule_tokens(std::string_view text);

/// The data-model type that an XSD built-in type becomes (NMTOKEN: "string", short: "int",
/// base64Binary: "base64"), or null for a name that is not an XSD built-in type.
const char* builtin_type_translation(std::string_view xsd_type);
