// End-to-end runs of the real binary that golden directories cannot express.
#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using DriverTest = TempDirTest;

// One repeating record with two typed leaves: small enough to spell out the whole element list,
// yet it covers nesting, an unbounded element and two rule types.
const char* kRoad = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="PrintServices"><xs:complexType><xs:sequence>
    <xs:element name="PrintService" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="State" type="xs:string"/>
      <xs:element name="Count" type="xs:int"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)";

TEST_F(DriverTest, ArgumentsChangeNothingAndRunsRepeatExactly) {
  Write_file("PrintService.xsd", kRoad);
  Write_file("Translation_rules.txt", "string-->string int-->int");
  // Both output files are read into strings before the second run, which works in the same
  // directory and would otherwise leave nothing to compare against.
  const std::string first = Run_tool(dir_);
  const std::string list = Read_file("Translation_element_list.txt");
  const std::string model = Read_file("CWMP_DataModel.xml");
  EXPECT_EQ(Run_tool(dir_, "--help -x PrintService.xsd"), first);
  EXPECT_EQ(Read_file("Translation_element_list.txt"), list);
  EXPECT_EQ(Read_file("CWMP_DataModel.xml"), model);
  // Pins the exact list: numbering starts at 1, parents precede children, and the unbounded
  // PrintService appears as Service.{i}.
  EXPECT_EQ(list,
            "Element:1 PrintServices\nElement:2 PrintServices.Service.{i}\n"
            "Element:3 PrintServices.Service.{i}.State\nElement:4 PrintServices.Service.{i}.Count\n");
}

// The published schema set walks to its end: every reachable file loads, nothing is missing.
TEST_F(DriverTest, TheRealSchemaSetWalksToItsEnd) {
  const fs::path corpus = XSD2CWMP_CORPUS;
  if (!fs::exists(corpus / "PrintService.xsd")) GTEST_SKIP() << "corpus not available";
  for (const auto& entry : fs::directory_iterator(corpus)) {
    fs::copy_file(entry.path(), dir_ / entry.path().filename());
  }
  std::string rules;
  for (const char* t : {"string", "int", "unsignedInt", "boolean", "NMTOKEN", "anyURI",
                        "dateTime", "gMonth", "gDay", "base64Binary"}) {
    // Each type maps to itself, one rule per line, for example "int-->int".
    rules += std::string(t) + "-->" + t + "\n";
  }
  Write_file("Translation_rules.txt", rules);
  const std::string output = Run_tool(dir_);
  // Leaving off the first letter catches both "Error" and "error".
  EXPECT_EQ(output.find("rror"), std::string::npos) << output;
  // The heading directly after entry 19 proves that no twentieth file was listed.
  EXPECT_NE(output.find("\n 19. PrintServiceCapabilities.xsd\nListing all elements and types."),
            std::string::npos);
  const std::string suffix = "\nCreating DM \"CWMP_DataModel.xml\".";
  // Must be fatal: with shorter output the unsigned subtraction below would wrap and substr would
  // throw.
  ASSERT_GE(output.size(), suffix.size());
  EXPECT_EQ(output.substr(output.size() - suffix.size()), suffix);

  std::ifstream list("Translation_element_list.txt");
  std::string line, last;
  int lines = 0;
  while (std::getline(list, line)) {
    ++lines;
    last = line;
  }
  EXPECT_GT(lines, 6000);
  EXPECT_LE(lines, 6999);
  // A starts-with check tying the last number to the line count: a 6500-line list must end with
  // "Element:6500 PrintServices.", so skipped or repeated numbers shift it and fail.
  EXPECT_EQ(last.rfind("Element:" + std::to_string(lines) + " PrintServices.", 0), 0u);
  EXPECT_NE(Read_file("CWMP_DataModel.xml").find("<object name=\"PrintServices.Service.{i}.\""),
            std::string::npos);
}

}  // namespace
