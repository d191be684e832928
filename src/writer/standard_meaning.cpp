#include "writer/standard_meaning.h"

#include <algorithm>

#include "tables/meaning.h"
#include "util/numerals.h"

namespace {

// Characters the report tool's markup reads wherever they stand.
bool is_markup(char c) {
  switch (c) {
    case '\\':
    case '`':
    case '*':
    case '_':
    case '{':
    case '}':
    case '[':
    case ']':
    case '<':
    case '>':
    case '&':
    case '|':
      return true;
    default:
      return false;
  }
}

// Characters that start a list, a quote, a heading or a fenced block at the start of a
// paragraph.
bool starts_block(char c) {
  return c == '#' || c == '+' || c == '-' || c == ':' || c == '=' || c == '~';
}

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

// A character that the report tool takes into a URL: a word character (any byte of a UTF-8
// sequence counts as one), a digit, or one of ":~/?&=-%#", and "." where another follows.
bool in_url(char c) {
  return static_cast<unsigned char>(c) >= 0x80 || is_ascii_digit(c) || (c >= 'A' && c <= 'Z') ||
         is_lower(c) || std::string_view("_:~/?&=-%#.").find(c) != std::string_view::npos;
}

// The length of the URL that starts at text[at], or 0. The report tool turns "scheme://..." into
// a link, which shows its text as it is, and ends it at the first character it does not take, a
// backslash too: no escape may stand inside it. Markup reads a scheme of 2 to 32 letters only.
std::size_t url_length(std::string_view text, std::size_t at) {
  if (!is_lower(text[at]) || (at > 0 && is_lower(text[at - 1]))) return 0;
  std::size_t end = at;
  while (end < text.size() && is_lower(text[end])) ++end;
  if (end - at < 2 || end - at > 32 || text.compare(end, 3, "://") != 0) return 0;
  const std::size_t rest = end + 3;
  end = rest;
  while (end < text.size() && in_url(text[end])) ++end;
  while (end > rest && text[end - 1] == '.') --end;
  return end > rest ? end - at : 0;
}

}  // namespace

std::size_t citation_length(std::string_view text, std::size_t at, std::string_view* id) {
  if (text.compare(at, 4, "[RFC") != 0 && text.compare(at, 4, "[PWG") != 0) return 0;
  const bool pwg = text[at + 1] == 'P';
  std::size_t end = at + 4;
  const auto digits = [&text, &end] {
    const std::size_t from = end;
    while (end < text.size() && is_ascii_digit(text[end])) ++end;
    return end - from;
  };
  if (digits() == 0) return 0;
  if (pwg && (end >= text.size() || text[end] != '.' || (++end, digits() == 0))) return 0;
  if (end >= text.size() || text[end] != ']') return 0;
  if (id != nullptr) *id = text.substr(at + 1, end - at - 1);
  return end + 1 - at;
}

void add_citations(std::string_view text, std::vector<std::string>& ids) {
  for (std::size_t at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
    std::string_view id;
    if (citation_length(text, at, &id) == 0) continue;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.emplace_back(id);
  }
}

namespace {

// Appends one paragraph of plain text in markup; `start`: the text starts the paragraph. The
// text goes to `out` in stretches, between the characters that need more than themselves.
void append_paragraph(std::string& out, std::string_view text, bool start = true) {
  std::size_t digits = 0;
  while (start && digits < text.size() && is_ascii_digit(text[digits])) ++digits;
  const bool numbered =
      digits > 0 && digits < text.size() && (text[digits] == '.' || text[digits] == ')');
  // Most texts hold no character that may need a backslash: they stand as they are.
  if (!numbered && (!start || text.empty() || !starts_block(text[0])) &&
      std::none_of(text.begin(), text.end(), [](char c) { return is_markup(c) || c == '\''; })) {
    out.append(text);
    return;
  }
  std::size_t copied = 0;  // the text before it is in `out`
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Lower-case letters are plain text, unless they start a URL. A run of them is passed over
    // whole, so the next one met starts a run too.
    if (is_lower(c)) {
      if (const std::size_t url = url_length(text, i)) {
        i += url - 1;
        continue;
      }
      while (i + 1 < text.size() && is_lower(text[i + 1])) ++i;
      continue;
    }
    // A citation of a paragraph becomes a reference to the bibliography.
    std::string_view cited;
    if (c == '[' && start) {
      if (const std::size_t length = citation_length(text, i, &cited)) {
        out.append(text.substr(copied, i - copied)).append("{{bibref|").append(cited).append("}}");
        i += length - 1;
        copied = i + 1;
        continue;
      }
    }
    const bool quotes = c == '\'' && ((i > 0 && text[i - 1] == '\'') ||
                                      (i + 1 < text.size() && text[i + 1] == '\''));
    // The report tool runs its own paragraph mark into a paragraph's end, where an escaped
    // backslash would escape the mark's brace: the character reference shows the backslash.
    if (c == '\\' && start && i + 1 == text.size()) {
      out.append(text.substr(copied, i - copied)).append("&#92;");
      copied = i + 1;
      continue;
    }
    if (is_markup(c) || quotes || (start && i == 0 && starts_block(c)) ||
        (numbered && i == digits)) {
      out.append(text.substr(copied, i - copied)).append(1, '\\');
      copied = i;
    }
  }
  out.append(text.substr(copied));
}

// The integer numeral of `text` with its sign, or none when it is no integer (a fraction of
// zeros counts as an integer).
std::optional<std::string> as_integer(std::string_view text) {
  if (!is_decimal_numeral(text)) return std::nullopt;
  const std::size_t point = text.find('.');
  if (point != std::string_view::npos) {
    if (text.find_first_not_of('0', point + 1) != std::string_view::npos) return std::nullopt;
    text = text.substr(0, point);
  }
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t first = text.find_first_not_of('0');
  if (first == std::string_view::npos) return std::string("0");
  return (negative ? "-" : "") + std::string(text.substr(first));
}

// Adds 1 to the magnitude written in `digits` (no sign, no leading zeros).
std::string increment(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// Subtracts 1 from the magnitude written in `digits`, which is at least 1.
std::string decrement(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '0') {
      --digits[i];
      break;
    }
    digits[i] = '9';
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// The bounds a narrower built-in integer type brings: minimum and maximum, empty when none.
struct BuiltinBounds {
  std::string_view type;
  std::string_view min;
  std::string_view max;
};
constexpr BuiltinBounds kBuiltinBounds[] = {
    {"byte", "-128", "127"},         {"short", "-32768", "32767"},    {"unsignedByte", "0", "255"},
    {"unsignedShort", "0", "65535"}, {"positiveInteger", "1", ""},    {"negativeInteger", "", "-1"},
    {"nonNegativeInteger", "0", ""}, {"nonPositiveInteger", "", "0"},
};

bool is_integer_type(std::string_view type) {
  return type == "int" || type == "long" || type == "unsignedInt" || type == "unsignedLong";
}

// The least and the greatest value of each integer type of the format.
struct TypeBounds {
  std::string_view type;
  std::string_view min;
  std::string_view max;
};
constexpr TypeBounds kTypeBounds[] = {
    {"int", "-2147483648", "2147483647"},
    {"unsignedInt", "0", "4294967295"},
    {"long", "-9223372036854775808", "9223372036854775807"},
    {"unsignedLong", "0", "18446744073709551615"},
};

const TypeBounds& bounds_of(std::string_view type) {
  for (const TypeBounds& bounds : kTypeBounds) {
    if (bounds.type == type) return bounds;
  }
  return kTypeBounds[0];
}

// The most digits of a decimal numeral, leading zeros of its integer part aside, that libxml2
// takes in an xs:decimal, as the published schema types a decimal range: it refuses a model
// with more.
constexpr std::size_t kMostDecimalDigits = 24;

bool fits_decimal_type(std::string_view value) {
  if (!value.empty() && (value[0] == '-' || value[0] == '+')) value.remove_prefix(1);
  std::size_t first = value.find_first_not_of('0');
  if (first == std::string_view::npos) first = value.size();
  value.remove_prefix(first);
  return static_cast<std::size_t>(std::count_if(value.begin(), value.end(), is_ascii_digit)) <=
         kMostDecimalDigits;
}

// The inclusive integer bound of `bound`, or none when its value is no integer.
std::optional<std::string> integer_bound(const RangeBound& bound, bool lower) {
  std::optional<std::string> value = as_integer(bound.value);
  if (!value || !bound.exclusive) return value;
  return add_one(*value, lower ? 1 : -1);
}

}  // namespace

void append_report_text(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + text.size() / 8);
  while (true) {
    const std::size_t end = text.find("\n\n");
    append_paragraph(out, text.substr(0, end));
    if (end == std::string_view::npos) break;
    out += "\n\n";
    text.remove_prefix(end + 2);
  }
}

std::string report_text(std::string_view text) {
  std::string out;
  append_report_text(out, text);
  return out;
}

std::string report_words(std::string_view text) {
  std::string out;
  append_paragraph(out, text, false);
  return out;
}

void append_undocumented_description(std::string& out, std::string_view element,
                                     std::string_view type_name) {
  out += "The schema element ";
  append_paragraph(out, element, false);
  if (type_name.empty()) {
    out += ", of an anonymous type.";
  } else {
    out += ", of type ";
    append_paragraph(out, type_name, false);
    out += '.';
  }
}

void append_undeclared_description(std::string& out, std::string_view element) {
  out += "The schema element ";
  append_paragraph(out, element, false);
  out += ", whose declaration is not found.";
}

bool report_reads_pattern(std::string_view pattern) {
  bool in_class = false;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '\\' && at + 1 < pattern.size()) {
      if (pattern[at + 1] == 'p' || pattern[at + 1] == 'P') return false;
      ++at;  // the escaped character
    } else if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '-' && in_class && at + 1 < pattern.size() && pattern[at + 1] == '[') {
      return false;
    }
  }
  return true;
}

std::string open_members_sentence(const ElementMeaning& meaning) {
  std::string text;
  for (const OpenMember& member : meaning.facets.get().open_members) {
    // The patterns the report tool reads are pattern facets beside the list.
    std::vector<std::string_view> told;
    for (const std::string& pattern : member.patterns) {
      if (!report_reads_pattern(pattern)) told.emplace_back(pattern);
    }
    if (!member.patterns.empty() && told.empty()) continue;
    if (!text.empty()) text += ' ';
    if (!told.empty()) {
      text += told.size() == 1 ? "Values matching the pattern "
                               : "Values matching one of the patterns ";
      for (std::size_t k = 0; k < told.size(); ++k) {
        if (k > 0) text += k + 1 == told.size() ? " or " : ", ";
        append_paragraph(text, told[k], false);
      }
      text += " (type ";
      append_paragraph(text, member.type, false);
      text += ") are allowed too.";
    } else {
      text += "Any value of type ";
      append_paragraph(text, member.type, false);
      text += " is allowed too.";
    }
  }
  return text;
}

std::string add_one(std::string_view value, int step) {
  const bool negative = !value.empty() && value[0] == '-';
  std::string digits(negative ? value.substr(1) : value);
  if (digits == "0") return step > 0 ? "1" : "-1";
  // Moving away from zero grows the magnitude; towards it, shrinks it.
  const bool grow = negative ? step < 0 : step > 0;
  digits = grow ? increment(digits) : decrement(digits);
  return (negative && digits != "0" ? "-" : "") + digits;
}

std::string_view units_of(std::string_view text) {
  constexpr std::string_view kIn = "(in ";
  for (std::size_t at = text.find(kIn); at != std::string_view::npos; at = text.find(kIn, at + 1)) {
    const std::size_t from = at + kIn.size();
    std::size_t end = from;
    while (end < text.size() && is_lower(text[end])) ++end;
    if (end > from && end < text.size() && text[end] == ')') return text.substr(from, end - from);
  }
  return {};
}

bool takes_units(std::string_view type) {
  return type == "int" || type == "unsignedInt" || type == "long" || type == "unsignedLong" ||
         type == "decimal";
}

bool takes_range(std::string_view type) {
  return is_integer_type(type) || type == "decimal";
}

NumericRange numeric_range(std::string_view type, std::string_view schema_type,
                           const ElementMeaning& meaning) {
  NumericRange range;
  range.type = type;
  const bool integer = is_integer_type(type);
  if (!takes_range(type)) {
    if (meaning.facets.get().min || meaning.facets.get().max) {
      range.left_out.emplace_back("range (only for numbers)");
    }
    return range;
  }

  std::optional<RangeBound> min = meaning.facets.get().min;
  std::optional<RangeBound> max = meaning.facets.get().max;
  for (const BuiltinBounds& builtin : kBuiltinBounds) {
    if (builtin.type != schema_type) continue;
    if (!builtin.min.empty()) keep_tighter(min, {std::string(builtin.min), false}, true);
    if (!builtin.max.empty()) keep_tighter(max, {std::string(builtin.max), false}, false);
  }

  const auto take = [&](const std::optional<RangeBound>& bound, bool lower,
                        std::optional<std::string>& inclusive) {
    if (!bound) return;
    const char* facet = lower ? (bound->exclusive ? "minExclusive" : "minInclusive")
                              : (bound->exclusive ? "maxExclusive" : "maxInclusive");
    const std::string shown = std::string(facet) + " \"" + bound->value + "\"";
    if (integer) {
      inclusive = integer_bound(*bound, lower);
      if (!inclusive) range.left_out.push_back("range " + shown + " (not an integer)");
      return;
    }
    if (!is_decimal_numeral(bound->value)) {
      range.left_out.push_back("range " + shown + " (not a decimal number)");
    } else if (!fits_decimal_type(bound->value)) {
      range.left_out.push_back("range " + shown + " (more than 24 digits)");
    } else if (bound->exclusive) {
      range.left_out.push_back("range " + shown + " (decimal ranges are inclusive)");
      range.sentences.push_back(std::string("The value is ") + (lower ? "greater" : "less") +
                                " than " + report_words(bound->value) + ".");
    } else {
      inclusive = bound->value;
    }
  };
  take(min, true, range.min_inclusive);
  take(max, false, range.max_inclusive);

  // An integer bound past the type's own on its side says no more than the type: it becomes
  // the type's. One past the other side leaves the range without a value.
  std::string lowest;
  std::string highest;
  if (integer) {
    const TypeBounds& bounds = bounds_of(type);
    const auto clamp = [&](std::optional<std::string>& bound, std::string_view to, int past,
                           const char* facet) {
      if (!bound || compare_decimal(*bound, to) * past <= 0) return;
      range.changed.push_back("range " + std::string(facet) + " " + *bound + " becomes " +
                              std::string(to) + " (the bound of " + std::string(type) + ")");
      bound = std::string(to);
    };
    clamp(range.min_inclusive, bounds.min, -1, "minInclusive");
    clamp(range.max_inclusive, bounds.max, 1, "maxInclusive");
    lowest = range.min_inclusive.value_or(std::string(bounds.min));
    highest = range.max_inclusive.value_or(std::string(bounds.max));
  } else if (range.min_inclusive && range.max_inclusive) {
    lowest = *range.min_inclusive;
    highest = *range.max_inclusive;
  }
  if (!lowest.empty() && compare_decimal(lowest, highest) > 0) {
    range.left_out.push_back("range " + lowest + " to " + highest + " (holds no value)");
    range.min_inclusive.reset();
    range.max_inclusive.reset();
  }
  if (range.min_inclusive && compare_decimal(*range.min_inclusive, "0") >= 0) {
    if (type == "int") range.type = "unsignedInt";
    if (type == "long") range.type = "unsignedLong";
  }
  return range;
}
