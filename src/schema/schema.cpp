#include "schema/schema.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>

#include "messages/messages.h"
#include "schema/internal.h"
#include "util/os.h"
#include "util/plain.h"
#include "util/text.h"
#include "util/xml_memory.h"

namespace {

// How schemas are parsed: the walk reads no text node, so whitespace between elements is not
// kept, and short texts are stored in their nodes. Nothing is fetched from the network: a schema
// must not make the tool contact a host it names, or wait on one.
constexpr int kSchemaParseOptions = XML_PARSE_NOBLANKS | XML_PARSE_COMPACT | XML_PARSE_NONET;

struct XmlTextFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
  void operator()(char* text) const { xmlFree(text); }
};
struct XmlUriFree {
  void operator()(xmlURI* uri) const { xmlFreeURI(uri); }
};

// Opens the files the parser reads by name, with its catalogs among them: a URL other than
// file: only with the network allowed (else it is not opened, and the parser says it failed to
// load it), a local file only when it is a regular file, so that a FIFO, a device or standard
// input named as a catalog never has the run wait, with a message naming it. A name that opens
// nothing goes to libxml2's own opener, which says why.
xmlParserInputBufferCreateFilenameFunc g_open_by_name = nullptr;
bool g_network_allowed = false;  // while a CheckedOpener lives

// The path that a local name or a file: URL names, as libxml2's own opener takes it.
const char* local_path(const char* name) {
  if (xmlStrncasecmp(as_xml(name), as_xml("file://localhost/"), 17) == 0) return name + 16;
  if (xmlStrncasecmp(as_xml(name), as_xml("file:///"), 8) == 0) return name + 7;
  if (xmlStrncasecmp(as_xml(name), as_xml("file:/"), 6) == 0) return name + 5;
  return name;
}

xmlParserInputBufferPtr open_checked(const char* name, xmlCharEncoding encoding) {
  if (name == nullptr) return g_open_by_name(name, encoding);
  if (is_url(name) && xmlStrncasecmp(as_xml(name), as_xml("file:"), 5) != 0) {
    return g_network_allowed ? g_open_by_name(name, encoding) : nullptr;
  }
  const char* path = local_path(name);
  bool opened = false;
  Descriptor fd = open_regular_file(path, &opened);
  if (!opened && std::strchr(path, '%') != nullptr) {
    // libxml2's opener tries the name with its %-escapes undone too.
    // Without memory for it, nothing is opened: the failed allocation ends the run.
    const std::unique_ptr<char, XmlTextFree> unescaped(xmlURIUnescapeString(path, 0, nullptr));
    if (!unescaped) return nullptr;
    fd = open_regular_file(unescaped.get(), &opened);
  }
  if (!opened) return g_open_by_name(name, encoding);
  if (!fd) {
    print_file_reason(path, kNotRegularFile);
    return nullptr;
  }
  xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateFd(fd.get(), encoding);
  if (buffer != nullptr) fd.release();  // the buffer closes it
  return buffer;
}

/// While it lives, the parser opens the files it reads by name in this thread through
/// open_checked, URLs other than file: ones only with `network`. The parse options keep a
/// schema from having anything fetched, but libxml2 still reads a catalog that
/// XML_CATALOG_FILES or another catalog names, on the first lookup of a URL or of a file that
/// is missing: this keeps that one from the network too, and from a file that is no regular one.
class CheckedOpener {
 public:
  explicit CheckedOpener(bool network) : network_before_(g_network_allowed) {
    g_network_allowed = network;
    previous_ = xmlParserInputBufferCreateFilenameDefault(open_checked);
    if (previous_ != open_checked) g_open_by_name = previous_;  // not within another one
  }
  ~CheckedOpener() {
    xmlParserInputBufferCreateFilenameDefault(previous_);
    g_network_allowed = network_before_;
  }
  CheckedOpener(const CheckedOpener&) = delete;
  CheckedOpener& operator=(const CheckedOpener&) = delete;

 private:
  xmlParserInputBufferCreateFilenameFunc previous_ = nullptr;
  bool network_before_;
};

// What the XML catalogs (XML_CATALOG_FILES, or /etc/xml/catalog) map the URL `name` to, as a
// uri or a system entry: the path of a local copy, another URL, or nothing (empty).
std::string catalog_mapping(const std::string& name) {
  const int failures = failed_xml_allocations();
  std::unique_ptr<xmlChar, XmlTextFree> mapped(xmlCatalogResolveURI(as_xml(name.c_str())));
  if (!mapped) mapped.reset(xmlCatalogResolveSystem(as_xml(name.c_str())));
  std::string result;
  if (mapped) {
    const std::unique_ptr<xmlURI, XmlUriFree> uri(xmlParseURI(as_text(mapped.get())));
    const bool file =
        uri && uri->path != nullptr &&
        (uri->scheme == nullptr || xmlStrcasecmp(as_xml(uri->scheme), as_xml("file")) == 0) &&
        (uri->server == nullptr || uri->server[0] == '\0' ||
         xmlStrcasecmp(as_xml(uri->server), as_xml("localhost")) == 0);
    result = file ? uri->path : as_text(mapped.get());
  }
  // A lookup that ran out of memory may have missed the entry.
  if (failed_xml_allocations() != failures) throw_out_of_memory();
  return result;
}

}  // namespace

std::string_view attribute_value(const xmlAttr* attribute) {
  const xmlNode* first = attribute->children;
  if (first == nullptr || first->content == nullptr) return "";
  return as_text(first->content);
}

namespace {

// The element after `node` in document order (pre-order) within the subtree of `top`.
const xmlNode* preorder_next(const xmlNode* node, const xmlNode* top) {
  if (const xmlNode* child = first_element(node)) return child;
  for (; node != nullptr && node != top; node = node->parent) {
    if (const xmlNode* next = next_element(node)) return next;
  }
  return nullptr;
}

bool is_definition(const xmlNode* node) {
  return is_kind(node, XsdName::kSimpleType) || is_kind(node, XsdName::kComplexType) ||
         is_kind(node, XsdName::kGroup);
}

// Pre-order over `start`, its following siblings and all their element descendants.
template <typename Match>
const xmlNode* search(const xmlNode* start, Match match) {
  for (const xmlNode* tree = start; tree != nullptr; tree = next_element(tree)) {
    if (tree->type != XML_ELEMENT_NODE) continue;
    for (const xmlNode* node = tree; node != nullptr; node = preorder_next(node, tree)) {
      if (match(node)) return node;
    }
  }
  return nullptr;
}

// Records every value of every "name" attribute of `node` that is not yet in `map`.
void index_names(const xmlNode* node, NameIndex& index) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (is_name(node->doc, a->name, XsdName::kName)) index.add(attribute_value(a), node);
  }
}

}  // namespace

bool is_kind(const xmlNode* node, std::string_view kind) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         equals(node->name, kind);
}

const xmlNode* first_element(const xmlNode* node) {
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

const xmlNode* next_element(const xmlNode* node) {
  for (const xmlNode* c = node->next; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) return c;
  }
  return nullptr;
}

namespace {

// Parses the open file `fd` as xmlReadFd does, `name` as its URL, the elements of its common
// start tags built as build_schema_trees has it; with `documentation_blanks`, the blanks kept only
// within documentation.
xmlDoc* read_descriptor(int fd, const char* name, int options, bool documentation_blanks) {
  xmlParserCtxt* context = xmlNewParserCtxt();
  if (context == nullptr) return nullptr;
  PlainElementState state;
  build_schema_trees(context, &state, documentation_blanks);
  xmlDoc* doc = xmlCtxtReadFd(context, fd, name, nullptr, options);
  xmlFreeParserCtxt(context);
  return doc;
}

}  // namespace

XmlDocPtr read_schema(const char* name, int options, int* why, bool documentation_blanks) {
  bool opened = false;
  int open_error = 0;
  const Descriptor fd = open_regular_file(name, &opened, &open_error);
  if (why != nullptr) *why = open_error;
  if (!fd && opened) return nullptr;  // a directory, FIFO or device: never read
  xmlResetLastError();
  const int failures = failed_xml_allocations();
  const CheckedOpener opener((options & XML_PARSE_NONET) == 0);
  // A name that opens no file (a missing one, or a URL) goes to the parser by name, which says
  // why it cannot load it. Otherwise the file checked is parsed from its descriptor, its name
  // as the document's URL, as a parse by name would have it.
  XmlDocPtr doc(fd ? read_descriptor(fd.get(), name, options, documentation_blanks)
                   : xmlReadFile(name, nullptr, options));
  // The parser may stop at a failed allocation and report a later error, or none: a tree it
  // gives then may lack what it could not store.
  const xmlError* error = xmlGetLastError();
  if (failed_xml_allocations() != failures ||
      (!doc && error != nullptr && error->code == XML_ERR_NO_MEMORY)) {
    throw_out_of_memory();
  }
  if (doc) intern_names(doc.get());
  return doc;
}

bool has_http_client() {
  return xmlHasFeature(XML_WITH_HTTP) != 0;
}

bool can_fetch(std::string_view name) {
  const auto scheme_is = [name](std::string_view scheme) {
    return name.size() > scheme.size() && name[scheme.size()] == ':' &&
           xmlStrncasecmp(as_xml(name.data()), as_xml(scheme.data()),
                          static_cast<int>(scheme.size())) == 0;
  };
  if (scheme_is("http")) return has_http_client();
  if (scheme_is("ftp")) return xmlHasFeature(XML_WITH_FTP) != 0;
  return true;
}

bool is_url(std::string_view name) {
  const std::size_t end = name.find("://");
  if (end == std::string_view::npos || end == 0 ||
      std::isalpha(static_cast<unsigned char>(name[0])) == 0) {
    return false;
  }
  for (const char c : name.substr(0, end)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

SchemaSet::SchemaSet() : options_(kSchemaParseOptions) {}

// read_schema with the set's parser options and blanks.
XmlDocPtr SchemaSet::read_file(const char* name, int* why) const {
  return read_schema(name, options_, why, documentation_blanks_);
}

// A URL is read from the local copy an XML catalog maps it to; without that, only with the
// network allowed, by the parser. Any other name is a file name.
XmlDocPtr SchemaSet::read_location(const std::string& name, int* why) const {
  if (!is_url(name)) return read_file(name.c_str(), why);
  std::string mapped;
  {
    const CheckedOpener opener((options_ & XML_PARSE_NONET) == 0);
    mapped = catalog_mapping(name);
  }
  if (!mapped.empty() && !is_url(mapped)) return read_file(mapped.c_str(), why);
  // A URL this libxml2 cannot fetch is not handed to its parser, which would say no more than
  // that no such file exists.
  const std::string_view fetched = mapped.empty() ? std::string_view(name) : mapped;
  if ((options_ & XML_PARSE_NONET) != 0 || !can_fetch(fetched)) return nullptr;
  return read_file(mapped.empty() ? name.c_str() : mapped.c_str(), why);
}

bool SchemaSet::is_known_file(std::string_view name) const {
  for (const std::string& file : file_) {
    if (file == name) return true;
  }
  return false;
}

namespace {

// The canonical path of the regular file `name`; empty for anything else.
std::string resolved_path(const std::string& name) {
  struct stat info;
  if (is_url(name) || ::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string path(real);
  std::free(real);
  return path;
}

// The size of the regular file `name`; 0 for anything else, or a name that opens nothing.
std::uint64_t file_bytes(const char* name) {
  struct stat info;
  return ::stat(name, &info) == 0 && S_ISREG(info.st_mode)
             ? static_cast<std::uint64_t>(info.st_size)
             : 0;
}

}  // namespace

std::vector<SchemaSet::FileAhead>::iterator SchemaSet::file_ahead(std::string_view name) {
  return std::find_if(files_ahead_.begin(), files_ahead_.end(),
                      [name](const FileAhead& file) { return file.name == name; });
}

// Each of the files a schema's includes and imports name, `locations`, that is neither loaded
// nor noted already, is ahead. Only local files count: nothing is fetched or opened to know more.
void SchemaSet::note_files_ahead(const std::vector<std::string_view>& locations) {
  for (const std::string_view location : locations) {
    if (is_url(location) || is_known_file(location) || file_ahead(location) != files_ahead_.end()) {
      continue;
    }
    FileAhead file{std::string(location), 0};
    file.bytes = file_bytes(file.name.c_str());
    bytes_ahead_ += file.bytes;
    files_ahead_.push_back(std::move(file));
  }
}

// Tells the allocator what is ahead as `name` is about to be parsed, and takes `name` out of it.
void SchemaSet::expect_parse_of(std::string_view name) {
  expect_xml_parses(bytes_parsed_, bytes_ahead_);
  const auto it = file_ahead(name);
  if (it == files_ahead_.end()) return;
  bytes_ahead_ -= it->bytes;
  bytes_parsed_ += it->bytes;
  files_ahead_.erase(it);
}

bool SchemaSet::load_main(const char* name, int* error) {
  bytes_parsed_ = file_bytes(name);
  expect_xml_parses(0, bytes_parsed_);
  XmlDocPtr doc = read_file(name, error);
  if (!doc) return false;
  main_name_ = name;
  add(std::move(doc));
  resolved_.assign(1, resolved_path(name));
  included_by_.assign(1, -1);
  return true;
}

void SchemaSet::add(XmlDocPtr doc, std::string name) {
  root_.push_back(xmlDocGetRootElement(doc.get()));
  slot_by_doc_.emplace(doc.get(), count_);
  if (file_.size() <= static_cast<std::size_t>(count_)) file_.resize(count_ + 1);
  file_[static_cast<std::size_t>(count_)] = std::move(name);
  docs_.push_back(std::move(doc));
  ++count_;
}

void SchemaSet::load_reachable(const xmlNode* schema_root) {
  if (schema_root == nullptr) {
    print("\nInvalid root element");
    return;
  }
  // The files its includes and imports name, in order: views of the tree's attribute values.
  std::vector<std::string_view> locations;
  std::vector<bool> includes;  // reading complete: the location is an include or a redefine
  for (const xmlNode* child = first_element(schema_root); child != nullptr;
       child = next_element(child)) {
    const bool include =
        is_kind(child, XsdName::kInclude) || (complete_ && is_kind(child, XsdName::kRedefine));
    if (!include && !is_kind(child, XsdName::kImport)) continue;
    const std::optional<std::string_view> location =
        find_attribute(child, XsdName::kSchemaLocation);
    if (location) {
      locations.push_back(*location);
      includes.push_back(include);
    }
  }
  note_files_ahead(locations);
  const int by = complete_ ? slot_of(schema_root) : -1;
  for (std::size_t at = 0; at < locations.size(); ++at) {
    const std::string_view location = locations[at];
    const std::string name =
        complete_ ? resolve_location(location, schema_root) : std::string(location);
    if (complete_) {
      // A file is one file whatever the name that reached it.
      const std::string path = resolved_path(name);
      if (!path.empty() && std::find(resolved_.begin(), resolved_.end(), path) != resolved_.end()) {
        continue;
      }
      if (path.empty() && is_known_file(name)) continue;
    } else if (is_known_file(name)) {
      continue;
    }
    if (count_ == kMaxSchemas && !complete_) {
      print_finding(Finding::kCapacity, "\nerror: more than %d schemas; %s is not loaded",
                    kMaxSchemas, name.c_str());
      continue;
    }
    const int slot = count_;
    if (file_.size() <= static_cast<std::size_t>(slot)) file_.resize(slot + 1);
    file_[static_cast<std::size_t>(slot)] = name;
    // The line comes first, so that the parser's own messages follow the file they are about.
    print("\n %d. %s", slot, name.c_str());
    int error = 0;
    expect_parse_of(name);
    XmlDocPtr doc = read_location(name, &error);
    if (!doc) {
      print("\nerror: could not parse file %s", name.c_str());
      print_input_reason(name, error);
      note_not_loaded(name, file_of(schema_root));
      return;
    }
    add(std::move(doc), name);
    if (complete_) {
      resolved_.resize(static_cast<std::size_t>(slot) + 1);
      resolved_[static_cast<std::size_t>(slot)] = resolved_path(name);
      included_by_.resize(static_cast<std::size_t>(slot) + 1, -1);
      included_by_[static_cast<std::size_t>(slot)] = includes[at] ? by : -1;
    }
    load_reachable(root_[static_cast<std::size_t>(slot)]);
  }
}

int SchemaSet::slot_of(const xmlNode* node) const {
  if (node == nullptr) return -1;
  const auto found = slot_by_doc_.find(node->doc);
  return found == slot_by_doc_.end() ? -1 : found->second;
}

// A local name is taken relative to the folder of the schema that names it when a file is
// there, else as it stands (relative to the working directory).
std::string SchemaSet::resolve_location(std::string_view location, const xmlNode* by) const {
  std::string name(location);
  if (name.empty() || name[0] == '/' || is_url(name)) return name;
  const int slot = slot_of(by);
  const std::string& naming = slot <= 0 ? main_name_ : file_[static_cast<std::size_t>(slot)];
  const std::size_t slash = naming.rfind('/');
  if (slash == std::string::npos || is_url(naming)) return name;
  std::string beside = naming.substr(0, slash + 1) + name;
  return resolved_path(beside).empty() ? name : beside;
}

std::string SchemaSet::file_of(const xmlNode* node) const {
  for (int slot = 0; node != nullptr && slot < count_; ++slot) {
    if (root_[slot] != nullptr && root_[slot]->doc == node->doc) {
      return slot == 0 ? main_name_ : file_[slot];  // the main schema has no entry
    }
  }
  return "";
}

std::optional<std::string_view> find_attribute(const xmlNode* node, std::string_view name) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (equals(a->name, name)) return attribute_value(a);
  }
  return std::nullopt;
}

std::optional<std::string_view> qualified_attribute(const xmlNode* node, std::string_view name) {
  std::optional<std::string_view> value = find_attribute(node, name);
  if (value) value = local_name(*value);
  return value;
}

std::optional<std::string_view> find_attribute(const xmlNode* node, XsdName name) {
  if (const xmlChar* const* interned = interned_names(node->doc)) {
    const xmlChar* wanted = interned[static_cast<int>(name)];
    if (wanted == nullptr) return std::nullopt;
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
      if (a->name == wanted) return attribute_value(a);
    }
    return std::nullopt;
  }
  return find_attribute(node, xsd_name_text(name));
}

std::optional<std::string_view> qualified_attribute(const xmlNode* node, XsdName name) {
  std::optional<std::string_view> value = find_attribute(node, name);
  if (value) value = local_name(*value);
  return value;
}

bool has_attribute_value(const xmlNode* node, std::string_view name, std::string_view expected) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (equals(a->name, name) && attribute_value(a) == expected) return true;
  }
  return false;
}

bool has_attribute_value(const xmlNode* node, XsdName name, std::string_view expected) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (is_name(node->doc, a->name, name) && attribute_value(a) == expected) return true;
  }
  return false;
}

std::string_view local_name(std::string_view name) {
  // memrchr reads many bytes at a step where rfind reads one.
  const void* colon = name.empty() ? nullptr : memrchr(name.data(), ':', name.size());
  if (colon == nullptr) return name;
  return name.substr(static_cast<std::size_t>(static_cast<const char*>(colon) - name.data()) + 1);
}

const xmlNode* search_type_definition(const xmlNode* start, std::string_view name) {
  return search(start, [name](const xmlNode* node) {
    return is_definition(node) && has_attribute_value(node, XsdName::kName, name);
  });
}

const xmlNode* search_element_declaration(const xmlNode* start, std::string_view name) {
  return search(start, [name](const xmlNode* node) {
    return is_kind(node, XsdName::kElement) && has_attribute_value(node, XsdName::kName, name);
  });
}

// One pass over each schema not yet indexed, in load order and within a schema in document
// order: a name keeps the first definition and the first element declaration met, which is
// what the depth-first searches from each root, slot after slot, find.
void SchemaSet::index_schemas() {
  for (; indexed_slots_ < count_; ++indexed_slots_) {
    const xmlNode* top = root_[indexed_slots_];
    for (const xmlNode* node = top; node != nullptr; node = preorder_next(node, top)) {
      if (is_definition(node)) index_names(node, types_);
      if (is_kind(node, XsdName::kElement)) index_names(node, elements_);
    }
  }
}

const xmlNode* SchemaSet::find_type_definition(std::string_view name) {
  index_schemas();
  return types_.find(name);
}

const xmlNode* SchemaSet::find_first_element(std::string_view name) {
  index_schemas();
  return elements_.find(name);
}

namespace {

// The key of a global component: its kind, its namespace and its local name.
std::string component_key(SchemaSet::Component kind, std::string_view ns, std::string_view name) {
  std::string key(1, static_cast<char>(kind));
  key.append(ns);
  key += '\x1f';
  key.append(name);
  return key;
}

// Whether `node` declares a global component, and which kind.
std::optional<SchemaSet::Component> component_kind(const xmlNode* node) {
  using Component = SchemaSet::Component;
  if (is_kind(node, XsdName::kElement)) return Component::kElement;
  if (is_kind(node, XsdName::kSimpleType) || is_kind(node, XsdName::kComplexType)) {
    return Component::kType;
  }
  if (is_kind(node, XsdName::kGroup)) return Component::kGroup;
  if (is_kind(node, XsdName::kAttribute)) return Component::kAttribute;
  if (is_kind(node, XsdName::kAttributeGroup)) return Component::kAttributeGroup;
  return std::nullopt;
}

}  // namespace

std::string_view SchemaSet::component_namespace(const xmlNode* node) {
  index_globals();
  const int slot = slot_of(node);
  return slot < 0 ? std::string_view() : slot_namespace_[static_cast<std::size_t>(slot)];
}

// The namespace the prefix `prefix` (empty: none) gives where `context` is written; a schema
// without a target namespace reads no namespace as the one it takes from the schema including
// it.
std::string_view SchemaSet::resolved_namespace(const xmlNode* context, std::string_view prefix) {
  const std::string wanted(prefix);
  const xmlNs* ns = xmlSearchNs(context->doc, const_cast<xmlNode*>(context),
                                prefix.empty() ? nullptr : as_xml(wanted.c_str()));
  if (ns != nullptr && ns->href != nullptr && ns->href[0] != 0) return as_text(ns->href);
  if (!prefix.empty()) return "";
  const int slot = slot_of(context);
  if (slot < 0 ||
      find_attribute(root_[static_cast<std::size_t>(slot)], XsdName::kTargetNamespace)) {
    return "";
  }
  return slot_namespace_[static_cast<std::size_t>(slot)];
}

void SchemaSet::index_globals() {
  if (globals_slots_ == count_) return;
  for (int slot = globals_slots_; slot < count_; ++slot) {
    const xmlNode* top = root_[static_cast<std::size_t>(slot)];
    std::string ns(find_attribute(top, XsdName::kTargetNamespace).value_or(""));
    const int by = static_cast<std::size_t>(slot) < included_by_.size()
                       ? included_by_[static_cast<std::size_t>(slot)]
                       : -1;
    if (!find_attribute(top, XsdName::kTargetNamespace) && by >= 0 && by < slot) {
      ns = slot_namespace_[static_cast<std::size_t>(by)];
    }
    slot_namespace_.push_back(ns);
    // A redefine's own definitions come first: they replace those of the schema it names.
    for (const xmlNode* child = first_element(top); child != nullptr; child = next_element(child)) {
      if (!is_kind(child, XsdName::kRedefine)) continue;
      for (const xmlNode* d = first_element(child); d != nullptr; d = next_element(d)) {
        const auto kind = component_kind(d);
        const auto name = find_attribute(d, XsdName::kName);
        if (kind && name) globals_.emplace(component_key(*kind, ns, *name), d);
      }
    }
    for (const xmlNode* child = first_element(top); child != nullptr; child = next_element(child)) {
      const auto kind = component_kind(child);
      const auto name = find_attribute(child, XsdName::kName);
      if (!kind || !name) continue;
      const auto [at, added] = globals_.emplace(component_key(*kind, ns, *name), child);
      // The definition a redefine replaces is what the redefinition's own base or reference
      // to its name means.
      if (!added && is_kind(at->second->parent, XsdName::kRedefine)) {
        redefined_.emplace(at->second, child);
      }
    }
  }
  const int first_new = globals_slots_;
  globals_slots_ = count_;
  for (int slot = first_new; slot < count_; ++slot) {
    const xmlNode* top = root_[static_cast<std::size_t>(slot)];
    for (const xmlNode* child = first_element(top); child != nullptr; child = next_element(child)) {
      if (!is_kind(child, XsdName::kElement)) continue;
      for_each_head(child, [this, child](const xmlNode* head) { members_[head].push_back(child); });
    }
  }
}

// The plain path of the index: the schemas' top-level components in load order, a redefine's
// own first in its schema; `after`, when given, is passed over with those before it.
const xmlNode* SchemaSet::scan_globals(Component kind, std::string_view ns, std::string_view name,
                                       const xmlNode* after) const {
  bool passed = after == nullptr;
  for (int slot = 0; slot < globals_slots_; ++slot) {
    if (slot_namespace_[static_cast<std::size_t>(slot)] != ns) continue;
    const xmlNode* top = root_[static_cast<std::size_t>(slot)];
    for (int pass = 0; pass < 2; ++pass) {
      for (const xmlNode* child = first_element(top); child != nullptr;
           child = next_element(child)) {
        const bool redefine = is_kind(child, XsdName::kRedefine);
        if (pass == 0 && !redefine) continue;
        const xmlNode* first = pass == 0 ? first_element(child) : child;
        for (const xmlNode* d = first; d != nullptr; d = pass == 0 ? next_element(d) : nullptr) {
          if (component_kind(d) != kind || !has_attribute_value(d, XsdName::kName, name)) continue;
          if (passed) return d;
          passed = d == after;
        }
      }
    }
  }
  return nullptr;
}

const xmlNode* SchemaSet::find_global_in(Component kind, std::string_view ns,
                                         std::string_view name) {
  index_globals();
  if (plain_paths()) return scan_globals(kind, ns, name, nullptr);
  const auto found = globals_.find(component_key(kind, ns, name));
  return found == globals_.end() ? nullptr : found->second;
}

const xmlNode* SchemaSet::find_global(Component kind, const xmlNode* context,
                                      std::string_view qname) {
  index_globals();
  const std::size_t colon = qname.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? "" : qname.substr(0, colon);
  const std::string_view name = local_name(qname);
  const std::string_view ns = resolved_namespace(context, prefix);
  const xmlNode* component = find_global_in(kind, ns, name);
  if (component == nullptr || !is_kind(component->parent, XsdName::kRedefine)) return component;
  // Within a redefinition its own name means the definition it replaces.
  for (const xmlNode* up = context; up != nullptr; up = up->parent) {
    if (up != component) continue;
    if (plain_paths()) return scan_globals(kind, ns, name, component);
    const auto original = redefined_.find(component);
    return original == redefined_.end() ? component : original->second;
  }
  return component;
}

std::string_view SchemaSet::qname_namespace(const xmlNode* context, std::string_view qname) {
  index_globals();
  const std::size_t colon = qname.find(':');
  return resolved_namespace(context, colon == std::string_view::npos ? "" : qname.substr(0, colon));
}

std::vector<const xmlNode*> SchemaSet::substitution_members(const xmlNode* head) {
  index_globals();
  if (plain_paths()) {
    // The global declarations whose substitutionGroup names `head`, found afresh.
    std::vector<const xmlNode*> found;
    for (int slot = 0; slot < count_; ++slot) {
      for (const xmlNode* child = first_element(root_[static_cast<std::size_t>(slot)]);
           child != nullptr; child = next_element(child)) {
        if (is_kind(child, XsdName::kElement) && names_head(child, head)) found.push_back(child);
      }
    }
    return found;
  }
  const auto found = members_.find(head);
  return found == members_.end() ? std::vector<const xmlNode*>() : found->second;
}

// Calls `visit` on each head that the substitutionGroup of the global declaration `member`
// names and the set declares: XML Schema 1.1 lets it name several, 1.0 one.
template <typename Visit>
void SchemaSet::for_each_head(const xmlNode* member, Visit visit) {
  const auto group = find_attribute(member, XsdName::kSubstitutionGroup);
  std::string_view rest = group.value_or(std::string_view());
  while (!rest.empty()) {
    const std::size_t space = rest.find_first_of(" \t\r\n");
    const std::string_view head_name = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    if (head_name.empty()) continue;
    if (const xmlNode* head = find_global(Component::kElement, member, head_name)) visit(head);
  }
}

bool SchemaSet::names_head(const xmlNode* member, const xmlNode* head) {
  bool named = false;
  for_each_head(member, [head, &named](const xmlNode* h) { named = named || h == head; });
  return named;
}

const xmlNode* SchemaSet::find_schema_element(int slot, std::string_view name) const {
  // Asked once a run, for the root: a search that stops at the first match costs less than an
  // index of the slot.
  return search_element_declaration(root_[slot], name);
}
