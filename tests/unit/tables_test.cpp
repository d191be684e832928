#include "tables/tables.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using ElementTableTest = TablesTest;

TEST_F(ElementTableTest, RootIsElementOneWithoutTextsOrProperties) {
  stPrint_element("PrintServices", nullptr, nullptr);
  EXPECT_EQ(st_El.el_count, 1);
  EXPECT_EQ(st_El.el_name[1], "PrintServices");
  EXPECT_EQ(st_El.min_occurs[1], "");
  EXPECT_EQ(st_El.max_occurs[1], "");
  EXPECT_TRUE(st_El.props[1].empty());
  EXPECT_EQ(st_El.el_name[0], "");
}

TEST_F(ElementTableTest, OccurrenceTextsAreStoredOnlyInPairs) {
  const std::string max = "unbounded", min = "0";
  stPrint_element("A", &max, nullptr);
  stPrint_element("B", nullptr, &min);
  stPrint_element("C", &max, &min);
  EXPECT_EQ(st_El.max_occurs[1] + st_El.min_occurs[1], "");
  EXPECT_EQ(st_El.max_occurs[2] + st_El.min_occurs[2], "");
  EXPECT_EQ(st_El.max_occurs[3], "unbounded");
  EXPECT_EQ(st_El.min_occurs[3], "0");
}

TEST_F(ElementTableTest, PropertiesGoToTheNewestElementInOrder) {
  stPrint_element("A", nullptr, nullptr);
  stPrint_type("type", "string");
  stPrint_type("enumeration", "X");
  stPrint_type("enumeration", "X");
  stPrint_element("A.B", nullptr, nullptr);
  stPrint_type("type", "int");
  ASSERT_EQ(st_El.props[1].size(), 3u);
  EXPECT_EQ(st_El.props[1][2].name, "enumeration");
  EXPECT_EQ(st_El.props[1][2].value, "X");
  ASSERT_EQ(st_El.props[2].size(), 1u);
  EXPECT_EQ(st_El.props[2][0].value, "int");
  EXPECT_EQ(st_El.prop_count, 1);
}

TEST_F(ElementTableTest, TextsAreKeptWhole) {
  const std::string long_text(1000, 'x');
  stPrint_element("A", &long_text, &long_text);
  stPrint_type(long_text, long_text);
  EXPECT_EQ(st_El.max_occurs[1], long_text);
  EXPECT_EQ(st_El.props[1][0].name, long_text);
  EXPECT_EQ(st_El.props[1][0].value, long_text);
}

TEST(CutPath, CutsAt255BytesOnACharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";        // 2 bytes
  const std::string euro = "\xE2\x82\xAC";       // 3 bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  struct Case {
    std::string path;
    std::size_t kept;
  } cases[] = {
      // Short paths and the exact limit stay whole.
      {"PrintServices", 13},
      {std::string(255, 'a'), 255},
      // ASCII beyond the limit is cut at 255.
      {std::string(300, 'a'), 255},
      // A character straddling the cut is dropped whole.
      {std::string(254, 'a') + e_acute, 254},
      {std::string(253, 'a') + euro + "b", 253},
      {std::string(252, 'a') + emoji, 252},
      {std::string(254, 'a') + emoji, 254},
      // A character ending exactly at the cut is kept.
      {std::string(253, 'a') + e_acute + "bbb", 255},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    Cut_path(path);
    EXPECT_EQ(path, c.path.substr(0, c.kept)) << c.path.size();
  }
}

TEST_F(ElementTableTest, LongPathIsStoredCut) {
  stPrint_element(std::string(300, 'p'), nullptr, nullptr);
  EXPECT_EQ(st_El.el_name[1], std::string(255, 'p'));
}

TEST_F(ElementTableTest, TheTableHolds6999ElementsAndSaysOnceWhenFull) {
  for (int i = 0; i < kMaxElements; ++i) stPrint_element("E", nullptr, nullptr);
  testing::internal::CaptureStdout();
  stPrint_element("F", nullptr, nullptr);
  stPrint_type("type", "string");
  stPrint_element("G", nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nerror: element table full (6999 elements); the rest of the schema is not walked");
  EXPECT_EQ(st_El.el_count, 6999);
  EXPECT_TRUE(st_El.full);
  EXPECT_TRUE(st_El.props[6999].empty());
}

TEST_F(ElementTableTest, A501stPropertyIsDroppedWithOneMessage) {
  stPrint_element("PrintServices.Many", nullptr, nullptr);
  testing::internal::CaptureStdout();
  for (int k = 0; k < 600; ++k) stPrint_type("enumeration", std::to_string(k));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nerror: more than 500 properties for PrintServices.Many; the rest are dropped");
  ASSERT_EQ(st_El.props[1].size(), 500u);
  EXPECT_EQ(st_El.props[1][499].value, "499");
  // The next element starts afresh.
  stPrint_element("PrintServices.Next", nullptr, nullptr);
  stPrint_type("type", "int");
  EXPECT_EQ(st_El.props[2].size(), 1u);
}

// A stored list counts against the cap as its properties one by one would: wherever the cap
// falls, the same properties are kept and the message comes once.
TEST_F(ElementTableTest, StoredListsMeetTheCapAsSinglePropertiesDo) {
  std::vector<std::string> values;
  values.reserve(150);
  for (int k = 0; k < 150; ++k) values.push_back(std::to_string(k));
  PropertyTable::List list;
  for (const std::string& value : values) list.push_back({"enumeration", value});
  const std::string message =
      "\nerror: more than 500 properties for PrintServices.Many; the rest are dropped";
  struct Case {
    int singles_before;
    int lists;
    std::size_t kept;
    std::string last;
    std::string output;
  } cases[] = {
      {0, 3, 450, "149", ""},        // within the cap
      {50, 3, 500, "149", ""},       // exactly at the cap: nothing offered beyond it
      {51, 3, 500, "148", message},  // the cap inside a list
      {0, 5, 500, "49", message},    // lists after the cap add nothing and say nothing more
      {500, 1, 500, "single", message},
  };
  for (const Case& c : cases) {
    Clear_tables();
    stPrint_element("PrintServices.Many", nullptr, nullptr);
    const PropertyTable::List& stored = st_El.props.Store_list(&list, list);
    testing::internal::CaptureStdout();
    for (int k = 0; k < c.singles_before; ++k) stPrint_type("enumeration", "single");
    for (int k = 0; k < c.lists; ++k) stPrint_types(stored);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.singles_before;
    ASSERT_EQ(st_El.props[1].size(), c.kept) << c.singles_before;
    EXPECT_EQ(st_El.props[1][c.kept - 1].value, c.last) << c.singles_before;
    EXPECT_EQ(st_El.prop_count, c.singles_before + 150 * c.lists);
  }
}

TEST_F(ElementTableTest, ElementsReferToOneStoredListAndKeepTheirOrder) {
  PropertyTable::List list = {{"enumeration", "A"}, {"enumeration", "B"}};
  const PropertyTable::List& stored = st_El.props.Store_list(&list, list);
  EXPECT_EQ(st_El.props.Find_list(&list), &stored);
  list.clear();  // the table holds copies of the texts
  for (const char* name : {"PrintServices.X", "PrintServices.Y"}) {
    stPrint_element(name, nullptr, nullptr);
    stPrint_type("type", "string");
    stPrint_types(stored);
    stPrint_type("maxLength", "8");
  }
  for (int i = 1; i <= 2; ++i) {
    std::vector<Property> cells;
    st_El.props[i].Copy_to(cells);
    std::string text;
    for (const Property& p : cells) text += std::string(p.name) + "=" + std::string(p.value) + " ";
    EXPECT_EQ(text, "type=string enumeration=A enumeration=B maxLength=8 ");
    EXPECT_EQ(st_El.props[i][1].value.data(), st_El.props[1][1].value.data());
  }
  st_El.props.Forget_keys();
  EXPECT_EQ(st_El.props.Find_list(&list), nullptr);
  EXPECT_EQ(st_El.props[2][2].value, "B");
}

TEST_F(ElementTableTest, EachElementKeepsItsSchemaNameAndWhetherItsPathWasCut) {
  const std::string min = "0";
  stPrint_element("PrintServices", nullptr, nullptr);
  stPrint_element("PrintServices.Uri", &min, &min, "JobUri");
  stPrint_element("PrintServices." + std::string(300, 'p'), &min, &min, "p");
  stPrint_element("PrintServices.Cut", &min, &min, "Cut", true);
  ASSERT_EQ(st_El.el_count, 4);
  EXPECT_EQ(st_El.schema_name[1], "");
  EXPECT_EQ(st_El.schema_name[2], "JobUri");
  EXPECT_EQ(st_El.schema_name[3], "p");
  const bool cut[] = {false, false, true, true};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(st_El.path_cut[i], cut[i - 1]) << i;
}

// The run findings: counted only when asked for, first occurrences kept, capacity messages as
// printed.
class FindingsTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    findings = RunFindings{};
    findings.enabled = true;
  }
  void TearDown() override {
    findings = RunFindings{};
    TablesTest::TearDown();
  }
};

TEST_F(FindingsTest, NothingIsRecordedUnlessEnabled) {
  findings.enabled = false;
  testing::internal::CaptureStdout();
  Print("\nError:NOT FOUND ELEMENT \"%s\"", "A");
  Note(findings.not_found_element);
  Note_unmapped("NMTOKEN");
  Note_capacity();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(findings.not_found_element.count, 0);
  EXPECT_TRUE(findings.lookups.empty());
  EXPECT_TRUE(findings.capacity.empty());
}

TEST_F(FindingsTest, CountsKeepTheFirstMessageAndTheOrderOfNames) {
  testing::internal::CaptureStdout();
  Print("\nError:NOT FOUND ELEMENT \"%s\"", "A");
  Note(findings.not_found_element);
  Print("\nError:NOT FOUND ELEMENT \"%s\"", "B");
  Note(findings.not_found_element);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\nError:NOT FOUND ELEMENT \"A\"\nError:NOT FOUND ELEMENT \"B\"");
  EXPECT_EQ(findings.not_found_element.count, 2);
  EXPECT_EQ(findings.not_found_element.first, "Error:NOT FOUND ELEMENT \"A\"");

  for (const char* name : {"NMTOKEN", "token", "NMTOKEN", "NMTOKEN"}) Note_unmapped(name);
  EXPECT_EQ(findings.lookups,
            (std::vector<std::pair<std::string, int>>{{"NMTOKEN", 3}, {"token", 1}}));
}

TEST_F(FindingsTest, CapacityMessagesAreRecordedAsPrinted) {
  for (int i = 0; i < kMaxElements; ++i) stPrint_element("E", nullptr, nullptr);
  stPrint_type("type", "string");
  testing::internal::CaptureStdout();
  stPrint_element("F", nullptr, nullptr);
  stPrint_element("G", nullptr, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      findings.capacity,
      (std::vector<std::string>{
          "error: element table full (6999 elements); the rest of the schema is not walked"}));
}

}  // namespace
