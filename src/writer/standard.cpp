// The data model in the published CWMP format (DM Schema 1-9 with the DMR report annotations),
// built from the element table beside the default model. Every name or value that the format
// makes this writer change, and everything it leaves out, is told on standard error as
// "standard: PATH: WHAT", PATH being the item's path in the default model.
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "messages/messages.h"
#include "rules/rules.h"
#include "tables/tables.h"
#include "util/util.h"
#include "writer/internal.h"
#include "writer/writer.h"

namespace {

constexpr const char* kDataModelFile = "CWMP_DataModel.xml";
constexpr const char* kDmNamespace = "urn:broadband-forum-org:cwmp:datamodel-1-9";
constexpr const char* kDmrNamespace = "urn:broadband-forum-org:cwmp:datamodel-report-1-0";
constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// Where the two schemas are published; written into the document, never read from there.
constexpr const char* kSchemaLocation =
    "urn:broadband-forum-org:cwmp:datamodel-1-9 "
    "https://www.broadband-forum.org/cwmp/cwmp-datamodel-1-9.xsd "
    "urn:broadband-forum-org:cwmp:datamodel-report-1-0 "
    "https://www.broadband-forum.org/cwmp/cwmp-datamodel-report-1-0.xsd";
constexpr const char* kDocumentUri = "urn:xsd2cwmp:PrintServices";
constexpr const char* kModelName = "PrintServices:1.0";
constexpr std::size_t kMaxNameChars = 256;  // for object and parameter names alike
constexpr std::string_view kInstance = ".{i}";

// ---- Messages -------------------------------------------------------------------------------

/// The messages of one run, each tied to the element it is about. They are printed in element
/// order, so that they follow the element list, and each text once.
class Notes {
 public:
  void add(int element, const std::string& path, const std::string& what) {
    notes_.push_back({element, path + ": " + what});
  }
  void print_all() {
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const Note& a, const Note& b) { return a.element < b.element; });
    std::unordered_set<std::string> printed;
    for (const Note& note : notes_) {
      if (printed.insert(note.text).second) {
        print_line(stderr, "standard: %s\n", note.text.c_str());
      }
    }
  }

 private:
  struct Note {
    int element;
    std::string text;
  };
  std::vector<Note> notes_;
};

/// A schema text in double quotes, control characters escaped so that a message stays one line.
std::string quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// ---- Values ---------------------------------------------------------------------------------

constexpr std::size_t kMaxDigits = 18;  // the largest count a consumer is sure to hold

// Digits only, of a value below 10^18: what the format and its consumers take as a count.
bool is_unsigned(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string_view::npos || text.size() - first <= kMaxDigits;
}

// Compares two unsigned integer texts by value, leading zeros aside: negative, 0 or positive.
int compare_unsigned(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view t) {
    const std::size_t first = t.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : t.substr(first);
  };
  a = significant(a);
  b = significant(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::size_t utf8_chars(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool takes_size(std::string_view type) {
  return type == "string" || type == "base64" || type == "hexBinary";
}

// ---- libxml2 tree ---------------------------------------------------------------------------

struct XmlFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

// An element in no namespace as the last child of `parent` (xmlNewChild would give it the
// parent's namespace).
xmlNode* child(xmlNode* parent, const char* name) {
  return xmlAddChild(parent, xmlNewDocNode(parent->doc, nullptr, as_xml(name), nullptr));
}

// An element holding `text` as it is: nothing in it is parsed as a reference.
void text_child(xmlNode* parent, const char* name, const std::string& text) {
  xmlNodeAddContentLen(child(parent, name), as_xml(text.c_str()), static_cast<int>(text.size()));
}

void add_prop(xmlNode* node, const char* name, const std::string& value) {
  xmlNewProp(node, as_xml(name), as_xml(value.c_str()));
}

// ---- The model ------------------------------------------------------------------------------

struct Parameter {
  int element = 0;  // 0 for a NumberOfEntries parameter that the format asks for
  std::string name;
  std::string description;
  bool list = false;
  std::string type;
  std::vector<std::string> enumerations;
  std::optional<std::string> max_length;
};

struct Object {
  int element = 0;
  std::string name;  // the whole name, ending in "."
  std::string last;  // its last component, without the instance mark
  std::string min_entries;
  std::string max_entries;
  bool table = false;
  int parent = -1;           // index of the parent object; -1 for the root
  std::vector<int> sources;  // the default objects merged into it, itself first
  std::vector<Parameter> parameters;
  std::unordered_set<std::string> parameter_names;
};

/// An object of the default model and the parameters that the default model gives it.
struct Source {
  int element = 0;
  int target = -1;  // the object it became or was merged into; -1 when left out
  std::vector<int> parameters;
};

class StandardModel {
 public:
  StandardModel(const ElementTable& elements, const RuleSet& rules)
      : elements_(elements), rules_(rules) {}
  void build();
  std::string serialize() const;
  void print_notes() { notes_.print_all(); }

 private:
  void collect_sources();
  void make_object(std::size_t source);
  void add_parameter(Object& object, int element);
  void make_syntax(Parameter& param, const std::string& path);
  void add_number_of_entries();

  const ElementTable& elements_;
  const RuleSet& rules_;
  Notes notes_;
  std::vector<Source> sources_;
  std::unordered_map<std::string, std::size_t> first_source_;  // default path -> source
  std::unordered_set<std::string> refused_;  // paths of objects beyond the object cap
  std::vector<Object> objects_;
  std::unordered_map<std::string, int> object_by_name_;
  bool date_time_ = false;
};

// The objects of the default model, under the same cap and with the same message, and the
// parameters that each holds there.
void StandardModel::collect_sources() {
  bool objects_full = false;
  for (int i = 1; i <= elements_.size(); ++i) {
    const std::string& path = elements_.path[i];
    if (path.size() < 2) continue;
    if (elements_.properties[i].empty()) {
      if (beyond_object_cap(sources_.size(), path, objects_full)) {
        refused_.insert(path);
        continue;
      }
      first_source_.emplace(path, sources_.size());
      sources_.push_back({i, -1, {}});
      continue;
    }
    const std::size_t dot = separating_dot(path);
    if (dot == std::string::npos) continue;  // the root of simple type: no model either way
    // The findings of --check are those of the default model.
    if (!writes_data_type(judge_syntax(elements_, rules_, i))) ++g_findings.untyped_parameters;
    const std::string parent = path.substr(0, dot);
    const auto it = first_source_.find(parent);
    if (it != first_source_.end()) {
      sources_[it->second].parameters.push_back(i);
    } else if (refused_.count(parent) == 0) {
      std::string name = path.substr(dot + 1);
      name.resize(std::min(name.size(), name.find(".{")));
      name.insert(0, parent + ".");
      notes_.add(i, name, "left out: no object " + parent + ".");
    }
  }
}

void StandardModel::make_object(std::size_t source) {
  Source& s = sources_[source];
  const int i = s.element;
  const std::string& path = elements_.path[i];
  const std::string shown = path + ".";
  const std::size_t dot = separating_dot(path);

  int parent = -1;
  if (dot != std::string::npos) {
    const std::string parent_path = path.substr(0, dot);
    const auto it = first_source_.find(parent_path);
    if (it == first_source_.end() || it->second >= source) {
      notes_.add(i, shown, "left out: no object " + parent_path + ".");
      return;
    }
    parent = sources_[it->second].target;
    if (parent < 0) {
      notes_.add(i, shown, "left out: inside left-out " + parent_path + ".");
      return;
    }
  }
  if (elements_.path_cut[i]) {
    notes_.add(i, shown, "left out: path cut at 255 bytes");
    return;
  }

  const std::string& min_text = elements_.min_occurs[i];
  const std::string& max_text = elements_.max_occurs[i];
  std::string own = dot == std::string::npos ? path : path.substr(dot + 1);
  bool marked = false;
  if (max_text == "unbounded" && ends_with(own, kInstance)) {
    own.resize(own.size() - kInstance.size());
    marked = true;
  }
  const std::string name = standard_name(own);
  if (!is_standard_name(name)) {
    notes_.add(i, shown,
               "left out: name " + quote(name) + " does not match the format's name pattern");
    return;
  }
  if (is_unsigned(max_text) && compare_unsigned(max_text, "0") == 0) {
    notes_.add(i, shown, "left out: maxEntries " + max_text);
    return;
  }

  // What changes is told only once the object is known to stay.
  std::vector<std::string> changes;
  if (name != own) changes.push_back("name " + own + " becomes " + name);
  std::string min_entries = min_text.empty() ? "1" : min_text;
  std::string max_entries = max_text.empty() ? "1" : max_text;
  if (!is_unsigned(min_entries)) {
    changes.push_back("minEntries " + quote(min_entries) + " becomes 0");
    min_entries = "0";
  }
  if (max_entries != "unbounded" && !is_unsigned(max_entries)) {
    changes.push_back("maxEntries " + quote(max_entries) + " becomes unbounded");
    max_entries = "unbounded";
  }
  if (max_entries != "unbounded" && compare_unsigned(min_entries, max_entries) > 0) {
    changes.push_back("minEntries " + min_entries + " lowered to maxEntries " + max_entries);
    min_entries = max_entries;
  }
  const bool table = max_entries == "unbounded" || compare_unsigned(max_entries, "1") > 0;
  if (table && !marked) changes.push_back("maxEntries " + max_entries + ": {i}. added to the name");

  std::string full = parent < 0 ? std::string() : objects_[static_cast<std::size_t>(parent)].name;
  full += name + (table ? ".{i}." : ".");
  if (utf8_chars(full) > kMaxNameChars) {
    notes_.add(i, shown, "left out: name longer than 256 characters");
    return;
  }
  for (const std::string& change : changes) notes_.add(i, shown, change);

  if (const auto it = object_by_name_.find(full); it != object_by_name_.end()) {
    s.target = it->second;
    objects_[static_cast<std::size_t>(it->second)].sources.push_back(static_cast<int>(source));
    notes_.add(i, shown, "merged into " + full);
    return;
  }
  s.target = static_cast<int>(objects_.size());
  object_by_name_.emplace(full, s.target);
  Object& object = objects_.emplace_back();
  object.element = i;
  object.name = std::move(full);
  object.last = name;
  object.min_entries = std::move(min_entries);
  object.max_entries = std::move(max_entries);
  object.table = table;
  object.parent = parent;
  object.sources.push_back(static_cast<int>(source));
}

void StandardModel::add_parameter(Object& object, int element) {
  const std::string& path = elements_.path[element];
  const std::size_t dot = separating_dot(path);
  std::string own = path.substr(dot + 1);
  bool list = false;
  if (const std::size_t mark = own.find(".{"); mark != std::string::npos) {
    own.resize(mark);
    list = true;
  }
  const std::string shown = path.substr(0, dot) + "." + own;
  if (elements_.path_cut[element]) {
    notes_.add(element, shown, "left out: path cut at 255 bytes");
    return;
  }
  std::string name = standard_name(own);
  if (!is_standard_name(name)) {
    notes_.add(element, shown,
               "left out: name " + quote(name) + " does not match the format's name pattern");
    return;
  }
  if (name != own) notes_.add(element, shown, "name " + own + " becomes " + name);
  if (object.parameter_names.count(name) != 0) {
    // A repeated name falls back on the element's own name in the schema.
    const std::string schema_name = standard_name(elements_.schema_name[element]);
    if (!is_standard_name(schema_name) || object.parameter_names.count(schema_name) != 0) {
      notes_.add(element, shown, "left out: name " + name + " repeats");
      return;
    }
    notes_.add(element, shown, "name " + name + " repeats: becomes " + schema_name);
    name = schema_name;
  }

  Parameter param;
  param.element = element;
  param.name = name;
  param.description = "Write a description about parameter " + own;
  param.list = list;
  make_syntax(param, shown);
  object.parameter_names.insert(param.name);
  object.parameters.push_back(std::move(param));
}

void StandardModel::make_syntax(Parameter& param, const std::string& path) {
  const int i = param.element;
  const SyntaxContent content = judge_syntax(elements_, rules_, i);
  if (content.type == nullptr) {
    param.type = "string";
    notes_.add(i, path, "no data type: string");
  } else if (const char* type = standard_data_type(*content.type)) {
    param.type = type;
    if (param.type != *content.type) {
      notes_.add(i, path, "data type " + *content.type + " becomes " + param.type);
    }
  } else {
    param.type = "string";
    notes_.add(i, path, "data type " + quote(*content.type) + " is not in the format: string");
  }
  date_time_ = date_time_ || param.type == "dateTime";

  std::unordered_set<std::string> values;
  for (const std::string_view raw : content.enumerations) {
    const std::string_view value = raw.data();  // the text up to its terminator, as by default
    if (param.type != "string") {
      notes_.add(i, path, "left out: enumeration " + quote(value) + " (only under string)");
      continue;
    }
    const std::string_view trimmed = trim(value);
    if (trimmed.find_first_of("\n\r") != std::string_view::npos) {
      notes_.add(i, path, "left out: enumeration " + quote(value) + " holds a line break");
      continue;
    }
    if (trimmed.size() != value.size()) {
      notes_.add(i, path, "enumeration " + quote(value) + " trimmed to " + quote(trimmed));
    }
    if (trimmed.empty() && param.list) {
      notes_.add(i, path, "left out: enumeration " + quote(trimmed) + " (empty, of a list)");
      continue;
    }
    if (trimmed.find("{{") != std::string_view::npos) {
      notes_.add(i, path,
                 "left out: enumeration " + quote(trimmed) +
                     " (the report tool would read {{ as a macro)");
      continue;
    }
    if (!values.emplace(trimmed).second) {
      notes_.add(i, path, "left out: enumeration " + quote(trimmed) + " repeats");
      continue;
    }
    param.enumerations.emplace_back(trimmed);
  }

  if (content.max_length) {
    const std::string_view value = content.max_length->data();
    if (!takes_size(param.type)) {
      notes_.add(i, path,
                 "left out: size maxLength " + quote(value) +
                     " (only under string, base64 and hexBinary)");
    } else if (!is_unsigned(value)) {
      notes_.add(i, path,
                 "left out: size maxLength " + quote(value) + " (not an unsigned integer)");
    } else {
      param.max_length = std::string(value);
    }
  }
}

// Every table is counted by a parameter of its parent, which is added where the schema has none.
void StandardModel::add_number_of_entries() {
  for (Object& table : objects_) {
    if (!table.table || table.parent < 0) continue;
    Object& parent = objects_[static_cast<std::size_t>(table.parent)];
    const std::string name = table.last + "NumberOfEntries";
    if (!parent.parameter_names.insert(name).second) continue;
    Parameter count;
    count.name = name;
    count.description = "{{numentries}}";
    count.type = "unsignedInt";
    parent.parameters.push_back(std::move(count));
  }
}

void StandardModel::build() {
  collect_sources();
  for (std::size_t s = 0; s < sources_.size(); ++s) make_object(s);
  for (Object& object : objects_) {
    for (const int source : object.sources) {
      for (const int element : sources_[static_cast<std::size_t>(source)].parameters) {
        add_parameter(object, element);
      }
    }
  }
  add_number_of_entries();
}

std::string StandardModel::serialize() const {
  XmlDocPtr doc(xmlNewDoc(as_xml("1.0")));
  xmlNode* document = xmlNewDocNode(doc.get(), nullptr, as_xml("document"), nullptr);
  xmlDocSetRootElement(doc.get(), document);
  xmlSetNs(document, xmlNewNs(document, as_xml(kDmNamespace), as_xml("dm")));
  xmlNs* dmr = xmlNewNs(document, as_xml(kDmrNamespace), as_xml("dmr"));
  xmlNs* xsi = xmlNewNs(document, as_xml(kXsiNamespace), as_xml("xsi"));
  xmlNewNsProp(document, xsi, as_xml("schemaLocation"), as_xml(kSchemaLocation));
  // The format requires the document's URI in a root attribute of this name.
  add_prop(document, "spec", kDocumentUri);
  add_prop(document, "file", kDataModelFile);

  if (date_time_) {
    // The format's description of dateTime cites this reference.
    xmlNode* reference = child(child(document, "bibliography"), "reference");
    add_prop(reference, "id", "SOAP1.1");
    text_child(reference, "name", "SOAP 1.1");
    text_child(reference, "title", "Simple Object Access Protocol (SOAP) 1.1");
    text_child(reference, "organization", "W3C");
    text_child(reference, "hyperlink", "https://www.w3.org/TR/2000/NOTE-SOAP-20000508");
  }

  xmlNode* model = child(document, "model");
  add_prop(model, "name", kModelName);
  add_prop(model, "isService", "true");
  text_child(model, "description", "Write a description");

  for (const Object& object : objects_) {
    xmlNode* node = child(model, "object");
    add_prop(node, "name", object.name);
    add_prop(node, "access", "readOnly");
    add_prop(node, "minEntries", object.min_entries);
    add_prop(node, "maxEntries", object.max_entries);
    const bool optional_single = !object.table && object.min_entries == "0";
    std::string description = "Write a description about object " + elements_.path[object.element];
    if (object.table) {
      add_prop(node, "numEntriesParameter", object.last + "NumberOfEntries");
      xmlNewNsProp(node, dmr, as_xml("noUniqueKeys"), as_xml("true"));
    } else if (optional_single) {
      xmlNewNsProp(node, dmr, as_xml("noDiscriminatorParameter"), as_xml("true"));
      description += " {{noentries}}";
    }
    text_child(node, "description", description);

    for (const Parameter& param : object.parameters) {
      xmlNode* p = child(node, "parameter");
      add_prop(p, "name", param.name);
      add_prop(p, "access", "readOnly");
      if (param.element != 0) add_prop(p, "activeNotify", "forceEnabled");
      text_child(p, "description", param.description);
      xmlNode* syntax = child(p, "syntax");
      if (param.list) child(syntax, "list");
      xmlNode* type = child(syntax, param.type.c_str());
      for (const std::string& value : param.enumerations) {
        xmlNode* enumeration = child(type, "enumeration");
        add_prop(enumeration, "value", value);
        // The report tool reads X_ as a vendor prefix of a name; a value is no name.
        if (value.rfind("X_", 0) == 0) {
          xmlNewNsProp(enumeration, dmr, as_xml("noNameCheck"), as_xml("true"));
        }
      }
      if (param.max_length) add_prop(child(type, "size"), "maxLength", *param.max_length);
    }
  }

  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc.get(), &bytes, &size, "UTF-8", 1);
  const std::unique_ptr<xmlChar, XmlFree> owned(bytes);
  if (bytes == nullptr || size < 0) return std::string();
  return std::string(as_text(bytes), static_cast<std::size_t>(size));
}

// Saved like the default model, as one file: a failed save leaves an earlier data model as it
// was.
bool save_data_model(const std::string& bytes) {
  return !bytes.empty() && write_output_file(kDataModelFile, bytes) == OutputResult::kWritten;
}

}  // namespace

std::string standard_name(std::string_view name) {
  std::string result;
  result.reserve(name.size());
  bool upper = true;
  for (const char c : name) {
    if (c == '-' || c == '_') {
      upper = true;
      continue;
    }
    result += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return result;
}

bool is_standard_name(std::string_view name) {
  // The format's pattern is an NCName without dots; its report tool also wants an upper-case
  // first letter and neither "-" nor "_".
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
  if (name.find_first_of(".-_") != std::string_view::npos) return false;
  if (utf8_chars(name) > kMaxNameChars || !is_xml_text(name)) return false;
  const std::string text(name);
  return xmlValidateNCName(as_xml(text.c_str()), 0) == 0;
}

const char* standard_data_type(std::string_view name) {
  // The data types of the format; a syntax holds exactly one of them.
  static constexpr const char* kTypes[] = {"base64",      "boolean",     "dateTime", "hexBinary",
                                           "decimal",     "int",         "long",     "string",
                                           "unsignedInt", "unsignedLong"};
  for (const char* type : kTypes) {
    if (name == type) return type;
  }
  return builtin_type_translation(name);
}

void write_standard_data_model(const ElementTable& elements, const RuleSet& rules) {
  StandardModel model(elements, rules);
  model.build();
  const std::string bytes = model.serialize();
  model.print_notes();
  if (!save_data_model(bytes)) {
    print_finding(Finding::kNotWritten, "\nerror: could not save file %s", kDataModelFile);
  }
}
