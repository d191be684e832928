/*
 * Gives the unit tests scratch directories, file reading and writing, and ways to run the built
 * tool through the shell. The directory fixture moves the whole process into its own directory, so
 * tests can use bare file names until tear-down moves back. The tool runners send the child's
 * output to files, read them back and remove them.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

void TempDirTest::SetUp() {
  FreshRunTest::SetUp();
  previous_ = fs::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite, test name and process id keep test processes that run side by side apart.
  dir_ = fs::temp_directory_path() / ("xsd2cwmp-" + std::string(info->test_suite_name()) + "-" +
                                      info->name() + "-" + std::to_string(::getpid()));
  // An earlier process may have had the same id and left files here.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::current_path(dir_);
}

void TempDirTest::TearDown() {
  // Leave the directory before removing it, or the process would stand in a deleted one.
  fs::current_path(previous_);
  fs::remove_all(dir_);
  FreshRunTest::TearDown();
}

bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string run_tool(const fs::path& dir, const std::string& args, const std::string& prefix) {
  // The capture file lies beside `dir`, so it does not show up among the files there.
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".stdout");
  const std::string command = "cd '" + dir.string() + "' && " + prefix + "'" XSD2CWMP_BINARY "' " +
                              args + " > '" + out.string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::string text = read_file(out);
  fs::remove(out);
  return text;
}

ToolRun run_tool_fully(const fs::path& dir, const std::string& args) {
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".stdout");
  const fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
  const std::string command = "cd '" + dir.string() + "' && '" XSD2CWMP_BINARY "' " + args +
                              " > '" + out.string() + "' 2> '" + err.string() + "'";
  ToolRun run;
  const int status = std::system(command.c_str());
  // -1 marks a shell that did not exit normally.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_file(out);
  run.err = read_file(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

std::string schema_text(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n"
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n" +
         body + "\n</xs:schema>\n";
}

const char* const kRoadSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="PrintServices"><xs:complexType><xs:sequence>
    <xs:element name="PrintService" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="State" type="xs:string"/>
      <xs:element name="Count" type="xs:int"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

std::string acl_bytes(std::initializer_list<AclEntry> entries) {
  std::string bytes = {2, 0, 0, 0};  // version 2, little-endian like every field
  for (const AclEntry& e : entries) {
    // Tag at byte 0, permissions at 2, id at 4: two entries after the 4-byte version make 20
    // bytes.
    char entry[8];
    std::memcpy(entry, &e.tag, 2);
    std::memcpy(entry + 2, &e.perm, 2);
    std::memcpy(entry + 4, &e.id, 4);
    bytes.append(entry, sizeof entry);
  }
  return bytes;
}
