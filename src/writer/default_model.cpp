// The data model in the default format, written from the layout object by object.
#include "writer/default_model.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "messages/messages.h"
#include "tables/tables.h"
#include "util/fixed_names.h"
#include "writer/syntax.h"
#include "writer/syntax_memo.h"
#include "writer/writer.h"
#include "writer/xml_writer.h"

namespace {

// The `syntax` element of a parameter, from the properties of element `index`; true when the
// parameter counts as one left without a data type (it has properties, and none gives one).
bool write_syntax(const ElementTable& elements, SyntaxJudge& judge, int index, XmlWriter& out,
                  bool list) {
  out.start("syntax");
  if (list) {
    out.start("list");
    out.end();
  }
  const SyntaxContent& content = judge.judge(index);
  if (!judge.writes_data_type(content)) {
    out.end();
    return !elements.properties[index].empty();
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
  return false;
}

// The `syntax` elements written so far, each made once for all the parameters it is the same for.
// A syntax follows from the element's properties, whether it is a list, and where it goes (one
// writer writes the whole model, so its format stays the same): the key holds these. The
// parameters of one type are then judged and escaped once.
class SyntaxBlocks {
 public:
  SyntaxBlocks(const ElementTable& elements, const RuleSet& rules)
      : elements_(elements), judge_(elements, rules) {}

  void write(XmlWriter& out, int index, bool list) {
    key_.clear();
    key_.put(out.depth());
    key_.put(list);
    key_.put_properties(elements_.properties[index]);
    const int found = memo_.find(key_);
    if (found < 0) {
      // The first parameter of its key is written as it is judged; its markup is kept only
      // once a second one asks for it, so that syntaxes met once take no room.
      const bool untyped = write_syntax(elements_, judge_, index, out, list);
      memo_.add(key_, static_cast<int>(blocks_.size()));
      blocks_.push_back({{}, false, untyped});
      if (untyped) ++g_findings.untyped_parameters;
      return;
    }
    Block& block = blocks_[static_cast<std::size_t>(found)];
    if (!block.made) {
      XmlWriter made = XmlWriter::at_depth(out.depth(), out.formatted());
      write_syntax(elements_, judge_, index, made, list);
      block.markup = texts_.store(made.bytes());
      block.made = true;
    }
    out.fragment(block.markup);
    if (block.untyped) ++g_findings.untyped_parameters;
  }

 private:
  struct Block {
    std::string_view markup;  // once made
    bool made;
    bool untyped;  // the parameter counts as one without a data type
  };

  const ElementTable& elements_;
  SyntaxJudge judge_;
  SyntaxKey key_;  // of the syntax asked for last
  SyntaxMemo memo_;
  std::vector<Block> blocks_;
  TextStore texts_;  // the markup
};

}  // namespace

void add_syntax(const ElementTable& elements, const RuleSet& rules, int index, XmlWriter& out,
                int list) {
  SyntaxJudge judge(elements, rules);
  if (write_syntax(elements, judge, index, out, list != 0)) ++g_findings.untyped_parameters;
}

namespace {

// The default model as the layout gives it, object by object in document order.
class DataModel {
 public:
  DataModel(const ElementTable& elements, const ModelLayout& layout, const RuleSet& rules)
      : elements_(elements), layout_(layout), syntax_(elements, rules) {}
  void write(XmlWriter& out);

 private:
  void write_object(XmlWriter& out, const ModelLayout::Object& object);
  void write_parameter(XmlWriter& out, const ModelLayout::Parameter& param);

  const ElementTable& elements_;
  const ModelLayout& layout_;
  SyntaxBlocks syntax_;
};

void DataModel::write_parameter(XmlWriter& out, const ModelLayout::Parameter& param) {
  out.start("parameter");
  out.attribute("name", param.name);
  out.attributes(R"( access="readonly" activeNotify="forceEnabled")");
  out.text_element_after("description", "Write a description about parameter ", param.name);
  syntax_.write(out, param.element, param.list);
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
  if (!max_text.empty()) out.attributes(R"( numEntriesParamter="NumberOfEntries")");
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
  out.attribute("name", kRootName);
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
