#include "writer/standard_names.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "rules/rules.h"
#include "util/numerals.h"
#include "util/text.h"

std::size_t utf8_chars(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string standard_name(std::string_view name) {
  std::string result;
  result.reserve(name.size());
  bool upper = true;
  for (const char c : name) {
    if (c == '-' || c == '_') {
      upper = true;
      continue;
    }
    result += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return result;
}

bool is_standard_name(std::string_view name) {
  // The format's pattern is an NCName without dots; its report tool also wants an upper-case
  // first letter and neither "-" nor "_".
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
  // Letters and digits of ASCII make an NCName as they are: most names need no more test.
  const auto ascii_alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit(c);
  };
  if (name.size() <= kMaxNameChars && std::all_of(name.begin(), name.end(), ascii_alnum)) {
    return true;
  }
  if (name.find_first_of(".-_") != std::string_view::npos) return false;
  if (utf8_chars(name) > kMaxNameChars || !is_xml_text(name)) return false;
  return is_ncname(name);
}

const char* standard_data_type(std::string_view name) {
  // The data types of the format; a syntax holds exactly one of them.
  static constexpr const char* kTypes[] = {"base64",      "boolean",     "dateTime", "hexBinary",
                                           "decimal",     "int",         "long",     "string",
                                           "unsignedInt", "unsignedLong"};
  for (const char* type : kTypes) {
    if (name == type) return type;
  }
  return builtin_type_translation(name);
}
