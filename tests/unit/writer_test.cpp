#include "writer/writer.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "test_support.h"

namespace {

class SyntaxTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    const char* builtins[] = {"string", "int", "unsignedInt"};
    for (int i = 0; i < 3; ++i) rule.trans_from[i] = rule.trans_to[i] = builtins[i];
    for (int i = 3; i < kMaxRules; ++i) rule.trans_from[i] = "\x01unused";
  }

  // The syntax subtree for an element with `props` ("name=value" each), serialized compactly.
  std::string Syntax(const std::vector<std::string>& props, int list = 0) {
    st_El = ElementTable{};
    stPrint_element("PrintServices.P", nullptr, nullptr);
    for (const std::string& p : props) {
      const std::size_t eq = p.find('=');
      stPrint_type(p.substr(0, eq), p.substr(eq + 1));
    }
    XmlWriter out(false);
    CWMP_param_add_syntax(1, out, list);
    return out.bytes();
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
    EXPECT_EQ(Syntax(c.props, c.list), c.syntax) << label;
  }
}

TEST_F(SyntaxTest, ADataTypeElementNeedsAValidName) {
  const std::string names[] = {"", "a<b", "1st", "two words", "\xc3\xa9t\xff", "\xe2\x82\xac",
                               // Prefixes that no namespace declaration binds.
                               "a:b", ":a", "a:", "a:b:c",
                               // Longer than namespace-aware readers take.
                               std::string(50001, 'n')};
  for (const std::string& name : names) {
    rule.trans_to[0] = name;
    EXPECT_EQ(Syntax({"type=string", "enumeration=A"}), "<syntax/>") << name;
  }
  rule.trans_to[0] = "xsd-string_2";
  EXPECT_EQ(Syntax({"type=string"}), "<syntax><xsd-string_2/></syntax>");
  rule.trans_to[0] = "\xc3\xa9t\xc3\xa9";
  EXPECT_EQ(Syntax({"type=string"}), "<syntax><\xc3\xa9t\xc3\xa9/></syntax>");
  const std::string longest(50000, 'n');
  rule.trans_to[0] = longest;
  EXPECT_EQ(Syntax({"type=string"}), "<syntax><" + longest + "/></syntax>");
}

// The bytes libxml2's formatted UTF-8 save gives for the same small document, built through the
// tree calls the writer replaces: a root with an attribute, a text child and nested elements.
std::string Saved_by_libxml2(const std::string& value) {
  XmlDocPtr doc(xmlNewDoc(Xml("1.0")));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, Xml("document"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  xmlNewProp(root, Xml("value"), Xml(value.c_str()));
  xmlNewTextChild(root, nullptr, Xml("description"), Xml(value.c_str()));
  xmlNode* outer = xmlNewChild(root, nullptr, Xml("outer"), nullptr);
  xmlNewChild(outer, nullptr, Xml("inner"), nullptr);
  xmlNewProp(xmlNewChild(outer, nullptr, Xml("e"), nullptr), Xml("v"), Xml(value.c_str()));
  xmlNewChild(root, nullptr, Xml("empty"), nullptr);
  xmlBuffer* buffer = xmlBufferCreate();
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT);
  xmlSaveDoc(save, doc.get());
  xmlSaveClose(save);
  std::string text = Text(xmlBufferContent(buffer));
  xmlBufferFree(buffer);
  return text;
}

std::string Written(const std::string& value) {
  XmlWriter out;
  out.Declaration();
  out.Start("document");
  out.Attribute("value", value);
  out.Text_element("description", value);
  out.Start("outer");
  out.Start("inner");
  out.End();
  out.Start("e");
  out.Attribute("v", value);
  out.End();
  out.End();
  out.Start("empty");
  out.End();
  out.End();
  return out.bytes();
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
    EXPECT_EQ(Written(value), Saved_by_libxml2(value)) << value;
  }
}

TEST(XmlWriter, StopsAtANulByteAsACStringWould) {
  XmlWriter out(false);
  out.Start("e");
  out.Attribute("v", std::string_view("a<b\0c", 5));
  out.Text_element("t", std::string_view("x\0y", 3));
  out.End();
  EXPECT_EQ(out.bytes(), "<e v=\"a&lt;b\"><t>x</t></e>");
}

TEST(XmlWriter, IndentsNoDeeperThanLibxml2) {
  XmlDocPtr doc(xmlNewDoc(Xml("1.0")));
  xmlNode* node = xmlNewDocNode(doc.get(), nullptr, Xml("n"), nullptr);
  xmlDocSetRootElement(doc.get(), node);
  XmlWriter out;
  out.Declaration();
  out.Start("n");
  for (int level = 0; level < 40; ++level) {
    node = xmlNewChild(node, nullptr, Xml("n"), nullptr);
    out.Start("n");
  }
  for (int level = 0; level <= 40; ++level) out.End();
  xmlBuffer* buffer = xmlBufferCreate();
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT);
  xmlSaveDoc(save, doc.get());
  xmlSaveClose(save);
  EXPECT_EQ(out.bytes(), Text(xmlBufferContent(buffer)));
  xmlBufferFree(buffer);
}

TEST(SeparatingDot, TheLastDotNotFollowedByABrace) {
  struct {
    const char* path;
    std::size_t dot;
  } cases[] = {
      {"PrintServices", std::string::npos},
      {"PrintServices.State", 13},
      {"PrintServices.Service.{i}", 13},
      {"PrintServices.Service.{i}.Names.{i}", 25},
      {"A.", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Separating_dot(c.path), c.dot) << c.path;
}

}  // namespace
