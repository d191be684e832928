/*
 * Walks small schemas and compares the element table and the printed messages with exact expected
 * texts. The fixture writes the schema files into its temporary directory, loads and walks them,
 * and turns the table into text, leaving the messages and the node count in its fields for the
 * test to check. Tests made of many small schemas go through one checking loop. Others build large
 * schemas in loops to reach a limit: nesting depth, table rows, properties, walked nodes or stack.
 * The stack test calls the walker directly, because it needs a thread with a stack size of its
 * own.
 */
#include "walker/walker.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <pthread.h>

#include <cstdlib>
#include <map>

#include "rules/rules.h"
#include "schema/schema.h"
#include "test_support.h"

namespace {

// The members are public because the tests write `&WalkTest::walk_files`: a derived class may not
// take the address of a protected member through its base's name.
class WalkTest : public TempDirTest {
 public:
  // Writes `files`, loads the set from PrintService.xsd and walks it from "PrintServices" with
  // names kept as they are. Returns one line per element, "path [name=value ...]".
  std::string walk_files(const std::map<std::string, std::string>& files) {
    // Rules and table are replaced on every call, so one test can walk several schemas in turn
    // without rows left from the one before. The type names map to themselves, so the expected
    // rows show the schema's own names.
    rules_ = RuleSet({{"string", "string"},
                      {"int", "int"},
                      {"unsignedInt", "unsignedInt"},
                      {"boolean", "boolean"},
                      {"token", "token"}},
                     {});
    table_ = ElementTable{};
    // A second call in the same test overwrites files of the same name; files that the new map
    // does not name stay in the directory.
    for (const auto& [name, text] : files) write_file(name, text);
    // The set and its documents end with this call, while tests go on reading `table_` afterwards.
    // So the table's texts must not point into the schemas.
    SchemaSet schemas;
    // The bare name is found because the fixture has made its temporary directory the current one.
    // The check below is an EXPECT since ASSERT needs a function that returns void.
    XmlDocPtr main_doc(xmlReadFile("PrintService.xsd", nullptr, 0));
    EXPECT_TRUE(main_doc);
    schemas.add(std::move(main_doc));
    // What loading prints is captured and dropped. The second capture then holds the walk's
    // messages alone, and the tests can compare them exactly.
    testing::internal::CaptureStdout();
    schemas.load_reachable(schemas.root(0));
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    walk_nodes = walk_schema(schemas, rules_, table_, "PrintServices").nodes;
    walk_output = testing::internal::GetCapturedStdout();
    std::string table;
    for (int i = 1; i <= table_.size(); ++i) {
      table += table_.path_text(i);
      // An element without properties gets no brackets at all, so "PrintServices.A" and
      // "PrintServices.A [type=int]" tell the two apart. A property with an empty value still
      // shows, as in "enumeration=".
      if (!table_.properties[i].empty()) {
        table += " [";
        for (std::size_t k = 0; k < table_.properties[i].size(); ++k) {
          // The space goes before each property but the first, as in "[type=int minLength=2]".
          table += (k ? " " : "") + std::string(table_.properties[i][k].name) + "=" +
                   std::string(table_.properties[i][k].value);
        }
        table += "]";
      }
      table += "\n";
    }
    return table;
  }
  // Takes the inside of a single schema document and wraps it, for tests that need no second file.
  // The table-driven tests pass this overload to check_walk.
  std::string walk_files(const std::string& body) {
    return walk_files({{"PrintService.xsd", schema_text(body)}});
  }

  // "PrintServices" of complex type `type_name`, followed by `rest`.
  static std::string root_of(const std::string& type_name, const std::string& rest) {
    // `rest` has to define `type_name` if the walk is to get below the root. It may come after the
    // root element because the walk finds definitions wherever they stand in the document.
    return "<xs:element name='PrintServices' type='" + type_name + "'/>" + rest;
  }

  // Messages of the latest walk_files call, without those of loading; the next call replaces them.
  std::string walk_output;
  int walk_nodes = 0;  // the schema nodes the walk expanded
};

// One schema and what walking it must give. `body` goes inside the schema element; `table` is the
// full text walk_files returns, with a newline after the last row too; `output` is the printed
// text, empty when the walk should be silent. The label appears in failure messages.
struct WalkCase {
  const char* label;
  std::string body;
  std::string table;
  std::string output;
};

// Walks each case and compares both results. The parameter type of `walk` also picks the overload:
// `&WalkTest::walk_files` names two functions, and the one taking a single string matches.
// `output` is a pointer because every walk writes new messages into the same field.
void check_walk(WalkTest& test, std::string (WalkTest::*walk)(const std::string&),
                const std::vector<WalkCase>& cases, const std::string* output) {
  for (const WalkCase& c : cases) {
    // This call runs the walk and fills `*output`, so the messages have to be compared after it.
    EXPECT_EQ((test.*walk)(c.body), c.table) << c.label;
    EXPECT_EQ(*output, c.output) << c.label;
  }
}

// Each label tells which child kinds are followed and which are passed over. A kind that is passed
// over mostly holds something that would add a row, such as Direct, InAll or InG, so following it
// by mistake changes the table.
TEST_F(WalkTest, EachHandlerFollowsOnlyItsChildKinds) {
  // The group exists and has an element with a type. Where a reference to it is not followed, the
  // InG row is missing and there is no message either; a failed lookup would have printed one.
  const std::string group_g =
      "<xs:group name='G'><xs:sequence><xs:element name='InG' type='xs:int'/></xs:sequence>"
      "</xs:group>";
  // Some bodies are not valid XML Schema, such as a complexType with a sequence, a choice and
  // complexContent at once; the walk reads the tree as it stands, so one body can try many child
  // kinds. In the group case 'xs:H' finds H without its prefix, a group without ref is silent, and
  // 'Nowhere' prints the one message.
  const std::vector<WalkCase> cases = {
      {"complexType: sequence, choice, complexContent, simpleContent; not element, group, all",
       root_of("T",
               "<xs:complexType name='T'>"
               "<xs:element name='Direct'/><xs:group ref='G'/><xs:all><xs:element name='InAll'/>"
               "</xs:all><xs:attribute name='Attr' type='xs:string'/>"
               "<xs:sequence><xs:element name='S' type='xs:int'/></xs:sequence>"
               "<xs:choice><xs:element name='C' type='xs:int'/></xs:choice>"
               "<xs:complexContent><xs:extension><xs:sequence><xs:element name='X'/></xs:sequence>"
               "</xs:extension></xs:complexContent>"
               "<xs:simpleContent><xs:extension base='xs:string'/></xs:simpleContent>"
               "</xs:complexType>" +
                   group_g),
       // The simple-content type goes to the element recorded last.
       "PrintServices\nPrintServices.S [type=int]\nPrintServices.C [type=int]\n"
       "PrintServices.X [type=string]\n",
       ""},
      {"sequence: element, sequence, choice; not group, any",
       root_of("T",
               "<xs:complexType name='T'><xs:sequence><xs:element name='A'/><xs:group ref='G'/>"
               "<xs:any/><xs:sequence><xs:element name='B'/></xs:sequence>"
               "<xs:choice><xs:element name='C'/></xs:choice></xs:sequence></xs:complexType>" +
                   group_g),
       "PrintServices\nPrintServices.A\nPrintServices.B\nPrintServices.C\n", ""},
      {"choice: element, sequence, choice, group",
       root_of("T",
               "<xs:complexType name='T'><xs:choice><xs:element name='A'/><xs:group ref='G'/>"
               "<xs:any/><xs:sequence><xs:element name='B'/></xs:sequence>"
               "<xs:choice><xs:element name='C'/></xs:choice></xs:choice></xs:complexType>" +
                   group_g),
       "PrintServices\nPrintServices.A\nPrintServices.InG [type=int]\nPrintServices.B\n"
       "PrintServices.C\n",
       ""},
      {"group definition: element and sequence; not choice",
       root_of("T",
               "<xs:complexType name='T'><xs:choice><xs:group ref='xs:H'/><xs:group/>"
               "<xs:group ref='Nowhere'/></xs:choice></xs:complexType>"
               "<xs:group name='H'><xs:element name='E'/><xs:sequence><xs:element name='S'/>"
               "</xs:sequence><xs:choice><xs:element name='C'/></xs:choice></xs:group>"),
       "PrintServices\nPrintServices.E\nPrintServices.S\n",
       "\nError:NOT FOUND(GROUP REF) TYPE type=\"Nowhere\""},
      {"a group reference resolving to a complexType walks its sequence",
       root_of("T",
               "<xs:complexType name='T'><xs:choice><xs:group ref='CT'/></xs:choice>"
               "</xs:complexType><xs:complexType name='CT'><xs:sequence><xs:element name='A'/>"
               "</xs:sequence></xs:complexType>"),
       "PrintServices\nPrintServices.A\n", ""},
  };
  check_walk(*this, &WalkTest::walk_files, cases, &walk_output);
}

// Base types give their rows before the derived type's own. In the first case the extension of
// Base gives A and B, then C. The built-in base is looked up like a named type, is not found and
// is reported, yet the sequence under it still gives D. The restriction adds nothing, so there is
// no R.
TEST_F(WalkTest, DerivationsAndSimpleContent) {
  // In the simple-content cases the properties land on the element that has the type. Over the
  // named type they come in order: string and maxLength=8 from Named, then int from the nested
  // simpleType. With a base that is not found the element keeps its row without properties, and
  // the message names the kind of derivation.
  const std::vector<WalkCase> cases = {
      {"extension: base first, then the own sequences; a built-in base is not found",
       root_of("T",
               "<xs:complexType name='T'><xs:complexContent>"
               "<xs:extension base='Base'><xs:sequence><xs:element name='C'/></xs:sequence>"
               "<xs:choice><xs:element name='Ignored'/></xs:choice></xs:extension>"
               "<xs:extension base='xs:string'><xs:sequence><xs:element name='D'/></xs:sequence>"
               "</xs:extension>"
               "<xs:restriction base='Base'><xs:sequence><xs:element name='R'/></xs:sequence>"
               "</xs:restriction></xs:complexContent></xs:complexType>"
               "<xs:complexType name='Base'><xs:sequence><xs:element name='A'/>"
               "<xs:element name='B'/></xs:sequence></xs:complexType>"),
       "PrintServices\nPrintServices.A\nPrintServices.B\nPrintServices.C\nPrintServices.D\n",
       "\nError:NOT FOUND(CT_CC EXTENSION BASE) TYPE type=\"string\""},
      {"simple content restricting a built-in records only its type",
       root_of("T",
               "<xs:complexType name='T'><xs:simpleContent><xs:restriction base='xs:string'>"
               "<xs:enumeration value='A'/></xs:restriction><xs:extension base='xs:int'/>"
               "</xs:simpleContent></xs:complexType>"),
       "PrintServices [type=string]\n", ""},
      {"simple content over a named type, and a nested simpleType",
       root_of("T",
               "<xs:complexType name='T'><xs:simpleContent><xs:extension base='Named'>"
               "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
               "</xs:extension></xs:simpleContent></xs:complexType>"
               "<xs:simpleType name='Named'><xs:restriction base='xs:string'>"
               "<xs:maxLength value='8'/></xs:restriction></xs:simpleType>"),
       "PrintServices [type=string maxLength=8 type=int]\n", ""},
      {"simple content bases that are not found",
       "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
       "<xs:element name='E'><xs:complexType><xs:simpleContent><xs:extension base='Gone'/>"
       "</xs:simpleContent></xs:complexType></xs:element>"
       "<xs:element name='R'><xs:complexType><xs:simpleContent><xs:restriction base='Gone'/>"
       "</xs:simpleContent></xs:complexType></xs:element>"
       "</xs:sequence></xs:complexType></xs:element>",
       "PrintServices\nPrintServices.E\nPrintServices.R\n",
       "\nError:NOT FOUND(CT_SC EXTENSION BASE) TYPE type=\"Gone\""
       "\nError:NOT FOUND(CT_SC RESTRICTION BASE) TYPE type=\"Gone\""},
  };
  check_walk(*this, &WalkTest::walk_files, cases, &walk_output);
}

// Covers what a simple type adds to its element: type and facets for a restriction, a "type=UNION"
// marker and then the members for a union, and nothing for a list. In a chain of restrictions the
// facets come from the one whose base is built in: Outer leads through Middle to Inner, so
// minLength=2 is kept and Outer's maxLength=1 is not.
TEST_F(WalkTest, SimpleTypesAndFacets) {
  // Puts one element V below the root with `type_attr` as its attribute text, and the definitions
  // in `types` after the root.
  const auto leaf = [](const std::string& type_attr, const std::string& types) {
    return "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
           "<xs:element name='V' " +
           type_attr + "/></xs:sequence></xs:complexType></xs:element>" + types;
  };
  // As a union member this adds three properties: type=token, enumeration=a and enumeration=b.
  const std::string enum_type =
      "<xs:simpleType name='Keywords'><xs:restriction base='xs:token'>"
      "<xs:enumeration value='a'/><xs:enumeration value='b'/></xs:restriction></xs:simpleType>";
  // The member list of the first union is split at runs of spaces, and a name loses everything up
  // to its last colon, so 'pre:fix:boolean' counts as boolean. 'Gone' is reported and the members
  // after it still follow. In the nested case U, Inner and Empty each add their own UNION marker,
  // which makes three, with Keywords' properties before the last.
  const std::vector<WalkCase> cases = {
      {"facets in document order; others ignored; a facet without value",
       "<xs:element name='PrintServices'><xs:complexType><xs:sequence><xs:element name='V'>"
       "<xs:simpleType><xs:restriction base='xs:string'>"
       "<xs:enumeration value='A'/><xs:length value='3'/>"
       "<xs:enumeration value='B'/><xs:maxLength value='9'/>"
       "<xs:whiteSpace value='collapse'/><xs:minLength value='1'/>"
       "<xs:pattern value='[a-z]+'/><xs:maxInclusive value='5'/>"
       "<xs:enumeration/></xs:restriction></xs:simpleType></xs:element>"
       "</xs:sequence></xs:complexType></xs:element>",
       "PrintServices\nPrintServices.V [type=string enumeration=A enumeration=B maxLength=9 "
       "whiteSpace=collapse minLength=1 pattern=[a-z]+ enumeration=]\n",
       ""},
      {"a restriction chain resolves to the first built-in base; its own facets are dropped",
       leaf("type='Outer'",
            "<xs:simpleType name='Outer'><xs:restriction base='Middle'><xs:maxLength value='1'/>"
            "</xs:restriction></xs:simpleType><xs:simpleType name='Middle'>"
            "<xs:restriction base='Inner'/></xs:simpleType><xs:simpleType name='Inner'>"
            "<xs:restriction base='xs:int'><xs:minLength value='2'/></xs:restriction>"
            "</xs:simpleType>"),
       "PrintServices\nPrintServices.V [type=int minLength=2]\n", ""},
      {"a list, and a restriction without base, record nothing",
       "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
       "<xs:element name='V' type='L'/><xs:element name='W' type='R'/>"
       "</xs:sequence></xs:complexType></xs:element>"
       "<xs:simpleType name='L'><xs:list itemType='xs:int'/></xs:simpleType>"
       "<xs:simpleType name='R'><xs:restriction><xs:simpleType><xs:restriction base='xs:int'/>"
       "</xs:simpleType></xs:restriction></xs:simpleType>",
       "PrintServices\nPrintServices.V\nPrintServices.W\n", ""},
      {"a missing restriction base has empty parentheses",
       leaf("type='M'", "<xs:simpleType name='M'><xs:restriction base='Gone'/></xs:simpleType>"),
       "PrintServices\nPrintServices.V\n", "\nError:NOT FOUND() TYPE type=\"Gone\""},
      {"union of built-in and named members, spaces anywhere",
       leaf("type='U'",
            "<xs:simpleType name='U'><xs:union memberTypes='  xs:int Keywords  "
            "Gone pre:fix:boolean '/></xs:simpleType>" +
                enum_type),
       "PrintServices\nPrintServices.V [type=UNION type=int type=token enumeration=a "
       "enumeration=b type=boolean]\n",
       "\nError:NOT FOUND(ST_union member) TYPE type=\"Gone\""},
      {"nested union; a union without members; inline members are not handled",
       leaf("type='U'",
            "<xs:simpleType name='U'><xs:union memberTypes='Inner Empty'/></xs:simpleType>"
            "<xs:simpleType name='Inner'><xs:union memberTypes='Keywords'/></xs:simpleType>"
            "<xs:simpleType name='Empty'><xs:union><xs:simpleType><xs:restriction "
            "base='xs:int'/></xs:simpleType></xs:union></xs:simpleType>" +
                enum_type),
       "PrintServices\nPrintServices.V [type=UNION type=UNION type=token enumeration=a "
       "enumeration=b type=UNION]\n",
       ""},
  };
  check_walk(*this, &WalkTest::walk_files, cases, &walk_output);
}

// A member list of 300 names is 2,100 bytes long, so a walk that read it through a short buffer
// would lose members.
TEST_F(WalkTest, LongMemberListsAreHandledWhole) {
  std::string members;
  for (int i = 0; i < 300; ++i) members += "xs:int ";
  walk_files("<xs:element name='PrintServices'><xs:simpleType><xs:union memberTypes='" + members +
             "'/></xs:simpleType></xs:element>");
  // The union's own marker comes first, so 300 members make 301 properties, below the cap of 500,
  // and index 300 is the last member. ASSERT stops the test here if the count is wrong, before
  // that index is read.
  ASSERT_EQ(table_.properties[1].size(), 301u);
  EXPECT_EQ(table_.properties[1][300].value, "int");
}

// Covers how an element gets its name, type and ".{i}". Only the exact text 'unbounded' adds
// ".{i}"; '5' and 'Unbounded' do not. An element with neither name nor ref gives no row.
TEST_F(WalkTest, ElementsNamesReferencesAndOccurrences) {
  // With both ref and name, the path takes the referenced name and the element's own type: Target
  // with int, not Named and not boolean. For the plain reference the type comes from the
  // declaration, but ".{i}" from the reference, since the declaration's maxOccurs is 7. A
  // reference that finds nothing keeps its row and prints a message, while a type that names a
  // group is silent.
  const std::vector<WalkCase> cases = {
      {"occurrences, unbounded, ref with name, no name at all",
       "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
       "<xs:element name='Many' maxOccurs='unbounded' minOccurs='0'/>"
       "<xs:element name='Five' maxOccurs='5'/><xs:element name='Big' maxOccurs='Unbounded'/>"
       "<xs:element ref='xs:Target' name='Named' type='xs:int'/><xs:element/>"
       "<xs:element ref='Target' maxOccurs='unbounded'/>"
       "<xs:element name='NoType'/></xs:sequence></xs:complexType></xs:element>"
       "<xs:element name='Target' type='xs:boolean' maxOccurs='7'/>",
       "PrintServices\nPrintServices.Many.{i}\nPrintServices.Five\nPrintServices.Big\n"
       "PrintServices.Target [type=int]\nPrintServices.Target.{i} [type=boolean]\n"
       "PrintServices.NoType\n",
       ""},
      {"a reference takes the first declaration in document order, local ones included",
       "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
       "<xs:element name='Holder'><xs:complexType><xs:sequence>"
       "<xs:element name='R' type='xs:int'/></xs:sequence></xs:complexType></xs:element>"
       "<xs:element ref='R'/><xs:element ref='Missing'/>"
       "</xs:sequence></xs:complexType></xs:element><xs:element name='R' type='xs:string'/>",
       "PrintServices\nPrintServices.Holder\nPrintServices.Holder.R [type=int]\n"
       "PrintServices.R [type=int]\nPrintServices.Missing\n",
       "\nError:NOT FOUND ELEMENT \"Missing\""},
      {"an element whose type names a group records nothing and says nothing",
       root_of("T",
               "<xs:complexType name='T'><xs:sequence><xs:element name='A' type='G'/>"
               "<xs:element name='B' type='Nowhere'/></xs:sequence></xs:complexType>"
               "<xs:group name='G'><xs:sequence><xs:element name='X'/></xs:sequence>"
               "</xs:group>"),
       "PrintServices\nPrintServices.A\nPrintServices.B\n",
       "\nError:NOT FOUND(ATTRIBUTE) TYPE type=\"Nowhere\""},
      {"no declaration of PrintServices", "<xs:element name='Other'/>", "PrintServices\n", ""},
  };
  check_walk(*this, &WalkTest::walk_files, cases, &walk_output);
  // Occurrence texts are not part of the text walk_files returns, so this walk reads them from the
  // table: row 1 is the root, row 2 is A and row 3 is B.
  walk_files(
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
      "<xs:element name='A' maxOccurs='unbounded' minOccurs='0'/><xs:element name='B'/>"
      "</xs:sequence></xs:complexType></xs:element>");
  EXPECT_EQ(table_.max_occurs[2], "unbounded");
  EXPECT_EQ(table_.min_occurs[2], "0");
  // B has neither attribute; joining the two texts checks both for being empty at once.
  EXPECT_EQ(std::string(table_.max_occurs[3]) + std::string(table_.min_occurs[3]), "");
}

// Beside its path, each element keeps the name the schema gives it and whether its path was cut:
// here the path of the third level passes 255 bytes, and so do those below it.
TEST_F(WalkTest, SchemaNamesAndCutPathsAreRecorded) {
  // The root takes 13 bytes, and each level adds 102: a dot, the 100 letters and a digit. The
  // paths are 115, 217 and 319 bytes long, so the third is the first to pass 255.
  const std::string long_name(100, 'L');
  walk_files(
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
      "<xs:element ref='xs:Target'/>"
      "<xs:element name='" +
      long_name +
      "1'><xs:complexType><xs:sequence>"
      "<xs:element name='" +
      long_name +
      "2'><xs:complexType><xs:sequence>"
      "<xs:element name='" +
      long_name +
      "3'><xs:complexType><xs:sequence>"
      "<xs:element name='X' type='xs:int'/>"
      "</xs:sequence></xs:complexType></xs:element>"
      "</xs:sequence></xs:complexType></xs:element>"
      "</xs:sequence></xs:complexType></xs:element>"
      "</xs:sequence></xs:complexType></xs:element>"
      "<xs:element name='Target' type='xs:int'/>");
  ASSERT_EQ(table_.size(), 6);
  // The root's schema name is empty, as it is recorded from the name given to the walk. The
  // reference gives its name without the prefix. The names of the cut rows are whole, because only
  // the path is shortened.
  const std::string names[] = {"", "Target", long_name + "1", long_name + "2", long_name + "3",
                               "X"};
  const bool cut[] = {false, false, false, false, true, true};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(table_.schema_name[i], names[i - 1]) << i;
    EXPECT_EQ(table_.path_cut[i], cut[i - 1]) << i;
  }
}

TEST_F(WalkTest, TheMainSchemaWinsOverAnIncludedOne) {
  // The include stands first in the main document, yet the main document's T and Shared win over
  // those of Types.xsd. Only is found in the included file alone, and its type T again means the
  // main document's T, so it becomes int although its own file defines T as string.
  const std::string table = walk_files(
      {{"PrintService.xsd",
        schema_text(
            "<xs:include schemaLocation='Types.xsd'/>"
            "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
            "<xs:element name='A' type='T'/><xs:element ref='Shared'/><xs:element ref='Only'/>"
            "</xs:sequence></xs:complexType></xs:element>"
            "<xs:simpleType name='T'><xs:restriction base='xs:int'/></xs:simpleType>"
            "<xs:element name='Shared' type='xs:int'/>")},
       {"Types.xsd", schema_text("<xs:simpleType name='T'><xs:restriction base='xs:string'/>"
                                 "</xs:simpleType><xs:element name='Shared' type='xs:string'/>"
                                 "<xs:element name='Only' type='T'/>")}});
  EXPECT_EQ(table,
            "PrintServices\nPrintServices.A [type=int]\nPrintServices.Shared [type=int]\n"
            "PrintServices.Only [type=int]\n");
}

// A definition that is met again while it is still being expanded is reported and not entered; the
// row of the element that led to it is already recorded and stays. The walk goes on after the cut:
// After follows Child in the type cycle, and in the base cycle B's own sequence still gives E.
TEST_F(WalkTest, CyclesAreCutWhereTheyCloseAndSaySo) {
  // The last case guards the other side: the mark on a definition has to end with its expansion,
  // or the second use of L, under B, would be taken for a cycle and lose its X.
  const std::vector<WalkCase> cases = {
      {"type cycle",
       root_of("T",
               "<xs:complexType name='T'><xs:sequence><xs:element name='Child' type='T'/>"
               "<xs:element name='After' type='xs:int'/></xs:sequence></xs:complexType>"),
       "PrintServices\nPrintServices.Child\nPrintServices.After [type=int]\n",
       "\nError:RECURSIVE(ATTRIBUTE) TYPE type=\"T\""},
      {"group cycle",
       root_of("T",
               "<xs:complexType name='T'><xs:choice><xs:group ref='G'/></xs:choice>"
               "</xs:complexType><xs:group name='G'><xs:sequence><xs:element name='E'>"
               "<xs:complexType><xs:choice><xs:group ref='G'/></xs:choice></xs:complexType>"
               "</xs:element></xs:sequence></xs:group>"),
       "PrintServices\nPrintServices.E\n", "\nError:RECURSIVE(GROUP REF) TYPE type=\"G\""},
      {"base cycle",
       root_of("A",
               "<xs:complexType name='A'><xs:complexContent><xs:extension base='B'/>"
               "</xs:complexContent></xs:complexType><xs:complexType name='B'>"
               "<xs:complexContent><xs:extension base='A'><xs:sequence>"
               "<xs:element name='E'/></xs:sequence></xs:extension></xs:complexContent>"
               "</xs:complexType>"),
       "PrintServices\nPrintServices.E\n",
       "\nError:RECURSIVE(CT_CC EXTENSION BASE) TYPE type=\"A\""},
      {"restriction and union-member cycles",
       "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
       "<xs:element name='R' type='R1'/><xs:element name='U' type='U1'/>"
       "</xs:sequence></xs:complexType></xs:element>"
       "<xs:simpleType name='R1'><xs:restriction base='R2'/></xs:simpleType>"
       "<xs:simpleType name='R2'><xs:restriction base='R1'/></xs:simpleType>"
       "<xs:simpleType name='U1'><xs:union memberTypes='xs:int U1'/></xs:simpleType>",
       "PrintServices\nPrintServices.R\nPrintServices.U [type=UNION type=int]\n",
       "\nError:RECURSIVE() TYPE type=\"R1\""
       "\nError:RECURSIVE(ST_union member) TYPE type=\"U1\""},
      {"element reference cycle",
       "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
       "<xs:element ref='Node'/></xs:sequence></xs:complexType></xs:element>"
       "<xs:element name='Node'><xs:complexType><xs:sequence><xs:element ref='Node'/>"
       "</xs:sequence></xs:complexType></xs:element>",
       "PrintServices\nPrintServices.Node\nPrintServices.Node.Node\n",
       "\nError:RECURSIVE ELEMENT \"Node\""},
      {"the same type twice side by side is no cycle",
       root_of("T",
               "<xs:complexType name='T'><xs:sequence><xs:element name='A' type='L'/>"
               "<xs:element name='B' type='L'/></xs:sequence></xs:complexType>"
               "<xs:complexType name='L'><xs:sequence><xs:element name='X'/></xs:sequence>"
               "</xs:complexType>"),
       "PrintServices\nPrintServices.A\nPrintServices.A.X\nPrintServices.B\nPrintServices.B.X\n",
       ""},
  };
  check_walk(*this, &WalkTest::walk_files, cases, &walk_output);
}

// A cycle is found however many definitions are being expanded around it, or were expanded and
// ended before it closes: one that closes after a chain of hundreds, twice side by side, and one
// that closes after thousands of siblings.
TEST_F(WalkTest, ACycleIsFoundAmongManyExpansions) {
  // Must stay well below half the depth bound: at two nested expansions a level, 300 levels are
  // about 600 deep, so it is the cycle that ends the chain and not the bound of 1000.
  constexpr int kChain = 300;
  std::string chain =
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
      "<xs:element name='A' type='T0'/><xs:element name='B' type='T0'/>"
      "</xs:sequence></xs:complexType></xs:element>";
  // The remainder closes the ring: the E in T299 has type T0. A and B both start at T0, so once
  // A's chain has ended, B has to go through all 300 types again and report the cycle a second
  // time.
  for (int i = 0; i < kChain; ++i) {
    chain += "<xs:complexType name='T" + std::to_string(i) +
             "'><xs:sequence><xs:element name='E' type='T" + std::to_string((i + 1) % kChain) +
             "'/></xs:sequence></xs:complexType>";
  }
  constexpr int kSiblings = 3000;
  std::string siblings;
  std::string types;
  // Each sibling has a type of its own, so 3,000 different definitions begin and end while T0
  // stays open. The Back element after them must still find T0 marked as being expanded.
  for (int i = 0; i < kSiblings; ++i) {
    const std::string n = std::to_string(i);
    siblings.append("<xs:element name='S").append(n).append("' type='L").append(n).append("'/>");
    types.append("<xs:complexType name='L").append(n).append("'><xs:sequence/></xs:complexType>");
  }
  const std::string after_siblings = root_of(
      "T0", "<xs:complexType name='T0'><xs:sequence>" + siblings +
                "<xs:element name='Back' type='T0'/></xs:sequence></xs:complexType>" + types);
  const std::string cut = "\nError:RECURSIVE(ATTRIBUTE) TYPE type=\"T0\"";
  // The chain gives 1 + 2 * 301 = 603 rows and two messages; the siblings give 1 + 3,000 + 1 =
  // 3,002 rows and one message.
  struct Case {
    const std::string* schema;
    int rows;
    std::string messages;
  } cases[] = {
      {&chain, 1 + 2 * (1 + kChain), cut + cut},  // A or B, and an E in each type
      {&after_siblings, 1 + kSiblings + 1, cut},
  };
  for (const Case& c : cases) {
    table_ = ElementTable{};
    walk_files(*c.schema);
    EXPECT_EQ(table_.size(), c.rows);
    EXPECT_EQ(walk_output, c.messages);
  }
}

TEST_F(WalkTest, ADeepChainStopsAtTheDepthBoundOnce) {
  std::string body = root_of("T0", "");
  // Far more types than the bound allows, none of them used twice, so neither a cycle nor the end
  // of the chain can stop the walk first.
  for (int i = 0; i < 3000; ++i) {
    body += "<xs:complexType name='T" + std::to_string(i) +
            "'><xs:sequence><xs:element name='E' "
            "type='T" +
            std::to_string(i + 1) + "'/></xs:sequence></xs:complexType>";
  }
  walk_files(body);
  // Two nested expansions per level: the declaration and its type.
  EXPECT_EQ(table_.size(), 1 + kMaxExpansionDepth / 2);
  // Searching backwards from position 0 can match there alone, so this tests how the output
  // begins. The reported path goes on after this text, one ".E" for each level.
  EXPECT_EQ(walk_output.rfind(
                "\nError:DEPTH LIMIT (1000 nested definitions) reached at PrintServices.E", 0),
            0u);
  // Starting at 1 steps over the message at the beginning, so finding nothing means that it was
  // the only one.
  EXPECT_EQ(walk_output.find("\nError:", 1), std::string::npos);
}

// A simple type met again gives each element what it gave the first, as long as expanding it
// again would end the same: where it would reach the depth bound, it is expanded again and cut.
TEST_F(WalkTest, ASimpleTypeMetAgainNearTheDepthBoundIsCutThere) {
  std::string body = root_of("T0",
                             "<xs:simpleType name='S1'><xs:restriction base='S2'/></xs:simpleType>"
                             "<xs:simpleType name='S2'><xs:restriction base='S3'/></xs:simpleType>"
                             "<xs:simpleType name='S3'><xs:restriction base='xs:int'/>"
                             "</xs:simpleType>");
  // 600 levels are more than the 500 the bound lets in. V stands before E, so its row is recorded
  // before the walk goes deeper and the V rows come in level order.
  for (int i = 0; i < 600; ++i) {
    body += "<xs:complexType name='T" + std::to_string(i) +
            "'><xs:sequence><xs:element name='V' type='S1'/>" + "<xs:element name='E' type='T" +
            std::to_string(i + 1) + "'/></xs:sequence>" + "</xs:complexType>";
  }
  walk_files(body);
  // Level i's V is declared at depth 2i + 2 and needs three more for S1, S2 and S3; the first
  // one's expansion is given again to the next ones until they would reach the bound.
  std::vector<int> rows;
  // The rows are picked by schema name because their paths stop being distinct: each level adds
  // two bytes, and after some 120 levels the paths are cut at 255 bytes.
  for (int row = 1; row <= table_.size(); ++row) {
    if (table_.schema_name[row] == "V") rows.push_back(row);
  }
  // Levels 0 to 499 are reached, and a V is recorded even where its type can no longer be
  // expanded.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kMaxExpansionDepth / 2));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int level = static_cast<int>(k);
    const PropertyTable::Cells cells = table_.properties[rows[k]];
    const bool typed = cells.size() == 1 && cells[0].value == "int";
    // The innermost type, S3, lies at depth 2 * level + 5. Level 497 gives 999 and is still typed;
    // levels 498 and 499 give 1001 and 1003, so those two rows stay without properties. An
    // expansion reused without regard to depth would give them type=int.
    EXPECT_EQ(typed, 2 * level + 5 < kMaxExpansionDepth) << level;
    EXPECT_EQ(cells.size(), typed ? 1u : 0u) << level;
  }
  EXPECT_EQ(walk_output.rfind("\nError:DEPTH LIMIT (1000 nested definitions)", 0), 0u);
  EXPECT_EQ(walk_output.find("\nError:", 1), std::string::npos);
}

// Where a simple type met again would take an element past its property limit, it is expanded
// again, and the limit is told once.
TEST_F(WalkTest, ASimpleTypeMetAgainPastThePropertyLimitIsExpandedAgain) {
  // S gives 301 properties, its type and 300 values. One use fits under the cap of 500 and two do
  // not.
  std::string values;
  for (int i = 0; i < 300; ++i) values += "<xs:enumeration value='v" + std::to_string(i) + "'/>";
  walk_files(
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
      "<xs:element name='One' type='S'/><xs:element name='Two'><xs:simpleType>"
      "<xs:union memberTypes='S S'/></xs:simpleType></xs:element><xs:element name='Three' "
      "type='S'/></xs:sequence></xs:complexType></xs:element>"
      "<xs:simpleType name='S'><xs:restriction base='xs:string'>" +
      values + "</xs:restriction></xs:simpleType>");
  // Row 2 is One, row 3 is Two and row 4 is Three.
  ASSERT_EQ(table_.size(), 4);
  EXPECT_EQ(table_.properties[2].size(), 301u);
  EXPECT_EQ(table_.properties[3].size(), 500u);
  // In Two, index 0 is the union marker, 1 to 301 are the first S, 302 is the second S's type and
  // its values start at 303. So index 499 holds value 499 - 303 = 196.
  EXPECT_EQ(table_.properties[3][499].value, "v196");
  // The cap counts for one element at a time: Three gets the full list again after Two was cut.
  EXPECT_EQ(table_.properties[4].size(), 301u);
  EXPECT_EQ(walk_output,
            "\nerror: more than 500 properties for PrintServices.Two; the rest are dropped");
}

// Once the table is full, nothing more is recorded or expanded: no property, no type of a later
// element, no further child.
TEST_F(WalkTest, NothingIsWalkedOnceTheTableIsFull) {
  std::string elements;
  for (int i = 0; i < 7100; ++i) {
    elements += "<xs:element name='E" + std::to_string(i) + "' type='S'/>";
  }
  const std::string table = walk_files(
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + elements +
      "</xs:sequence></xs:complexType></xs:element>"
      "<xs:simpleType name='S'><xs:restriction base='xs:string'><xs:enumeration value='a'/>"
      "</xs:restriction></xs:simpleType>");
  // The root takes one of the 6,999 rows, which leaves 6,998 for E0 to E6997; the other 102
  // elements get none.
  EXPECT_EQ(table_.size(), kMaxElements);
  // The search for the newline starts before the one that ends the text, so it finds the end of
  // the row before the last. The last row has its properties too: the table counts as full when a
  // further element is offered, not when the last row is filled.
  EXPECT_EQ(table.substr(table.rfind('\n', table.size() - 2) + 1),
            "PrintServices.E6997 [type=string enumeration=a]\n");
  // The root's declaration and type, then a declaration and a type for each recorded child.
  EXPECT_EQ(walk_nodes, 2 + 2 * (kMaxElements - 1));
  EXPECT_EQ(walk_output,
            "\nerror: element table full (6999 elements); the rest of the schema is not walked");
}

// Group references that reach the level below twice, 40 levels deep: the walk ends at its limit
// as it does when the table is full, keeping what it recorded and walking nothing after.
TEST_F(WalkTest, TheWalkLimitEndsTheWalk) {
  // Each level doubles the number of expansions, so G0 would be reached 2^40 times, about a
  // trillion. No group contains itself, 40 levels are far from the depth bound, and the groups
  // hold no elements that could fill the table. That leaves the limit on walked nodes to end the
  // walk.
  std::string groups = "<xs:group name='G0'><xs:sequence/></xs:group>";
  for (int k = 1; k <= 40; ++k) {
    const std::string below = "<xs:group ref='G" + std::to_string(k - 1) + "'/>";
    // The choice is needed because a group reference directly in a sequence is not followed.
    groups += "<xs:group name='G" + std::to_string(k) + "'><xs:sequence><xs:choice>";
    groups += below + below + "</xs:choice></xs:sequence></xs:group>";
  }
  const std::string table = walk_files(
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
      "<xs:element name='Before' type='xs:int'/><xs:choice><xs:group ref='G40'/></xs:choice>"
      "<xs:element name='After' type='xs:int'/></xs:sequence></xs:complexType></xs:element>" +
      groups);
  // After would be the next element once the groups were done; its absence shows that the limit
  // ends the whole walk and not just the branch that reached it.
  EXPECT_EQ(table, "PrintServices\nPrintServices.Before [type=int]\n");
  // The count stops exactly at the limit and does not run on while the open levels return.
  EXPECT_EQ(walk_nodes, kMaxWalkNodes);
  EXPECT_EQ(walk_output,
            "\nerror: walk limit (10000000 schema nodes); the rest of the schema is not walked");
  EXPECT_TRUE(table_.walk_ended());
}

// On a thread whose stack cannot hold the depth bound, the walk cuts the deepest branch where
// the stack ends, and says at which depth.
TEST_F(WalkTest, ASmallStackCutsTheDeepestBranches) {
  std::string body = root_of("T0", "");
  // At two expansions a level, 400 levels need about 800, below the bound of 1000, so the stack
  // has to be what stops the walk. The After elements have names of their own, to show which
  // siblings were walked once the deep branch was cut.
  for (int i = 0; i < 400; ++i) {
    body += "<xs:complexType name='T" + std::to_string(i) + "'><xs:sequence><xs:element name='E' " +
            "type='T" + std::to_string(i + 1) + "'/><xs:element name='After" + std::to_string(i) +
            "' type='xs:int'/></xs:sequence></xs:complexType>";
  }
  // The chain ends in an empty type that exists, so a walk with enough stack would print nothing
  // at all.
  body += "<xs:complexType name='T400'/>";
  write_file("PrintService.xsd", schema_text(body));
  rules_ = RuleSet({{"int", "int"}}, {});
  XmlDocPtr doc(xmlReadFile("PrintService.xsd", nullptr, 0));
  ASSERT_TRUE(doc);
  // A thread function gets a single pointer, so everything the walk needs is bundled here. The
  // bundle lives on this test's stack and has to stay until the thread is joined.
  struct WalkArgs {
    SchemaSet schemas;
    RuleSet* rules;
    ElementTable* table;
  } walk{{}, &rules_, &table_};
  walk.schemas.add(std::move(doc));

  // 128 kB: less than 400 levels need, and more than the walk's own reserve.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::size_t{128} * 1024), 0);
  pthread_t thread;
  // The capture redirects the standard output of the whole process, so it also takes what the
  // other thread prints.
  testing::internal::CaptureStdout();
  // A lambda without captures converts to the plain function pointer this call takes.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* w = static_cast<WalkArgs*>(arg);
                  walk_schema(w->schemas, *w->rules, *w->table, "PrintServices");
                  return nullptr;
                },
                &walk),
            0);
  // The join comes before the output and the table are read, so the walk has finished with both.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const std::string output = testing::internal::GetCapturedStdout();

  const std::string prefix = "\nError:DEPTH LIMIT (";
  ASSERT_EQ(output.rfind(prefix, 0), 0u) << output.substr(0, 200);
  // The conversion reads the digits right after the opening parenthesis and stops at the space
  // behind them.
  const int depth = std::atoi(output.c_str() + prefix.size());
  // The exact depth depends on how much stack one level takes in a given build, so only a range is
  // checked: more than one expansion, and fewer than the 800 of the full chain.
  EXPECT_GT(depth, 1);
  EXPECT_LT(depth, 800);
  // From the closing parenthesis on, the text no longer depends on the depth, apart from the
  // length of the path in the middle. So its beginning and its end are compared separately.
  const std::string rest = output.substr(output.find(')'));
  EXPECT_EQ(rest.rfind(") reached at PrintServices.E.E", 0), 0u) << rest.substr(0, 100);
  const std::string end = "; the branch is not walked";
  EXPECT_EQ(rest.substr(rest.size() - end.size()), end);
  // Each level is a declaration and a type; the cut branches end, their siblings are walked.
  const int levels = depth / 2;
  // A level adds two rows, its E and its After. A cut at depth 300, for example, means 150 levels
  // and 1 + 2 * 150 = 301 rows.
  EXPECT_EQ(table_.size(), 1 + 2 * levels);
  // Each After is recorded when the walk comes back from the E beside it. After0 belongs to the
  // outermost type, so finding it in the last row shows that the walk returned through all the
  // open levels.
  EXPECT_EQ(table_.path_text(table_.size()), "PrintServices.After0");
}

// The same limit with children that have no type, so nothing but the rows themselves is recorded.
TEST_F(WalkTest, AFullTableStopsTheWalk) {
  std::string elements;
  for (int i = 0; i < 7100; ++i) elements += "<xs:element name='E" + std::to_string(i) + "'/>";
  const std::string table =
      walk_files("<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + elements +
                 "</xs:sequence></xs:complexType></xs:element>");
  EXPECT_EQ(table_.size(), kMaxElements);
  // Row 1 is the root and child k takes row k + 2, so row 6999 is E6997.
  EXPECT_EQ(table_.path_text(kMaxElements), "PrintServices.E6997");
  EXPECT_EQ(walk_output,
            "\nerror: element table full (6999 elements); the rest of the schema is not walked");
}

}  // namespace
