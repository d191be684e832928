#include "schema/schema.h"

#include <gtest/gtest.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "schema/internal.h"
#include "test_support.h"

namespace {

XmlDocPtr parse(const std::string& text) {
  return XmlDocPtr(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "mem.xsd", nullptr, 0));
}

std::string name_of(const xmlNode* node) {
  if (node == nullptr) return "(none)";
  return as_text(node->name) + (":" + std::string(find_attribute(node, "name").value_or("")));
}

TEST(NodeQueries, LocalNameIsWhatFollowsTheLastColon) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"string", "string"},  {"xs:string", "string"}, {"xs:", ""},
               {":string", "string"}, {"a:b:c", "c"},          {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(local_name(c.in), c.out) << c.in;
}

TEST(NodeQueries, AttributesAreReadFromTheirFirstChild) {
  XmlDocPtr doc = parse("<e a='1' b='' maxOccurs='Unbounded' c='x&amp;y'/>");
  const xmlNode* e = xmlDocGetRootElement(doc.get());
  EXPECT_FALSE(find_attribute(e, "missing"));
  EXPECT_EQ(find_attribute(e, "b"), "");
  EXPECT_EQ(find_attribute(e, "c"), "x&y");
  EXPECT_TRUE(has_attribute_value(e, "a", "1"));
  EXPECT_FALSE(has_attribute_value(e, "maxOccurs", "unbounded"));
}

TEST(TypeSearch, FirstDefinitionInDocumentOrderAtAnyDepth) {
  XmlDocPtr doc = parse(schema_text(R"(
  <xs:element name="E"><xs:complexType><xs:sequence>
    <xs:element name="Inner"><xs:simpleType name="Nested"/></xs:element>
  </xs:sequence></xs:complexType></xs:element>
  <xs:group name="Shared"/>
  <xs:complexType name="Shared"/>
  <xs:element name="Shared"/>
  <!-- <xs:complexType name="Commented"/> -->
  <xs:attribute name="Attr"/>)"));
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  EXPECT_EQ(name_of(search_type_definition(root, "Nested")), "simpleType:Nested");
  EXPECT_EQ(name_of(search_type_definition(root, "Shared")), "group:Shared");
  EXPECT_EQ(name_of(search_type_definition(root, "Commented")), "(none)");
  EXPECT_EQ(name_of(search_type_definition(root, "Attr")), "(none)");
  EXPECT_EQ(name_of(search_element_declaration(root, "Inner")), "element:Inner");
  EXPECT_EQ(name_of(search_element_declaration(root, "Shared")), "element:Shared");
  EXPECT_EQ(name_of(search_element_declaration(root, "Nested")), "(none)");
}

TEST(SchemaNames, UrlsAreSchemeColonSlashSlash) {
  const struct {
    const char* name;
    bool url;
  } cases[] = {
      // URLs
      {"http://host/a.xsd", true},
      {"ftp://host/a.xsd", true},
      {"file:///a.xsd", true},
      {"svn+ssh://host/a.xsd", true},
      {"x-y.z://a", true},
      // Local names
      {"a:b.xsd", false},
      {"dir/a://b.xsd", false},
      {"://host/a.xsd", false},
      {"1http://host/a.xsd", false},
      {"http:/host/a.xsd", false},
      {"a.xsd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_url(c.name), c.url) << c.name;
}

using SchemaSetTest = TempDirTest;

// Enters PrintService.xsd as slot 0 and loads what it reaches; returns what was printed.
std::string load_set(SchemaSet& schemas) {
  XmlDocPtr main_doc(xmlReadFile("PrintService.xsd", nullptr, 0));
  EXPECT_TRUE(main_doc);
  schemas.add(std::move(main_doc));
  testing::internal::CaptureStdout();
  schemas.load_reachable(schemas.root(0));
  return testing::internal::GetCapturedStdout();
}

std::string include(const std::string& file) {
  return "<xs:include schemaLocation=\"" + file + "\"/>";
}

TEST_F(SchemaSetTest, DepthFirstLoadingWithDuplicatesAndAFailure) {
  write_file(
      "PrintService.xsd",
      schema_text(include("A.xsd") + include("C.xsd") + include("A.xsd") + include("./A.xsd") +
                  "<xs:import namespace='urn:x'/><xs:import schemaLocation=''/>" +
                  "<xs:annotation><xs:include schemaLocation='Hidden.xsd'/></xs:annotation>" +
                  include("Missing.xsd") + include("Never.xsd")));
  write_file("A.xsd", schema_text(include("B.xsd")));
  write_file("B.xsd", schema_text(include("C.xsd")));
  write_file("C.xsd", schema_text(""));
  SchemaSet schemas;
  EXPECT_EQ(load_set(schemas),
            "\n 1. A.xsd\n 2. B.xsd\n 3. C.xsd\n 4. ./A.xsd\n 5. Missing.xsd"
            "\nerror: could not parse file Missing.xsd");
  EXPECT_EQ(schemas.size(), 5);
  EXPECT_EQ(schemas.file(2), "B.xsd");
  EXPECT_EQ(schemas.file(5), "Missing.xsd");
  EXPECT_EQ(schemas.file(0), "");
}

// `node` and its element descendants, in document order.
std::vector<const xmlNode*> elements_of(const xmlNode* node) {
  std::vector<const xmlNode*> all{node};
  for (const xmlNode* c = first_element(node); c != nullptr; c = next_element(c)) {
    const std::vector<const xmlNode*> below = elements_of(c);
    all.insert(all.end(), below.begin(), below.end());
  }
  return all;
}

// A schema read by read_schema answers name queries by interned pointer; the same text parsed
// without that table answers them by bytes. Both give the same answers for every node, and the
// pointers hold because every element and attribute name is in the document's dictionary.
TEST_F(SchemaSetTest, InternedNamesAnswerAsTheirBytesDo) {
  const std::string text = schema_text(
      "<xs:element name='a' type='xs:string' maxOccurs='unbounded'/><xs:complexType name='T'>"
      "<xs:sequence><xs:element ref='a' minOccurs='0'/></xs:sequence></xs:complexType>"
      "<xs:simpleType name='S'><xs:restriction base='xs:int'><xs:enumeration value='1'/>"
      "</xs:restriction></xs:simpleType><other name='x' base='y'/>");
  write_file("S.xsd", text);
  const XmlDocPtr interned = read_schema("S.xsd", SchemaSet().parse_options());
  ASSERT_TRUE(interned);
  ASSERT_NE(interned_names(interned.get()), nullptr);
  const XmlDocPtr plain = parse(text);
  ASSERT_EQ(interned_names(plain.get()), nullptr);
  const std::vector<const xmlNode*> with = elements_of(xmlDocGetRootElement(interned.get()));
  const std::vector<const xmlNode*> without = elements_of(xmlDocGetRootElement(plain.get()));
  ASSERT_EQ(with.size(), without.size());
  ASSERT_EQ(with.size(), 9U);
  for (std::size_t n = 0; n < with.size(); ++n) {
    const xmlNode* a = with[n];
    const xmlNode* b = without[n];
    EXPECT_EQ(xmlDictOwns(interned->dict, a->name), 1) << as_text(a->name);
    for (const xmlAttr* p = a->properties; p != nullptr; p = p->next) {
      EXPECT_EQ(xmlDictOwns(interned->dict, p->name), 1) << as_text(p->name);
    }
    for (int i = 0; i < static_cast<int>(XsdName::kCount); ++i) {
      const auto name = static_cast<XsdName>(i);
      const std::string_view name_text = xsd_name_text(name);
      EXPECT_EQ(is_kind(a, name), is_kind(a, name_text)) << name_text;
      EXPECT_EQ(is_kind(b, name), is_kind(b, name_text)) << name_text;
      EXPECT_EQ(find_attribute(a, name), find_attribute(a, name_text)) << name_text;
      EXPECT_EQ(find_attribute(b, name), find_attribute(b, name_text)) << name_text;
      EXPECT_EQ(qualified_attribute(a, name), qualified_attribute(b, name)) << name_text;
      EXPECT_EQ(has_attribute_value(a, name, "a"), has_attribute_value(b, name_text, "a"));
    }
  }
}

// A schema that is a directory, a FIFO or a device is not read (nor waited on): it fails as a
// missing file does.
TEST_F(SchemaSetTest, SchemasThatAreNotRegularFilesDoNotParse) {
  write_file("PrintService.xsd",
             schema_text(include("Dir.xsd") + include("A.xsd") + include("Fifo.xsd") +
                         include("B.xsd") + include("Device.xsd") + include("Link.xsd")));
  std::filesystem::create_directory("Dir.xsd");
  ASSERT_EQ(::mkfifo("Fifo.xsd", 0600), 0);
  std::filesystem::create_symlink("/dev/zero", "Device.xsd");
  write_file("Real.xsd", schema_text(""));
  std::filesystem::create_symlink("Real.xsd", "Link.xsd");  // a link to a regular file is read
  write_file("A.xsd", schema_text(include("Fifo.xsd")));
  write_file("B.xsd", schema_text(include("Device.xsd") + include("Link.xsd")));
  SchemaSet schemas;
  EXPECT_EQ(load_set(schemas), "\n 1. Dir.xsd\nerror: could not parse file Dir.xsd");
  for (const char* name : {"Dir.xsd", "Fifo.xsd", "Device.xsd"}) {
    EXPECT_FALSE(read_schema(name, schemas.parse_options())) << name;
  }
  EXPECT_TRUE(read_schema("Link.xsd", schemas.parse_options()));

  schemas = SchemaSet{};
  write_file("PrintService.xsd", schema_text(include("A.xsd") + include("B.xsd")));
  EXPECT_EQ(load_set(schemas),
            "\n 1. A.xsd\n 2. Fifo.xsd\nerror: could not parse file Fifo.xsd"
            "\n 2. B.xsd\n 3. Device.xsd\nerror: could not parse file Device.xsd");
}

TEST_F(SchemaSetTest, AnUnparsableIncludeEndsThatSchemaOnly) {
  write_file("PrintService.xsd", schema_text(include("A.xsd") + include("C.xsd")));
  write_file("A.xsd", schema_text(include("Missing.xsd") + include("B.xsd")));
  write_file("B.xsd", schema_text(""));
  write_file("C.xsd", "<not-closed>");
  SchemaSet schemas;
  EXPECT_EQ(load_set(schemas),
            "\n 1. A.xsd\n 2. Missing.xsd\nerror: could not parse file Missing.xsd"
            "\n 2. C.xsd\nerror: could not parse file C.xsd");
  EXPECT_EQ(schemas.size(), 2);
}

TEST_F(SchemaSetTest, NamingTheMainSchemaLoadsItAgain) {
  write_file("PrintService.xsd", schema_text(include("A.xsd")));
  write_file("A.xsd", schema_text(include("PrintService.xsd")));
  SchemaSet schemas;
  EXPECT_EQ(load_set(schemas), "\n 1. A.xsd\n 2. PrintService.xsd");
  EXPECT_EQ(schemas.size(), 3);
}

TEST_F(SchemaSetTest, AFiftyFirstSchemaIsNotLoaded) {
  // A chain: each file includes the next, 60 files in all.
  std::string main_body;
  for (int i = 1; i <= 60; ++i) {
    const std::string next = i < 60 ? include("S" + std::to_string(i + 1) + ".xsd") : "";
    write_file("S" + std::to_string(i) + ".xsd", schema_text(next));
  }
  write_file("PrintService.xsd", schema_text(include("S1.xsd") + include("Other.xsd")));
  SchemaSet schemas;
  const std::string output = load_set(schemas);
  EXPECT_EQ(schemas.size(), 50);
  EXPECT_NE(output.find("\n 49. S49.xsd\nerror: more than 50 schemas; S50.xsd is not loaded"),
            std::string::npos);
  EXPECT_NE(output.find("\nerror: more than 50 schemas; Other.xsd is not loaded"),
            std::string::npos);
  EXPECT_EQ(output.find("S51"), std::string::npos);  // S50 was never parsed
}

// Reading complete: names resolve against the schema naming them, a file is loaded once by its
// path, and a qualified name finds the global component of its kind in the namespace its
// prefix, or the default namespace, or none gives where it is written.
TEST_F(SchemaSetTest, CompleteLookupsByQualifiedName) {
  const std::string head =
      "<?xml version='1.0'?><xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' ";
  write_file("PrintService.xsd",
             head + "xmlns='urn:a' xmlns:a='urn:a' xmlns:b='urn:b' targetNamespace='urn:a'>" +
                 "<xs:import namespace='urn:b' schemaLocation='sub/B.xsd'/>" + include("C.xsd") +
                 include("./C.xsd") + "<xs:complexType name='T'/><xs:group name='G'/>" +
                 "<xs:element name='E'><xs:complexType><xs:sequence>" +
                 "<xs:element name='Local'/></xs:sequence></xs:complexType></xs:element>" +
                 "</xs:schema>");
  std::filesystem::create_directory("sub");
  write_file("sub/B.xsd", head + "targetNamespace='urn:b'>" + include("E.xsd") +
                              "<xs:complexType name='T'/><xs:element name='E'/></xs:schema>");
  write_file("sub/E.xsd", head + "targetNamespace='urn:b'><xs:simpleType name='S'/></xs:schema>");
  write_file("C.xsd", head + "><xs:complexType name='C1'/><xs:complexType name='C2'/>" +
                          "<xs:element name='UsesC2' type='C2'/></xs:schema>");
  SchemaSet schemas;
  schemas.read_complete();
  EXPECT_EQ(load_set(schemas), "\n 1. sub/B.xsd\n 2. sub/E.xsd\n 3. C.xsd");
  ASSERT_EQ(schemas.size(), 4);
  using Component = SchemaSet::Component;
  const xmlNode* main = schemas.root(0);
  const xmlNode* chameleon = first_element(schemas.root(3));
  struct Case {
    Component kind;
    const xmlNode* where;
    const char* qname;
    const char* file;  // the schema of the component found, or null for none
    const char* name;
  };
  const Case cases[] = {
      // The prefix, the default namespace, another namespace.
      {Component::kType, main, "a:T", "PrintService.xsd", "T"},
      {Component::kType, main, "T", "PrintService.xsd", "T"},
      {Component::kType, main, "b:T", "sub/B.xsd", "T"},
      {Component::kType, main, "b:S", "sub/E.xsd", "S"},
      {Component::kElement, main, "b:E", "sub/B.xsd", "E"},
      {Component::kGroup, main, "G", "PrintService.xsd", "G"},
      // Kinds and scopes apart: a group is no type, a local declaration no global one.
      {Component::kType, main, "G", nullptr, nullptr},
      {Component::kElement, main, "Local", nullptr, nullptr},
      {Component::kType, main, "x:T", nullptr, nullptr},
      // A schema without a target namespace takes its includer's, its names too.
      {Component::kType, main, "a:C1", "C.xsd", "C1"},
      {Component::kType, chameleon, "C2", "C.xsd", "C2"},
  };
  for (const Case& c : cases) {
    const xmlNode* found = schemas.find_global(c.kind, c.where, c.qname);
    if (c.file == nullptr) {
      EXPECT_EQ(found, nullptr) << c.qname;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.qname;
    EXPECT_EQ(schemas.file_of(found), c.file) << c.qname;
    EXPECT_EQ(find_attribute(found, XsdName::kName), c.name) << c.qname;
  }
}

TEST(LoadReachable, NullRoot) {
  SchemaSet schemas;
  testing::internal::CaptureStdout();
  schemas.load_reachable(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nInvalid root element");
}

// The index must give exactly what a literal depth-first search gives, for every name in a schema
// set: each .xsd file under `dir` (in name order, up to kMaxSchemas of them), and a name that no
// schema holds. Files that do not parse are passed over where `all_parse` is false (the golden
// cases of unparsable schemas), and fail the test otherwise.
void expect_index_matches_search(const std::filesystem::path& dir, bool all_parse) {
  namespace fs = std::filesystem;
  SchemaSet schemas;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".xsd") {
      paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> names;
  for (const fs::path& path : paths) {
    if (schemas.size() == kMaxSchemas) break;
    XmlDocPtr doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
      ASSERT_FALSE(all_parse) << path << " does not parse";
      continue;
    }
    schemas.add(std::move(doc));
  }
  std::function<void(const xmlNode*)> collect = [&](const xmlNode* n) {
    for (; n != nullptr; n = next_element(n)) {
      if (const auto name = find_attribute(n, "name")) names.emplace_back(*name);
      collect(first_element(n));
    }
  };
  for (int slot = 0; slot < schemas.size(); ++slot) collect(schemas.root(slot));
  names.push_back("NoSuchName");
  for (const std::string& name : names) {
    const xmlNode* expected_type = nullptr;
    for (int slot = 0; slot < schemas.size() && expected_type == nullptr; ++slot) {
      expected_type = search_type_definition(schemas.root(slot), name);
    }
    ASSERT_EQ(schemas.find_type_definition(name), expected_type) << dir << ": " << name;
    const xmlNode* first_found = nullptr;
    for (int slot = 0; slot < schemas.size(); ++slot) {
      ASSERT_EQ(schemas.find_schema_element(slot, name),
                search_element_declaration(schemas.root(slot), name))
          << dir << ": " << name;
      if (first_found == nullptr) {
        first_found = search_element_declaration(schemas.root(slot), name);
      }
    }
    ASSERT_EQ(schemas.find_first_element(name), first_found) << dir << ": " << name;
  }
}

// A name keeps the first node added under it, through every growth of the table; the empty name
// is a name like any other.
TEST(SchemaIndex, ANameKeepsItsFirstNode) {
  NameIndex index;
  EXPECT_EQ(index.find("a"), nullptr);
  std::vector<std::string> names(1);  // the empty name, then n0 to n999
  names.reserve(1001);
  for (int i = 0; i < 1000; ++i) names.push_back("n" + std::to_string(i));
  std::vector<xmlNode> nodes(2 * names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    index.add(names[i], &nodes[i]);
    index.add(names[i], &nodes[names.size() + i]);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(index.find(names[i]), &nodes[i]) << names[i];
  }
  EXPECT_EQ(index.find("n1000"), nullptr);
}

TEST(SchemaIndex, MatchesTheDepthFirstSearchOnTheCorpus) {
  const std::filesystem::path corpus = XSD2CWMP_CORPUS;
  if (!std::filesystem::exists(corpus / "PrintService.xsd")) {
    SKIP_OR_FAIL_IN_CI(kNoCorpus);
  }
  expect_index_matches_search(corpus, true);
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
    expect_index_matches_search(set, false);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// A generated set of many files whose types are defined far from where they are used.
class GeneratedSchemaIndexTest : public TempDirTest {};

TEST_F(GeneratedSchemaIndexTest, MatchesTheDepthFirstSearch) {
  const std::string generate = XSD2CWMP_SOURCE_DIR "/bench/generate.py";
  if (std::system("python3 --version >/dev/null 2>&1") != 0) {
    SKIP_OR_FAIL_IN_CI("python3 not available to run " + generate);
  }
  const std::string command = "python3 '" + generate + "' '" + dir_.string() + "/set' 2000 30";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  expect_index_matches_search(dir_ / "set", true);
}

// ---- The tree of a parse ---------------------------------------------------------------------

// The parts of a tree: all of it, all but what lies within documentation elements, or only the
// documentation elements with what they hold.
enum class TreePart { kWhole, kOutsideDocumentation, kDocumentation };

// The tree of `doc` as text: every node of `part` with its type, name, namespace, namespace
// definitions, line, content and attributes. A namespace is told by the order in which its
// definition comes.
class TreeText {
 public:
  explicit TreeText(const xmlDoc* doc, TreePart part = TreePart::kWhole) : part_(part) {
    if (doc == nullptr) {
      text_ = "(no document)";
      return;
    }
    if (doc->oldNs != nullptr) ids_[doc->oldNs] = "xml";
    for (const xmlNode* node = doc->children; node != nullptr; node = node->next) {
      add(node, 0, false);
    }
  }
  const std::string& text() const { return text_; }

 private:
  // Adds `node`, which lies `within` a documentation element or not.
  void add(const xmlNode* node, int depth, bool within) {
    const bool documentation =
        node->type == XML_ELEMENT_NODE && text_of(node->name) == "documentation";
    const bool shown =
        part_ == TreePart::kWhole ||
        (part_ == TreePart::kOutsideDocumentation ? !within : within || documentation);
    within = within || documentation;
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += std::to_string(node->type) + " " + text_of(node->name);
    if (node->type == XML_DTD_NODE) {  // its declarations are structures of their own
      if (shown) text_ += line + "\n";
      return;
    }
    for (const xmlNs* ns = node->type == XML_ELEMENT_NODE ? node->nsDef : nullptr; ns != nullptr;
         ns = ns->next) {
      const std::string id = "ns" + std::to_string(ids_.size());
      ids_[ns] = id;
      line += " def " + id + "=" + text_of(ns->prefix) + "|" + text_of(ns->href);
    }
    if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) {
      line += " in " + id_of(node->ns);
    } else if (node->type == XML_ENTITY_REF_NODE) {  // the text of the entity's content
      xmlChar* content = xmlNodeGetContent(node);
      line += " '" + text_of(content) + "'";
      xmlFree(content);
    } else {
      line += " '" + text_of(node->content) + "'";
    }
    if (node->type != XML_ATTRIBUTE_NODE) line += " @" + std::to_string(xmlGetLineNo(node));
    if (shown) text_ += line + "\n";
    if (node->type == XML_ELEMENT_NODE) {
      for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        if (a->parent != node || a->doc != node->doc) text_ += "(attribute badly linked)\n";
        // An element's attributes are shown with it.
        add(reinterpret_cast<const xmlNode*>(a), depth + 1,
            part_ == TreePart::kOutsideDocumentation ? within && !documentation : within);
      }
    }
    if (node->type == XML_ENTITY_REF_NODE) return;  // its children are the entity's
    const xmlNode* previous = nullptr;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->parent != node || child->prev != previous || child->doc != node->doc) {
        text_ += "(child badly linked)\n";
      }
      add(child, depth + 1, within);
      previous = child;
    }
    if (node->last != previous) text_ += "(last child wrong)\n";
  }
  static std::string text_of(const xmlChar* text) {
    return text == nullptr ? "(null)" : reinterpret_cast<const char*>(text);
  }
  std::string id_of(const xmlNs* ns) const {
    if (ns == nullptr) return "-";
    const auto found = ids_.find(ns);
    return found == ids_.end() ? "(out of scope)" : found->second;
  }

  TreePart part_;
  std::map<const xmlNs*, std::string> ids_;
  std::string text_;
};

// The messages of a parse, as the parser raised them.
class RaisedMessages {
 public:
  RaisedMessages() { xmlSetStructuredErrorFunc(this, add); }
  ~RaisedMessages() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  RaisedMessages(const RaisedMessages&) = delete;
  RaisedMessages& operator=(const RaisedMessages&) = delete;
  std::string take() { return std::move(text_); }

 private:
  // libxml2 gives the error as const from 2.12.
#if LIBXML_VERSION >= 21200
  static void add(void* self, const xmlError* error) {
#else
  static void add(void* self, xmlErrorPtr error) {
#endif
    static_cast<RaisedMessages*>(self)->text_ += std::to_string(error->code) + " " +
                                                 std::to_string(error->line) + " " +
                                                 (error->message ? error->message : "") + "\n";
  }
  std::string text_;
};

class SchemaTreeTest : public TempDirTest {
 protected:
  // XSD2CWMP_PROVE_OWN_START_TAGS=1 compares the own start-tag handler's trees on a libxml2
  // that does not use it yet: where they agree, its version can join those that do.
  void SetUp() override {
    TempDirTest::SetUp();
    const char* prove = std::getenv("XSD2CWMP_PROVE_OWN_START_TAGS");
    if (prove != nullptr && std::string(prove) == "1") force_own_start_tags(true);
  }
  void TearDown() override {
    force_own_start_tags(false);
    TempDirTest::TearDown();
  }

  // Compares two trees' texts by their first differing line: a whole diff of large trees
  // would take long.
  static void expect_same_lines(const std::string& ours, const std::string& theirs) {
    std::istringstream our_lines(ours);
    std::istringstream their_lines(theirs);
    std::string our_line;
    std::string their_line;
    for (int line = 1;; ++line) {
      const bool more = static_cast<bool>(std::getline(our_lines, our_line));
      if (more != static_cast<bool>(std::getline(their_lines, their_line))) {
        FAIL() << "the trees differ in length at line " << line;
      }
      if (!more) return;
      ASSERT_EQ(our_line, their_line) << "line " << line << " of the tree";
    }
  }

  // Parses `path` as the schema set does and as libxml2's parser alone does, with and without
  // the blanks, and expects the same tree and the same messages. Keeping the blanks only within
  // documentation, the set's tree is the one without them outside documentation (but for a
  // document with a DTD), and the one with them within.
  void expect_tree_of_parser(const std::filesystem::path& path) {
    SchemaSet set;
    const int compact = set.parse_options();
    set.keep_documentation_blanks();
    const int with_blanks = set.parse_options();
    RaisedMessages messages;
    const XmlDocPtr compact_tree(xmlReadFile(path.c_str(), nullptr, compact));
    const std::string compact_messages = messages.take();
    const XmlDocPtr blanks_tree(xmlReadFile(path.c_str(), nullptr, with_blanks));
    const std::string blanks_messages = messages.take();
    for (const int options : {compact, with_blanks}) {
      SCOPED_TRACE(path.string() + " options " + std::to_string(options));
      const XmlDocPtr ours = read_schema(path.c_str(), options);
      EXPECT_EQ(messages.take(), options == compact ? compact_messages : blanks_messages);
      expect_same_lines(
          TreeText(ours.get()).text(),
          TreeText(options == compact ? compact_tree.get() : blanks_tree.get()).text());
    }
    SCOPED_TRACE(path.string() + " blanks within documentation");
    const XmlDocPtr ours = read_schema(path.c_str(), with_blanks, nullptr, true);
    EXPECT_EQ(messages.take(), blanks_messages);
    // With a DTD, whose entities are parsed apart from where they go, every blank is kept.
    const bool dtd = blanks_tree && blanks_tree->intSubset != nullptr;
    expect_same_lines(
        TreeText(ours.get(), TreePart::kOutsideDocumentation).text(),
        TreeText((dtd ? blanks_tree : compact_tree).get(), TreePart::kOutsideDocumentation).text());
    expect_same_lines(TreeText(ours.get(), TreePart::kDocumentation).text(),
                      TreeText(blanks_tree.get(), TreePart::kDocumentation).text());
  }
};

// Debian 12's libxml2 builds its trees' common start tags with the own handler.
TEST(OwnStartTags, RunOnTheVersionsShown) {
  EXPECT_EQ(own_start_tags_in_use(), std::string(xmlParserVersion) == "20914") << xmlParserVersion;
}

TEST_F(SchemaTreeTest, IsTheTreeOfTheParserForEveryKindOfStartTag) {
  const std::string tags = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
    xmlns:p="urn:p" targetNamespace="urn:p">
  <xs:element name="a" type="p:T" minOccurs="0" maxOccurs="unbounded" fixed=""
      default="fifteen chars.." form="sixteen chars..." id="seventeen chars.."/>
  <xs:annotation><xs:documentation xml:lang="en">Some <b>bold</b> text &amp; more
    <!-- a comment --> after it<?pi data?><![CDATA[ <raw> ]]></xs:documentation></xs:annotation>
  <xs:annotation>
    <xs:documentation><b>inline</b> <i>elements</i>
      <p> <b>nested</b> </p>
    </xs:documentation>
  </xs:annotation>
  <xs:simpleType name="T" xmlns:xs="urn:other"><xs:restriction base="x"/></xs:simpleType>
  <p:local xmlns:q="urn:q"><q:in><p:deeper/></q:in></p:local>
  <plain><xs:inside/></plain>
  <q:undeclared><q:child/></q:undeclared>
  <d xmlns="urn:d"><e><f xmlns=""><g/></f></e></d>
  <xs:values amp="x &amp; y" char="&#38;c" lt="&lt;" tab="a	b" line="a
b" xml:id="not an id" xml:space="preserve" p:mine="v"/>
  <xs:twice xml:id="one"/><xs:again xml:id="one"/>
</xs:schema>
)";
  write_file(dir_ / "tags.xsd", tags);
  expect_tree_of_parser(dir_ / "tags.xsd");

  write_file(dir_ / "dtd.xsd", R"(<!DOCTYPE r [
<!ATTLIST e id ID #IMPLIED ref IDREF #IMPLIED d CDATA "default">
<!ENTITY ent "entity <i>text</i>">
<!ENTITY inline "<b>one</b> <i>two</i>">
]>
<r><e id="i1"/><e id="i1" ref="i2"/><e>&ent;</e>
  <documentation>&inline; <b>three</b></documentation></r>
)");
  expect_tree_of_parser(dir_ / "dtd.xsd");

  std::string deep = "<r>";  // past the parser's limit of depth
  for (int i = 0; i < 300; ++i) deep += "<e a=\"v\">";
  write_file(dir_ / "deep.xsd", deep);
  expect_tree_of_parser(dir_ / "deep.xsd");

  // Lines past the 65,535 that a node records, for elements and attribute values.
  write_file(dir_ / "long.xsd",
             "<r>" + std::string(70000, '\n') + "<e a=\"v\" b=\"a value of many bytes\"/></r>");
  expect_tree_of_parser(dir_ / "long.xsd");
}

TEST_F(SchemaTreeTest, IsTheTreeOfTheParserForTheCorpus) {
  const std::filesystem::path corpus = XSD2CWMP_CORPUS;
  if (!std::filesystem::exists(corpus / "PrintService.xsd")) {
    SKIP_OR_FAIL_IN_CI(kNoCorpus);
  }
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (entry.path().extension() != ".xsd") continue;
    expect_tree_of_parser(entry.path());
    if (HasFatalFailure()) return;
  }
}

}  // namespace
