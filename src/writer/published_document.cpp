// The published model's document: DM Schema 1-9 with the DMR report annotations, written from
// a built model; and the entry point of the format.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rules.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "writer/published_model.h"
#include "writer/standard_meaning.h"
#include "writer/writer.h"
#include "writer/xml_writer.h"

namespace published {
namespace {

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
constexpr const char* kModelVersion = ":1.0";

// Writes one document: a writer of the markup, reading the model only.
class DocumentWriter {
 public:
  explicit DocumentWriter(const PublishedModel& model) : model_(model) {}
  void write(XmlWriter& out);

 private:
  void add_description(std::string& text, int element) const;
  std::string document_description() const;
  void write_data_types(XmlWriter& out) const;
  std::vector<std::string> citations() const;
  void write_bibliography(XmlWriter& out) const;
  void write_object(XmlWriter& out, const Object& object);
  void write_parameter(XmlWriter& out, const Parameter& param);
  void write_default(XmlWriter& out, const Parameter& param) const;
  void write_syntax_type(XmlWriter& out, const Parameter& param) const;

  const PublishedModel& model_;
  std::string text_;  // the description being written
};

// Appends to `text` the schema's documentation of `element`, or a sentence that names it and
// its type.
void DocumentWriter::add_description(std::string& text, int element) const {
  const ElementMeaning& meaning = model_.meaning_of(element);
  if (!meaning.description.empty()) {
    append_report_text(text, meaning.description);
    return;
  }
  const std::string_view name = model_.elements.schema_name[element];
  const std::string path = name.empty() ? model_.elements.path_text(element) : std::string();
  const std::string_view shown = name.empty() ? std::string_view(path) : name;
  if (!meaning.declared) {
    append_undeclared_description(text, shown);
  } else {
    append_undocumented_description(text, shown, meaning.type_name);
  }
}

// What the document was made from: the tool, the main schema and its version, the schemas
// reached from it.
std::string DocumentWriter::document_description() const {
  std::string text = "Made by xsd2cwmp from the schema " + report_words(model_.meaning.main_schema);
  if (model_.meaning.main_version) {
    text += ", version " + report_words(*model_.meaning.main_version) + ",";
  }
  const int reached = model_.meaning.schemas > 0 ? model_.meaning.schemas - 1 : 0;
  if (reached == 0) return text + " alone.";
  if (reached == 1) return text + " and the schema it reaches through include and import.";
  return text + " and the " + std::to_string(reached) +
         " schemas it reaches through include and import.";
}

// The citations of every description the document holds, each once, sorted by id: those of
// the schema's documentation and comments, which report_text makes references to the
// bibliography, and those of the data types' descriptions, made already.
std::vector<std::string> DocumentWriter::citations() const {
  std::vector<std::string> ids;
  add_citations(model_.meaning_of(1).description, ids);
  for (const Object& object : model_.objects) {
    add_citations(model_.meaning_of(object.element).description, ids);
    for (const Parameter& param : object.parameters) {
      add_citations(model_.meaning_of(param.element).description, ids);
    }
  }
  for (const Parameter& param : model_.parameters) {
    add_citations(model_.meaning_of(param.element).description, ids);
  }
  constexpr std::string_view kBibref = "{{bibref|";
  for (const DataType& type : model_.data_types) {
    for (std::size_t at = type.description.find(kBibref); at != std::string::npos;
         at = type.description.find(kBibref, at + 1)) {
      const std::size_t from = at + kBibref.size();
      std::string id = type.description.substr(from, type.description.find('}', from) - from);
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The references the descriptions cite: the RFCs at the RFC Editor and the PWG's standards by
// their numbers, and SOAP 1.1, which the format's description of dateTime cites.
void DocumentWriter::write_bibliography(XmlWriter& out) const {
  const std::vector<std::string> ids = citations();
  if (ids.empty() && !model_.date_time) return;
  out.start("bibliography");
  for (const std::string& id : ids) {
    const std::string_view number = std::string_view(id).substr(3);
    const bool rfc = id.compare(0, 3, "RFC") == 0;
    out.start("reference");
    out.attribute("id", id);
    out.text_element("name", concat({rfc ? "RFC " : "PWG ", number}));
    out.text_element("organization", rfc ? "IETF" : "PWG");
    if (rfc) out.text_element("hyperlink", concat({"https://www.rfc-editor.org/rfc/rfc", number}));
    out.end();
  }
  if (model_.date_time) {
    out.start("reference");
    out.attribute("id", "SOAP1.1");
    out.text_element("name", "SOAP 1.1");
    out.text_element("title", "Simple Object Access Protocol (SOAP) 1.1");
    out.text_element("organization", "W3C");
    out.text_element("hyperlink", "https://www.w3.org/TR/2000/NOTE-SOAP-20000508");
    out.end();
  }
  out.end();
}

void DocumentWriter::write_data_types(XmlWriter& out) const {
  for (const DataType& type : model_.data_types) {
    out.start("dataType");
    out.attribute("name", type.name);
    out.text_element("description", type.description);
    write_syntax_type(out, *type.syntax);
    out.end();
  }
}

void DocumentWriter::write_parameter(XmlWriter& out, const Parameter& param) {
  out.start("parameter");
  out.attribute("name", param.name);
  out.attributes(R"( access="readOnly")");
  text_.clear();
  if (param.element == 0) {
    text_ = "{{numentries}}";
  } else {
    add_description(text_, param.element);
  }
  if (!param.units.empty() && param.data_type < 0) {
    // The report shows the units where the description states them.
    const std::string stated = concat({"(in ", param.units, ")"});
    const std::size_t at = text_.find(stated);
    if (at != std::string::npos) text_.replace(at, stated.size(), "(in {{units}})");
  }
  text_ += model_.facets_of(param).range_sentences;
  if (param.data_type < 0 && param.open_values >= 0) {
    text_ += "\n\n";
    text_ += model_.open_values(param);
  }
  out.text_element("description", text_);
  out.start("syntax");
  if (param.list) {
    out.start("list");
    out.end();
  }
  if (param.data_type >= 0) {
    out.start("dataType");
    out.attribute("ref", model_.data_types[static_cast<std::size_t>(param.data_type)].name);
    out.end();
  } else {
    write_syntax_type(out, param);
  }
  write_default(out, param);
  out.end();
  out.end();
}

// The value an attribute takes when absent, where the parameter's values allow it.
void DocumentWriter::write_default(XmlWriter& out, const Parameter& param) const {
  if (param.element == 0) return;
  const std::string_view value = model_.meaning_of(param.element).default_value;
  if (value.empty() || !is_xml_text(value)) return;
  const auto values = model_.values_of(param);
  if (!values.empty() && std::find(values.begin(), values.end(), value) == values.end()) return;
  // The value a device takes for an absent attribute, whatever object holds it.
  out.start("default");
  out.attribute("type", "factory");
  out.attribute("value", value);
  out.end();
}

// The data type element of a syntax with its facets.
void DocumentWriter::write_syntax_type(XmlWriter& out, const Parameter& param) const {
  out.start(param.type);
  for (const std::string_view value : model_.values_of(param)) {
    out.start("enumeration");
    out.attribute("value", value);
    // The report tool reads X_ as a vendor prefix of a name; a value is no name.
    if (value.rfind("X_", 0) == 0) out.attribute("dmr:noNameCheck", "true");
    out.end();
  }
  for (const std::string& pattern : model_.patterns_of(param)) {
    out.start("pattern");
    out.attribute("value", pattern);
    out.end();
  }
  const Facets& facets = model_.facets_of(param);
  if (facets.min_length || facets.max_length) {
    out.start("size");
    if (facets.min_length) out.attribute("minLength", *facets.min_length);
    if (facets.max_length) out.attribute("maxLength", *facets.max_length);
    out.end();
  }
  if (facets.min_inclusive || facets.max_inclusive) {
    out.start("range");
    if (facets.min_inclusive) out.attribute("minInclusive", *facets.min_inclusive);
    if (facets.max_inclusive) out.attribute("maxInclusive", *facets.max_inclusive);
    out.end();
  }
  if (!param.units.empty() && param.data_type < 0) {
    out.start("units");
    out.attribute("value", param.units);
    out.end();
  }
  out.end();
}

void DocumentWriter::write_object(XmlWriter& out, const Object& object) {
  out.start("object");
  out.attribute("name", object.name);
  out.attributes(R"( access="readOnly")");
  // A single object is always there: whether the schema lets it be absent is only told.
  out.attribute("minEntries", object.table ? object.min_entries : "1");
  out.attribute("maxEntries", object.max_entries);
  text_.clear();
  add_description(text_, object.element);
  if (object.table) {
    out.attribute("numEntriesParameter", object.last, "NumberOfEntries");
    if (object.unique_keys.empty()) out.attributes(R"( dmr:noUniqueKeys="true")");
  } else if (object.min_entries == "0") {
    text_ += "\n\nThe schema lets this object be absent.";
  }
  out.text_element("description", text_);
  for (const std::string_view key : object.unique_keys) {
    out.start("uniqueKey");
    out.start("parameter");
    out.attribute("ref", key);
    out.end();
    out.end();
  }
  for (const Parameter& param : object.parameters) write_parameter(out, param);
  out.end();
}

void DocumentWriter::write(XmlWriter& out) {
  out.declaration();
  out.start("dm:document");
  out.attribute("xmlns:dm", kDmNamespace);
  out.attribute("xmlns:dmr", kDmrNamespace);
  out.attribute("xmlns:xsi", kXsiNamespace);
  out.attribute("xsi:schemaLocation", kSchemaLocation);
  // The format requires the document's URI in a root attribute of this name.
  out.attribute("spec", kDocumentUri);
  out.attribute("file", kDataModelFile);
  out.text_element("description", document_description());
  write_data_types(out);
  write_bibliography(out);
  out.start("model");
  out.attribute("name", model_.name, kModelVersion);
  out.attribute("isService", "true");
  text_.clear();
  add_description(text_, 1);
  out.text_element("description", text_);
  for (const Parameter& param : model_.parameters) write_parameter(out, param);
  for (std::size_t k = 0; k < model_.objects.size(); ++k) {
    if (static_cast<int>(k) != 0 || model_.root == 0) write_object(out, model_.objects[k]);
  }
  out.end();
  out.end();
}

}  // namespace

void write_document(const PublishedModel& model, XmlWriter& out) {
  DocumentWriter(model).write(out);
}

}  // namespace published

void write_standard_data_model(const ElementTable& elements, const ModelLayout& layout,
                               const RuleSet& rules, const SchemaMeaning& meaning) {
  published::PublishedModel model(elements, meaning);
  published::ModelBuilder builder(model, layout, rules);
  builder.build();
  builder.notes().print_all();
  save_data_model([&model](XmlWriter& out) { published::write_document(model, out); });
}
