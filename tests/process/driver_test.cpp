// End-to-end runs of the real binary that golden directories cannot express.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using DriverTest = TempDirTest;

const char* const kRoad = kRoadSchema;

TEST_F(DriverTest, ArgumentsChangeNothingAndRunsRepeatExactly) {
  write_file("PrintService.xsd", kRoad);
  write_file("Translation_rules.txt", "string-->string int-->int");
  const std::string first = run_tool(dir_);
  const std::string list = read_file("Translation_element_list.txt");
  const std::string model = read_file("CWMP_DataModel.xml");
  EXPECT_EQ(run_tool(dir_, "PrintService.xsd check - -- -x --helpless -v"), first);
  EXPECT_EQ(read_file("Translation_element_list.txt"), list);
  EXPECT_EQ(read_file("CWMP_DataModel.xml"), model);
  EXPECT_EQ(
      list,
      "Element:1 PrintServices\nElement:2 PrintServices.Service.{i}\n"
      "Element:3 PrintServices.Service.{i}.State\nElement:4 PrintServices.Service.{i}.Count\n");
}

// --standard changes the data model alone: standard output and the element list are those of the
// plain run, capacity messages included.
TEST_F(DriverTest, TheStandardModeChangesOnlyTheDataModel) {
  std::string many;
  for (int i = 0; i < 2100; ++i) many += "<xs:element name='o-" + std::to_string(i) + "'/>";
  const std::string inputs[] = {
      kRoad,
      schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + many +
                  "<xs:element name='Missing' type='Nowhere'/></xs:sequence></xs:complexType>"
                  "</xs:element>"),
  };
  for (const std::string& input : inputs) {
    write_file("PrintService.xsd", input);
    write_file("Translation_rules.txt", "string-->string int-->int");
    const std::string plain = run_tool(dir_);
    const std::string list = read_file("Translation_element_list.txt");
    const std::string model = read_file("CWMP_DataModel.xml");
    EXPECT_EQ(run_tool(dir_, "--standard"), plain);
    EXPECT_EQ(read_file("Translation_element_list.txt"), list);
    const std::string standard = read_file("CWMP_DataModel.xml");
    EXPECT_NE(standard, model);
    EXPECT_NE(standard.find("<dm:document xmlns:dm=\"urn:broadband-forum-org:cwmp:datamodel-1-9\""),
              std::string::npos);
  }
}

// The published schema set walks to its end: every reachable file loads, nothing is missing, and
// the list holds exactly its 6,887 elements.
TEST_F(DriverTest, TheRealSchemaSetWalksToItsEnd) {
  const fs::path corpus = XSD2CWMP_CORPUS;
  if (!fs::exists(corpus / "PrintService.xsd")) SKIP_OR_FAIL_IN_CI(kNoCorpus);
  for (const auto& entry : fs::directory_iterator(corpus)) {
    fs::copy_file(entry.path(), dir_ / entry.path().filename());
  }
  fs::copy_file(XSD2CWMP_CORPUS_RULES, dir_ / "Translation_rules.txt");
  const std::string output = run_tool(dir_);
  EXPECT_EQ(output.find("rror"), std::string::npos) << output;
  EXPECT_NE(output.find("\n 19. PrintServiceCapabilities.xsd\nListing all elements and types."),
            std::string::npos);
  const std::string suffix = "\nCreating DM \"CWMP_DataModel.xml\".";
  ASSERT_GE(output.size(), suffix.size());
  EXPECT_EQ(output.substr(output.size() - suffix.size()), suffix);

  std::ifstream list("Translation_element_list.txt");
  std::string line, last;
  int lines = 0;
  while (std::getline(list, line)) {
    ++lines;
    last = line;
  }
  EXPECT_EQ(lines, 6887);
  EXPECT_EQ(last.rfind("Element:" + std::to_string(lines) + " PrintServices.", 0), 0u);
  EXPECT_NE(read_file("CWMP_DataModel.xml").find("<object name=\"PrintServices.Service.{i}.\""),
            std::string::npos);
}

}  // namespace

namespace {

// Hostile inputs generated at run time: each run must end with the documented message, and the
// list must hold exactly what was recorded.
class HostileTest : public TempDirTest {
 protected:
  std::string run_on_schema(const std::string& body, const std::string& run_prefix = "") {
    write_file("PrintService.xsd", schema_text(body));
    write_file("Translation_rules.txt", "string-->string int-->int");
    write_file("Naming_Optimize.txt", "");
    return run_tool(dir_, "", run_prefix);
  }
  static std::string root(const std::string& content) {
    return "<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + content +
           "</xs:sequence></xs:complexType></xs:element>";
  }
  static int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  static std::string between(const std::string& output) {
    const std::string from = "\nListing all elements and types.";
    const std::string to = "\nCreating DM \"CWMP_DataModel.xml\".";
    const std::size_t a = output.find(from);
    const std::size_t b = output.rfind(to);
    if (a == std::string::npos || b == std::string::npos) return "(incomplete run) " + output;
    return output.substr(a + from.size(), b - a - from.size()) + "|" + output.substr(b + to.size());
  }
};

TEST_F(HostileTest, AChainOf50000TypesStopsAtTheDepthBoundUnderASmallStack) {
  std::string body = "<xs:element name='PrintServices' type='T0'/>";
  for (int i = 0; i < 50000; ++i) {
    body += "<xs:complexType name='T" + std::to_string(i) + "'><xs:sequence><xs:element name='E" +
            std::to_string(i) + "' type='T" + std::to_string(i + 1) +
            "'/></xs:sequence></xs:complexType>";
  }
  const std::string output = run_on_schema(body, "ulimit -s 256 && ");
  const std::string walk = between(output);
  EXPECT_EQ(walk.rfind(
                "\nError:DEPTH LIMIT (1000 nested definitions) reached at PrintServices.E0.E1.", 0),
            0u)
      << walk.substr(0, 200);
  EXPECT_EQ(walk.substr(walk.size() - 27), "; the branch is not walked|");
  EXPECT_EQ(lines(read_file("Translation_element_list.txt")), 501);
}

TEST_F(HostileTest, TenThousandElementsFillTheTable) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content += "<xs:element name='E" + std::to_string(i) + "'/>";
  const std::string output = run_on_schema(root(content));
  EXPECT_EQ(between(output),
            "\nerror: element table full (6999 elements); the rest of the schema is not walked|"
            "\nerror: more than 2000 objects; PrintServices.E1999 and later objects are not "
            "written");
  const std::string list = read_file("Translation_element_list.txt");
  EXPECT_EQ(lines(list), 6999);
  EXPECT_NE(list.find("\nElement:6999 PrintServices.E6997\n"), std::string::npos);
}

TEST_F(HostileTest, SixHundredPropertiesOnOneElement) {
  std::string facets;
  for (int i = 0; i < 600; ++i) facets += "<xs:enumeration value='v" + std::to_string(i) + "'/>";
  const std::string output = run_on_schema(
      root("<xs:element name='Keyword'><xs:simpleType><xs:restriction base='xs:string'>" + facets +
           "</xs:restriction></xs:simpleType></xs:element>"));
  EXPECT_EQ(between(output),
            "\nerror: more than 500 properties for PrintServices.Keyword; the rest are dropped|");
  const std::string model = read_file("CWMP_DataModel.xml");
  EXPECT_NE(model.find("<enumeration value=\"v498\"/>"), std::string::npos);
  EXPECT_EQ(model.find("<enumeration value=\"v499\"/>"), std::string::npos);  // cell 0 is the type
}

TEST_F(HostileTest, TwoThousandFiveHundredObjects) {
  std::string content;
  for (int i = 0; i < 2500; ++i) {
    content += "<xs:element name='O" + std::to_string(i) +
               "'><xs:complexType><xs:sequence><xs:element name='P' type='xs:int'/>"
               "</xs:sequence></xs:complexType></xs:element>";
  }
  const std::string output = run_on_schema(root(content));
  EXPECT_EQ(between(output),
            "|\nerror: more than 2000 objects; PrintServices.O1999 and later objects are not "
            "written");
  const std::string model = read_file("CWMP_DataModel.xml");
  EXPECT_NE(model.find("<object name=\"PrintServices.O1998.\""), std::string::npos);
  EXPECT_EQ(model.find("PrintServices.O1999"), std::string::npos);
  EXPECT_EQ(lines(read_file("Translation_element_list.txt")), 5001);
}

TEST_F(HostileTest, AttributeValuesOf100kB) {
  const std::string big(std::size_t{100} * 1024, 'x');
  const std::string output =
      run_on_schema(root("<xs:element name='Big' type='" + big +
                         "'/><xs:element name='V'><xs:simpleType><xs:restriction "
                         "base='xs:string'><xs:enumeration value='" +
                         big + "'/></xs:restriction></xs:simpleType></xs:element>"));
  EXPECT_EQ(between(output), "\nError:NOT FOUND(ATTRIBUTE) TYPE type=\"" + big + "\"|");
  EXPECT_NE(read_file("CWMP_DataModel.xml").find("<enumeration value=\"" + big + "\"/>"),
            std::string::npos);
}

TEST_F(HostileTest, AnIncludeChainOf60Files) {
  for (int i = 1; i <= 60; ++i) {
    const std::string next =
        i < 60 ? "<xs:include schemaLocation='S" + std::to_string(i + 1) + ".xsd'/>" : "";
    write_file("S" + std::to_string(i) + ".xsd",
               schema_text(next + "<xs:simpleType name='T" + std::to_string(i) +
                           "'><xs:restriction base='xs:int'/></xs:simpleType>"));
  }
  const std::string output =
      run_on_schema("<xs:include schemaLocation='S1.xsd'/>" +
                    root("<xs:element name='A' type='T49'/><xs:element name='B' type='T50'/>"));
  EXPECT_NE(output.find("\n 49. S49.xsd\nerror: more than 50 schemas; S50.xsd is not loaded"
                        "\nListing all elements and types."
                        "\nError:NOT FOUND(ATTRIBUTE) TYPE type=\"T50\""),
            std::string::npos)
      << output;
  EXPECT_EQ(read_file("Translation_element_list.txt"),
            "Element:1 PrintServices\nElement:2 PrintServices.A\nElement:3 PrintServices.B\n");
}

}  // namespace

namespace {

// A read-only working directory: the list cannot be created, so nothing is written. root may
// write anywhere, so as root the tool runs as the user nobody.
TEST_F(DriverTest, AReadOnlyWorkingDirectory) {
  write_file("PrintService.xsd", kRoad);
  write_file("Translation_rules.txt", "string-->string int-->int");
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  std::string prefix;
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root without setpriv";
    prefix = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const std::string output = run_tool(dir_, "", prefix);
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  if (output.empty()) GTEST_SKIP() << "the tool cannot be run as nobody here";
  EXPECT_EQ(output,
            "\"Naming_Optimize.txt\" not found\n"
            "\nschemaLocation (includes and imports): Reading files"
            "\nListing all elements and types."
            "\nerror: could not create file Translation_element_list.txt");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// A 256 kB enumeration in a union member, used by 4,096 elements: its facets are stored once,
// so the run stays within a small address space and writes both outputs. Not built under
// AddressSanitizer, which reserves more address space than the limit.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(DriverTest, AWideEnumerationSharedByManyElementsFitsInLittleMemory) {
  std::string body = "<xs:simpleType name='Wide'><xs:restriction base='xs:string'>";
  char value[40];
  for (int k = 0; k < 8192; ++k) {
    std::snprintf(value, sizeof value, "keyword-%023d", k);  // 31 bytes
    body += "<xs:enumeration value='" + std::string(value) + "'/>";
  }
  body +=
      "</xs:restriction></xs:simpleType>"
      "<xs:simpleType name='WideOrInt'><xs:union memberTypes='xs:int Wide'/></xs:simpleType>"
      "<xs:element name='PrintServices'><xs:complexType><xs:sequence>";
  for (int k = 0; k < 4096; ++k) {
    body += "<xs:element name='Value" + std::to_string(k) + "' type='WideOrInt'/>";
  }
  body += "</xs:sequence></xs:complexType></xs:element>";
  write_file("PrintService.xsd", schema_text(body));
  write_file("Translation_rules.txt", "string-->string int-->int");
  const std::string output = run_tool(dir_, "", "ulimit -v 600000 && ");
  const std::string suffix = "\nCreating DM \"CWMP_DataModel.xml\".";
  ASSERT_GE(output.size(), suffix.size());
  EXPECT_EQ(output.substr(output.size() - suffix.size()), suffix);
  std::size_t messages = 0;
  for (std::size_t at = output.find("more than 500 properties"); at != std::string::npos;
       at = output.find("more than 500 properties", at + 1)) {
    ++messages;
  }
  EXPECT_EQ(messages, 4096u);
  const std::string model = read_file("CWMP_DataModel.xml");
  EXPECT_NE(model.find("<parameter name=\"Value4095\" access=\"readonly\" "
                       "activeNotify=\"forceEnabled\">\n"
                       "        <description>Write a description about parameter Value4095"
                       "</description>\n        <syntax>\n          <int/>\n"
                       "        </syntax>\n      </parameter>\n"),
            std::string::npos);
  EXPECT_EQ(model.find("keyword-"), std::string::npos);
}
#endif  // !defined(__SANITIZE_ADDRESS__)

// A file that cannot be read or written: standard output as ever, and on standard error the
// system's reason after the message, with the file's own name (never a temporary file's). These
// failures hold for root too.
TEST_F(DriverTest, FailuresToReadOrWriteAFileSayWhy) {
  struct Case {
    const char* label;
    const char* file;  // made a directory, a FIFO without a reader, or a link to /dev/full
    char kind;         // 'd', 'p' or 'f'
    const char* args;
    const char* stdout_message;
    const char* stderr_text;
  };
  const Case cases[] = {
      {"EISDIR", "Translation_element_list.txt", 'd', "",
       "\nerror: could not create file Translation_element_list.txt",
       "xsd2cwmp: Translation_element_list.txt: Is a directory\n"},
      {"ENXIO", "Translation_element_list.txt", 'p', "",
       "\nerror: could not create file Translation_element_list.txt",
       "xsd2cwmp: Translation_element_list.txt: No such device or address\n"},
      {"ENOSPC", "Translation_element_list.txt", 'f', "",
       "\nerror: could not write file Translation_element_list.txt",
       "xsd2cwmp: Translation_element_list.txt: No space left on device\n"},
      {"model EISDIR", "CWMP_DataModel.xml", 'd', "",
       "\nerror: could not save file CWMP_DataModel.xml",
       "xsd2cwmp: CWMP_DataModel.xml: Is a directory\n"},
      {"model ENOSPC", "CWMP_DataModel.xml", 'f', "",
       "\nerror: could not save file CWMP_DataModel.xml",
       "xsd2cwmp: CWMP_DataModel.xml: No space left on device\n"},
      {"standard model ENXIO", "CWMP_DataModel.xml", 'p', "--standard",
       "\nerror: could not save file CWMP_DataModel.xml",
       "xsd2cwmp: CWMP_DataModel.xml: No such device or address\n"},
      {"main schema", "PrintService.xsd", 'd', "", "\nerror: could not parse file PrintService.xsd",
       "xsd2cwmp: PrintService.xsd: not a regular file\n"},
      {"included schema", "Types.xsd", 'p', "", "\nerror: could not parse file Types.xsd",
       "xsd2cwmp: Types.xsd: not a regular file\n"},
      {"translation rules", "Translation_rules.txt", 'd', "",
       "\"Translation_rules.txt\" not found\n",
       "xsd2cwmp: Translation_rules.txt: not a regular file\n"},
  };
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    write_file("PrintService.xsd",
               schema_text("<xs:include schemaLocation='Types.xsd'/>"
                           "<xs:element name='PrintServices' type='xs:string'/>"));
    write_file("Types.xsd", schema_text(""));
    write_file("Translation_rules.txt", "string-->string");
    fs::remove_all(c.file);
    if (c.kind == 'd') fs::create_directory(c.file);
    if (c.kind == 'p') {
      ASSERT_EQ(::mkfifo(c.file, 0644), 0);
    }
    if (c.kind == 'f') fs::create_symlink("/dev/full", c.file);
    const ToolRun run = run_tool_fully(dir_, c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(c.stdout_message), std::string::npos) << run.out;
    // The published format's notes come first in its mode; the reason is the last line.
    ASSERT_GE(run.err.size(), std::strlen(c.stderr_text)) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - std::strlen(c.stderr_text)), c.stderr_text)
        << run.err;
    EXPECT_EQ(run.err.find(".Translation_element_list.txt."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(".CWMP_DataModel.xml."), std::string::npos) << run.err;
  }
}

// Files the user may not read or write: the reason too. Root may read and write them all.
TEST_F(DriverTest, PermissionFailuresSayWhy) {
  if (::geteuid() == 0) SKIP_AS_ROOT("root may read and write every file");
  write_file("PrintService.xsd", kRoad);
  write_file("Translation_rules.txt", "string-->string");
  fs::permissions("Translation_rules.txt", fs::perms::none);
  ToolRun run = run_tool_fully(dir_, "");
  EXPECT_EQ(run.err, "xsd2cwmp: Translation_rules.txt: Permission denied\n");
  fs::permissions("Translation_rules.txt", fs::perms::owner_read);
  fs::create_directory("locked");
  fs::copy_file("PrintService.xsd", "locked/PrintService.xsd");
  fs::copy_file("Translation_rules.txt", "locked/Translation_rules.txt");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  run = run_tool_fully(dir_ / "locked", "");
  fs::permissions("locked", fs::perms::owner_all);
  EXPECT_EQ(run.err, "xsd2cwmp: Translation_element_list.txt: Permission denied\n");
}

}  // namespace
