// The schema walk: from the declaration of the root element through references, content models,
// groups, derivations and simple types, recording every element and its properties.
#pragma once

#include <string_view>

class ElementTable;
class RuleSet;
class SchemaSet;
struct SchemaMeaning;

/// Nested expansions (declarations, types, groups) allowed before a branch is cut off.
inline constexpr int kMaxExpansionDepth = 1000;

/// Schema nodes a walk may expand (declarations, type definitions, group references) before it
/// ends: a schema that reaches the same definitions again and again ends in seconds.
inline constexpr int kMaxWalkNodes = 10000000;

/// What a walk did: whether the root's declaration was found, and how many schema nodes it
/// expanded (counted against kMaxWalkNodes).
struct WalkSummary {
  bool found = false;
  int nodes = 0;
};

/// Records `root` as element 1 of `elements` and walks the schema from the root's global
/// declaration in the main schema of `schemas`, naming and typing elements by `rules`. With
/// `meaning`, it also records there, row for row, what the published format takes from the
/// schema. Nothing of the walk outlives the call but what it recorded.
/// With `complete`, the walk reads the set as XML Schema 1.0 defines it: lookups by qualified
/// name, every particle, substitution groups, lists.
WalkSummary walk_schema(SchemaSet& schemas, RuleSet& rules, ElementTable& elements,
                        std::string_view root, SchemaMeaning* meaning = nullptr,
                        bool complete = false);
