/*
 * Checks decimal numerals and orders them as text, without converting to a number, so long ones
 * lose no precision. Two unsigned whole numbers are compared directly; a sign or point in either
 * sends both through split, whose stripping of zeros compare_magnitude relies on.
 */
#include "util/numerals.h"

#include <algorithm>

namespace {

// A numeral cut into its sign and its digits before and after the point, without the zeros
// that do not count.
struct Numeral {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

Numeral split(std::string_view text) {
  Numeral n;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    n.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  n.whole = text.substr(0, point);
  if (point != std::string_view::npos) n.fraction = text.substr(point + 1);
  while (!n.whole.empty() && n.whole.front() == '0') n.whole.remove_prefix(1);
  while (!n.fraction.empty() && n.fraction.back() == '0') n.fraction.remove_suffix(1);
  if (n.whole.empty() && n.fraction.empty()) n.negative = false;  // -0 is 0
  return n;
}

// Compares the magnitudes of two split numerals.
int compare_magnitude(const Numeral& a, const Numeral& b) {
  // With leading zeros gone, the longer whole part is larger: 10 beats 9, though "10" sorts first
  // as text.
  if (a.whole.size() != b.whole.size()) return a.whole.size() < b.whole.size() ? -1 : 1;
  if (const int whole = a.whole.compare(b.whole); whole != 0) return whole < 0 ? -1 : 1;
  // Trailing zeros must be gone here, or .5 and .50 would differ.
  const int fraction = a.fraction.compare(b.fraction);  // equal lengths aside, digits decide
  return fraction < 0 ? -1 : fraction > 0 ? 1 : 0;
}

}  // namespace

bool is_decimal_numeral(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  bool digits = false;
  bool point = false;
  for (const char c : text) {
    if (is_ascii_digit(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Empty text, a lone sign or a lone point has no digit and fails; "5." and ".5" pass.
  return digits;
}

int compare_decimal(std::string_view a, std::string_view b) {
  // Counts, the most common, are compared without being split.
  const auto count = [](std::string_view text) {
    for (const char c : text) {
      if (!is_ascii_digit(c)) return false;
    }
    return true;
  };
  if (count(a) && count(b)) {
    // For all zeros the search gives npos, which min turns into the size: "000" becomes empty and
    // equals "0".
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int digits = a.compare(b);
    return digits < 0 ? -1 : digits > 0 ? 1 : 0;
  }
  const Numeral x = split(a);
  const Numeral y = split(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  const int magnitude = compare_magnitude(x, y);
  // Of two negatives the larger magnitude is the smaller value: -3 against -2 gives 1, returned as
  // -1.
  return x.negative ? -magnitude : magnitude;
}
