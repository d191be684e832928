// What the published format takes as values: counts, sizes and names it keeps.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "util/numerals.h"
#include "writer/published_model.h"

namespace published {

namespace {

// Eighteen nines stay below 2^63, so a count of this many digits fits a signed 64-bit integer.
constexpr std::size_t kMaxDigits = 18;  // the largest count a consumer is sure to hold

}  // namespace

bool is_unsigned(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) {
    return false;
  }
  // Leading zeros do not count towards the limit: "000" has no other digit and passes, as does a
  // zero before 18 digits, while 19 digits starting with 1 fail.
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos || text.size() - first <= kMaxDigits;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool takes_size(std::string_view type) {
  return type == "string" || type == "base64" || type == "hexBinary";
}

// An empty name is kept; "MaxSize" is kept too, but "maxSize" and "Max-Size" are not.
bool keeps_standard_name(std::string_view name) {
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return c == '-' || c == '_'; });
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
  return text;
}

// Absent limits are filled in first, then each is made valid by itself, so that the comparison of
// the two meets only digits. With "5" and an empty maximum, the maximum becomes 1, the minimum is
// lowered to 1, and the result is no table.
Entries entries_of(const std::string& min_text, const std::string& max_text,
                   std::vector<std::string>& changes) {
  Entries entries{min_text.empty() ? "1" : min_text, max_text.empty() ? "1" : max_text};
  if (!is_unsigned(entries.min)) {
    changes.push_back("minEntries " + quote(entries.min) + " becomes 0");
    entries.min = "0";
  }
  if (entries.max != "unbounded" && !is_unsigned(entries.max)) {
    changes.push_back("maxEntries " + quote(entries.max) + " becomes unbounded");
    entries.max = "unbounded";
  }
  if (entries.max != "unbounded" && compare_decimal(entries.min, entries.max) > 0) {
    changes.push_back("minEntries " + entries.min + " lowered to maxEntries " + entries.max);
    entries.min = entries.max;
  }
  // A maximum of 0 or 1 makes no table, whatever the minimum.
  entries.table = entries.max == "unbounded" || compare_decimal(entries.max, "1") > 0;
  return entries;
}

}  // namespace published
