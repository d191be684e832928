// The schema walk: from an element declaration through references, content models, groups,
// derivations and simple types, recording every element and its properties in `st_El`.
#pragma once

#include <libxml/tree.h>

#include <string_view>

/// Nested expansions (declarations, types, groups) allowed before a branch is cut off.
inline constexpr int kMaxExpansionDepth = 1000;

/// Schema nodes a walk may expand (declarations, type definitions, group references) before it
/// ends: a schema that reaches the same definitions again and again ends in seconds.
inline constexpr int kMaxWalkNodes = 10000000;

/// The schema nodes the last walk expanded, counted against kMaxWalkNodes.
int Walk_node_count();

/// Finds the declaration `name` from `start` (depth first) and describes its type; 1 if found.
int Find_the_element_and_print(const xmlNode* start, std::string_view name);
/// Records an element particle under the current path and walks its type.
void Element_name_printer(const xmlNode* node);
/// Describes a declaration's type: a built-in "type" property, or the expanded definition.
void Detect_the_type_and_print(const xmlNode* decl);
/// Walks a simpleType or complexType definition; any other node is passed over.
void Expand_type(const xmlNode* node);
void Handle_choice(const xmlNode* node);
void Handle_cC_sequence(const xmlNode* node);
void Handle_group(const xmlNode* node);
void Handle_complexContent(const xmlNode* node);
void Handle_simplecontent(const xmlNode* node);
/// Records the properties of a simple type: a restriction's base and facets, or a union.
void Handle_SimpleType(const xmlNode* node);
/// Expands the first definition of `type_name` in the schema set, or reports it as not found.
void All_File_find_type_node(std::string_view type_name, const char* context);
