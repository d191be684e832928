#include "writer/writer.h"

#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "messages/messages.h"
#include "rules/rules.h"
#include "tables/tables.h"
#include "util/util.h"
#include "writer/internal.h"

namespace {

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

std::string_view reference(char c) {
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

void XmlWriter::reserve(std::size_t bytes) {
  if (bytes > capacity_) grow(bytes - size_);
}

// Moves the document into a buffer with room for `more` bytes after it, at least twice as large.
// With a sink, the bytes so far go to it instead and the buffer is reused.
void XmlWriter::grow(std::size_t more) {
  if (sink_ != nullptr) {
    flush();
    if (more <= capacity_) return;
    more = std::max(more, kPieceBytes);
  }
  const std::size_t capacity = std::max({2 * capacity_, size_ + more, std::size_t{4096}});
  std::unique_ptr<char[]> buffer(new char[capacity]);
  if (size_ > 0) std::memcpy(buffer.get(), buffer_.get(), size_);
  buffer_ = std::move(buffer);
  capacity_ = capacity;
}

void XmlWriter::flush() {
  if (sink_ == nullptr || size_ == 0) return;
  sink_->write(bytes());
  size_ = 0;
}

void XmlWriter::declaration() {
  put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

void XmlWriter::open_parent() {
  if (!tag_open_) return;
  put('>');
  if (format_) put('\n');
  tag_open_ = false;
}

void XmlWriter::indent() {
  // libxml2 stops indenting deeper than 30 levels.
  if (!format_ || open_.empty()) return;
  const std::size_t spaces = 2 * std::min<std::size_t>(open_.size(), 30);
  if (spaces > capacity_ - size_) grow(spaces);
  std::memset(buffer_.get() + size_, ' ', spaces);
  size_ += spaces;
}

void XmlWriter::start(std::string_view name) {
  open_parent();
  indent();
  put('<');
  put(name);
  open_.push_back(name);
  tag_open_ = true;
}

void XmlWriter::attribute(std::string_view name, std::string_view value, std::string_view more) {
  put(' ');
  put(name);
  put("=\"");
  // A NUL byte ends the whole value, as it would end the joined text.
  if (escaped(value, kSpecials.attribute.data()) && !more.empty()) {
    escaped(more, kSpecials.attribute.data());
  }
  put('"');
}

void XmlWriter::text_element(std::string_view name, std::string_view text, std::string_view more) {
  start(name);
  put('>');
  tag_open_ = false;
  if (escaped(text, kSpecials.text.data()) && !more.empty()) escaped(more, kSpecials.text.data());
  put("</");
  put(name);
  put('>');
  open_.pop_back();
  if (format_) put('\n');
}

void XmlWriter::end() {
  if (tag_open_) {
    put("/>");
    tag_open_ = false;
    open_.pop_back();
  } else {
    const std::string_view name = open_.back();
    open_.pop_back();
    indent();
    put("</");
    put(name);
    put('>');
  }
  if (format_) put('\n');
}

// Appends `text` up to a NUL byte, each run without a special byte in one piece; false when a
// NUL byte ended it.
bool XmlWriter::escaped(std::string_view text, const bool* special) {
  const char* run = text.data();
  const char* const end = run + text.size();
  // As a number, so that eight of them are joined with | without a branch for each.
  const auto is_special = [special](const char* c) -> unsigned {
    return special[static_cast<unsigned char>(*c)] ? 1U : 0U;
  };
  for (const char* p = run; p != end; ++p) {
    // Eight bytes at a time while none of them is special: most text has no special byte.
    while (end - p >= 8 &&
           (is_special(p) | is_special(p + 1) | is_special(p + 2) | is_special(p + 3) |
            is_special(p + 4) | is_special(p + 5) | is_special(p + 6) | is_special(p + 7)) == 0) {
      p += 8;
    }
    if (p == end) break;
    if (!is_special(p)) continue;
    put(run, static_cast<std::size_t>(p - run));
    if (*p == '\0') return false;
    put(reference(*p));
    run = p + 1;
  }
  put(run, static_cast<std::size_t>(end - run));
  return true;
}

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// libxml2's default bound on the length of a name: a longer one makes readers refuse the file.
constexpr std::size_t kMaxNameBytes = 50000;

// A data-type element's name must be one that namespace-aware readers accept: an NCName (no
// colon, so no undeclared prefix) no longer than readers take by default.
bool is_element_name(const std::string& name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name.find('\0') == std::string::npos &&
         is_xml_text(name) && xmlValidateNCName(as_xml(name.c_str()), 0) == 0;
}

// What a property name asks for: a name may be a type, an enumeration and a size property at
// once, since each is a test for a part of the name.
enum Kind : unsigned char { kType = 1, kEnumeration = 2, kSize = 4 };

unsigned char kind_of(std::string_view name) {
  // The walk's own names first, told apart by their lengths; any other name is tested part by
  // part.
  switch (name.size()) {
    case 4:
      if (name == "type") return kType;
      break;
    case 7:
      if (name == "pattern") return 0;
      break;
    case 9:
      if (name == "maxLength") return kSize;
      if (name == "minLength") return 0;
      break;
    case 10:
      if (name == "whiteSpace") return 0;
      break;
    case 11:
      if (name == "enumeration") return kEnumeration;
      break;
    default:
      break;
  }
  return (contains(name, "type") ? kType : 0) | (contains(name, "enumeration") ? kEnumeration : 0) |
         (contains(name, "maxLength") ? kSize : 0);
}

// kind_of with the answer for the last name kept: the property table stores a name met again
// right after itself once, so a run of equal names shares one text and is judged once.
class KindOf {
 public:
  unsigned char operator()(std::string_view name) {
    if (name.data() != data_ || name.size() != size_) {
      data_ = name.data();
      size_ = name.size();
      kind_ = kind_of(name);
    }
    return kind_;
  }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  unsigned char kind_ = 0;
};

// Decides whether enumerations stay on for a union: every member group, opened by a type
// property, must hold an enumeration name. Values holding "UNION" are passed over, and so is the
// first property and any property before the first group. Stops at the first group without one.
bool union_keeps_enumerations(const PropertyTable::Cells& cells) {
  bool first = true;
  bool any_group = false;
  bool group_has_enumeration = false;
  KindOf kind_of_cached;
  const bool whole = cells.for_each([&](const Property& p) {
    if (first || contains(p.value, "UNION")) {
      first = false;
      return true;
    }
    const unsigned char kind = kind_of_cached(p.name);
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

bool any_enumeration(const PropertyTable::Cells& cells) {
  KindOf kind_of_cached;
  return !cells.for_each(
      [&](const Property& p) { return (kind_of_cached(p.name) & kEnumeration) == 0; });
}

}  // namespace

bool writes_data_type(const SyntaxContent& content) {
  return content.type != nullptr && is_element_name(*content.type);
}

SyntaxContent judge_syntax(const ElementTable& elements, const RuleSet& rules, int index) {
  // One pass over the properties, each judgement made when first needed; once the type is
  // known and nothing more can be added under it, the rest is not read.
  SyntaxContent content;
  const PropertyTable::Cells cells = elements.properties[index];
  int union_keeps = -1;
  bool type_written = false;
  bool enumerations_on = true;
  bool enumerations_judged = false;
  bool size_written = false;
  KindOf kind_of_cached;
  cells.for_each([&](const Property& p) {
    const unsigned char kind = kind_of_cached(p.name);
    const std::string_view value = p.value;
    if (kind & kType) {
      if (value == "UNION") {
        if (union_keeps < 0) union_keeps = union_keeps_enumerations(cells) ? 1 : 0;
        if (union_keeps == 0) enumerations_on = false;
        enumerations_judged = true;
      } else if (!type_written) {
        if (!enumerations_judged) enumerations_on = any_enumeration(cells);
        content.type = rules.translate_type(value);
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

void add_syntax(const ElementTable& elements, const RuleSet& rules, int index, XmlWriter& out,
                int list) {
  out.start("syntax");
  if (list != 0) {
    out.start("list");
    out.end();
  }
  const SyntaxContent content = judge_syntax(elements, rules, index);
  if (!writes_data_type(content)) {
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

namespace {

// The default model as the layout gives it, object by object in document order.
class DataModel {
 public:
  DataModel(const ElementTable& elements, const ModelLayout& layout, const RuleSet& rules)
      : elements_(elements), layout_(layout), rules_(rules) {}
  void write(XmlWriter& out) const;

 private:
  void write_object(XmlWriter& out, const ModelLayout::Object& object) const;
  void write_parameter(XmlWriter& out, const ModelLayout::Parameter& param) const;

  const ElementTable& elements_;
  const ModelLayout& layout_;
  const RuleSet& rules_;
};

void DataModel::write_parameter(XmlWriter& out, const ModelLayout::Parameter& param) const {
  out.start("parameter");
  out.attribute("name", param.name);
  out.attribute("access", "readonly");
  out.attribute("activeNotify", "forceEnabled");
  out.text_element("description", "Write a description about parameter ", param.name);
  add_syntax(elements_, rules_, param.element, out, param.list ? 1 : 0);
  out.end();
}

void DataModel::write_object(XmlWriter& out, const ModelLayout::Object& object) const {
  const int i = object.element;
  const std::string& path = elements_.path[i];
  const std::string& min_text = elements_.min_occurs[i];
  const std::string& max_text = elements_.max_occurs[i];
  out.start("object");
  out.attribute("name", path, ".");
  out.attribute("minEntries", min_text.empty() ? "1" : min_text);
  out.attribute("maxEntries", max_text.empty() ? "1" : max_text);
  if (!max_text.empty()) out.attribute("numEntriesParamter", "NumberOfEntries");
  out.text_element("description", "Write a description about object ", path);
  for (const int param : object.parameters) {
    write_parameter(out, layout_.parameters[static_cast<std::size_t>(param)]);
  }
  out.end();
}

void DataModel::write(XmlWriter& out) const {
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
  // The document, object by object, sent to the file in pieces as it is made.
  const DataModel model(elements, layout, rules);
  const OutputResult result = write_output_file(kDataModelFile, [&model](OutputSink& sink) {
    XmlWriter out(true, &sink);
    model.write(out);
    out.flush();
  });
  const int why = errno;
  if (result != OutputResult::kWritten) {
    print_finding(Finding::kNotWritten, "\nerror: could not save file %s", kDataModelFile);
    print_file_reason(kDataModelFile, why);
  }
}
