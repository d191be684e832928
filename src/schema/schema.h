// The schema set: loading every schema reachable through include and import, the queries on
// schema nodes, and the search for named definitions across the set.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>  // IWYU pragma: keep

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/fixed_names.h"
#include "util/text.h"

// ---- Schema set -----------------------------------------------------------------------------

/// Frees a parsed schema and the table of its interned names (see interned_names) with it.
struct XmlDocFree {
  void operator()(xmlDoc* doc) const {
    delete[] static_cast<const xmlChar**>(doc->_private);
    xmlFreeDoc(doc);
  }
};
/// The one owner of a parsed schema.
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

inline constexpr int kMaxSchemas = 50;

/// Names to the schema nodes they name, the first node given for a name kept. The names view
/// the trees.
using NameIndex = FirstByText<const xmlNode*, nullptr>;

/// Every schema of a run: the main one in slot 0 and each one it reaches through include and
/// import, in the order parsed, with the indexes that answer the walk's lookups. The set owns
/// the parsed documents; the nodes it gives live as long as the set.
class SchemaSet {
 public:
  SchemaSet();
  /// Parses the schema file `name` into slot 0; false when it does not parse. `error`, when
  /// given, gets why the file could not be read, as read_schema gives it.
  bool load_main(const char* name, int* error = nullptr);
  /// Has every schema parsed from now on keep the whitespace text between the elements within
  /// documentation, which holds it between its inline elements. The walk reads no other text:
  /// elsewhere the blanks are left out. A schema the parser reads by name keeps all.
  void keep_documentation_blanks() {
    options_ &= ~XML_PARSE_NOBLANKS;
    documentation_blanks_ = true;
  }
  /// Lets the parser fetch the schemas named by a URL that no XML catalog maps to a local copy
  /// (--network); without it nothing is read from the network.
  void allow_network() { options_ &= ~XML_PARSE_NONET; }
  /// The parser options of the schemas parsed from now on.
  int parse_options() const { return options_; }
  /// Reads the set as XML Schema defines it (--complete): include, import and redefine names
  /// are resolved against the folder of the schema that names them, then the working directory;
  /// a file is loaded once by its resolved path, and the set grows past kMaxSchemas.
  void read_complete() { complete_ = true; }
  /// Parses every schema reachable from `schema_root` that is not yet in the set, depth first,
  /// printing one numbered line for each file it tries.
  void load_reachable(const xmlNode* schema_root);
  /// Takes `doc` into the next slot, loaded by the schemaLocation `name`.
  void add(XmlDocPtr doc, std::string name = {});

  /// The number of schemas parsed, which is also the next free slot.
  int size() const { return count_; }
  /// The root element of the schema in `slot`.
  const xmlNode* root(int slot) const {
    return slot < static_cast<int>(root_.size()) ? root_[static_cast<std::size_t>(slot)] : nullptr;
  }
  /// The schemaLocation text by which `slot` was loaded, or by which a load last failed there;
  /// empty for the main schema.
  const std::string& file(int slot) const { return file_[static_cast<std::size_t>(slot)]; }
  /// The set's name for the schema that holds `node`: the name load_main was given for the main
  /// one.
  std::string file_of(const xmlNode* node) const;

  /// The first definition named `name` over the schemas in load order (what
  /// search_type_definition finds from each root).
  const xmlNode* find_type_definition(std::string_view name);
  /// The first element declaration named `name` over the schemas in load order.
  const xmlNode* find_first_element(std::string_view name);
  /// The element declaration named `name` that search_element_declaration finds from the root
  /// of `slot`.
  const xmlNode* find_schema_element(int slot, std::string_view name) const;

  /// The kinds of global component a qualified name refers to.
  enum class Component : char { kElement, kType, kGroup, kAttribute, kAttributeGroup };
  /// The global component of `kind` that the qualified name `qname`, written on `context`,
  /// names: in the namespace its prefix, or else the default namespace, or else none gives
  /// where it is written, over every schema of the set, the first in load order; null for none.
  const xmlNode* find_global(Component kind, const xmlNode* context, std::string_view qname);
  /// The global component of `kind` named `name` in the namespace `ns` (empty: none).
  const xmlNode* find_global_in(Component kind, std::string_view ns, std::string_view name);
  /// The namespace of the global components of the schema that holds `node` (a schema without a
  /// target namespace takes that of the schema including it).
  std::string_view component_namespace(const xmlNode* node);
  /// The namespace that the prefix of `qname` (or the default namespace, or none) gives where
  /// it is written on `context`.
  std::string_view qname_namespace(const xmlNode* context, std::string_view qname);
  /// The global element declarations whose substitutionGroup names `head`, in load order.
  std::vector<const xmlNode*> substitution_members(const xmlNode* head);

 private:
  void index_schemas();
  bool is_known_file(std::string_view name) const;
  void note_files_ahead(const std::vector<std::string_view>& locations);
  void expect_parse_of(std::string_view name);
  XmlDocPtr read_location(const std::string& name, int* why) const;
  XmlDocPtr read_file(const char* name, int* why) const;

  // A slot for every schema loaded; file_ has room for kMaxSchemas from the start, the load
  // failed last included, and grows past it only when reading complete.
  std::vector<const xmlNode*> root_;
  std::vector<std::string> file_ = std::vector<std::string>(kMaxSchemas);
  int count_ = 0;
  bool complete_ = false;
  // Reading complete: each slot's resolved file (empty when it names none), the slot that
  // included it (-1: none, or imported), the slot of each document.
  std::vector<std::string> resolved_;
  std::vector<int> included_by_;
  std::string resolve_location(std::string_view location, const xmlNode* by) const;
  int slot_of(const xmlNode* node) const;
  // The global components by kind, namespace and local name, and the substitution groups by
  // head, indexed over every slot when first asked.
  void index_globals();
  std::string_view resolved_namespace(const xmlNode* context, std::string_view prefix);
  const xmlNode* scan_globals(Component kind, std::string_view ns, std::string_view name,
                              const xmlNode* after) const;
  template <typename Visit>
  void for_each_head(const xmlNode* member, Visit visit);
  // Whether the substitutionGroup of the global declaration `member` names `head`.
  bool names_head(const xmlNode* member, const xmlNode* head);
  std::unordered_map<std::string, const xmlNode*> globals_;
  std::unordered_map<const xmlNode*, const xmlNode*> redefined_;  // redefinition to original
  std::unordered_map<const xmlDoc*, int> slot_by_doc_;
  std::unordered_map<const xmlNode*, std::vector<const xmlNode*>> members_;
  std::vector<std::string> slot_namespace_;
  int globals_slots_ = 0;
  std::string main_name_ = kMainSchemaFile;
  int options_;
  bool documentation_blanks_ = false;
  std::vector<XmlDocPtr> docs_;
  // The files that schemas parsed so far name and that are not yet loaded, with their sizes:
  // a load that goes on reads each of them. Only the allocator's guess of memory ahead uses it.
  struct FileAhead {
    std::string name;
    std::uint64_t bytes;
  };
  std::vector<FileAhead> files_ahead_;
  // The file ahead named `name`, or the end of files_ahead_.
  std::vector<FileAhead>::iterator file_ahead(std::string_view name);
  std::uint64_t bytes_ahead_ = 0;
  std::uint64_t bytes_parsed_ = 0;  // of the files whose parse has begun
  // First definitions and element declarations by name over all schemas in load order, for the
  // first `indexed_slots_` slots. The names view attribute values of the schema trees.
  NameIndex types_;
  NameIndex elements_;
  int indexed_slots_ = 0;
};

/// For tests (the set reads each schema with it): parses the schema file `name` with the parser
/// `options`; null when it is not a regular file or does not parse. `why`, when given, gets why
/// the file could not be read: the errno value of opening it, kNotRegularFile (util/os.h), or 0
/// when it was read or named no file. With `documentation_blanks` (and `options` without
/// XML_PARSE_NOBLANKS), a file it opens keeps its blanks only within documentation. Throws
/// std::bad_alloc when the parser ran out of memory.
XmlDocPtr read_schema(const char* name, int options, int* why = nullptr,
                      bool documentation_blanks = false);

/// Whether `name` has the form of a URL, "scheme://...", a scheme being a letter followed by
/// letters, digits, "+", "-" or ".". A local name such as "a:b.xsd" is none.
bool is_url(std::string_view name);

/// Whether the libxml2 that is running has the client that fetches URL `name` with --network:
/// HTTP for "http", FTP for "ftp" (2.14 left out FTP, 2.15 HTTP too). Other schemes are the
/// parser's to refuse.
bool can_fetch(std::string_view name);

/// Whether the libxml2 that is running can fetch over HTTP at all.
bool has_http_client();

// ---- Names --------------------------------------------------------------------------------

/// The element and attribute names of XML Schema that the walk asks for. A schema parsed by
/// read_schema has its names interned in its dictionary, where each of these is looked up once,
/// so that asking for one compares pointers instead of bytes.
enum class XsdName : unsigned char {
  kAll,
  kAnnotation,
  kAttribute,
  kChoice,
  kComplexContent,
  kComplexType,
  kDocumentation,
  kElement,
  kExtension,
  kGroup,
  kImport,
  kInclude,
  kRestriction,
  kSequence,
  kSimpleContent,
  kSimpleType,
  kUnion,
  kBase,
  kLang,
  kMaxOccurs,
  kMemberTypes,
  kMinOccurs,
  kName,
  kRef,
  kSchemaLocation,
  kType,
  kValue,
  kVersion,
  kAttributeGroup,
  kList,
  kRedefine,
  kAbstract,
  kBlock,
  kBlockDefault,
  kItemType,
  kSubstitutionGroup,
  kTargetNamespace,
  kUse,
  kDefault,
  kFixed,
  kAnyAttribute,
  kCount
};

/// The text of `name`.
std::string_view xsd_name_text(XsdName name);

/// The interned form of every XsdName in the dictionary of `doc`, indexed by the name, when
/// read_schema made it (null for a name the document does not hold); null for any other
/// document, whose names are compared by their bytes.
inline const xmlChar* const* interned_names(const xmlDoc* doc) {
  return doc == nullptr ? nullptr : static_cast<const xmlChar* const*>(doc->_private);
}

/// Whether the library's NUL-terminated `text` equals `view`.
bool equals(const xmlChar* text, std::string_view view);

/// Whether the element or attribute name `text` of a node of `doc` is `name`.
inline bool is_name(const xmlDoc* doc, const xmlChar* text, XsdName name) {
  if (const xmlChar* const* interned = interned_names(doc)) {
    return text == interned[static_cast<int>(name)] && text != nullptr;
  }
  return text != nullptr && equals(text, xsd_name_text(name));
}

/// The value of `attribute`, read in place: the content of its first child, so an entity gives
/// its text; empty without one.
std::string_view attribute_value(const xmlAttr* attribute);
/// The value of the first attribute named `name`, read in place: it lives as long as the tree.
/// An attribute's value is the content of its first child, so an entity gives its text.
std::optional<std::string_view> find_attribute(const xmlNode* node, std::string_view name);
std::optional<std::string_view> find_attribute(const xmlNode* node, XsdName name);
/// The same value with its namespace prefix removed, for attributes that name a type or an
/// element (type, base, ref).
std::optional<std::string_view> qualified_attribute(const xmlNode* node, std::string_view name);
std::optional<std::string_view> qualified_attribute(const xmlNode* node, XsdName name);
/// Whether some attribute named `name` has exactly the value `expected`.
bool has_attribute_value(const xmlNode* node, std::string_view name, std::string_view expected);
bool has_attribute_value(const xmlNode* node, XsdName name, std::string_view expected);
/// The local part of a qualified name: what follows its last colon, or all of it.
std::string_view local_name(std::string_view name);

/// True for an element node whose local name is `kind`.
bool is_kind(const xmlNode* node, std::string_view kind);
inline bool is_kind(const xmlNode* node, XsdName kind) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && is_name(node->doc, node->name, kind);
}
/// The first element child of `node`, and the element sibling after `node`, or null.
const xmlNode* first_element(const xmlNode* node);
const xmlNode* next_element(const xmlNode* node);

/// For tests: the reference that the schema set's index is checked against, depth-first search
/// from `start` and its following siblings for a simpleType, complexType or group named `name`.
const xmlNode* search_type_definition(const xmlNode* start, std::string_view name);
/// For tests too (the set searches with it from a schema's root): depth-first search from
/// `start` and its following siblings for an element declaration named `name`.
const xmlNode* search_element_declaration(const xmlNode* start, std::string_view name);
