// The schema set: loading every schema reachable through include and import, the queries on
// schema nodes, and the search for named definitions across the set.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>  // IWYU pragma: keep

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  /// Parses every schema reachable from `schema_root` that is not yet in the set, depth first,
  /// printing one numbered line for each file it tries.
  void load_reachable(const xmlNode* schema_root);
  /// Takes `doc` into the next slot, loaded by the schemaLocation `name`.
  void add(XmlDocPtr doc, std::string name = {});

  /// The number of schemas parsed, which is also the next free slot.
  int size() const { return count_; }
  /// The root element of the schema in `slot`.
  const xmlNode* root(int slot) const { return root_[slot]; }
  /// The schemaLocation text by which `slot` was loaded, or by which a load last failed there;
  /// empty for the main schema.
  const std::string& file(int slot) const { return file_[slot]; }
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

 private:
  void index_schemas();
  bool is_known_file(std::string_view name) const;
  void note_files_ahead(const std::vector<std::string_view>& locations);
  void expect_parse_of(std::string_view name);
  XmlDocPtr read_location(const std::string& name, int* why) const;
  XmlDocPtr read_file(const char* name, int* why) const;

  std::array<const xmlNode*, kMaxSchemas> root_{};
  std::array<std::string, kMaxSchemas> file_;
  int count_ = 0;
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
