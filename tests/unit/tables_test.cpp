#include "tables/tables.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using ElementTableTest = FreshRunTest;

TEST_F(ElementTableTest, RootIsElementOneWithoutTextsOrProperties) {
  table_.record_element("PrintServices", nullptr, nullptr);
  EXPECT_EQ(table_.size(), 1);
  EXPECT_EQ(table_.path_text(1), "PrintServices");
  EXPECT_EQ(table_.min_occurs[1], "");
  EXPECT_EQ(table_.max_occurs[1], "");
  EXPECT_TRUE(table_.properties[1].empty());
  EXPECT_EQ(table_.path_text(0), "");
}

TEST_F(ElementTableTest, OccurrenceTextsAreStoredOnlyInPairs) {
  const std::string max = "unbounded", min = "0";
  table_.record_element("A", &max, nullptr);
  table_.record_element("B", nullptr, &min);
  table_.record_element("C", &max, &min);
  EXPECT_EQ(std::string(table_.max_occurs[1]) + std::string(table_.min_occurs[1]), "");
  EXPECT_EQ(std::string(table_.max_occurs[2]) + std::string(table_.min_occurs[2]), "");
  EXPECT_EQ(table_.max_occurs[3], "unbounded");
  EXPECT_EQ(table_.min_occurs[3], "0");
}

TEST_F(ElementTableTest, ManyDifferentOccurrenceTextsEachKeepTheirOwn) {
  for (int i = 1; i <= 40; ++i) {
    const std::string max = std::to_string(i % 20 + 1), min = std::to_string(i % 20);
    table_.record_element("E", &max, &min);
  }
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(table_.max_occurs[i], std::to_string(i % 20 + 1)) << i;
    EXPECT_EQ(table_.min_occurs[i], std::to_string(i % 20)) << i;
    EXPECT_EQ(table_.max_occurs[i].data()[table_.max_occurs[i].size()], '\0') << i;
  }
}

TEST_F(ElementTableTest, PropertiesGoToTheNewestElementInOrder) {
  table_.record_element("A", nullptr, nullptr);
  table_.record_property("type", "string");
  table_.record_property("enumeration", "X");
  table_.record_property("enumeration", "X");
  table_.record_element("A.B", nullptr, nullptr);
  table_.record_property("type", "int");
  ASSERT_EQ(table_.properties[1].size(), 3u);
  EXPECT_EQ(table_.properties[1][2].name, "enumeration");
  EXPECT_EQ(table_.properties[1][2].value, "X");
  ASSERT_EQ(table_.properties[2].size(), 1u);
  EXPECT_EQ(table_.properties[2][0].value, "int");
  EXPECT_EQ(table_.newest_property_count(), 1);
}

TEST_F(ElementTableTest, TextsAreKeptWhole) {
  const std::string long_text(1000, 'x');
  table_.record_element("A", &long_text, &long_text);
  table_.record_property(long_text, long_text);
  EXPECT_EQ(table_.max_occurs[1], long_text);
  EXPECT_EQ(table_.properties[1][0].name, long_text);
  EXPECT_EQ(table_.properties[1][0].value, long_text);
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
    cut_path(path);
    EXPECT_EQ(path, c.path.substr(0, c.kept)) << c.path.size();
  }
}

TEST_F(ElementTableTest, LongPathIsStoredCut) {
  table_.record_element(std::string(300, 'p'), nullptr, nullptr);
  EXPECT_EQ(table_.path_text(1), std::string(255, 'p'));
}

// A table keeps each path as the rest after an earlier path that begins it with a dot; every
// path reads back whole in any order, however it relates to the ones before it.
TEST_F(ElementTableTest, PathsReadBackWholeInAnyOrder) {
  const std::string deep = "R" + std::string(252, 'd');
  const std::string paths[] = {
      "R",
      "R.Media",
      "R.MediaSize",  // begun by "R.Media" only as text: its own step is "MediaSize"
      "R.Media.{i}",  // a sibling's path and a brace
      "R.Media",      // the same path again
      "R.Media.Type",
      std::string("R.Nul\0.In", 9),
      "R..Empty",
      deep,
      deep + ".x.y",    // cut to a part of its steps
      deep + ".xyzwv",  // cut to the same path as the one before it
      "Other",          // a new root
      "Other.Child.{i}",
      "R.Media.Type.Deeper",
  };
  for (const std::string& path : paths) table_.record_element(path, nullptr, nullptr);
  const int n = static_cast<int>(std::size(paths));
  ASSERT_EQ(table_.size(), n);
  const auto expected = [&paths](int i) {
    const std::string& path = paths[i - 1];
    return path.substr(0, cut_path_size(path));
  };
  PathReader in_order(table_);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(in_order.read(i), expected(i)) << i;
  PathReader backwards(table_);
  for (int i = n; i >= 1; --i) EXPECT_EQ(backwards.read(i), expected(i)) << i;
  PathReader hopping(table_);
  for (int i : {9, 2, 14, 3, 3, 11, 1, 6, 12, 7, 13, 5, 10, 4, 8}) {
    EXPECT_EQ(hopping.read(i), expected(i)) << i;
    EXPECT_EQ(table_.path_text(i), expected(i)) << i;
  }
  // What the table keeps of a path's end views its own store, and is the path's end.
  for (int i = 1; i <= n; ++i) {
    const std::string path = expected(i);
    for (std::size_t from = 0; from <= path.size(); ++from) {
      const std::optional<std::string_view> end = table_.kept_path_end(i, from);
      if (end) {
        EXPECT_EQ(*end, path.substr(from)) << i << " " << from;
      }
    }
    // The last step after a separating dot is always kept whole.
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.compare(dot, 2, ".{") != 0) {
      EXPECT_TRUE(table_.kept_path_end(i, dot + 1)) << i;
    }
  }
  // The element that begins a path is the one the walk is still inside (none once another root
  // came between), and the rest follows its dot.
  const int begun_by[] = {0, 1, 1, 1, 1, 5, 1, 1, 0, 9, 9, 0, 12, 0};
  for (int i = 1; i <= n; ++i) {
    const int by = table_.begun_by(i);
    EXPECT_EQ(by, begun_by[i - 1]) << i;
    const std::string whole = by == 0
                                  ? std::string(table_.path_after_begun(i))
                                  : expected(by) + "." + std::string(table_.path_after_begun(i));
    EXPECT_EQ(whole, expected(i)) << i;
  }
}

TEST_F(ElementTableTest, TheTableHolds6999ElementsAndSaysOnceWhenFull) {
  for (int i = 0; i < kMaxElements; ++i) {
    ASSERT_EQ(table_.record_element("E", nullptr, nullptr), TableLimit::kWithin);
  }
  EXPECT_EQ(table_.record_element("F", nullptr, nullptr), TableLimit::kFull);
  EXPECT_EQ(table_.record_property("type", "string"), TableLimit::kWithin);
  EXPECT_EQ(table_.record_element("G", nullptr, nullptr), TableLimit::kWithin);
  EXPECT_EQ(table_.size(), 6999);
  EXPECT_TRUE(table_.walk_ended());
  EXPECT_TRUE(table_.properties[6999].empty());
}

TEST_F(ElementTableTest, A501stPropertyIsDroppedWithOneMessage) {
  table_.record_element("PrintServices.Many", nullptr, nullptr);
  int capped = 0;
  for (int k = 0; k < 600; ++k) {
    if (table_.record_property("enumeration", std::to_string(k)) == TableLimit::kCapped) {
      EXPECT_EQ(k, 500);
      ++capped;
    }
  }
  EXPECT_EQ(capped, 1);
  EXPECT_STREQ(table_.newest_path(), "PrintServices.Many");
  ASSERT_EQ(table_.properties[1].size(), 500u);
  EXPECT_EQ(table_.properties[1][499].value, "499");
  // The next element starts afresh.
  table_.record_element("PrintServices.Next", nullptr, nullptr);
  table_.record_property("type", "int");
  EXPECT_EQ(table_.properties[2].size(), 1u);
}

// A stored list counts against the cap as its properties one by one would: wherever the cap
// falls, the same properties are kept and the message comes once.
TEST_F(ElementTableTest, StoredListsMeetTheCapAsSinglePropertiesDo) {
  std::vector<std::string> values;
  values.reserve(150);
  for (int k = 0; k < 150; ++k) values.push_back(std::to_string(k));
  PropertyTable::List list;
  for (const std::string& value : values) list.push_back({"enumeration", value});
  struct Case {
    int singles_before;
    int lists;
    std::size_t kept;
    std::string last;
    int capped;  // how many records told the cap
  } cases[] = {
      {0, 3, 450, "149", 0},   // within the cap
      {50, 3, 500, "149", 0},  // exactly at the cap: nothing offered beyond it
      {51, 3, 500, "148", 1},  // the cap inside a list
      {0, 5, 500, "49", 1},    // lists after the cap add nothing and say nothing more
      {500, 1, 500, "single", 1},
  };
  for (const Case& c : cases) {
    ElementTable table;  // a fresh table for each case
    table.record_element("PrintServices.Many", nullptr, nullptr);
    const PropertyTable::List& stored = table.properties.store_list(&list, list);
    int capped = 0;
    for (int k = 0; k < c.singles_before; ++k) {
      capped += table.record_property("enumeration", "single") == TableLimit::kCapped;
    }
    for (int k = 0; k < c.lists; ++k) {
      capped += table.record_properties(stored) == TableLimit::kCapped;
    }
    EXPECT_EQ(capped, c.capped) << c.singles_before;
    ASSERT_EQ(table.properties[1].size(), c.kept) << c.singles_before;
    EXPECT_EQ(table.properties[1][c.kept - 1].value, c.last) << c.singles_before;
    EXPECT_EQ(table.newest_property_count(), c.singles_before + 150 * c.lists);
  }
}

TEST_F(ElementTableTest, ElementsReferToOneStoredListAndKeepTheirOrder) {
  PropertyTable::List list = {{"enumeration", "A"}, {"enumeration", "B"}};
  const PropertyTable::List& stored = table_.properties.store_list(&list, list);
  EXPECT_EQ(table_.properties.find_list(&list), &stored);
  list.clear();  // the table holds copies of the texts
  for (const char* name : {"PrintServices.X", "PrintServices.Y"}) {
    table_.record_element(name, nullptr, nullptr);
    table_.record_property("type", "string");
    table_.record_properties(stored);
    table_.record_property("maxLength", "8");
  }
  for (int i = 1; i <= 2; ++i) {
    std::vector<Property> cells;
    table_.properties[i].copy_to(cells);
    std::string text;
    for (const Property& p : cells) text += std::string(p.name) + "=" + std::string(p.value) + " ";
    EXPECT_EQ(text, "type=string enumeration=A enumeration=B maxLength=8 ");
    EXPECT_EQ(table_.properties[i][1].value.data(), table_.properties[1][1].value.data());
    // From an offset: within the first run, inside the stored list, past the end.
    for (const std::size_t first : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
      std::vector<Property> rest;
      table_.properties[i].copy_to(rest, first);
      ASSERT_EQ(rest.size(), cells.size() - first);
      for (std::size_t k = 0; k < rest.size(); ++k) {
        EXPECT_EQ(rest[k].value.data(), cells[first + k].value.data());
      }
    }
  }
  table_.properties.forget_keys();
  EXPECT_EQ(table_.properties.find_list(&list), nullptr);
  EXPECT_EQ(table_.properties[2][2].value, "B");
}

TEST_F(ElementTableTest, EachElementKeepsItsSchemaNameAndWhetherItsPathWasCut) {
  const std::string min = "0";
  table_.record_element("PrintServices", nullptr, nullptr);
  table_.record_element("PrintServices.Uri", &min, &min, "JobUri");
  table_.record_element("PrintServices." + std::string(300, 'p'), &min, &min, "p");
  table_.record_element("PrintServices.Cut", &min, &min, "Cut", true);
  table_.record_element("PrintServices.JobUri", &min, &min, "Uri");
  table_.record_element("Root", &min, &min, "Root");
  ASSERT_EQ(table_.size(), 6);
  const char* const names[] = {"", "JobUri", "p", "Cut", "Uri", "Root"};
  const bool cut[] = {false, false, true, true, false, false};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(table_.schema_name[i], names[i - 1]) << i;
    EXPECT_EQ(table_.schema_name[i].data()[table_.schema_name[i].size()], '\0') << i;
    EXPECT_EQ(table_.path_cut[i], cut[i - 1]) << i;
  }
}

}  // namespace
