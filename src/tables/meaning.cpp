/*
 * Orders decimal numerals by their digits as text, converting nothing to a number type, so length
 * costs no precision, and narrows range bounds by that order. It also keeps one copy of repeated
 * texts and union value lists for the element rows to view, and lets copied rows share facets
 * until one is written to. Splitting a numeral checks nothing, so keep_tighter tests both bounds
 * with is_decimal_numeral before comparing them.
 */
#include "tables/meaning.h"

#include <algorithm>

#include "tables/tables.h"
#include "util/util.h"

namespace {

// A numeral cut into its sign and its digits before and after the point, without the zeros
// that do not count.
struct Numeral {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

// "-007.50" becomes negative, "7" and "5"; "0.0" leaves both parts empty.
Numeral split(std::string_view text) {
  Numeral n;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    n.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Without a point, find gives npos and the substr below takes all of the text.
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
  // With leading zeros gone, more digits mean a larger number: "12" beats "9", though it sorts
  // first as text.
  if (a.whole.size() != b.whole.size()) return a.whole.size() < b.whole.size() ? -1 : 1;
  if (const int whole = a.whole.compare(b.whole); whole != 0) return whole < 0 ? -1 : 1;
  // Fractions align at the point, so text order is right: "5" beats "45", as .5 beats .45.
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
  // "5." and ".5" pass; an empty text, "+" and "." do not.
  return digits;
}

int compare_decimal(std::string_view a, std::string_view b) {
  const Numeral x = split(a);
  const Numeral y = split(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  const int magnitude = compare_magnitude(x, y);
  // Below zero the larger magnitude is the smaller value: -3 against -2 gives 1, turned to -1.
  return x.negative ? -magnitude : magnitude;
}

void keep_tighter(std::optional<RangeBound>& kept, const RangeBound& bound, bool lower) {
  if (!kept) {
    kept = bound;
    return;
  }
  if (!is_decimal_numeral(bound.value)) return;
  if (!is_decimal_numeral(kept->value)) {
    kept = bound;
    return;
  }
  const int order = compare_decimal(bound.value, kept->value);
  // For a minimum kept as inclusive "5", an exclusive "5.0" compares equal and replaces it.
  if ((lower ? order > 0 : order < 0) || (order == 0 && bound.exclusive)) kept = bound;
}

const std::vector<std::string_view>* SchemaMeaning::keep_union_values(
    const std::vector<std::string_view>& values) {
  // The same texts, not equal ones: what a list is keyed by elsewhere stays as it was.
  const auto [first, last] = lists_by_first_.equal_range(values.front().data());
  // The key is the first text's address, so lists that differ only further on share it and are
  // compared in full.
  for (auto it = first; it != last; ++it) {
    const std::vector<std::string_view>& known = *it->second;
    if (std::equal(known.begin(), known.end(), values.begin(), values.end(), same_stored_text)) {
      return &known;
    }
  }
  const std::vector<std::string_view>* stored = &union_lists_.emplace_back(values);
  lists_by_first_.emplace(values.front().data(), stored);
  return stored;
}

std::string_view SchemaMeaning::keep_text(std::string_view text) {
  if (text.empty()) return {};
  if (const auto found = kept_texts_.find(text); found != kept_texts_.end()) return *found;
  const std::string_view kept = texts_.store(text);
  // The set must hold the stored view, as the caller's text may not outlive this call.
  kept_texts_.insert(kept);
  return kept;
}

const ValueFacets& FacetsBox::get() const {
  static const ValueFacets kNone;
  return facets_ ? *facets_ : kNone;
}

// A reference got from get() earlier may still show the old facets after this call.
ValueFacets& FacetsBox::set() {
  if (!facets_) {
    facets_ = std::make_shared<ValueFacets>();
  } else if (facets_.use_count() > 1) {
    facets_ = std::make_shared<ValueFacets>(*facets_);  // the walk records on one thread
  }
  return *facets_;
}

bool ElementMeaning::value_untold() const {
  const ValueFacets& f = facets.get();
  // The optionals are tested for presence, so even an empty recorded text counts as told.
  return value_type.empty() && value_type_description.empty() && !is_union &&
         union_values == nullptr && f.open_members.empty() && !f.min && !f.max && !f.min_length &&
         !f.length;
}
