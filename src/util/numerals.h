// Decimal numerals as the schema writes them in facets and occurrences.
#pragma once

#include <string_view>

/// Whether `c` is one of the ASCII digits 0-9.
inline bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
/// Whether `text` is a decimal numeral as a range facet writes it: an optional sign, digits,
/// and an optional "." with digits, at least one digit in all.
bool is_decimal_numeral(std::string_view text);
/// Compares two decimal numerals (optional sign, digits, optional fraction) by value, leading
/// and trailing zeros aside: negative, 0 or positive. Both must satisfy is_decimal_numeral.
int compare_decimal(std::string_view a, std::string_view b);
