#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/messages.h"
#include "rules/rules.h"
#include "tables/meaning.h"
#include "test_support.h"
#include "writer/standard_names.h"
#include "writer/writer.h"

namespace {

TEST(StandardName, HyphensAndUnderscoresGoAndLettersAreRaised) {
  struct {
    const char* name;
    const char* standard;
  } cases[] = {
      {"PrintService", "PrintService"},
      {"print-service", "PrintService"},
      {"queued_job_count", "QueuedJobCount"},
      {"Is-Accepting--Jobs_", "IsAcceptingJobs"},
      {"ipp-2-0", "Ipp20"},
      {"x-1y", "X1y"},
      // What is left may still fail the pattern: the caller checks.
      {"_1a", "1a"},
      {"-_", ""},
      // Only ASCII letters change case.
      {"\xc3\xa9tat-x", "\xc3\xa9tatX"},
  };
  for (const auto& c : cases) EXPECT_EQ(standard_name(c.name), c.standard) << c.name;
}

TEST(StandardName, ThePatternOfObjectAndParameterNames) {
  const std::string longest(256, 'A');
  struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"A", true},
      {"PrintService", true},
      {"X1", true},
      {"A\xc3\xa9", true},
      {longest, true},
      // The report tool wants an upper-case ASCII letter first.
      {"", false},
      {"a", false},
      {"1a", false},
      {"\xc3\x89tat", false},
      // Neither separators, hyphens, underscores nor characters outside names.
      {"A.B", false},
      {"A-B", false},
      {"A_B", false},
      {"A:B", false},
      {"A B", false},
      {"A{i}", false},
      {"A\xe2\x82\xac", false},
      {longest + "A", false},
      {"A\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_standard_name(c.name), c.valid) << c.name;
}

TEST(StandardDataType, TheFormatsSetThenTheTableOfBuiltinTypes) {
  struct {
    const char* name;
    const char* type;  // nullptr: none
  } cases[] = {
      // The format's own names stay.
      {"string", "string"},
      {"base64", "base64"},
      {"unsignedLong", "unsignedLong"},
      {"dateTime", "dateTime"},
      // XSD built-in types map by the table.
      {"token", "string"},
      {"NMTOKENS", "string"},
      {"gMonthDay", "string"},
      {"short", "int"},
      {"byte", "int"},
      {"integer", "long"},
      {"nonPositiveInteger", "long"},
      {"unsignedByte", "unsignedInt"},
      {"positiveInteger", "unsignedLong"},
      {"double", "decimal"},
      {"base64Binary", "base64"},
      // Anything else has none; names are case-sensitive.
      {"String", nullptr},
      {"PageRange", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const char* type = standard_data_type(c.name);
    EXPECT_EQ(type == nullptr ? std::string("(none)") : std::string(type),
              c.type == nullptr ? std::string("(none)") : std::string(c.type))
        << c.name;
  }
}

// The standard writer on a table filled by hand: what it saves and what it says.
class StandardModelTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    rules_ = RuleSet({{"string", "string"}, {"int", "int"}, {"dateTime", "dateTime"}}, {});
    table_.record_element("PrintServices", nullptr, nullptr);
  }

  void add_object(const std::string& path, const std::string& min = "",
                  const std::string& max = "") {
    table_.record_element(path, &max, &min, path.substr(path.rfind('.') + 1));
  }
  void add_param(const std::string& path, const std::vector<std::string>& props,
                 const std::string& schema_name = "") {
    const std::string none;
    table_.record_element(path, &none, &none,
                          schema_name.empty() ? path.substr(path.rfind('.') + 1) : schema_name);
    for (const std::string& p : props) {
      const std::size_t eq = p.find('=');
      table_.record_property(p.substr(0, eq), p.substr(eq + 1));
    }
  }

  // Runs the writer; keeps standard output and standard error, returns the saved model.
  std::string write_model(const SchemaMeaning& meaning = SchemaMeaning{}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    write_standard_data_model(table_, lay_out_model(table_), rules_, meaning);
    stdout_ = testing::internal::GetCapturedStdout();
    stderr_ = testing::internal::GetCapturedStderr();
    return read_file("CWMP_DataModel.xml");
  }

  static bool has(const std::string& model, const std::string& text) {
    return model.find(text) != std::string::npos;
  }

  std::string stdout_;
  std::string stderr_;
};

TEST_F(StandardModelTest, OccurrenceTextsTheFormatCanHold) {
  struct Case {
    const char* min;
    const char* max;
    const char* object;  // the start tag written, or "" when the object is left out
    const char* messages;
  } cases[] = {
      {"", "",
       "<object name=\"PrintServices.O.\" access=\"readOnly\" minEntries=\"1\" "
       "maxEntries=\"1\">",
       ""},
      // A single object is 1..1 whether or not the schema lets it be absent.
      {"0", "1",
       "<object name=\"PrintServices.O.\" access=\"readOnly\" minEntries=\"1\" "
       "maxEntries=\"1\">",
       ""},
      {"1", "7",
       "<object name=\"PrintServices.O.{i}.\" access=\"readOnly\" minEntries=\"1\" "
       "maxEntries=\"7\" numEntriesParameter=\"ONumberOfEntries\" dmr:noUniqueKeys=\"true\">",
       "standard: PrintServices.O.{i}.: maxEntries 7: {i}. added to the name\n"},
      {"", "0", "", "standard: PrintServices.O.: left out: maxEntries 0\n"},
      {"", "000", "", "standard: PrintServices.O.: left out: maxEntries 000\n"},
      {" 1", "+2",
       "<object name=\"PrintServices.O.{i}.\" access=\"readOnly\" minEntries=\"0\" "
       "maxEntries=\"unbounded\"",
       "standard: PrintServices.O.{i}.: minEntries \" 1\" becomes 0\n"
       "standard: PrintServices.O.{i}.: maxEntries \"+2\" becomes unbounded\n"
       "standard: PrintServices.O.{i}.: maxEntries unbounded: {i}. added to the name\n"},
      // Counts of more than 18 digits are beyond what a consumer holds.
      {"000000000000000000000003", "999999999999999999",
       "minEntries=\"000000000000000000000003\" maxEntries=\"999999999999999999\"",
       "standard: PrintServices.O.{i}.: maxEntries 999999999999999999: {i}. added to the name\n"},
      {"1", "1000000000000000000", "maxEntries=\"unbounded\"",
       "standard: PrintServices.O.{i}.: maxEntries \"1000000000000000000\" becomes unbounded\n"
       "standard: PrintServices.O.{i}.: maxEntries unbounded: {i}. added to the name\n"},
      {"12", "3", "minEntries=\"3\" maxEntries=\"3\"",
       "standard: PrintServices.O.{i}.: minEntries 12 lowered to maxEntries 3\n"
       "standard: PrintServices.O.{i}.: maxEntries 3: {i}. added to the name\n"},
  };
  for (const Case& c : cases) {
    table_ = ElementTable{};
    table_.record_element("PrintServices", nullptr, nullptr);
    // A parameter of the root keeps the root at the top: a single table would make it a service.
    add_param("PrintServices.Q", {"type=int"});
    add_object("PrintServices.O", c.min, c.max);
    add_param("PrintServices.O.P", {"type=int"});
    const std::string model = write_model();
    const std::string label = std::string(c.min) + "/" + c.max;
    if (*c.object == '\0') {
      EXPECT_FALSE(has(model, "PrintServices.O")) << label;
    } else {
      EXPECT_TRUE(has(model, c.object)) << label << "\n" << model;
    }
    EXPECT_EQ(stderr_, c.messages) << label;
  }
}

// Messages follow the element order, each text once, whatever order the writer meets them in.
TEST_F(StandardModelTest, MessagesInElementOrderEachOnce) {
  add_object("PrintServices.b-b");
  add_param("PrintServices.b-b.v",
            {"type=string", "enumeration=A", "enumeration=A", "enumeration=A"});
  add_object("PrintServices.a-a");
  add_object("PrintServices.a-a");
  write_model();
  EXPECT_EQ(stderr_,
            "standard: PrintServices.BB.: name b-b becomes BB\n"
            "standard: PrintServices.BB.V: name v becomes V\n"
            "standard: PrintServices.BB.V: left out: enumeration \"A\" repeats\n"
            "standard: PrintServices.AA.: name a-a becomes AA\n"
            "standard: PrintServices.a-a.: merged into PrintServices.AA.\n");
  EXPECT_EQ(stdout_, "");
}

// Parameters of equal properties share the syntax made once, but only where their value is the
// same: a list, other facets or a union's values make a syntax of its own. Each parameter tells
// the messages of its syntax and is counted for --check.
TEST_F(StandardModelTest, EachParameterGetsTheSyntaxOfItsOwnValue) {
  add_object("PrintServices.O");
  const std::vector<std::string> count = {"type=int"};
  const std::vector<std::string> named = {"type=Unmapped", "enumeration=A"};
  add_param("PrintServices.O.Plain", count);
  add_param("PrintServices.O.Ranged", count);
  add_param("PrintServices.O.Listed.{i}", count);
  add_param("PrintServices.O.RangedList.{i}", count);
  add_param("PrintServices.O.Again", count);
  add_param("PrintServices.O.Untyped", named);
  add_param("PrintServices.O.UntypedToo", named);
  add_param("PrintServices.O.Union", {"type=UNION", "type=string", "enumeration=A"});
  add_param("PrintServices.O.OtherUnion", {"type=UNION", "type=string", "enumeration=A"});
  // A list holds no empty value.
  const std::vector<std::string> empty_first = {"type=string", "enumeration=", "enumeration=E"};
  add_param("PrintServices.O.Single", empty_first);
  add_param("PrintServices.O.Several.{i}", empty_first);
  // Of equal syntaxes, those of one named type share it as a data type of the document.
  const std::vector<std::string> values = {"type=string", "enumeration=X", "enumeration=Y"};
  add_param("PrintServices.O.Named", values);
  add_param("PrintServices.O.NamedToo", values);
  add_param("PrintServices.O.Unnamed", values);
  SchemaMeaning meaning;
  meaning.elements.resize(static_cast<std::size_t>(table_.size()) + 1);
  const auto row = [&meaning](int element) -> ElementMeaning& {
    return meaning.elements[static_cast<std::size_t>(element)];
  };
  // Ranged and RangedList share one record of facets, as the elements of one simple type do.
  row(4).facets.set().min = RangeBound{"1", false};
  row(4).facets.set().max = RangeBound{"5", false};
  row(6).facets = row(4).facets;
  const std::vector<std::string_view> first = {"B", "C"};
  const std::vector<std::string_view> second = {"D"};
  row(10).is_union = true;
  row(10).union_values = meaning.keep_union_values(first);
  row(11).is_union = true;
  row(11).union_values = meaning.keep_union_values(second);
  row(14).value_type = "Letters";
  row(15).value_type = "Letters";

  const int untyped_before = g_findings.untyped_parameters;
  const std::string model = write_model(meaning);
  const auto syntax_of = [&model](const std::string& name) {
    const std::size_t at = model.find("<parameter name=\"" + name + "\"");
    if (at == std::string::npos) return std::string("(none)");
    const std::size_t from = model.find("<syntax>", at);
    return model.substr(from, model.find("</syntax>", from) - from);
  };
  const std::string range = "<range minInclusive=\"1\" maxInclusive=\"5\"/>";
  EXPECT_EQ(syntax_of("Plain").find("range"), std::string::npos) << model;
  EXPECT_NE(syntax_of("Ranged").find(range), std::string::npos) << model;
  EXPECT_EQ(syntax_of("Listed").find("range"), std::string::npos) << model;
  EXPECT_NE(syntax_of("Listed").find("<list/>"), std::string::npos) << model;
  EXPECT_NE(syntax_of("RangedList").find("<list/>"), std::string::npos) << model;
  EXPECT_NE(syntax_of("RangedList").find(range), std::string::npos) << model;
  EXPECT_EQ(syntax_of("Again"), syntax_of("Plain"));
  EXPECT_EQ(syntax_of("UntypedToo"), syntax_of("Untyped"));
  EXPECT_NE(syntax_of("Union").find("<enumeration value=\"C\"/>"), std::string::npos) << model;
  EXPECT_EQ(syntax_of("OtherUnion").find("<enumeration value=\"B\"/>"), std::string::npos) << model;
  EXPECT_NE(syntax_of("OtherUnion").find("<enumeration value=\"D\"/>"), std::string::npos) << model;
  EXPECT_NE(syntax_of("Single").find("<enumeration value=\"\"/>"), std::string::npos) << model;
  EXPECT_EQ(syntax_of("Several").find("<enumeration value=\"\"/>"), std::string::npos) << model;
  EXPECT_NE(syntax_of("Named").find("<dataType ref=\"Letters\"/>"), std::string::npos) << model;
  EXPECT_EQ(syntax_of("NamedToo"), syntax_of("Named"));
  EXPECT_NE(syntax_of("Unnamed").find("<enumeration value=\"Y\"/>"), std::string::npos) << model;
  EXPECT_EQ(stderr_,
            // An int with no negative value is unsigned.
            "standard: PrintServices.O.Ranged: data type int becomes unsignedInt\n"
            "standard: PrintServices.O.RangedList: data type int becomes unsignedInt\n"
            "standard: PrintServices.O.Untyped: no data type: string\n"
            "standard: PrintServices.O.UntypedToo: no data type: string\n"
            "standard: PrintServices.O.Several: left out: enumeration \"\" (empty, of a list)\n");
  EXPECT_EQ(g_findings.untyped_parameters - untyped_before, 2);
}

TEST_F(StandardModelTest, ARepeatedNameFallsBackOnTheSchemaName) {
  add_object("PrintServices.Job");
  add_param("PrintServices.Job.Uri", {"type=string"}, "Uri");
  add_param("PrintServices.Job.Uri", {"type=string"}, "job_uri");
  add_param("PrintServices.Job.Uri", {"type=string"}, "JobUri");
  add_param("PrintServices.Job.Uri", {"type=string"}, "1uri");
  const std::string model = write_model();
  EXPECT_TRUE(has(model, "<parameter name=\"Uri\""));
  EXPECT_TRUE(has(model, "<parameter name=\"JobUri\""));
  EXPECT_EQ(stderr_,
            "standard: PrintServices.Job.JobUri: name Uri repeats: becomes JobUri\n"
            "standard: PrintServices.Job.Uri: left out: name Uri repeats\n");
}

TEST_F(StandardModelTest, ValuesAreEscapedNeverParsed) {
  add_object("PrintServices.O");
  add_param("PrintServices.O.P", {"type=string", "enumeration=a&b<\"c\"", "enumeration=&amp;"});
  const std::string model = write_model();
  EXPECT_TRUE(has(model, "<enumeration value=\"a&amp;b&lt;&quot;c&quot;\"/>")) << model;
  EXPECT_TRUE(has(model, "<enumeration value=\"&amp;amp;\"/>")) << model;
  EXPECT_EQ(stderr_, "");
}

// The object cap and its message are those of the default model; what it refuses is told there.
TEST_F(StandardModelTest, ObjectsBeyondTheCap) {
  for (int i = 0; i <= kMaxObjects; ++i) {
    add_object("PrintServices.O" + std::to_string(i));
    add_param("PrintServices.O" + std::to_string(i) + ".P", {"type=int"});
  }
  const std::string model = write_model();
  EXPECT_EQ(stdout_,
            "\nerror: more than 2000 objects; PrintServices.O1999 and later objects are not "
            "written");
  EXPECT_EQ(stderr_, "");
  EXPECT_TRUE(has(model, "<object name=\"PrintServices.O1998.\""));
  EXPECT_FALSE(has(model, "PrintServices.O1999"));
}

}  // namespace
