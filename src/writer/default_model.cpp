// The data model in the default format, written from the layout object by object.
#include <string>
#include <string_view>

#include "messages/messages.h"
#include "tables/tables.h"
#include "writer/internal.h"
#include "writer/writer.h"

namespace {

// The `syntax` element of a parameter, from the properties of element `index`.
void write_syntax(const ElementTable& elements, SyntaxJudge& judge, int index, XmlWriter& out,
                  bool list) {
  out.start("syntax");
  if (list) {
    out.start("list");
    out.end();
  }
  const SyntaxContent& content = judge.judge(index);
  if (!judge.writes_data_type(content)) {
    if (!elements.properties[index].empty()) ++g_findings.untyped_parameters;
    out.end();
    return;
  }
  out.start(*content.type);
  for (const std::string_view value : content.enumerations) {
    out.start("enumeration");
    out.attribute("value", value);
    out.end();
  }
  if (content.max_length) {
    out.start("size");
    out.attribute("maxLength", *content.max_length);
    out.end();
  }
  out.end();
  out.end();
}

}  // namespace

void add_syntax(const ElementTable& elements, const RuleSet& rules, int index, XmlWriter& out,
                int list) {
  SyntaxJudge judge(elements, rules);
  write_syntax(elements, judge, index, out, list != 0);
}

namespace {

// The default model as the layout gives it, object by object in document order.
class DataModel {
 public:
  DataModel(const ElementTable& elements, const ModelLayout& layout, const RuleSet& rules)
      : elements_(elements), layout_(layout), judge_(elements, rules) {}
  void write(XmlWriter& out);

 private:
  void write_object(XmlWriter& out, const ModelLayout::Object& object);
  void write_parameter(XmlWriter& out, const ModelLayout::Parameter& param);

  const ElementTable& elements_;
  const ModelLayout& layout_;
  SyntaxJudge judge_;
};

void DataModel::write_parameter(XmlWriter& out, const ModelLayout::Parameter& param) {
  out.start("parameter");
  out.attribute("name", param.name);
  out.attributes(R"( access="readonly" activeNotify="forceEnabled")");
  out.text_element_after("description", "Write a description about parameter ", param.name);
  write_syntax(elements_, judge_, param.element, out, param.list);
  out.end();
}

void DataModel::write_object(XmlWriter& out, const ModelLayout::Object& object) {
  const int i = object.element;
  const std::string_view path = object.path;
  const std::string_view min_text = elements_.min_occurs[i];
  const std::string_view max_text = elements_.max_occurs[i];
  out.start("object");
  out.attribute("name", path, ".");
  out.attribute("minEntries", min_text.empty() ? "1" : min_text);
  out.attribute("maxEntries", max_text.empty() ? "1" : max_text);
  if (!max_text.empty()) out.attribute("numEntriesParamter", "NumberOfEntries");
  out.text_element_after("description", "Write a description about object ", path);
  for (const int param : object.parameters) {
    write_parameter(out, layout_.parameters[static_cast<std::size_t>(param)]);
  }
  out.end();
}

void DataModel::write(XmlWriter& out) {
  out.declaration();
  out.start("document");
  out.start("model");
  out.attribute("isService", "true");
  out.attribute("name", "PrintServices");
  out.text_element("description", "Write a description");
  for (const ModelLayout::Object& object : layout_.objects) {
    if (!object.refused) write_object(out, object);
  }
  out.end();
  out.end();
}

}  // namespace

void write_data_model(const ElementTable& elements, const ModelLayout& layout,
                      const RuleSet& rules) {
  // The document, object by object, as it is saved.
  DataModel model(elements, layout, rules);
  save_data_model([&model](XmlWriter& out) { model.write(out); });
}
