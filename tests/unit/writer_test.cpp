#include "writer/writer.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/schema.h"
#include "test_support.h"
#include "util/text.h"
#include "writer/default_model.h"
#include "writer/syntax.h"
#include "writer/xml_writer.h"

namespace {

class SyntaxTest : public FreshRunTest {
 protected:
  void SetUp() override {
    FreshRunTest::SetUp();
    rules_ = RuleSet({{"string", "string"}, {"int", "int"}, {"unsignedInt", "unsignedInt"}}, {});
  }

  // The syntax subtree for an element with `props` ("name=value" each), serialized compactly.
  std::string syntax_of(const std::vector<std::string>& props, int list = 0) {
    table_ = ElementTable{};
    table_.record_element("PrintServices.P", nullptr, nullptr);
    for (const std::string& p : props) {
      const std::size_t eq = p.find('=');
      table_.record_property(p.substr(0, eq), p.substr(eq + 1));
    }
    XmlWriter out(false);
    add_syntax(table_, rules_, 1, out, list);
    return std::string(out.bytes());
  }
};

TEST_F(SyntaxTest, PropertyLayoutsAndTheirSubtrees) {
  struct Case {
    std::vector<std::string> props;
    int list;
    std::string syntax;
  } cases[] = {
      // Enumerations win over maxLength.
      {{"type=string", "enumeration=A", "enumeration=B", "maxLength=10"},
       0,
       "<syntax><string><enumeration value=\"A\"/><enumeration value=\"B\"/></string></syntax>"},
      // Without enumerations the first maxLength gives the size; other facets write nothing.
      {{"type=string", "maxLength=64", "pattern=[0-9]+"},
       0,
       "<syntax><string><size maxLength=\"64\"/></string></syntax>"},
      {{"type=string", "maxLength=64", "maxLength=32"},
       0,
       "<syntax><string><size maxLength=\"64\"/></string></syntax>"},
      {{"type=string", "whiteSpace=collapse", "minLength=1"}, 0, "<syntax><string/></syntax>"},
      // Unions: every member must be enumerated for enumerations to be written.
      {{"type=UNION", "type=string", "enumeration=A", "enumeration=B", "type=string",
        "enumeration=C"},
       0,
       "<syntax><string><enumeration value=\"A\"/><enumeration value=\"B\"/>"
       "<enumeration value=\"C\"/></string></syntax>"},
      {{"type=UNION", "type=string", "enumeration=A", "maxLength=8", "type=unsignedInt"},
       0,
       "<syntax><string><size maxLength=\"8\"/></string></syntax>"},
      {{"type=UNION", "type=string", "enumeration=UNIONS", "type=string", "enumeration=B"},
       0,
       "<syntax><string/></syntax>"},
      {{"type=UNION", "type=UNION", "type=string", "enumeration=A", "type=string", "enumeration=B"},
       0,
       "<syntax><string><enumeration value=\"A\"/><enumeration value=\"B\"/></string></syntax>"},
      {{"type=UNION"}, 0, "<syntax/>"},
      // Every member group is judged, however many.
      {{"type=UNION",     "type=string",   "enumeration=1", "type=string",   "enumeration=2",
        "type=string",    "enumeration=3", "type=string",   "enumeration=4", "type=string",
        "enumeration=5",  "type=string",   "enumeration=6", "type=string",   "enumeration=7",
        "type=string",    "enumeration=8", "type=string",   "enumeration=9", "type=string",
        "enumeration=10", "type=int",      "maxLength=4"},
       0,
       "<syntax><string><size maxLength=\"4\"/></string></syntax>"},
      // A property before the first member group is ignored.
      {{"type=UNION", "maxLength=3", "type=string", "enumeration=A"},
       0,
       "<syntax><string><enumeration value=\"A\"/></string></syntax>"},
      // The list mark, and types without a translation.
      {{"type=int"}, 1, "<syntax><list/><int/></syntax>"},
      {{"type=token", "enumeration=A"}, 0, "<syntax/>"},
      {{"type=token"}, 1, "<syntax><list/></syntax>"},
      {{}, 1, "<syntax><list/></syntax>"},
      // Values are escaped, never parsed.
      {{"type=string", "enumeration=a&b<\"c\""},
       0,
       "<syntax><string><enumeration value=\"a&amp;b&lt;&quot;c&quot;\"/></string></syntax>"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& p : c.props) label += p + " ";
    EXPECT_EQ(syntax_of(c.props, c.list), c.syntax) << label;
  }
}

// A long stored list that unions share is judged once for each judgement before it: after
// different members the same list gives each element its own answer, the one a fresh judgement
// gives.
TEST_F(SyntaxTest, ASharedListIsJudgedAfterWhatComesBeforeIt) {
  PropertyTable::List list{{"type", "string"}};
  std::vector<std::string> values(20);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = "V" + std::to_string(i);
  for (const std::string& value : values) list.push_back({"enumeration", value});
  const int key = 0;
  const PropertyTable::List& stored = table_.properties.store_list(&key, list);
  struct Case {
    std::vector<std::pair<std::string, std::string>> before;
    std::size_t enumerations;
  } cases[] = {
      {{{"type", "UNION"}}, 20},                  // every member enumerated
      {{{"type", "UNION"}, {"type", "int"}}, 0},  // int has none: all off
      {{{"type", "UNION"}}, 20},                  // the first again
      {{{"type", "UNION"}, {"type", "int"}, {"enumeration", "X"}}, 21},
      {{{"type", "UNION"}, {"type", "int"}}, 0},
  };
  for (const Case& c : cases) {
    table_.record_element("PrintServices.P", nullptr, nullptr);
    for (const auto& [name, value] : c.before) table_.record_property(name, value);
    table_.record_properties(stored);
  }
  SyntaxJudge shared(table_, rules_);
  for (int k = 1; k <= table_.size(); ++k) {
    const SyntaxContent content = shared.judge(k);
    SyntaxJudge fresh(table_, rules_);
    const SyntaxContent& alone = fresh.judge(k);
    EXPECT_EQ(content.type, alone.type) << k;
    EXPECT_EQ(content.enumerations, alone.enumerations) << k;
    EXPECT_EQ(content.max_length, alone.max_length) << k;
    EXPECT_EQ(content.enumerations.size(), cases[k - 1].enumerations) << k;
  }
}

TEST_F(SyntaxTest, ADataTypeElementNeedsAValidName) {
  const std::string names[] = {"", "a<b", "1st", "two words", "\xc3\xa9t\xff", "\xe2\x82\xac",
                               // Prefixes that no namespace declaration binds.
                               "a:b", ":a", "a:", "a:b:c",
                               // Longer than namespace-aware readers take.
                               std::string(50001, 'n')};
  for (const std::string& name : names) {
    rules_ = RuleSet({{"string", name}, {"int", "int"}, {"unsignedInt", "unsignedInt"}}, {});
    EXPECT_EQ(syntax_of({"type=string", "enumeration=A"}), "<syntax/>") << name;
  }
  rules_ = RuleSet({{"string", "xsd-string_2"}}, {});
  EXPECT_EQ(syntax_of({"type=string"}), "<syntax><xsd-string_2/></syntax>");
  rules_ = RuleSet({{"string", "\xc3\xa9t\xc3\xa9"}}, {});
  EXPECT_EQ(syntax_of({"type=string"}), "<syntax><\xc3\xa9t\xc3\xa9/></syntax>");
  const std::string longest(50000, 'n');
  rules_ = RuleSet({{"string", longest}}, {});
  EXPECT_EQ(syntax_of({"type=string"}), "<syntax><" + longest + "/></syntax>");
}

// The bytes libxml2's formatted UTF-8 save gives for the same small document, built through the
// tree calls the writer replaces: a root with an attribute, a text child and nested elements.
std::string saved_by_libxml2(const std::string& value) {
  XmlDocPtr doc(xmlNewDoc(as_xml("1.0")));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, as_xml("document"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  xmlNewProp(root, as_xml("value"), as_xml(value.c_str()));
  xmlNewTextChild(root, nullptr, as_xml("description"), as_xml(value.c_str()));
  xmlNode* outer = xmlNewChild(root, nullptr, as_xml("outer"), nullptr);
  xmlNewChild(outer, nullptr, as_xml("inner"), nullptr);
  xmlNewProp(xmlNewChild(outer, nullptr, as_xml("e"), nullptr), as_xml("v"), as_xml(value.c_str()));
  xmlNewChild(root, nullptr, as_xml("empty"), nullptr);
  xmlBuffer* buffer = xmlBufferCreate();
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT);
  xmlSaveDoc(save, doc.get());
  xmlSaveClose(save);
  std::string text = as_text(xmlBufferContent(buffer));
  xmlBufferFree(buffer);
#if LIBXML_VERSION >= 21400
  // From 2.14 libxml2 writes "&#xFFFD;" for a control character that XML does not allow; the
  // writer keeps the 2.9 bytes, the character itself, on every version. Each such character of
  // `value` gave one reference, in order, at each of the three places it is written.
  std::string controls;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') controls += c;
  }
  std::size_t next = 0;
  for (std::size_t at = text.find("&#xFFFD;"); at != std::string::npos && !controls.empty();
       at = text.find("&#xFFFD;", at + 1)) {
    text.replace(at, 8, 1, controls[next]);
    next = (next + 1) % controls.size();
  }
#endif
  return text;
}

std::string written(const std::string& value) {
  XmlWriter out;
  out.declaration();
  out.start("document");
  out.attribute("value", value);
  out.text_element("description", value);
  out.start("outer");
  out.start("inner");
  out.end();
  out.start("e");
  out.attribute("v", value);
  out.end();
  out.end();
  out.start("empty");
  out.end();
  out.end();
  return std::string(out.bytes());
}

using DefaultModelTest = TempDirTest;

// The default model writes each distinct syntax once for all the parameters it is the same for:
// every parameter still gets the bytes of its own judgement, and each untyped one is counted.
// The cases tell apart equal texts stored twice, one stored list after different properties, a
// list mark, other facets and types without a translation.
TEST_F(DefaultModelTest, EachParameterGetsTheSyntaxOfItsOwnProperties) {
  rules_ = RuleSet({{"string", "string"}, {"int", "int"}}, {});
  std::vector<std::string> texts(20);
  PropertyTable::List values;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] = "V" + std::to_string(i);
    values.push_back({"enumeration", texts[i]});
  }
  const int keys[2] = {};
  const PropertyTable::List& stored = table_.properties.store_list(&keys[0], values);
  const PropertyTable::List& again = table_.properties.store_list(&keys[1], values);
  struct Parameter {
    const char* name;
    std::vector<std::pair<std::string, std::string>> properties;
    const PropertyTable::List* list;  // appended after the properties, when given
    bool untyped;
  } parameters[] = {
      {"A", {{"type", "string"}}, &stored, false},
      {"B", {{"type", "string"}}, &stored, false},  // as A
      {"C", {{"type", "string"}}, &again, false},   // A's texts, stored again
      {"D.{i}", {{"type", "string"}}, &stored, false},
      {"E", {{"type", "int"}}, &stored, false},
      {"F", {{"type", "UNION"}, {"type", "string"}}, &stored, false},
      {"G", {{"type", "UNION"}, {"type", "int"}}, &stored, false},
      {"H", {{"type", "string"}, {"maxLength", "8"}}, nullptr, false},
      {"I", {{"type", "string"}, {"maxLength", "9"}}, nullptr, false},
      {"J", {{"type", "string"}, {"maxLength", "8"}}, nullptr, false},  // as H
      {"K", {{"type", "unknown"}}, nullptr, true},
      {"L", {{"type", "unknown"}}, nullptr, true},
      {"M", {}, &stored, true},                     // values without a type
      {"N", {{"type", "string"}}, &stored, false},  // as A, a third time
  };
  table_.record_element("PrintServices", nullptr, nullptr);
  for (const Parameter& p : parameters) {
    table_.record_element(std::string("PrintServices.") + p.name, nullptr, nullptr);
    for (const auto& [name, value] : p.properties) table_.record_property(name, value);
    if (p.list != nullptr) table_.record_properties(*p.list);
  }
  const ModelLayout layout = lay_out_model(table_);
  write_data_model(table_, layout, rules_);
  EXPECT_EQ(g_findings.untyped_parameters,
            std::count_if(std::begin(parameters), std::end(parameters),
                          [](const Parameter& p) { return p.untyped; }));
  const std::string model = read_file("CWMP_DataModel.xml");
  std::size_t at = 0;
  for (int element = 2; element <= table_.size(); ++element) {
    const Parameter& p = parameters[element - 2];
    SCOPED_TRACE(p.name);
    // document, model, object and parameter are open around it.
    XmlWriter own = XmlWriter::at_depth(4);
    add_syntax(table_, rules_, element, own,
               std::string_view(p.name).find('{') != std::string::npos);
    at = model.find("<parameter name=", at);
    ASSERT_NE(at, std::string::npos);
    const std::size_t begin = model.rfind('\n', model.find("<syntax", at)) + 1;
    const std::size_t end = model.find("</parameter>", begin);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(model.substr(begin, model.rfind('\n', end - 1) + 1 - begin), own.bytes());
    at = end;
  }
}

TEST(XmlWriter, WritesTheBytesOfLibxml2sFormattedSave) {
  const std::string values[] = {
      "plain",
      "",
      "a&b<c>d\"e'f",
      "&amp; &#10; ]]> <!-- -->",
      "tab\there",
      "line\nbreak\r\nand CR\r",
      "\x01\x1f\x7f controls",
      "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8 non-ASCII",
      "  leading and trailing  ",
      "&&&<<<>>>\"\"\"",
      std::string(5000, '&') + "long",
  };
  for (const std::string& value : values) {
    EXPECT_EQ(written(value), saved_by_libxml2(value)) << value;
  }
}

// Text is looked at sixteen and eight bytes at a time, the last ones of a longer text from its
// end: a byte that needs a reference is found at every place of texts around those lengths, and
// so is a byte that only looks like one.
TEST(XmlWriter, FindsAReferenceAtEveryPlaceOfAText) {
  for (const char c : {'&', '<', '>', '"', '\n', '\r', '\t', '\x01', '\x0b', '\'', '=', '.'}) {
    for (std::size_t size = 1; size <= 40; ++size) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string value(size, 'x');
        value[at] = c;
        EXPECT_EQ(written(value), saved_by_libxml2(value))
            << "byte " << static_cast<int>(c) << " at " << at << " of " << size;
      }
    }
  }
}

TEST(XmlWriter, StopsAtANulByteAsACStringWould) {
  XmlWriter out(false);
  out.start("e");
  out.attribute("v", std::string_view("a<b\0c", 5));
  out.text_element("t", std::string_view("x\0y", 3));
  out.end();
  EXPECT_EQ(out.bytes(), "<e v=\"a&lt;b\"><t>x</t></e>");
}

TEST(XmlWriter, IndentsNoDeeperThanLibxml2) {
  XmlDocPtr doc(xmlNewDoc(as_xml("1.0")));
  xmlNode* node = xmlNewDocNode(doc.get(), nullptr, as_xml("n"), nullptr);
  xmlDocSetRootElement(doc.get(), node);
  XmlWriter out;
  out.declaration();
  out.start("n");
  for (int level = 0; level < 40; ++level) {
    node = xmlNewChild(node, nullptr, as_xml("n"), nullptr);
    out.start("n");
  }
  for (int level = 0; level <= 40; ++level) out.end();
  xmlBuffer* buffer = xmlBufferCreate();
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT);
  xmlSaveDoc(save, doc.get());
  xmlSaveClose(save);
  EXPECT_EQ(out.bytes(), as_text(xmlBufferContent(buffer)));
  xmlBufferFree(buffer);
}

using LayoutTest = FreshRunTest;

// Objects are the elements without properties; a parameter belongs to the first object of its
// parent path met before it, and is a list when its path goes on with ".{".
TEST_F(LayoutTest, SortsElementsIntoObjectsAndParameters) {
  struct Row {
    const char* path;
    bool property;
  } rows[] = {
      {"PrintServices", false},             // object 0
      {"PrintServices.Job.Uri", true},      // before its object: held by none
      {"PrintServices.Job", false},         // object 1
      {"PrintServices.Job.Name", true},     // parameter of object 1
      {"PrintServices.Job", false},         // object 2: its parameters go to object 1
      {"PrintServices.Job.Tag.{i}", true},  // a list, of object 1
      {"PrintServices.Job.Part.Id", true},  // no object PrintServices.Job.Part
      {"PrintServices.Job.Part", false},    // object 3, inside object 1
      {"P", false},                         // too short: neither
      {"Value", true},                      // no separating dot: neither
  };
  for (const Row& row : rows) {
    table_.record_element(row.path, nullptr, nullptr);
    if (row.property) table_.record_property("type", "string");
  }
  const ModelLayout layout = lay_out_model(table_);
  std::string objects;
  for (const ModelLayout::Object& o : layout.objects) {
    objects += std::to_string(o.element) + ":" + std::string(o.path) + "^" +
               std::to_string(o.parent) + (o.refused ? " refused" : "") + "[";
    for (const int p : o.parameters) objects += std::to_string(p) + " ";
    objects += "] ";
  }
  EXPECT_EQ(objects,
            "1:PrintServices^-1[] 3:PrintServices.Job^0[1 2 ] 5:PrintServices.Job^0[] "
            "8:PrintServices.Job.Part^1[] ");
  std::string parameters;
  for (const ModelLayout::Parameter& p : layout.parameters) {
    parameters += std::to_string(p.element) + ":" + std::string(p.name) + "@" +
                  std::to_string(p.object) + (p.list ? " list" : "") + (p.held ? " held" : "") +
                  " ";
  }
  EXPECT_EQ(parameters, "2:Uri@-1 4:Name@1 held 6:Tag@1 list held 7:Id@-1 ");
}

// Objects beyond the cap are laid out, refused, after all others; the first prints the message.
TEST_F(LayoutTest, RefusesObjectsBeyondTheCap) {
  for (int i = 0; i <= kMaxObjects; ++i) {
    table_.record_element("PrintServices.O" + std::to_string(i), nullptr, nullptr);
  }
  table_.record_element("PrintServices.O2000.P", nullptr, nullptr);
  table_.record_property("type", "string");
  testing::internal::CaptureStdout();
  const ModelLayout layout = lay_out_model(table_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nerror: more than 2000 objects; PrintServices.O2000 and later objects are not "
            "written");
  ASSERT_EQ(layout.objects.size(), 2001u);
  EXPECT_FALSE(layout.objects[1999].refused);
  EXPECT_TRUE(layout.objects[2000].refused);
  EXPECT_EQ(layout.parameters.at(0).object, 2000);
  EXPECT_FALSE(layout.parameters.at(0).held);
}

// Among many objects, a parameter met far from its object, out of order, still finds the first
// object of its parent path, also where that path has a second object.
TEST_F(LayoutTest, FindsTheFirstObjectOfAPathAmongMany) {
  constexpr int kObjects = 1500;
  table_.record_element("PrintServices", nullptr, nullptr);
  for (int i = 0; i < kObjects; ++i) {
    table_.record_element("PrintServices.O" + std::to_string(i), nullptr, nullptr);
  }
  table_.record_element("PrintServices.O7", nullptr, nullptr);  // a second object of that path
  for (int i = kObjects; i-- > 0;) {
    table_.record_element("PrintServices.O" + std::to_string(i) + ".P", nullptr, nullptr);
    table_.record_property("type", "string");
  }
  const ModelLayout layout = lay_out_model(table_);
  ASSERT_EQ(layout.objects.size(), static_cast<std::size_t>(kObjects) + 2);
  EXPECT_EQ(layout.objects.back().parent, 0);
  ASSERT_EQ(layout.parameters.size(), static_cast<std::size_t>(kObjects));
  for (int k = 0; k < kObjects; ++k) {
    const int object = kObjects - k;  // object 0 is PrintServices
    ASSERT_EQ(layout.parameters[static_cast<std::size_t>(k)].object, object) << k;
    const ModelLayout::IndexRange held =
        layout.objects[static_cast<std::size_t>(object)].parameters;
    ASSERT_EQ(held.size(), 1u) << k;
    EXPECT_EQ(*held.begin(), k);
  }
  EXPECT_EQ(layout.objects.back().parameters.size(), 0u);
}

// A path is cut at its last dot not followed by a brace: its parent path before, its name after.
TEST_F(LayoutTest, CutsPathsAtTheLastDotNotFollowedByABrace) {
  struct Case {
    const char* path;
    const char* parent_path;
    const char* name;
  } cases[] = {
      {"PrintServices", "", "PrintServices"},
      {"PrintServices.State", "PrintServices", "State"},
      {"PrintServices.Service.{i}", "PrintServices", "Service.{i}"},
      {"PrintServices.Service.{i}.Names.{i}", "PrintServices.Service.{i}", "Names.{i}"},
      {"A.", "A", ""},
  };
  // Each path once as an object, then once as a parameter.
  ElementTable as_parameters;
  for (const Case& c : cases) {
    table_.record_element(c.path, nullptr, nullptr);
    as_parameters.record_element(c.path, nullptr, nullptr);
    as_parameters.record_property("type", "string");
  }
  const ModelLayout objects = lay_out_model(table_);
  const ModelLayout parameters = lay_out_model(as_parameters);
  ASSERT_EQ(objects.objects.size(), std::size(cases));
  ASSERT_EQ(parameters.parameters.size(), std::size(cases) - 1);  // the top one is none
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const ModelLayout::Object& object = objects.objects[k];
    EXPECT_EQ(object.parent_path(), c.parent_path) << c.path;
    EXPECT_EQ(object.name(), c.name) << c.path;
    EXPECT_EQ(object.top(), k == 0) << c.path;
    if (k == 0) continue;
    const ModelLayout::Parameter& param = parameters.parameters[k - 1];
    EXPECT_EQ(as_parameters.path_text(param.element).substr(0, param.parent_size), c.parent_path)
        << c.path;
    EXPECT_EQ(param.name, std::string_view(c.name).substr(0, std::string_view(c.name).find(".{")))
        << c.path;
  }
}

}  // namespace
