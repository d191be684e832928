/*
 * Keeps what the rows of a schema's record can share in one copy. SchemaMeaning stores union lists
 * and texts once and hands out pointers and views, while boxes share facets until set() splits
 * them for a write. keep_tighter folds range bounds one by one into a slot.
 */
#include "tables/meaning.h"

#include <algorithm>

#include "tables/tables.h"
#include "util/numerals.h"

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
  // With a minimum of 3 kept, 5 replaces it; with a maximum of 3 it does not. An exclusive 5
  // replaces an inclusive 5.
  if ((lower ? order > 0 : order < 0) || (order == 0 && bound.exclusive)) kept = bound;
}

const std::vector<std::string_view>* SchemaMeaning::keep_union_values(
    const std::vector<std::string_view>& values) {
  // The same texts, not equal ones: what a list is keyed by elsewhere stays as it was.
  const auto [first, last] = lists_by_first_.equal_range(values.front().data());
  // Lists that merely begin with the same stored text share a key, so each is compared in full.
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
  // The set must view the stored copy, since the caller's text may not outlive this call.
  kept_texts_.insert(kept);
  return kept;
}

const ValueFacets& FacetsBox::get() const {
  static const ValueFacets kNone;
  return facets_ ? *facets_ : kNone;
}

ValueFacets& FacetsBox::set() {
  if (!facets_) {
    facets_ = std::make_shared<ValueFacets>();
  } else if (facets_.use_count() > 1) {
    facets_ = std::make_shared<ValueFacets>(*facets_);  // the walk records on one thread
  }
  return *facets_;
}

bool ValueMeaning::value_untold() const {
  // Reading through get() allocates no facets.
  const ValueFacets& f = facets.get();
  return value_type.empty() && value_type_description.empty() && !is_union &&
         union_values == nullptr && f.open_members.empty() && !f.min && !f.max && !f.min_length &&
         !f.length;
}
