#include "writer/writer.h"

#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/tables.h"
#include "util/output_file.h"

namespace {

constexpr const char* kDataModelFile = "CWMP_DataModel.xml";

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

// The tree calls below are given a parent and a name, so a null result means that libxml2
// could not allocate.
template <typename T>
T* Allocated(T* made) {
  if (made == nullptr) throw std::bad_alloc();
  return made;
}

// An element without text as the last child of `parent`. No content is given rather than an
// empty one: the tree and the saved bytes are the same, without parsing an empty text.
xmlNode* New_child(xmlNode* parent, const char* name) {
  return Allocated(xmlNewChild(parent, nullptr, Xml(name), nullptr));
}

void Add_prop(xmlNode* node, const char* name, const char* value) {
  Allocated(xmlNewProp(node, Xml(name), Xml(value)));
}

void Add_prop(xmlNode* node, const char* name, const std::string& value) {
  Add_prop(node, name, value.c_str());
}

// `description` holds its text as it is: xmlNewTextChild escapes where xmlNewChild would parse.
void Add_description(xmlNode* parent, const std::string& text) {
  Allocated(xmlNewTextChild(parent, nullptr, Xml("description"), Xml(text.c_str())));
}

struct XmlNodeFree {
  void operator()(xmlNode* node) const { xmlFreeNode(node); }
};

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
// property, must hold an enumeration name. Values holding "UNION" are passed over, and so is a
// property before the first group.
bool Union_keeps_enumerations(const std::vector<unsigned char>& kinds,
                              const PropertyColumn::Cells& values) {
  bool any_group = false;
  bool group_has_enumeration = false;
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    if (Contains(values[k], "UNION")) continue;
    const bool enumeration = (kinds[k] & kEnumeration) != 0;
    if (kinds[k] & kType) {
      if (any_group && !group_has_enumeration) return false;
      any_group = true;
      group_has_enumeration = enumeration;
    } else if (any_group) {
      group_has_enumeration = group_has_enumeration || enumeration;
    }
  }
  return !any_group || group_has_enumeration;
}

// Puts the document's bytes into `bytes` as xmlSaveFormatFileEnc would save them: indented, in
// UTF-8. False when libxml2 could not render it.
// `out_of_memory` tells whether the rendering failed for want of memory for the bytes.
bool Render(xmlDoc* doc, std::string& bytes, bool& out_of_memory) {
  struct Sink {
    std::string& bytes;
    bool& out_of_memory;
  } sink{bytes, out_of_memory};
  bytes.clear();
  out_of_memory = false;
  xmlResetLastError();
  xmlOutputBuffer* out = xmlOutputBufferCreateIO(
      [](void* context, const char* data, int size) {
        auto* into = static_cast<Sink*>(context);
        try {  // no exception may cross libxml2
          into->bytes.append(data, static_cast<std::size_t>(size));
          return size;
        } catch (const std::bad_alloc&) {
          into->out_of_memory = true;
          return -1;
        } catch (...) {
          return -1;
        }
      },
      nullptr, &sink, xmlFindCharEncodingHandler("UTF-8"));
  Allocated(out);
  return xmlSaveFormatFileTo(out, doc, "UTF-8", 1) >= 0;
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
  Syntax_content content;
  const PropertyColumn::Cells names = st_El.prop_name[index];
  const PropertyColumn::Cells values = st_El.prop_val[index];
  if (names.empty()) return content;

  std::vector<unsigned char> kinds(names.size());
  bool any_enumeration = false;
  for (std::size_t k = 0; k < names.size(); ++k) {
    kinds[k] = Kind_of(names[k]);
    any_enumeration = any_enumeration || (kinds[k] & kEnumeration) != 0;
  }

  bool type_written = false;
  bool enumerations_on = true;
  bool enumerations_judged = false;
  bool size_written = false;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string_view value = values[k];
    if (kinds[k] & kType) {
      if (compare(value, "UNION")) {
        if (!Union_keeps_enumerations(kinds, values)) enumerations_on = false;
        enumerations_judged = true;
      } else if (!type_written) {
        if (!enumerations_judged) enumerations_on = any_enumeration;
        content.type = XSD_types(value);
        type_written = true;
      }
    }
    if ((kinds[k] & kEnumeration) && enumerations_on && content.type != nullptr) {
      content.enumerations.push_back(value);
    }
    if ((kinds[k] & kSize) && !size_written && !enumerations_on) {
      if (content.type != nullptr) content.max_length = value;
      size_written = true;
    }
  }
  return content;
}

void CWMP_param_add_syntax(int index, xmlNode* param, int list) {
  xmlNode* syntax = New_child(param, "syntax");
  if (list != 0) New_child(syntax, "list");
  const Syntax_content content = Param_syntax(index);
  if (!Writes_data_type(content)) {
    if (!st_El.prop_name[index].empty()) ++findings.untyped_parameters;
    return;
  }
  xmlNode* data_type = New_child(syntax, content.type->c_str());
  for (const std::string_view value : content.enumerations) {
    Add_prop(New_child(data_type, "enumeration"), "value", value.data());
  }
  if (content.max_length) {
    Add_prop(New_child(data_type, "size"), "maxLength", content.max_length->data());
  }
}

bool CWMP_find_obj_add_param(std::string& path, xmlNode* param) {
  const std::size_t dot = Separating_dot(path);
  if (dot != std::string::npos) path.resize(dot);
  const auto it = obj.by_name.find(path);
  if (it == obj.by_name.end()) return false;
  xmlAddChild(obj.obj_node[it->second], param);
  return true;
}

void Trans_DM() {
  const int failures = Xml_allocation_failures();
  obj = ObjectTable{};
  XmlDocPtr doc(Allocated(xmlNewDoc(Xml("1.0"))));
  // Element and attribute names are interned in the document's dictionary, as a parser does.
  doc->dict = Allocated(xmlDictCreate());
  xmlNode* document = Allocated(xmlNewDocNode(doc.get(), nullptr, Xml("document"), nullptr));
  xmlDocSetRootElement(doc.get(), document);
  xmlNode* model = New_child(document, "model");
  Add_prop(model, "isService", "true");
  Add_prop(model, "name", "PrintServices");
  Add_description(model, "Write a description");

  bool objects_full = false;
  for (int i = 1; i <= st_El.el_count; ++i) {
    const std::string& path = st_El.el_name[i];
    if (path.size() < 2) continue;
    const std::string& min_text = st_El.min_occurs[i];
    const std::string& max_text = st_El.max_occurs[i];

    if (st_El.prop_name[i].empty()) {
      if (obj.obj_count == kMaxObjects) {
        if (!objects_full) {
          Print("\nerror: more than %d objects; %s and later objects are not written", kMaxObjects,
                path.c_str());
          Note_capacity();
        }
        objects_full = true;
        continue;
      }
      xmlNode* object = New_child(model, "object");
      obj.obj_node.push_back(object);
      obj.obj_name.push_back(path);
      obj.by_name.emplace(path, obj.obj_count);
      ++obj.obj_count;
      Add_prop(object, "name", path + ".");
      Add_prop(object, "minEntries", min_text.empty() ? "1" : min_text);
      Add_prop(object, "maxEntries", max_text.empty() ? "1" : max_text);
      if (!max_text.empty()) Add_prop(object, "numEntriesParamter", "NumberOfEntries");
      Add_description(object, "Write a description about object " + path);
      continue;
    }

    const std::size_t dot = Separating_dot(path);
    if (dot == std::string::npos) continue;
    std::string name = path.substr(dot + 1);
    int list = 0;
    if (const std::size_t mark = name.find(".{"); mark != std::string::npos) {
      name.resize(mark);
      list = 1;
    }
    // Not yet in the tree, but already of the document, so that its names are interned too;
    // owned here until it is attached.
    std::unique_ptr<xmlNode, XmlNodeFree> param(
        Allocated(xmlNewDocNode(doc.get(), nullptr, Xml("parameter"), nullptr)));
    Add_prop(param.get(), "name", name);
    Add_prop(param.get(), "access", "readonly");
    Add_prop(param.get(), "activeNotify", "forceEnabled");
    Add_description(param.get(), "Write a description about parameter " + name);
    CWMP_param_add_syntax(i, param.get(), list);
    std::string parent = path;
    if (CWMP_find_obj_add_param(parent, param.get())) param.release();
  }

  // Rendered in memory first, then written as one file: a failed save leaves an earlier data
  // model as it was.
  std::string bytes;
  bool out_of_memory = false;
  const bool rendered = Render(doc.get(), bytes, out_of_memory);
  doc.reset();  // the bytes are all that is needed now
  // An allocation that failed while the tree was built or rendered may have dropped a part of
  // it: that is no data model to keep, nor a failure of the file.
  const xmlError* error = xmlGetLastError();
  if (out_of_memory || Xml_allocation_failures() != failures ||
      (!rendered && error != nullptr && error->code == XML_ERR_NO_MEMORY)) {
    throw std::bad_alloc();
  }
  if (!rendered || Write_output_file(kDataModelFile, bytes) != Output_result::kWritten) {
    Print("\nerror: could not save file %s", kDataModelFile);
    findings.not_written = Last_printed();
  }
}
