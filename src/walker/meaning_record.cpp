// The meaning record of --standard: what the published format takes from the schema for each
// element beside its properties (its documentation, the named type of its value, a union's value
// list and open members, range and length facets).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "util/numerals.h"
#include "walker/documentation.h"
#include "walker/internal.h"

namespace {

// Named bases followed from a type for its documentation before the search gives up: a chain of
// derivations is never this long, a cycle of them ends here.
constexpr int kMaxBaseSteps = 64;

// The derivation of `definition` from a named type by restriction or extension, or null.
const xmlNode* named_derivation(const xmlNode* definition) {
  for (const xmlNode* child = first_element(definition); child != nullptr;
       child = next_element(child)) {
    if (is_kind(child, XsdName::kRestriction)) {
      return find_attribute(child, XsdName::kBase) ? child : nullptr;
    }
    if (!is_kind(child, XsdName::kSimpleContent) && !is_kind(child, XsdName::kComplexContent)) {
      continue;
    }
    for (const xmlNode* derivation = first_element(child); derivation != nullptr;
         derivation = next_element(derivation)) {
      if (is_kind(derivation, XsdName::kRestriction) || is_kind(derivation, XsdName::kExtension)) {
        return find_attribute(derivation, XsdName::kBase) ? derivation : nullptr;
      }
    }
  }
  return nullptr;
}

}  // namespace

// Records a union member as record_or_expand does, and what it adds to the newest element's
// value list: its enumerations, or, when it has none, the pattern or type it allows. A member
// that is a union itself has told its own members.
void Walker::record_union_member(std::string_view member, const xmlNode* where,
                                 std::string_view qname) {
  const int element = elements_.size();
  const PropertyTable::Mark before = elements_.properties.end_mark();
  record_or_expand(member, "ST_union member", where, qname);
  ElementMeaning* meaning = newest_meaning();
  if (meaning == nullptr || elements_.size() != element) return;
  // The member's own properties are read where they lie, up to a union mark: a member that is
  // a union itself has told its members, and reading stops there at once, however many they
  // are (a reading complete records them all).
  bool found = false;
  bool nested_union = false;
  bool enumerated = false;
  OpenMember open;
  elements_.properties.for_each_since(before, [&](const Property& p) {
    found = true;
    if (is_union_mark(p)) {
      nested_union = true;
      return false;
    }
    if (p.name == "enumeration") {
      enumerated = true;
      if (union_values_.insert(p.value)) union_list_.emplace_back(p.value);
    } else if (p.name == "pattern") {
      open.patterns.emplace_back(p.value);
    }
    return true;
  });
  if (!found || nested_union) return;  // a member found nowhere, or a union
  if (enumerated) {
    // An anonymous union's value list is named after its first member that brings values.
    if (meaning->value_type.empty() && union_depth_ == 1 &&
        rules_.translate_type(member) == nullptr) {
      meaning->value_type = meaning_->keep_text(member);
      if (const xmlNode* definition = find_type(member, where, qname)) {
        set_value_type_description(*meaning, definition);
      }
    }
    return;
  }
  open.type = member;
  meaning->facets.set().open_members.push_back(std::move(open));
}

ElementMeaning* Walker::newest_meaning() {
  if (meaning_ == nullptr ||
      meaning_->elements.size() != static_cast<std::size_t>(elements_.size()) + 1) {
    return nullptr;
  }
  return &meaning_->elements.back();
}

// Adds the meaning row of the element just recorded for `particle` (null when no declaration
// was found), whose name is `name`.
void Walker::record_meaning(const xmlNode* particle, std::string_view name) {
  meaning_->elements.resize(static_cast<std::size_t>(elements_.size()));
  ElementMeaning& meaning = meaning_->elements.emplace_back();
  if (particle == nullptr) {
    meaning.declared = false;
    return;
  }
  const ParticleMeaning found = particle_meaning(particle, name);
  meaning.description = found.description;
  meaning.type_name = found.type_name;
  meaning.declared = found.declared;
  meaning.description_cut = found.description_cut;
}

// The documentation of `component`. A text that took entities' text from the budget is kept
// the first time, so that the budget is charged once for it however often it is asked for (by
// the plain paths too); any other text reads the same every time.
Walker::ReadDocumentation Walker::documentation(const xmlNode* component) {
  if (!charged_.empty()) {
    const auto found = charged_.find(component);
    if (found != charged_.end()) return found->second;
  }
  const std::size_t left = text_budget_.expanded_left;
  text_budget_.cut = false;
  ReadDocumentation read{documentation_of(component, text_budget_), text_budget_.cut};
  if (text_budget_.expanded_left != left) charged_.emplace(component, read);
  return read;
}

// The documentation of the first that has any of: the particle; the declaration it refers to;
// the declaration's type; each named base of that type, nearest first; where none has any, the
// comments of the first of them that has some. The declaration's named type, or that there is
// no declaration, goes to `meaning`.
Walker::ReadDocumentation Walker::find_documentation(const xmlNode* particle, std::string_view name,
                                                     ElementMeaning& meaning) {
  ReadDocumentation text = documentation(particle);
  // The components read, in order: without documentation, their comments are read in turn.
  const xmlNode* read_components[kMaxBaseSteps + 2] = {particle};
  std::size_t components = 1;
  // Whether any text read was cut, the empty ones passed over included.
  const auto read = [this, &text, &read_components, &components](const xmlNode* component) {
    ReadDocumentation next = documentation(component);
    text.text = std::move(next.text);
    text.cut = text.cut || next.cut;
    read_components[components++] = component;
  };
  const auto read_comments = [&text, &read_components, &components] {
    for (std::size_t k = 0; k < components && text.text.empty(); ++k) {
      text.text = comments_of(read_components[k]);
    }
  };
  const xmlNode* decl = particle;
  if (!find_attribute(particle, XsdName::kName)) {
    decl = find_referenced_element(particle, name);
    if (decl == nullptr) {
      meaning.declared = false;
      read_comments();
      return text;
    }
    if (text.text.empty()) read(decl);
  }
  const xmlNode* type = nullptr;
  if (const auto named = qualified_attribute(decl, XsdName::kType)) {
    meaning.type_name = meaning_->keep_text(*named);
    if (rules_.translate_type(*named) == nullptr) {
      type = find_type_named_by(decl, XsdName::kType, *named);
    }
  } else {
    type = anonymous_type(decl);
  }
  for (int step = 0; text.text.empty() && type != nullptr && step < kMaxBaseSteps; ++step) {
    read(type);
    const xmlNode* derivation = named_derivation(type);
    if (derivation == nullptr) break;
    const std::string_view base = *qualified_attribute(derivation, XsdName::kBase);
    if (rules_.translate_type(base) != nullptr) break;
    type = find_type_named_by(derivation, XsdName::kBase, base);
  }
  read_comments();
  return text;
}

// Notes the named simple type that the newest element's value comes from: the first met, and
// none met inside a union (the union's members are told apart by record_union_member).
void Walker::record_value_type(std::string_view type_name, const xmlNode* definition) {
  ElementMeaning* meaning = newest_meaning();
  if (meaning == nullptr || union_depth_ > 0 || !meaning->value_type.empty() ||
      !is_kind(definition, XsdName::kSimpleType)) {
    return;
  }
  meaning->value_type = meaning_->keep_text(type_name);
  set_value_type_description(*meaning, definition);
}

// Gives `meaning` the documentation of its value type `definition`.
void Walker::set_value_type_description(ElementMeaning& meaning, const xmlNode* definition) {
  const ReadDocumentation text = documentation(definition);
  meaning.value_type_description =
      meaning_->keep_text(text.text.empty() ? comments_of(definition) : text.text);
  meaning.value_type_description_cut = text.cut;
}

// Keeps the tightest range bounds and the length facets of `restriction` for the newest
// element; those of a union's members are no bounds of the union.
void Walker::record_range_facets(const xmlNode* restriction) {
  ElementMeaning* meaning = newest_meaning();
  if (meaning == nullptr || union_depth_ > 0) return;
  for (const RangeFacet& facet : range_facets(restriction)) {
    const std::string_view kind = facet.kind;
    const std::string_view value = facet.value;
    if (kind == "minInclusive" || kind == "minExclusive") {
      keep_tighter(meaning->facets.set().min, {std::string(value), kind == "minExclusive"}, true);
    } else if (kind == "maxInclusive" || kind == "maxExclusive") {
      keep_tighter(meaning->facets.set().max, {std::string(value), kind == "maxExclusive"}, false);
    } else {
      ValueFacets& facets = meaning->facets.set();
      if (kind == "length" && !facets.length) facets.length = std::string(value);
      if (!facets.min_length ||
          (is_decimal_numeral(value) && is_decimal_numeral(*facets.min_length) &&
           compare_decimal(value, *facets.min_length) > 0)) {
        facets.min_length = std::string(value);
      }
    }
  }
}
