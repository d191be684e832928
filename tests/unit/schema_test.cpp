#include "schema/schema.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "test_support.h"

namespace {

XmlDocPtr Parse(const std::string& text) {
  return XmlDocPtr(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "mem.xsd", nullptr, 0));
}

std::string Name_of(const xmlNode* node) {
  std::string name;
  if (node != nullptr) Is_prop_exist(node, "name", name);
  return node == nullptr ? "(none)" : Text(node->name) + (":" + name);
}

TEST(NodeQueries, CompareAndNamespaceRemove) {
  EXPECT_EQ(compare("", ""), 1);
  EXPECT_EQ(compare("String", "string"), 0);
  EXPECT_EQ(compare("a", "a"), 1);
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"string", "string"},  {"xs:string", "string"}, {"xs:", ""},
               {":string", "string"}, {"a:b:c", "c"},          {"", ""}};
  for (const auto& c : cases) {
    std::string s = c.in;
    Namespace_remove(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(NodeQueries, SplitCopySkipsOneCharacter) {
  std::string piece = "old";
  EXPECT_EQ(Split_Copy("a b c", &piece, " "), "b c");
  EXPECT_EQ(piece, "a");
  EXPECT_EQ(Split_Copy(" b", &piece, " "), "b");
  EXPECT_EQ(piece, "");
  EXPECT_EQ(Split_Copy("a--b", nullptr, "--"), "-b");
  EXPECT_EQ(Split_Copy("none", &piece, " "), "");
  EXPECT_EQ(piece, "none");
}

TEST(NodeQueries, AttributesAreReadFromTheirFirstChild) {
  XmlDocPtr doc = Parse("<e a='1' b='' maxOccurs='Unbounded' c='x&amp;y'/>");
  const xmlNode* e = xmlDocGetRootElement(doc.get());
  std::string value = "kept";
  EXPECT_EQ(Is_prop_exist(e, "missing", value), 0);
  EXPECT_EQ(value, "kept");
  EXPECT_EQ(Is_prop_exist(e, "b", value), 1);
  EXPECT_EQ(value, "");
  EXPECT_EQ(Is_prop_exist(e, "c", value), 1);
  EXPECT_EQ(value, "x&y");
  EXPECT_EQ(Is_prop_val_exist(e, "a", "1"), 1);
  EXPECT_EQ(Is_prop_val_exist(e, "maxOccurs", "unbounded"), 0);
}

TEST(TypeSearch, FirstDefinitionInDocumentOrderAtAnyDepth) {
  XmlDocPtr doc = Parse(Schema(R"(
  <xs:element name="E"><xs:complexType><xs:sequence>
    <xs:element name="Inner"><xs:simpleType name="Nested"/></xs:element>
  </xs:sequence></xs:complexType></xs:element>
  <xs:group name="Shared"/>
  <xs:complexType name="Shared"/>
  <xs:element name="Shared"/>
  <!-- <xs:complexType name="Commented"/> -->
  <xs:attribute name="Attr"/>)"));
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  EXPECT_EQ(Name_of(File_find_type_node(root, "Nested")), "simpleType:Nested");
  EXPECT_EQ(Name_of(File_find_type_node(root, "Shared")), "group:Shared");
  EXPECT_EQ(Name_of(File_find_type_node(root, "Commented")), "(none)");
  EXPECT_EQ(Name_of(File_find_type_node(root, "Attr")), "(none)");
  EXPECT_EQ(Name_of(Find_element_decl(root, "Inner")), "element:Inner");
  EXPECT_EQ(Name_of(Find_element_decl(root, "Shared")), "element:Shared");
  EXPECT_EQ(Name_of(Find_element_decl(root, "Nested")), "(none)");
}

using SchemaSetTest = TempDirTest;

// Enters PrintService.xsd as slot 0 and loads what it reaches; returns what was printed.
std::string Load_set(XmlDocPtr& main_doc) {
  main_doc.reset(xmlReadFile("PrintService.xsd", nullptr, 0));
  EXPECT_TRUE(main_doc);
  Incs.root[Incs.inc_count++] = xmlDocGetRootElement(main_doc.get());
  testing::internal::CaptureStdout();
  Load_all_roots(Incs.root[0]);
  return testing::internal::GetCapturedStdout();
}

std::string Include(const std::string& file) {
  return "<xs:include schemaLocation=\"" + file + "\"/>";
}

TEST_F(SchemaSetTest, DepthFirstLoadingWithDuplicatesAndAFailure) {
  Write_file("PrintService.xsd",
             Schema(Include("A.xsd") + Include("C.xsd") + Include("A.xsd") + Include("./A.xsd") +
                    "<xs:import namespace='urn:x'/><xs:import schemaLocation=''/>" +
                    "<xs:annotation><xs:include schemaLocation='Hidden.xsd'/></xs:annotation>" +
                    Include("Missing.xsd") + Include("Never.xsd")));
  Write_file("A.xsd", Schema(Include("B.xsd")));
  Write_file("B.xsd", Schema(Include("C.xsd")));
  Write_file("C.xsd", Schema(""));
  XmlDocPtr main_doc;
  EXPECT_EQ(Load_set(main_doc),
            "\n 1. A.xsd\n 2. B.xsd\n 3. C.xsd\n 4. ./A.xsd\n 5. Missing.xsd"
            "\nerror: could not parse file Missing.xsd");
  EXPECT_EQ(Incs.inc_count, 5);
  EXPECT_EQ(Incs.file[2], "B.xsd");
  EXPECT_EQ(Incs.file[5], "Missing.xsd");
  EXPECT_EQ(Incs.file[0], "");
}

// A schema that is a directory, a FIFO or a device is not read (nor waited on): it fails as a
// missing file does.
TEST_F(SchemaSetTest, SchemasThatAreNotRegularFilesDoNotParse) {
  Write_file("PrintService.xsd",
             Schema(Include("Dir.xsd") + Include("A.xsd") + Include("Fifo.xsd") + Include("B.xsd") +
                    Include("Device.xsd") + Include("Link.xsd")));
  std::filesystem::create_directory("Dir.xsd");
  ASSERT_EQ(::mkfifo("Fifo.xsd", 0600), 0);
  std::filesystem::create_symlink("/dev/zero", "Device.xsd");
  Write_file("Real.xsd", Schema(""));
  std::filesystem::create_symlink("Real.xsd", "Link.xsd");  // a link to a regular file is read
  Write_file("A.xsd", Schema(Include("Fifo.xsd")));
  Write_file("B.xsd", Schema(Include("Device.xsd") + Include("Link.xsd")));
  XmlDocPtr main_doc;
  EXPECT_EQ(Load_set(main_doc), "\n 1. Dir.xsd\nerror: could not parse file Dir.xsd");
  for (const char* name : {"Dir.xsd", "Fifo.xsd", "Device.xsd"}) {
    EXPECT_FALSE(Read_schema(name)) << name;
  }
  EXPECT_TRUE(Read_schema("Link.xsd"));

  Clear_tables();
  Write_file("PrintService.xsd", Schema(Include("A.xsd") + Include("B.xsd")));
  EXPECT_EQ(Load_set(main_doc),
            "\n 1. A.xsd\n 2. Fifo.xsd\nerror: could not parse file Fifo.xsd"
            "\n 2. B.xsd\n 3. Device.xsd\nerror: could not parse file Device.xsd");
}

TEST_F(SchemaSetTest, AnUnparsableIncludeEndsThatSchemaOnly) {
  Write_file("PrintService.xsd", Schema(Include("A.xsd") + Include("C.xsd")));
  Write_file("A.xsd", Schema(Include("Missing.xsd") + Include("B.xsd")));
  Write_file("B.xsd", Schema(""));
  Write_file("C.xsd", "<not-closed>");
  XmlDocPtr main_doc;
  EXPECT_EQ(Load_set(main_doc),
            "\n 1. A.xsd\n 2. Missing.xsd\nerror: could not parse file Missing.xsd"
            "\n 2. C.xsd\nerror: could not parse file C.xsd");
  EXPECT_EQ(Incs.inc_count, 2);
}

TEST_F(SchemaSetTest, NamingTheMainSchemaLoadsItAgain) {
  Write_file("PrintService.xsd", Schema(Include("A.xsd")));
  Write_file("A.xsd", Schema(Include("PrintService.xsd")));
  XmlDocPtr main_doc;
  EXPECT_EQ(Load_set(main_doc), "\n 1. A.xsd\n 2. PrintService.xsd");
  EXPECT_EQ(Incs.inc_count, 3);
}

TEST_F(SchemaSetTest, AFiftyFirstSchemaIsNotLoaded) {
  // A chain: each file includes the next, 60 files in all.
  std::string main_body;
  for (int i = 1; i <= 60; ++i) {
    const std::string next = i < 60 ? Include("S" + std::to_string(i + 1) + ".xsd") : "";
    Write_file("S" + std::to_string(i) + ".xsd", Schema(next));
  }
  Write_file("PrintService.xsd", Schema(Include("S1.xsd") + Include("Other.xsd")));
  XmlDocPtr main_doc;
  const std::string output = Load_set(main_doc);
  EXPECT_EQ(Incs.inc_count, 50);
  EXPECT_NE(output.find("\n 49. S49.xsd\nerror: more than 50 schemas; S50.xsd is not loaded"),
            std::string::npos);
  EXPECT_NE(output.find("\nerror: more than 50 schemas; Other.xsd is not loaded"),
            std::string::npos);
  EXPECT_EQ(output.find("S51"), std::string::npos);  // S50 was never parsed
}

TEST(LoadAllRoots, NullRoot) {
  testing::internal::CaptureStdout();
  Load_all_roots(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nInvalid root element");
}

// The index must give exactly what a literal depth-first search gives, for every name in a schema
// set: each .xsd file under `dir` (in name order, up to kMaxSchemas of them), and a name that no
// schema holds. Files that do not parse are passed over where `all_parse` is false (the golden
// cases of unparsable schemas), and fail the test otherwise.
void Expect_index_matches_search(const std::filesystem::path& dir, bool all_parse) {
  namespace fs = std::filesystem;
  Clear_tables();
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".xsd") {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<XmlDocPtr> docs;
  std::vector<std::string> names;
  for (const fs::path& path : paths) {
    if (Incs.inc_count == kMaxSchemas) break;
    XmlDocPtr doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
      ASSERT_FALSE(all_parse) << path << " does not parse";
      continue;
    }
    Incs.root[Incs.inc_count++] = xmlDocGetRootElement(doc.get());
    docs.push_back(std::move(doc));
  }
  std::function<void(const xmlNode*)> collect = [&](const xmlNode* n) {
    for (; n != nullptr; n = Next_element(n)) {
      std::string name;
      if (Is_prop_exist(n, "name", name)) names.push_back(name);
      collect(First_element(n));
    }
  };
  for (int slot = 0; slot < Incs.inc_count; ++slot) collect(Incs.root[slot]);
  names.push_back("NoSuchName");
  for (const std::string& name : names) {
    const xmlNode* expected_type = nullptr;
    for (int slot = 0; slot < Incs.inc_count && expected_type == nullptr; ++slot) {
      expected_type = File_find_type_node(Incs.root[slot], name);
    }
    ASSERT_EQ(Find_type_definition(name), expected_type) << dir << ": " << name;
    const xmlNode* first_element = nullptr;
    for (int slot = 0; slot < Incs.inc_count; ++slot) {
      ASSERT_EQ(Find_schema_element(slot, name), Find_element_decl(Incs.root[slot], name))
          << dir << ": " << name;
      if (first_element == nullptr) first_element = Find_element_decl(Incs.root[slot], name);
    }
    ASSERT_EQ(Find_first_element(name), first_element) << dir << ": " << name;
  }
  Clear_tables();
}

TEST(SchemaIndex, MatchesTheDepthFirstSearchOnTheCorpus) {
  const std::filesystem::path corpus = XSD2CWMP_CORPUS;
  if (!std::filesystem::exists(corpus / "PrintService.xsd")) {
    GTEST_SKIP() << "corpus not available";
  }
  Expect_index_matches_search(corpus, true);
}

// Every golden case's schema set, and the bundled example.
TEST(SchemaIndex, MatchesTheDepthFirstSearchOnEveryGoldenCase) {
  namespace fs = std::filesystem;
  const fs::path source = XSD2CWMP_SOURCE_DIR;
  std::vector<fs::path> sets{source / "examples" / "print-service"};
  for (const auto& entry : fs::directory_iterator(source / "tests" / "cases")) {
    if (entry.is_directory()) sets.push_back(entry.path());
  }
  ASSERT_GT(sets.size(), 1u);
  for (const fs::path& set : sets) {
    SCOPED_TRACE(set.string());
    Expect_index_matches_search(set, false);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// A generated set of many files whose types are defined far from where they are used.
class GeneratedSchemaIndexTest : public TempDirTest {};

TEST_F(GeneratedSchemaIndexTest, MatchesTheDepthFirstSearch) {
  const std::string generate = XSD2CWMP_SOURCE_DIR "/bench/generate.py";
  if (std::system("python3 --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 not available to run " << generate;
  }
  const std::string command = "python3 '" + generate + "' '" + dir_.string() + "/set' 2000 30";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  Expect_index_matches_search(dir_ / "set", true);
}

}  // namespace
