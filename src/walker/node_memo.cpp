// What the walk looks up for a schema node, kept for the next element that meets the node: a
// declaration of a shared type, a particle, a restriction or a simple type is met again for
// every element of that type, and what it names depends on the node alone. Each memo answers as
// the fresh look beside it would; XSD2CWMP_PLAIN=1 looks every time.
#include <string_view>
#include <vector>

#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/meaning.h"
#include "util/text.h"
#include "walker/internal.h"

Walker::DeclarationType Walker::look_up_declaration_type(const xmlNode* decl) {
  DeclarationType type;
  type.type_name = qualified_attribute(decl, XsdName::kType);
  if (type.type_name) {
    type.translated = rules_.translate_type(*type.type_name) != nullptr;
    if (!type.translated) {
      type.definition = find_type_named_by(decl, XsdName::kType, *type.type_name);
    }
  } else {
    type.definition = anonymous_type(decl);
  }
  return type;
}

Walker::DeclarationType Walker::declaration_type(const xmlNode* decl) {
  if (plain_) return look_up_declaration_type(decl);
  const auto [found, added] = declarations_.try_emplace(decl);
  if (added) found->second = look_up_declaration_type(decl);
  return found->second;
}

Walker::ParticleMeaning Walker::look_up_particle_meaning(const xmlNode* particle,
                                                         std::string_view name) {
  ElementMeaning looked_up;
  const ReadDocumentation found = find_documentation(particle, name, looked_up);
  return {meaning_->keep_text(found.text), looked_up.type_name, looked_up.declared, found.cut};
}

Walker::ParticleMeaning Walker::particle_meaning(const xmlNode* particle, std::string_view name) {
  if (plain_) return look_up_particle_meaning(particle, name);
  const auto [found, added] = particles_.try_emplace(particle);
  if (added) found->second = look_up_particle_meaning(particle, name);
  return found->second;
}

// The range and length facets, in document order: those with a value, the others are no bounds.
void Walker::read_range_facets(const xmlNode* restriction, std::vector<RangeFacet>& facets) {
  facets.clear();
  for (const xmlNode* facet = first_element(restriction); facet != nullptr;
       facet = next_element(facet)) {
    const auto value = find_attribute(facet, XsdName::kValue);
    if (!value) continue;
    const std::string_view kind = as_text(facet->name);
    if (kind == "minInclusive" || kind == "minExclusive" || kind == "maxInclusive" ||
        kind == "maxExclusive" || kind == "length" || kind == "minLength") {
      facets.push_back({kind, *value});
    }
  }
}

// A restriction with a long enumeration holds few range facets, if any: kept, they cost each
// element of its type nothing for the enumeration.
const std::vector<Walker::RangeFacet>& Walker::range_facets(const xmlNode* restriction) {
  if (plain_) {
    read_range_facets(restriction, read_facets_);
    return read_facets_;
  }
  const auto [found, added] = range_facets_.try_emplace(restriction);
  if (added) read_range_facets(restriction, found->second);
  return found->second;
}
