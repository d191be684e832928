// The rule files, the translation of built-in schema types and the name each element contributes
// to its dotted path.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/text.h"

inline constexpr int kMaxRules = 50;

/// One rule of a rule file, "from-->to".
struct Rule {
  std::string from;
  std::string to;
};

/// The rules of one run, read from the two rule files: the schema types that count as built-in
/// with the data-model type each becomes, and the names elements take in paths. The rules are
/// set once, by the loader or the constructor, and indexed then.
class RuleSet {
 public:
  RuleSet() { index_translations(); }
  /// For tests: the rules that load() reads from a translation file holding `translations` and
  /// a naming file holding `naming`, in file order (at most kMaxRules each); with
  /// `automatic_naming`, names are shortened as without a naming file.
  RuleSet(const std::vector<Rule>& translations, const std::vector<Rule>& naming,
          bool automatic_naming = false);
  /// A copy has an index of its own, into its own rules.
  RuleSet(const RuleSet& other) { *this = other; }
  RuleSet& operator=(const RuleSet& other);
  ~RuleSet() = default;

  /// Reads "Translation_rules.txt" and "Naming_Optimize.txt" from the working directory and
  /// prints what it found; false means the run must stop (no usable translation rules).
  bool load();

  /// The data-model type for a schema type's local name, or null when the type is not built-in.
  /// The first rule of the name wins; an unfilled rule slot answers the empty name.
  const std::string* translate_type(std::string_view name) const;

  /// The name an element contributes below `parent_path`: by rule, or shortened automatically.
  /// The result may view `name`, a naming rule, or a buffer of this set that the next call
  /// overwrites.
  std::string_view path_name(std::string_view parent_path, std::string_view name);

  /// Whether a naming rule of "Naming_Optimize.txt" renames `name`.
  bool has_naming_rule(std::string_view name) const;
  /// Whether names are shortened automatically: "Naming_Optimize.txt" is missing or invalid.
  bool automatic_naming() const { return automatic_naming_; }
  /// The number of naming rules read (a rule with both sides empty is none).
  int naming_rule_count() const;

 private:
  // What load() does before the index is made: reads the translation rules, false when they
  // are unusable, and then the naming rules.
  bool read_translation_rules();
  void read_naming_rules();
  // Makes translate_type answer from a hash of the translation rules.
  void index_translations();

  // Rule i of a file sits in slot i of its pair of sides; slots no rule filled hold empty
  // strings.
  std::array<std::string, kMaxRules> translation_to_;
  std::array<std::string, kMaxRules> translation_from_;
  std::array<std::string, kMaxRules> naming_from_;
  std::array<std::string, kMaxRules> naming_to_;
  std::string short_name_;  // the result of the last automatic shortening
  bool automatic_naming_ = false;
  std::unordered_map<std::string_view, const std::string*, TextHash> translation_index_;
};

/// The data-model type that an XSD built-in type becomes (NMTOKEN: "string", short: "int",
/// base64Binary: "base64"), or null for a name that is not an XSD built-in type.
const char* builtin_type_translation(std::string_view xsd_type);
