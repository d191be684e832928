// What the walk records for the published format beside the element table: documentation,
// union value lists, named value types and range facets.
#include "tables/meaning.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rules.h"
#include "schema/schema.h"
#include "test_support.h"
#include "util/numerals.h"
#include "walker/documentation.h"
#include "walker/walker.h"

namespace {

// Line breaks may be LF, CRLF or a lone CR. A CRLF counts as one break, so "a\r\nb" stays one
// paragraph, and only the empty line in "b\r\n\r\nc" starts a new one. Text with nothing but
// blanks comes out empty, which lets callers treat it as no documentation.
TEST(NormalizeDocumentation, StripsLinesJoinsParagraphs) {
  const struct {
    const char* text;
    const char* normalized;
  } cases[] = {
      {"", ""},
      {"  \n\t \n", ""},
      {"one", "one"},
      // A paragraph's lines, stripped, joined by one space; inner blanks stay.
      {"\n   first line  \n\tsecond  line\t\n", "first line second  line"},
      // Paragraphs, however many blank lines between them, are one blank line apart.
      {"a\n\n\n  \nb\n c", "a\n\nb c"},
      {"a\r\nb\r\n\r\nc", "a b\n\nc"},
      {"a\rb", "a b"},
      // An indented line after a blank one starts a paragraph like any other.
      {"intro\n\n    indented", "intro\n\nindented"},
  };
  // The raw input labels a failure, since these cases carry no label of their own.
  for (const auto& c : cases) EXPECT_EQ(normalize_documentation(c.text), c.normalized) << c.text;
}

// The documentation of the first element of `xml`, parsed with whitespace kept.
// The documentation of an element declaration holding `xml`, after the document type
// declaration `dtd`; `budget` as the walk's.
std::string documentation_in(const std::string& xml, const std::string& dtd = "",
                             TextBudget* budget = nullptr) {
  // The document type declaration has to come before the root element, so it is put in front of
  // the wrapper. The wrapper declares both prefixes the cases use, xs and ccts, so `xml` can be a
  // bare fragment.
  const std::string text = dtd +
                           "<xs:element xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                           "xmlns:ccts='urn:un:unece:uncefact:documentation:2' name='E'>" +
                           xml + "</xs:element>";
  SchemaSet with_blanks;
  // Has to come before parse_options() is read below. Without the blanks, the space between
  // "<b>a</b>" and "<i>b</i>" could be lost and the two words would run together.
  with_blanks.keep_documentation_blanks();
  XmlDocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xsd", nullptr,
                              with_blanks.parse_options()));
  // A non-fatal check, because the fatal ASSERT macros need a function that returns void. A failed
  // parse is reported here and then gives an empty string below.
  EXPECT_TRUE(doc);
  // Used when the caller passes no budget, so each such call starts with a full one and the cases
  // can't use up each other's allowance.
  TextBudget fresh;
  return doc ? documentation_of(xmlDocGetRootElement(doc.get()), budget ? *budget : fresh)
             : std::string();
}

// Covers which documentation elements count and how they are joined. Once one of them has a
// language mark, only English and unmarked ones are kept: 'EN-gb' passes whatever its case, while
// 'eng' does not, so the test is on the language subtag and not on a prefix of letters. In
// structured content a Definition wins over a Description even when the Description comes first.
TEST(DocumentationOf, TakesTheSchemasText) {
  const struct {
    const char* label;
    const char* xml;
    const char* text;
  } cases[] = {
      {"none", "<xs:complexType/>", ""},
      {"empty", "<xs:annotation><xs:documentation/></xs:annotation>", ""},
      {"one",
       "<xs:annotation><xs:documentation>\n  The job's\n  priority.\n</xs:documentation>"
       "</xs:annotation>",
       "The job's priority."},
      {"two, a blank line apart",
       "<xs:annotation><xs:documentation>A</xs:documentation><xs:appinfo>x</xs:appinfo>"
       "<xs:documentation>B</xs:documentation></xs:annotation>",
       "A\n\nB"},
      {"blanks between inline elements kept",
       "<xs:annotation><xs:documentation><b>a</b> <i>b</i>&#32;<![CDATA[c<d]]></xs:documentation>"
       "</xs:annotation>",
       "a b c<d"},
      {"English and unmarked ones where any is marked",
       "<xs:annotation><xs:documentation xml:lang='de'>Drucker</xs:documentation>"
       "<xs:documentation xml:lang='EN-gb'>Printer</xs:documentation>"
       "<xs:documentation>Unmarked</xs:documentation>"
       "<xs:documentation xml:lang='eng'>Not English</xs:documentation></xs:annotation>",
       "Printer\n\nUnmarked"},
      {"structured: the Definition field",
       "<xs:annotation><xs:documentation><ccts:Component>"
       "<ccts:ComponentType>BBIE</ccts:ComponentType>"
       "<ccts:Definition>\n  The date,\n  assigned by the sender.\n</ccts:Definition>"
       "<ccts:Cardinality>0..1</ccts:Cardinality></ccts:Component></xs:documentation>"
       "</xs:annotation>",
       "The date, assigned by the sender."},
      {"structured: a Description without a Definition",
       "<xs:annotation><xs:documentation><ccts:Name>N</ccts:Name>"
       "<ccts:Description>What it is.</ccts:Description></xs:documentation></xs:annotation>",
       "What it is."},
      {"a bare revision tag is none",
       "<xs:annotation><xs:documentation> JPS3 </xs:documentation>"
       "<xs:documentation>PWG5100.1</xs:documentation></xs:annotation>",
       ""},
      {"structured: the Definition over a Description before it",
       "<xs:annotation><xs:documentation><ccts:Description>How it is used.</ccts:Description>"
       "<ccts:Definition>What it is.</ccts:Definition></xs:documentation></xs:annotation>",
       "What it is."},
  };
  // The document holds no entity of its own here, so the default empty DTD and a fresh budget are
  // enough.
  for (const auto& c : cases) EXPECT_EQ(documentation_in(c.xml), c.text) << c.label;
}

// The comments that annotate the element named E in `xml`, a schema's content.
std::string comments_in(const std::string& xml) {
  const std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>" + xml + "</xs:schema>";
  // Unlike documentation_in(), this leaves the parser's blank handling at the default, so the
  // cases hold with comments found in a tree parsed that way.
  SchemaSet schemas;
  XmlDocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xsd", nullptr,
                              schemas.parse_options()));
  EXPECT_TRUE(doc);
  if (!doc) return {};
  // A depth-first search with an explicit stack. The child pushed last is visited first, so
  // siblings are seen in reverse order; that is harmless because each case names just one element
  // E.
  std::vector<const xmlNode*> pending{xmlDocGetRootElement(doc.get())};
  while (!pending.empty()) {
    const xmlNode* node = pending.back();
    pending.pop_back();
    // An element without a name, such as the xs:schema root, compares unequal and the search goes
    // on into its children. The element kind is not checked, so E may be an xs:element or an
    // xs:complexType.
    if (find_attribute(node, "name") == std::optional<std::string_view>("E")) {
      return comments_of(node);
    }
    for (const xmlNode* c = first_element(node); c != nullptr; c = next_element(c)) {
      pending.push_back(c);
    }
  }
  // Without this failure, a case that lacks E would look the same as an E without comments, as
  // both give an empty string.
  ADD_FAILURE() << "no E in " << xml;
  return {};
}

// Two questions are tested: which declaration a comment belongs to, and whether it describes
// anything. The second is decided for each comment alone, so "the tray's level" survives between a
// dated note and a tag. The filter is stricter than for xs:documentation: a single word such as
// "TrayDescription" is dropped here, while a documentation element holding just "Printer" is kept.
TEST(CommentsOf, TheCommentsThatAnnotateADeclaration) {
  const struct {
    const char* label;
    const char* xml;
    const char* text;
  } cases[] = {
      // Where they stand.
      {"right before, each a paragraph",
       "<xs:element name='D'/><!-- tray timeout\n (in seconds) --> <!-- see the MIB -->"
       "<xs:element name='E'/>",
       "tray timeout (in seconds)\n\nsee the MIB"},
      {"between two declarations: the next one's",
       "<xs:element name='E'/><!-- the next one --><xs:element name='F'/>", ""},
      {"inside before the first child, and ending the content",
       "<xs:complexType name='E'><!-- first words --><xs:sequence/><!-- last words -->"
       "</xs:complexType>",
       "first words\n\nlast words"},
      {"before a particle of a model group",
       "<xs:complexType name='T'><xs:sequence><xs:element name='D'/><!-- its own -->"
       "<xs:element name='E'/></xs:sequence></xs:complexType>",
       "its own"},
      {"heading the first of several particles: none",
       "<xs:complexType name='T'><xs:sequence><!-- the group's heading -->"
       "<xs:element name='E'/><xs:element name='F'/></xs:sequence></xs:complexType>",
       ""},
      {"before a group's only particle",
       "<xs:complexType name='T'><xs:sequence><!-- the only one --><xs:element name='E'/>"
       "</xs:sequence></xs:complexType>",
       "the only one"},
      // What is no description.
      {"change logs",
       "<!--07/18/11 PJZ Moved read only elements--><!--040506  PJZ  prepared for editing-->"
       "<!-- Added the level --><!-- levels were Changed --><xs:element name='E'/>",
       ""},
      {"markup and empty comments",
       "<!-- <xs:element name='Old'/> --><!----><!-- ===== --><xs:element name='E'/>", ""},
      {"single words: a tag, a bare name",
       "<!-- JPS3 --><!-- TrayDescription --><xs:element name='E'/>", ""},
      {"the rest kept around them",
       "<!-- 01/10/12 aligned --><!-- the tray's level --><!-- JPS3 --><xs:element name='E'/>",
       "the tray's level"},
  };
  for (const auto& c : cases) EXPECT_EQ(comments_in(c.xml), c.text) << c.label;
}

// Entities give their text, nested ones too, as libxml2's own xmlNodeGetContent has it.
TEST(DocumentationOf, EntitiesGiveTheirText) {
  const std::string dtd =
      "<!DOCTYPE xs:element [<!ENTITY a 'x<!--c-->y'><!ENTITY b '&a;<i>&a;</i>'>"
      "<!ENTITY c '<![CDATA[<z>]]>'>]>";
  EXPECT_EQ(documentation_in("<xs:annotation><xs:documentation>1&b;2&c;&amp;</xs:documentation>"
                             "</xs:annotation>",
                             dtd),
            "1xyxy2<z>&");
}

// A text is cut to its bound at a character's start; the text entities bring, over all texts
// of a walk, to what the budget leaves.
TEST(DocumentationOf, TextsAreCutToTheirBounds) {
  // One byte short of the bound, so that the two-byte character appended below straddles it. A cut
  // at the bound itself would leave half a character; the whole character has to go, which leaves
  // just the w's.
  const std::string long_word(kMaxDocumentationBytes - 1, 'w');
  TextBudget budget;
  EXPECT_EQ(documentation_in("<xs:annotation><xs:documentation>" + long_word +
                                 "\xC3\xA9</xs:documentation></xs:annotation>",
                             "", &budget),
            long_word);
  // The flag is set by the length bound too, not only when entity text runs out.
  EXPECT_TRUE(budget.cut);
  // Five references to an entity of ten references to one of 100 bytes: 5,000 bytes, of which
  // the budget's are taken.
  std::string refs_a;
  // Ten references of 100 bytes make &b; worth 1,000 bytes, and the five in the annotation 5,000.
  for (int i = 0; i < 10; ++i) refs_a += "&a;";
  const std::string dtd = "<!DOCTYPE xs:element [<!ENTITY a '" + std::string(100, 'x') +
                          "'><!ENTITY b '" + refs_a + "'>]>";
  const std::string annotation =
      "<xs:annotation><xs:documentation>&b;&b;&b;&b;&b;</xs:documentation></xs:annotation>";
  // Starts over, because the first case left `cut` set and nothing in this test shows a call
  // clearing it.
  budget = TextBudget{};
  EXPECT_EQ(documentation_in(annotation, dtd, &budget), std::string(5000, 'x'));
  EXPECT_FALSE(budget.cut);
  // Nested text is charged once, by the 5,000 bytes it finally gives, not again for each level of
  // reference it passes through. The budget starts at kMaxDocumentationBytes.
  EXPECT_EQ(budget.expanded_left, kMaxDocumentationBytes - 5000);
  // Half of what the annotation expands to: two whole &b; and five of the ten &a; in the third.
  budget.expanded_left = 2500;
  EXPECT_EQ(documentation_in(annotation, dtd, &budget), std::string(2500, 'x'));
  EXPECT_TRUE(budget.cut);
  // Only the flag is reset. The allowance stays as the last call left it, used up, so the next
  // text gets nothing from its entity.
  budget.cut = false;
  // Text written directly in the schema is not charged to the budget, so "plain" still comes
  // through, and the blank before the dropped reference is stripped as trailing space. The flag
  // must be set again to report the missing part.
  EXPECT_EQ(documentation_in("<xs:annotation><xs:documentation>plain &a;</xs:documentation>"
                             "</xs:annotation>",
                             dtd, &budget),
            "plain");
  EXPECT_TRUE(budget.cut);
}

// Numerals are compared as text, without conversion to a machine number: the last pair of cases
// has 30 digits and differs in the final one, which a double could not tell apart.
TEST(RangeBounds, NumeralsCompareByValueAndTheTighterIsKept) {
  EXPECT_TRUE(is_decimal_numeral("-0.5"));
  EXPECT_TRUE(is_decimal_numeral("+12"));
  // A point needs a digit on at least one side: "3." is accepted and "." is not. Exponents are
  // refused.
  EXPECT_TRUE(is_decimal_numeral("3."));
  EXPECT_FALSE(is_decimal_numeral("."));
  EXPECT_FALSE(is_decimal_numeral("1e3"));
  EXPECT_FALSE(is_decimal_numeral(""));
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"0", "-0", 0},
      {"007", "7", 0},
      {"1.50", "1.5", 0},
      {"10", "9", 1},
      {"-10", "-9", -1},
      {"0.05", "0.5", -1},
      {"0.5", "0.51", -1},
      {"-1", "0", -1},
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_decimal(c.a, c.b), c.order) << c.a << " " << c.b;
    // The swapped call must give the opposite sign, which also covers the "smaller" result for
    // cases listed as greater, and the reverse. An order of 0 stays 0.
    EXPECT_EQ(compare_decimal(c.b, c.a), -c.order) << c.b << " " << c.a;
  }

  // The last argument of keep_tighter() selects the side: true for a lower bound, where the
  // greater value is tighter, false for an upper bound, where the smaller one is. An empty bound
  // takes the first numeral offered.
  std::optional<RangeBound> min;
  keep_tighter(min, {"0", false}, true);
  keep_tighter(min, {"-5", false}, true);
  EXPECT_EQ(min->value, "0");
  keep_tighter(min, {"0", true}, true);  // at an equal value the exclusive bound is tighter
  EXPECT_TRUE(min->exclusive);
  // A value that is no decimal numeral is ignored and leaves the bound as it was.
  keep_tighter(min, {"abc", false}, true);
  EXPECT_EQ(min->value, "0");
  std::optional<RangeBound> max;
  // The order of arrival doesn't matter: 23 replaces 100, and the looser 59 that follows does not
  // replace 23.
  keep_tighter(max, {"100", false}, false);
  keep_tighter(max, {"23", false}, false);
  keep_tighter(max, {"59", false}, false);
  EXPECT_EQ(max->value, "23");
}

// Runs a whole load and walk on a schema given as text. A test calls walk() once and then reads
// `meaning`, either directly or through row(), which needs the table that walk() filled.
class MeaningTest : public TempDirTest {
 public:
  // Walks `body` from "PrintServices" with the rules string, int, decimal and NMTOKEN, the
  // schema parsed as with --standard, recording the meaning.
  void walk(const std::string& body) {
    // Both files have to be in place before rules_.load() and load_main() read them.
    write_file("PrintService.xsd", schema_text(body));
    write_file("Translation_rules.txt",
               "string-->string int-->int decimal-->decimal NMTOKEN-->string");
    // Holds back what loading and walking print. The checks up to GetCapturedStdout() are
    // non-fatal on purpose of keeping the pair together: an early return in between would leave
    // the capture on for the tests that follow.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(rules_.load());
    // Local to this call, so the tests read `meaning` after this object is destroyed. What the
    // walk records must therefore not depend on it.
    SchemaSet schemas;
    // Set before load_main(), because blanks dropped while parsing can't be brought back later.
    schemas.keep_documentation_blanks();
    EXPECT_TRUE(schemas.load_main("PrintService.xsd"));
    // Brings in the documents that the main schema refers to, such as an xs:include; the walk
    // needs their declarations to resolve names.
    schemas.load_reachable(schemas.root(0));
    walk_schema(schemas, rules_, table_, "PrintServices", &meaning);
    testing::internal::GetCapturedStdout();
    // Elements are numbered from 1, so the record has one entry more than the table, and entry 0
    // belongs to no element. row() relies on this when it uses a table number as an index. A
    // failure here ends walk() but not the test that called it.
    ASSERT_EQ(meaning.elements.size(), static_cast<std::size_t>(table_.size()) + 1);
  }
  // The meaning row of the element whose path ends in `.name`.
  const ElementMeaning& row(const std::string& name) {
    // The name has to be the whole last step of the path: the character before it must be a dot,
    // so "Named" does not match a path ending in "XNamed". The size check comes first and keeps
    // the index of that dot from going below zero. If several paths fit, the lowest number wins.
    for (int i = 1; i <= table_.size(); ++i) {
      const std::string path = table_.path_text(i);
      if (path.size() > name.size() &&
          path.compare(path.size() - name.size(), name.size(), name) == 0 &&
          path[path.size() - name.size() - 1] == '.') {
        return meaning.elements[static_cast<std::size_t>(i)];
      }
    }
    ADD_FAILURE() << name;
    // Entry 0 is returned only so that there is something to refer to after the failure is
    // reported.
    return meaning.elements[0];
  }

  SchemaMeaning meaning;
};

// The text goes in as it is, without escaping, so it must be well-formed XML content.
std::string doc(const std::string& text) {
  return "<xs:annotation><xs:documentation>" + text + "</xs:documentation></xs:annotation>";
}

// The order tested is the element's own documentation or that on the reference, then the
// referenced declaration, then the type, then the types it is based on. The first that isn't empty
// wins, so "On the reference." hides "Declared.".
TEST_F(MeaningTest, DescriptionsFollowTheLookupOrder) {
  walk("<xs:element name='PrintServices'>" + doc("The root.") +
       "<xs:complexType><xs:sequence>"
       "<xs:element name='Local' type='xs:string'>" +
       doc("Local.") +
       "</xs:element>"
       "<xs:element ref='Referenced'/>"
       "<xs:element ref='Overridden'>" +
       doc("On the reference.") +
       "</xs:element>"
       "<xs:element name='ByType' type='NamedType'/>"
       // An empty documentation counts as none.
       "<xs:element name='EmptyDocumentation' type='NamedType'>"
       "<xs:annotation><xs:documentation> </xs:documentation></xs:annotation></xs:element>"
       "<xs:element name='ByAnonymousType'><xs:simpleType>" +
       doc("Anonymous.") +
       "<xs:restriction base='xs:string'/></xs:simpleType></xs:element>"
       "<xs:element name='ByBase' type='Priority'/>"
       "<xs:element name='Undocumented' type='xs:int'/>"
       "<xs:element ref='Missing'/>"
       "</xs:sequence></xs:complexType></xs:element>"
       "<xs:element name='Referenced' type='xs:string'>" +
       doc("Declared.") +
       "</xs:element>"
       "<xs:element name='Overridden' type='xs:string'>" +
       doc("Declared.") +
       "</xs:element>"
       "<xs:simpleType name='NamedType'>" +
       doc("The type.") +
       "<xs:restriction base='xs:string'/></xs:simpleType>"
       // Documented only on the base that a simple-content extension reaches.
       "<xs:complexType name='Priority'><xs:simpleContent><xs:extension base='PriorityBase'/>"
       "</xs:simpleContent></xs:complexType>"
       "<xs:simpleType name='PriorityBase'><xs:restriction base='Level'/></xs:simpleType>"
       "<xs:simpleType name='Level'>" +
       doc("From 1 to 100.") + "<xs:restriction base='xs:int'/></xs:simpleType>");
  // The root is the first element walked, hence number 1.
  EXPECT_EQ(meaning.elements[1].description, "The root.");
  EXPECT_EQ(row("Local").description, "Local.");
  EXPECT_EQ(row("Referenced").description, "Declared.");
  EXPECT_EQ(row("Overridden").description, "On the reference.");
  EXPECT_EQ(row("ByType").description, "The type.");
  EXPECT_EQ(row("ByType").type_name, "NamedType");
  EXPECT_EQ(row("EmptyDocumentation").description, "The type.");
  // The record keeps equal texts once, for all the elements that hold them.
  EXPECT_EQ(row("EmptyDocumentation").description.data(), row("ByType").description.data());
  EXPECT_EQ(row("ByAnonymousType").description, "Anonymous.");
  EXPECT_EQ(row("ByAnonymousType").type_name, "");
  // Found three types away: Priority extends PriorityBase, which restricts Level, and only Level
  // is documented. The value type is still PriorityBase, the simple type that the content extends,
  // not the one that supplied the text.
  EXPECT_EQ(row("ByBase").description, "From 1 to 100.");
  EXPECT_EQ(row("ByBase").value_type, "PriorityBase");
  EXPECT_EQ(row("Undocumented").description, "");
  // Recorded without the prefix of 'xs:int'.
  EXPECT_EQ(row("Undocumented").type_name, "int");
  EXPECT_TRUE(row("Undocumented").declared);
  // A reference to an element that is declared nowhere still gets a row, and this flag is what
  // tells it from one that merely lacks a description.
  EXPECT_FALSE(row("Missing").declared);
}

// A member with enumerations adds to the value list; one without becomes an open member, with its
// patterns and type name.
TEST_F(MeaningTest, UnionsKeepTheirMembersValueLists) {
  walk(
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
      "<xs:element name='Anonymous'><xs:simpleType>"
      "<xs:union memberTypes='Wkv Extension Wkv2 xs:int Missing'/></xs:simpleType></xs:element>"
      "<xs:element name='Named' type='Nested'/><xs:element name='Again' type='Nested'/>"
      "</xs:sequence></xs:complexType></xs:element>"
      "<xs:simpleType name='Wkv'>" +
      doc("Known values.") +
      "<xs:restriction base='xs:NMTOKEN'><xs:maxLength value='255'/>"
      "<xs:enumeration value='a'/><xs:enumeration value='b'/></xs:restriction></xs:simpleType>"
      "<xs:simpleType name='Wkv2'><xs:restriction base='xs:string'>"
      "<xs:enumeration value='b'/><xs:enumeration value='c'/></xs:restriction></xs:simpleType>"
      "<xs:simpleType name='Extension'><xs:restriction base='xs:NMTOKEN'>"
      "<xs:pattern value='\\w+:[\\w_\\-\\.]+'/><xs:pattern value='[a-f0-9]{8}'/>"
      "<xs:minInclusive value='5'/></xs:restriction>"
      "</xs:simpleType>"
      "<xs:simpleType name='Nested'><xs:union memberTypes='Inner Wkv2'/></xs:simpleType>"
      "<xs:simpleType name='Inner'><xs:union memberTypes='Wkv Extension'/></xs:simpleType>");
  const ElementMeaning& anonymous = row("Anonymous");
  EXPECT_TRUE(anonymous.is_union);
  ASSERT_NE(anonymous.union_values, nullptr);
  // Values follow the order of the members, and "b", listed by both Wkv and Wkv2, appears once.
  EXPECT_EQ(*anonymous.union_values, (std::vector<std::string_view>{"a", "b", "c"}));
  // Extension and xs:int. Missing, which has no definition, adds neither values nor an open
  // member.
  ASSERT_EQ(anonymous.facets.get().open_members.size(), 2u);
  EXPECT_EQ(anonymous.facets.get().open_members[0].patterns,
            (std::vector<std::string>{"\\w+:[\\w_\\-\\.]+", "[a-f0-9]{8}"}));
  EXPECT_EQ(anonymous.facets.get().open_members[0].type, "Extension");
  EXPECT_TRUE(anonymous.facets.get().open_members[1].patterns.empty());
  EXPECT_EQ(anonymous.facets.get().open_members[1].type, "int");
  // Named after its first member that brings values; a member's bounds are not the union's.
  EXPECT_EQ(anonymous.value_type, "Wkv");
  EXPECT_EQ(anonymous.value_type_description, "Known values.");
  EXPECT_FALSE(anonymous.facets.get().min);

  const ElementMeaning& named = row("Named");
  ASSERT_NE(named.union_values, nullptr);
  // Nested reaches Wkv through the union Inner, so inner unions are flattened into the same list.
  EXPECT_EQ(*named.union_values, (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(row("Again").union_values, named.union_values);  // one list for one union type
  ASSERT_EQ(named.facets.get().open_members.size(), 1u);
  // A union type with a name of its own keeps it, where the anonymous one above had to borrow Wkv.
  EXPECT_EQ(named.value_type, "Nested");
}

// Bounds are gathered over the chain of restrictions, and the tighter one is kept on each side,
// whichever level states it.
TEST_F(MeaningTest, RangeAndLengthFacetsOverRestrictionLevels) {
  walk(
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
      "<xs:element name='Hour'><xs:simpleType><xs:restriction base='xs:int'>"
      "<xs:minInclusive value='0'/><xs:maxInclusive value='23'/></xs:restriction>"
      "</xs:simpleType></xs:element>"
      "<xs:element name='Tight'><xs:simpleType><xs:restriction base='Percent'>"
      "<xs:minExclusive value='0'/><xs:maxInclusive value='200'/></xs:restriction>"
      "</xs:simpleType></xs:element>"
      "<xs:element name='Code'><xs:simpleType><xs:restriction base='xs:string'>"
      "<xs:length value='4'/></xs:restriction></xs:simpleType></xs:element>"
      "<xs:element name='Content'><xs:complexType><xs:simpleContent>"
      "<xs:restriction base='Ratio'><xs:maxExclusive value='0.5'/></xs:restriction>"
      "</xs:simpleContent></xs:complexType></xs:element>"
      "</xs:sequence></xs:complexType></xs:element>"
      "<xs:simpleType name='Percent'><xs:restriction base='xs:int'>"
      "<xs:minInclusive value='0'/><xs:maxInclusive value='100'/></xs:restriction>"
      "</xs:simpleType>"
      "<xs:simpleType name='Ratio'><xs:restriction base='xs:decimal'>"
      "<xs:minLength value='1'/><xs:maxInclusive value='1'/></xs:restriction></xs:simpleType>");
  EXPECT_EQ(row("Hour").facets.get().min->value, "0");
  EXPECT_EQ(row("Hour").facets.get().max->value, "23");
  const ElementMeaning& tight = row("Tight");
  // Percent allows 0 to 100 and the restriction says above 0 and up to 200. The equal lower values
  // give the exclusive bound, and the upper one stays at the base's inclusive 100.
  EXPECT_EQ(tight.facets.get().min->value, "0");
  EXPECT_TRUE(tight.facets.get().min->exclusive);
  EXPECT_EQ(tight.facets.get().max->value, "100");
  EXPECT_FALSE(tight.facets.get().max->exclusive);
  EXPECT_EQ(row("Code").facets.get().length, "4");
  // A fixed length also sets the minimum, so a reader of min_length alone still sees 4.
  EXPECT_EQ(row("Code").facets.get().min_length, "4");
  // The restriction's exclusive 0.5 replaces Ratio's inclusive 1, while the minimum length, which
  // only Ratio states, is carried over.
  EXPECT_EQ(row("Content").facets.get().max->value, "0.5");
  EXPECT_TRUE(row("Content").facets.get().max->exclusive);
  EXPECT_EQ(row("Content").facets.get().min_length, "1");
}

TEST_F(MeaningTest, TheDocumentsSourcesAreCounted) {
  // Written before walk(), which loads the included file along with the main one.
  write_file("Other.xsd", schema_text(""));
  walk(
      "<xs:include schemaLocation='Other.xsd'/>"
      "<xs:element name='PrintServices' type='xs:string'/>");
  // The main schema and the one it includes.
  EXPECT_EQ(meaning.schemas, 2);
  EXPECT_FALSE(meaning.main_version);
}

}  // namespace
