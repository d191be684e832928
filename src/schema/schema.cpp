#include "schema/schema.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <new>

#include "tables/tables.h"

SchemaSet Incs;

namespace {

// Whether the library's NUL-terminated `text` equals `view`, without measuring `text` first.
bool Equals(const xmlChar* text, std::string_view view) {
  const char* s = Text(text);
  // strncmp stops at the end of `text`, so s[view.size()] is only read when it exists.
  return (view.empty() || (s[0] == view[0] && std::strncmp(s, view.data(), view.size()) == 0)) &&
         s[view.size()] == 0;
}

// An attribute's value is the content of its first child node; no child reads as empty.
std::string_view Attribute_value(const xmlAttr* attribute) {
  const xmlNode* first = attribute->children;
  if (first == nullptr || first->content == nullptr) return "";
  return Text(first->content);
}

// The element after `node` in document order (pre-order) within the subtree of `top`.
const xmlNode* Preorder_next(const xmlNode* node, const xmlNode* top) {
  if (const xmlNode* child = First_element(node)) return child;
  for (; node != nullptr && node != top; node = node->parent) {
    if (const xmlNode* next = Next_element(node)) return next;
  }
  return nullptr;
}

bool Is_definition(const xmlNode* node) {
  return Is_kind(node, "simpleType") || Is_kind(node, "complexType") || Is_kind(node, "group");
}

// Pre-order over `start`, its following siblings and all their element descendants.
template <typename Match>
const xmlNode* Search(const xmlNode* start, Match match) {
  for (const xmlNode* tree = start; tree != nullptr; tree = Next_element(tree)) {
    if (tree->type != XML_ELEMENT_NODE) continue;
    for (const xmlNode* node = tree; node != nullptr; node = Preorder_next(node, tree)) {
      if (match(node)) return node;
    }
  }
  return nullptr;
}

// Records every value of every "name" attribute of `node` that is not yet in `map`.
void Index_names(const xmlNode* node, std::unordered_map<std::string_view, const xmlNode*>& map) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (Equals(a->name, "name")) map.emplace(Attribute_value(a), node);
  }
}

const SchemaIndex& Index_of(int slot) {
  SchemaIndex& index = Incs.index[slot];
  if (!index.built) {
    index.built = true;
    const xmlNode* top = Incs.root[slot];
    for (const xmlNode* node = top; node != nullptr; node = Preorder_next(node, top)) {
      if (Is_definition(node)) Index_names(node, index.types);
      if (Is_kind(node, "element")) Index_names(node, index.elements);
    }
  }
  return index;
}

bool Is_known_file(std::string_view name) {
  for (const std::string& file : Incs.file) {
    if (file == name) return true;
  }
  return false;
}

}  // namespace

bool Is_kind(const xmlNode* node, std::string_view kind) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         Equals(node->name, kind);
}

const xmlNode* First_element(const xmlNode* node) {
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

const xmlNode* Next_element(const xmlNode* node) {
  for (const xmlNode* c = node->next; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

XmlDocPtr Read_schema(const char* name) {
  bool opened = false;
  const Descriptor fd = Open_regular_file(name, &opened);
  if (!fd && opened) return nullptr;  // a directory, FIFO or device: never read
  xmlResetLastError();
  const int failures = Xml_allocation_failures();
  // A name that opens no file (a missing one, or a URL) goes to the parser by name, which says
  // why it cannot load it. Otherwise the file checked is parsed from its descriptor, its name
  // as the document's URL, as a parse by name would have it.
  XmlDocPtr doc(fd ? xmlReadFd(fd.get(), name, nullptr, kSchemaParseOptions)
                   : xmlReadFile(name, nullptr, kSchemaParseOptions));
  // The parser may stop at a failed allocation and report a later error, or none: a tree it
  // gives then may lack what it could not store.
  const xmlError* error = xmlGetLastError();
  if (Xml_allocation_failures() != failures ||
      (!doc && error != nullptr && error->code == XML_ERR_NO_MEMORY)) {
    throw std::bad_alloc();
  }
  return doc;
}

void Load_all_roots(xmlNode* schema_root) {
  if (schema_root == nullptr) {
    Print("\nInvalid root element");
    return;
  }
  for (const xmlNode* child = First_element(schema_root); child != nullptr;
       child = Next_element(child)) {
    if (!Is_kind(child, "include") && !Is_kind(child, "import")) continue;
    std::string name;
    if (!Is_prop_exist(child, "schemaLocation", name)) continue;
    if (Is_known_file(name)) continue;
    if (Incs.inc_count == kMaxSchemas) {
      Print("\nerror: more than %d schemas; %s is not loaded", kMaxSchemas, name.c_str());
      Note_capacity();
      continue;
    }
    const int slot = Incs.inc_count;
    Incs.file[slot] = name;
    // The line comes first, so that the parser's own messages follow the file they are about.
    Print("\n %d. %s", slot, name.c_str());
    XmlDocPtr doc = Read_schema(name.c_str());
    if (!doc) {
      Print("\nerror: could not parse file %s", name.c_str());
      Note_not_loaded(name, Schema_file_of(schema_root));
      return;
    }
    Incs.root[slot] = xmlDocGetRootElement(doc.get());
    Incs.docs.push_back(std::move(doc));
    ++Incs.inc_count;
    Load_all_roots(Incs.root[slot]);
  }
}

std::string Schema_file_of(const xmlNode* node) {
  for (int slot = 0; node != nullptr && slot < Incs.inc_count; ++slot) {
    if (Incs.root[slot] != nullptr && Incs.root[slot]->doc == node->doc) {
      return slot == 0 ? "PrintService.xsd" : Incs.file[slot];  // the main schema has no entry
    }
  }
  return "";
}

int compare(std::string_view a, std::string_view b) {
  return a == b ? 1 : 0;
}

std::optional<std::string_view> Prop_view(const xmlNode* node, std::string_view name) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (Equals(a->name, name)) return Attribute_value(a);
  }
  return std::nullopt;
}

int Is_prop_exist(const xmlNode* node, std::string_view name, std::string& value) {
  const std::optional<std::string_view> found = Prop_view(node, name);
  if (!found) return 0;
  value = *found;
  return 1;
}

int Is_prop_val_exist(const xmlNode* node, std::string_view name, std::string_view expected) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (Equals(a->name, name) && compare(Attribute_value(a), expected)) return 1;
  }
  return 0;
}

std::string_view Local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void Namespace_remove(std::string& name) {
  name.erase(0, name.size() - Local_name(name).size());
}

std::string_view Split_Copy(std::string_view text, std::string* dest, std::string_view pattern) {
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) {
    if (dest != nullptr) *dest = text;
    return {};
  }
  if (dest != nullptr) *dest = text.substr(0, at);
  return text.substr(at + 1);
}

const xmlNode* File_find_type_node(const xmlNode* start, std::string_view name) {
  return Search(start, [name](const xmlNode* node) {
    return Is_definition(node) && Is_prop_val_exist(node, "name", name);
  });
}

const xmlNode* Find_element_decl(const xmlNode* start, std::string_view name) {
  return Search(start, [name](const xmlNode* node) {
    return Is_kind(node, "element") && Is_prop_val_exist(node, "name", name);
  });
}

namespace {

// Merging the schemas' indexes in load order keeps, for each name, the definition and the
// element declaration of the first schema that has one.
void Merge_indexes() {
  for (; Incs.indexed_slots < Incs.inc_count; ++Incs.indexed_slots) {
    const SchemaIndex& index = Index_of(Incs.indexed_slots);
    for (const auto& [key, node] : index.types) Incs.types.emplace(key, node);
    for (const auto& [key, node] : index.elements) Incs.elements.emplace(key, node);
  }
}

}  // namespace

const xmlNode* Find_type_definition(std::string_view name) {
  Merge_indexes();
  const auto it = Incs.types.find(name);
  return it == Incs.types.end() ? nullptr : it->second;
}

const xmlNode* Find_first_element(std::string_view name) {
  Merge_indexes();
  const auto it = Incs.elements.find(name);
  return it == Incs.elements.end() ? nullptr : it->second;
}

const xmlNode* Find_schema_element(int slot, std::string_view name) {
  const SchemaIndex& index = Index_of(slot);
  auto it = index.elements.find(name);
  return it == index.elements.end() ? nullptr : it->second;
}
