// The rule files, the translation of built-in schema types and the name each element contributes
// to its dotted path.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---- Rule tables ----------------------------------------------------------------------------

inline constexpr int kMaxRules = 50;

struct RuleSet {
  std::array<std::string, kMaxRules> trans_to;
  std::array<std::string, kMaxRules> trans_from;
  std::array<std::string, kMaxRules> name_from;
  std::array<std::string, kMaxRules> name_to;
  std::string short_name;
  int no_naming_rules = 0;
};

extern RuleSet rule;

/// Reads "Translation_rules.txt" and "Naming_Optimize.txt" into `rule`; 0 means stop the run.
int Load_Translation_rule();

/// The data-model type for a schema type's local name, or null when the type is not built-in.
const std::string* XSD_types(std::string_view name);

/// While one lives, XSD_types answers from a hash of the translation rules as they are when it
/// is made: for a walk or a write, during which the rules do not change. Scopes may nest.
class RuleIndexScope {
 public:
  RuleIndexScope();
  ~RuleIndexScope();
  RuleIndexScope(const RuleIndexScope&) = delete;
  RuleIndexScope& operator=(const RuleIndexScope&) = delete;

 private:
  std::unordered_map<std::string_view, const std::string*> index_;
  const RuleIndexScope* outer_;
  friend const std::string* XSD_types(std::string_view name);
};

/// The name an element contributes below `parent_path`: by rule, or shortened automatically.
/// The result may view `name`, a rule of `rule` or `rule.short_name` (valid until the next call).
std::string_view Namingoptimize(std::string_view parent_path, std::string_view name);

/// Splits rule-file text into its whitespace-separated tokens (NUL bytes included).
std::vector<std::string_view> Rule_tokens(std::string_view text);

/// The data-model type that an XSD built-in type becomes (NMTOKEN: "string", short: "int",
/// base64Binary: "base64"), or null for a name that is not an XSD built-in type.
const char* Builtin_type_translation(std::string_view xsd_type);
