// What the published data model takes from the schema beside the element table: the
// documentation of each element and of the type its value list comes from, the union members'
// value lists and the range and length facets. The walk records it only when asked, so that a
// run in the default format neither reads nor keeps any of it.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tables/tables.h"
#include "util/fixed_names.h"
#include "util/text.h"

/// A bound of a range facet as the schema writes it.
struct RangeBound {
  std::string value;
  bool exclusive = false;  // minExclusive or maxExclusive
};

/// A member of a union that brings no enumeration: the type it names and the patterns it
/// allows (none: any value of that type).
struct OpenMember {
  std::string type;
  std::vector<std::string> patterns;
};

/// What the facets and the union members of an element's value bring.
struct ValueFacets {
  std::vector<OpenMember> open_members;  // the members that bring no enumeration
  std::optional<RangeBound> min;         // the tightest bounds over all restriction levels
  std::optional<RangeBound> max;
  std::optional<std::string> min_length;  // the largest minLength or length met
  std::optional<std::string> length;      // a length facet
};

/// The ValueFacets of one element, held by pointer: most elements have none, and a row is made
/// for every element. Copies share them until one is recorded into, which then takes its own:
/// the elements of one simple type get the same facets, and keep one copy of them.
class FacetsBox {
 public:
  /// The facets, all empty when none were recorded.
  const ValueFacets& get() const;
  /// The facets to record into, made on first use, and made this box's own when shared.
  ValueFacets& set();

 private:
  std::shared_ptr<ValueFacets> facets_;
};

/// The most bytes of documentation that one description takes: with the backslashes of the
/// report tool's markup, a description stays within the 10,000,000 bytes that XML readers take
/// in one text.
inline constexpr std::size_t kMaxDocumentationBytes = 4'000'000;

/// What an element's value is, as the expansion of its type records it: what the walk gives
/// again, in one copy, to another element of a simple type it has expanded before.
struct ValueMeaning {
  // The named simple type whose value the element holds (for a simple-content extension, its
  // base), and that type's documentation.
  std::string_view value_type;
  std::string_view value_type_description;
  bool value_type_description_cut = false;  // that documentation was cut to the walk's bounds
  bool is_union = false;                    // the value is a union: union_values are its value list
  // The members' enumerations, in order, each once; they view the element table's texts. Null
  // when there are none; elements of one union type share one stored list.
  const std::vector<std::string_view>* union_values = nullptr;
  // The named member types of the union, in order; null when it names none. Kept as the value
  // lists are, once for the elements of one union.
  const std::vector<std::string_view>* union_members = nullptr;
  FacetsBox facets;

  /// Whether nothing of the value is recorded yet: no value type, union or facet.
  bool value_untold() const;
};

/// What the schema says of one element beyond its properties: its value, and what its particle
/// and declaration tell. Its texts view those that the SchemaMeaning keeps (keep_text), each
/// once for all the elements that hold it: a row is made for every element.
struct ElementMeaning : ValueMeaning {
  std::string_view description;    // its documentation, whitespace rules applied; empty when none
  std::string_view type_name;      // its type as the schema names it; empty when anonymous
  bool declared = true;            // false: no declaration of the element was found
  std::string_view default_value;  // an attribute's default or fixed value (--complete)
  bool description_cut = false;    // its documentation was cut to the walk's bounds
};

/// The record of one run: a row per element of the element table (row 0 unused), and what the
/// document's description names.
struct SchemaMeaning {
  std::vector<ElementMeaning> elements{1};
  std::optional<std::string> main_version;    // the main schema's version attribute
  std::string main_schema = kMainSchemaFile;  // the main schema's file name
  int schemas = 0;                            // schemas loaded, the main one included

  SchemaMeaning() = default;
  // The rows view the stored lists of this record.
  SchemaMeaning(const SchemaMeaning&) = delete;
  SchemaMeaning& operator=(const SchemaMeaning&) = delete;
  SchemaMeaning(SchemaMeaning&&) = default;
  SchemaMeaning& operator=(SchemaMeaning&&) = default;

  /// The stored copy of a union's value list `values`, not empty: a list of the very texts of
  /// one stored before is that one. It lives as long as this record.
  const std::vector<std::string_view>* keep_union_values(
      const std::vector<std::string_view>& values);
  /// The kept copy of `text`, made once for equal texts; it lives as long as this record.
  /// Empty for an empty text.
  std::string_view keep_text(std::string_view text);

 private:
  TextStore texts_;
  std::unordered_set<std::string_view, TextHash> kept_texts_;  // views of `texts_`
  std::deque<std::vector<std::string_view>> union_lists_;      // a deque never moves them
  std::unordered_multimap<const char*, const std::vector<std::string_view>*> lists_by_first_;
};

/// Keeps in `kept` the tighter of it and `bound`: for a minimum (`lower`) the larger, for a
/// maximum the smaller; at equal values the exclusive one. A bound that is no numeral is kept
/// only when there is none yet.
void keep_tighter(std::optional<RangeBound>& kept, const RangeBound& bound, bool lower);
