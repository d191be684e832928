// The schema set: loading every schema reachable through include and import, the queries on
// schema nodes, and the search for named definitions across the set.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/util.h"

// ---- Schema set -----------------------------------------------------------------------------

inline constexpr int kMaxSchemas = 50;

/// First definitions of one schema by name, in depth-first document order. The names view the
/// attribute values of the schema tree, which lives as long as the set.
struct SchemaIndex {
  bool built = false;
  std::unordered_map<std::string_view, const xmlNode*> types;     // simpleType, complexType, group
  std::unordered_map<std::string_view, const xmlNode*> elements;  // element declarations
};

struct SchemaSet {
  std::array<xmlNode*, kMaxSchemas> root{};
  std::array<std::string, kMaxSchemas> file;
  int inc_count = 0;
  std::vector<XmlDocPtr> docs;  // the documents loaded through include and import
  std::array<SchemaIndex, kMaxSchemas> index;
  // First definitions and element declarations over all schemas in load order, for the first
  // `indexed_slots` slots.
  std::unordered_map<std::string_view, const xmlNode*> types;
  std::unordered_map<std::string_view, const xmlNode*> elements;
  int indexed_slots = 0;
};

extern SchemaSet Incs;

/// Parses the schema file `name`; null when it is not a regular file or does not parse.
/// Throws std::bad_alloc when the parser ran out of memory.
XmlDocPtr Read_schema(const char* name);

/// How schemas are parsed: the walk reads no text node, so whitespace between elements is not
/// kept, and short texts are stored in their nodes.
inline constexpr int kSchemaParseOptions = XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

/// Parses every schema reachable from `schema_root` that is not yet in `Incs`, depth first.
void Load_all_roots(xmlNode* schema_root);

/// 1 when the two strings are equal byte for byte, else 0.
int compare(std::string_view a, std::string_view b);
/// 1 and the value of the first attribute named `name` in `value`; 0 and `value` untouched.
int Is_prop_exist(const xmlNode* node, std::string_view name, std::string& value);
/// The value of the first attribute named `name`, read in place: it lives as long as the tree.
std::optional<std::string_view> Prop_view(const xmlNode* node, std::string_view name);
/// 1 when some attribute named `name` has exactly the value `expected`.
int Is_prop_val_exist(const xmlNode* node, std::string_view name, std::string_view expected);
/// The local part of a qualified name: what follows its last colon, or all of it.
std::string_view Local_name(std::string_view name);
/// Reduces a qualified name to its local part, in place.
void Namespace_remove(std::string& name);
/// Copies the text before the first `pattern` into `dest` (when given) and returns the text one
/// character after where the pattern starts; without the pattern, all of `text` and an empty rest.
std::string_view Split_Copy(std::string_view text, std::string* dest, std::string_view pattern);

/// True for an element node whose local name is `kind`.
bool Is_kind(const xmlNode* node, std::string_view kind);
/// The first element child of `node`, and the element sibling after `node`, or null.
const xmlNode* First_element(const xmlNode* node);
const xmlNode* Next_element(const xmlNode* node);

/// Depth-first search from `start` and its following siblings for a simpleType, complexType or
/// group named `name`.
const xmlNode* File_find_type_node(const xmlNode* start, std::string_view name);
/// Depth-first search from `start` and its following siblings for an element declaration
/// named `name`.
const xmlNode* Find_element_decl(const xmlNode* start, std::string_view name);

/// The first definition named `name` over the schemas in load order (what File_find_type_node
/// finds from each root), through each schema's index.
const xmlNode* Find_type_definition(std::string_view name);
/// The first element declaration named `name` over the schemas in load order (what
/// Find_schema_element finds from the first slot that has one).
const xmlNode* Find_first_element(std::string_view name);
/// The element declaration named `name` that Find_element_decl finds from slot `slot`'s root.
const xmlNode* Find_schema_element(int slot, std::string_view name);

/// The schema set's name for the schema that holds `node`: "PrintService.xsd" for the main one.
std::string Schema_file_of(const xmlNode* node);
