#include "writer/writer.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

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
    XmlDocPtr doc(xmlNewDoc(Xml("1.0")));
    xmlNode* param = xmlNewNode(nullptr, Xml("parameter"));
    xmlDocSetRootElement(doc.get(), param);
    CWMP_param_add_syntax(1, param, list);
    xmlBuffer* buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc.get(), param->children, 0, 0);
    std::string text = Text(xmlBufferContent(buffer));
    xmlBufferFree(buffer);
    return text;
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
