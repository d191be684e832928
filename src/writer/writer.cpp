#include "writer/writer.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/tables.h"
#include "util/util.h"

namespace {

// The objects made so far, in document order, with the parameters each holds.
struct ObjectTable {
  std::vector<int> obj_element;              // the element row of each object
  std::vector<std::vector<int>> obj_params;  // the element rows of its parameters, in order
  std::vector<std::string> obj_name;
  int obj_count = 0;
  std::unordered_map<std::string, int> by_name;  // first slot of each path
};
ObjectTable obj;

constexpr const char* kDataModelFile = "CWMP_DataModel.xml";

// The bytes that need a reference, and NUL, where a C string would end.
struct Specials {
  std::array<bool, 256> attribute{};
  std::array<bool, 256> text{};
  constexpr Specials() {
    for (unsigned char c : {'\0', '\n', '\r', '\t', '"', '<', '>', '&'}) attribute[c] = true;
    for (unsigned char c : {'\0', '\r', '<', '>', '&'}) text[c] = true;
  }
};
constexpr Specials kSpecials;

std::string_view Reference(char c) {
  switch (c) {
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    case '\t':
      return "&#9;";
    case '"':
      return "&quot;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      return "&amp;";
  }
}

}  // namespace

void XmlWriter::Declaration() {
  out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

void XmlWriter::Open_parent() {
  if (!tag_open_) return;
  out_ += '>';
  if (format_) out_ += '\n';
  tag_open_ = false;
}

void XmlWriter::Indent() {
  // libxml2 stops indenting deeper than 30 levels.
  if (format_) out_.append(2 * std::min<std::size_t>(open_.size(), 30), ' ');
}

void XmlWriter::Start(std::string_view name) {
  Open_parent();
  Indent();
  out_ += '<';
  out_ += name;
  open_.push_back(name);
  tag_open_ = true;
}

void XmlWriter::Attribute(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  Escaped(value, kSpecials.attribute.data());
  out_ += '"';
}

void XmlWriter::Text_element(std::string_view name, std::string_view text) {
  Start(name);
  out_ += '>';
  tag_open_ = false;
  Escaped(text, kSpecials.text.data());
  out_ += "</";
  out_ += name;
  out_ += '>';
  open_.pop_back();
  if (format_) out_ += '\n';
}

void XmlWriter::End() {
  if (tag_open_) {
    out_ += "/>";
    tag_open_ = false;
    open_.pop_back();
  } else {
    const std::string_view name = open_.back();
    open_.pop_back();
    Indent();
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
  if (format_) out_ += '\n';
}

// Appends `text` up to a NUL byte, each run without a special byte in one piece.
void XmlWriter::Escaped(std::string_view text, const bool* special) {
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    if (!special[static_cast<unsigned char>(*p)]) continue;
    out_.append(run, p);
    if (*p == '\0') return;
    out_ += Reference(*p);
    run = p + 1;
  }
  out_.append(run, end);
}

namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// libxml2's default bound on the length of a name: a longer one makes readers refuse the file.
constexpr std::size_t kMaxNameBytes = 50000;

// A data-type element's name must be one that namespace-aware readers accept: an NCName (no
// colon, so no undeclared prefix) no longer than readers take by default.
bool Is_element_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name.find('\0') == std::string::npos &&
         Is_xml_text(name) && xmlValidateNCName(Xml(name.c_str()), 0) == 0;
}

// What a property name asks for: a name may be a type, an enumeration and a size property at
// once, since each is a test for a part of the name.
enum Kind : unsigned char { kType = 1, kEnumeration = 2, kSize = 4 };

unsigned char Kind_of(std::string_view name) {
  // The walk's own names first; any other name is tested part by part.
  if (name == "enumeration") return kEnumeration;
  if (name == "type") return kType;
  if (name == "maxLength") return kSize;
  if (name == "whiteSpace" || name == "minLength" || name == "pattern") return 0;
  return (Contains(name, "type") ? kType : 0) | (Contains(name, "enumeration") ? kEnumeration : 0) |
         (Contains(name, "maxLength") ? kSize : 0);
}

// Decides whether enumerations stay on for a union: every member group, opened by a type
// property, must hold an enumeration name. Values holding "UNION" are passed over, and so is the
// first property and any property before the first group. Stops at the first group without one.
bool Union_keeps_enumerations(const PropertyTable::Cells& cells) {
  bool first = true;
  bool any_group = false;
  bool group_has_enumeration = false;
  const bool whole = cells.For_each([&](const Property& p) {
    if (first || Contains(p.value, "UNION")) {
      first = false;
      return true;
    }
    const unsigned char kind = Kind_of(p.name);
    const bool enumeration = (kind & kEnumeration) != 0;
    if (kind & kType) {
      if (any_group && !group_has_enumeration) return false;
      any_group = true;
      group_has_enumeration = enumeration;
    } else if (any_group) {
      group_has_enumeration = group_has_enumeration || enumeration;
    }
    return true;
  });
  return whole && (!any_group || group_has_enumeration);
}

bool Any_enumeration(const PropertyTable::Cells& cells) {
  return !cells.For_each([](const Property& p) { return (Kind_of(p.name) & kEnumeration) == 0; });
}

}  // namespace

std::size_t Separating_dot(const std::string& path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.' && (i + 1 == path.size() || path[i + 1] != '{')) return i;
  }
  return std::string::npos;
}

bool Writes_data_type(const Syntax_content& content) {
  return content.type != nullptr && Is_element_name(*content.type);
}

Syntax_content Param_syntax(int index) {
  // One pass over the properties, each judgement made when first needed; once the type is
  // known and nothing more can be added under it, the rest is not read.
  Syntax_content content;
  const PropertyTable::Cells cells = st_El.props[index];
  int union_keeps = -1;
  bool type_written = false;
  bool enumerations_on = true;
  bool enumerations_judged = false;
  bool size_written = false;
  cells.For_each([&](const Property& p) {
    const unsigned char kind = Kind_of(p.name);
    const std::string_view value = p.value;
    if (kind & kType) {
      if (compare(value, "UNION")) {
        if (union_keeps < 0) union_keeps = Union_keeps_enumerations(cells) ? 1 : 0;
        if (union_keeps == 0) enumerations_on = false;
        enumerations_judged = true;
      } else if (!type_written) {
        if (!enumerations_judged) enumerations_on = Any_enumeration(cells);
        content.type = XSD_types(value);
        type_written = true;
      }
    }
    if ((kind & kEnumeration) && enumerations_on && content.type != nullptr) {
      content.enumerations.push_back(value);
    }
    if ((kind & kSize) && !size_written && !enumerations_on) {
      if (content.type != nullptr) content.max_length = value;
      size_written = true;
    }
    return !type_written || (content.type != nullptr && (enumerations_on || !size_written));
  });
  return content;
}

void CWMP_param_add_syntax(int index, XmlWriter& out, int list) {
  out.Start("syntax");
  if (list != 0) {
    out.Start("list");
    out.End();
  }
  const Syntax_content content = Param_syntax(index);
  if (!Writes_data_type(content)) {
    if (!st_El.props[index].empty()) ++findings.untyped_parameters;
    out.End();
    return;
  }
  out.Start(*content.type);
  for (const std::string_view value : content.enumerations) {
    out.Start("enumeration");
    out.Attribute("value", value);
    out.End();
  }
  if (content.max_length) {
    out.Start("size");
    out.Attribute("maxLength", *content.max_length);
    out.End();
  }
  out.End();
  out.End();
}

bool CWMP_find_obj_add_param(std::string& path, int index) {
  const std::size_t dot = Separating_dot(path);
  if (dot != std::string::npos) path.resize(dot);
  const auto it = obj.by_name.find(path);
  if (it == obj.by_name.end()) return false;
  obj.obj_params[it->second].push_back(index);
  return true;
}

namespace {

void Write_parameter(XmlWriter& out, int index) {
  const std::string& path = st_El.el_name[index];
  std::string_view name(path);
  name.remove_prefix(Separating_dot(path) + 1);
  int list = 0;
  if (const std::size_t mark = name.find(".{"); mark != std::string_view::npos) {
    name = name.substr(0, mark);
    list = 1;
  }
  out.Start("parameter");
  out.Attribute("name", name);
  out.Attribute("access", "readonly");
  out.Attribute("activeNotify", "forceEnabled");
  std::string description = "Write a description about parameter ";
  description += name;
  out.Text_element("description", description);
  CWMP_param_add_syntax(index, out, list);
  out.End();
}

void Write_object(XmlWriter& out, int slot) {
  const std::string& path = obj.obj_name[slot];
  const int i = obj.obj_element[slot];
  const std::string& min_text = st_El.min_occurs[i];
  const std::string& max_text = st_El.max_occurs[i];
  out.Start("object");
  out.Attribute("name", path + ".");
  out.Attribute("minEntries", min_text.empty() ? "1" : min_text);
  out.Attribute("maxEntries", max_text.empty() ? "1" : max_text);
  if (!max_text.empty()) out.Attribute("numEntriesParamter", "NumberOfEntries");
  out.Text_element("description", "Write a description about object " + path);
  for (const int param : obj.obj_params[slot]) Write_parameter(out, param);
  out.End();
}

}  // namespace

void Trans_DM() {
  const RuleIndexScope rules;
  obj = ObjectTable{};
  // First the objects, and for each the parameters it holds, in the order met; then the
  // document, object by object.
  bool objects_full = false;
  std::size_t estimate = 256;  // a generous guess of the document's size
  for (int i = 1; i <= st_El.el_count; ++i) {
    const std::string& path = st_El.el_name[i];
    if (path.size() < 2) continue;
    const std::size_t properties = st_El.props[i].size();
    estimate += 2 * path.size() + 256 + 48 * properties;
    if (properties == 0) {
      if (obj.obj_count == kMaxObjects) {
        if (!objects_full) {
          Print("\nerror: more than %d objects; %s and later objects are not written", kMaxObjects,
                path.c_str());
          Note_capacity();
        }
        objects_full = true;
        continue;
      }
      obj.obj_name.push_back(path);
      obj.obj_element.push_back(i);
      obj.obj_params.emplace_back();
      obj.by_name.emplace(path, obj.obj_count);
      ++obj.obj_count;
      continue;
    }
    if (Separating_dot(path) == std::string::npos) continue;
    std::string parent = path;
    CWMP_find_obj_add_param(parent, i);
  }

  XmlWriter out;
  out.Reserve(estimate);
  out.Declaration();
  out.Start("document");
  out.Start("model");
  out.Attribute("isService", "true");
  out.Attribute("name", "PrintServices");
  out.Text_element("description", "Write a description");
  for (int slot = 0; slot < obj.obj_count; ++slot) Write_object(out, slot);
  out.End();
  out.End();

  if (Write_output_file(kDataModelFile, out.bytes()) != Output_result::kWritten) {
    Print("\nerror: could not save file %s", kDataModelFile);
    findings.not_written = Last_printed();
  }
}
