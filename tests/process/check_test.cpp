// The report of --check, from runs of the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using CheckTest = TempDirTest;

// Runs the tool in `dir` with `option`, both its streams into the one file "both" there; its
// exit status.
int run_into_one_file(const fs::path& dir, const char* option) {
  // The redirections are read left to right, so standard error joins a standard output that
  // already goes to "both": the two share one file position and the file keeps the order of the
  // writes. The single quotes let the paths hold spaces, but not a single quote.
  const std::string command =
      "cd '" + dir.string() + "' && '" XSD2CWMP_BINARY "' " + option + " > both 2>&1";
  // std::system returns a wait status, not the exit status: a tool that exits with 2 is seen as 2
  // only after WEXITSTATUS.
  return WEXITSTATUS(std::system(command.c_str()));
}

// The corpus in the working directory, with the given translation rules.
void copy_corpus(const fs::path& dir, const std::string& rules) {
  // One level deep, and into a directory that holds none of these names yet: copy_file throws when
  // its target exists.
  for (const auto& entry : fs::directory_iterator(XSD2CWMP_CORPUS)) {
    fs::copy_file(entry.path(), dir / entry.path().filename());
  }
  // Written after the copy, so that these rules stand even where the corpus has a file of that
  // name; the other way round copy_file would throw on it.
  write_file(dir / "Translation_rules.txt", rules);
}

// The lines of `text` that begin with `start`, in order and without their line feeds. The result
// is empty when none does, so a caller that takes front() or back() relies on there being one.
std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a line feed counts too: `end` becomes the size, and `at` then passes it,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // With position 0, rfind tries no later place, so this is a prefix test that does not search
    // the rest of the line.
    if (line.rfind(start, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

TEST_F(CheckTest, TheCorpusWithoutItsNmtokenRuleNamesTheRuleThatIsMissing) {
  if (!fs::exists(fs::path(XSD2CWMP_CORPUS) / "PrintService.xsd")) {
    SKIP_OR_FAIL_IN_CI(kNoCorpus);
  }
  std::string rules = read_file(XSD2CWMP_CORPUS_RULES);
  const std::size_t nmtoken = rules.find("NMTOKEN-->string");
  ASSERT_NE(nmtoken, std::string::npos);
  rules.erase(nmtoken, std::string("NMTOKEN-->string").size());
  copy_corpus(dir_, rules);

  const ToolRun plain = run_tool_fully(dir_, "");
  const std::string list = read_file("Translation_element_list.txt");
  const std::string model = read_file("CWMP_DataModel.xml");
  const ToolRun checked = run_tool_fully(dir_, "--check");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(checked.status, 2);
  // The run itself is the same with and without the report.
  EXPECT_EQ(checked.out, plain.out);
  EXPECT_EQ(read_file("Translation_element_list.txt"), list);
  EXPECT_EQ(read_file("CWMP_DataModel.xml"), model);

  const std::vector<std::string> unmapped = lines_starting(checked.err, "check: unmapped-type: ");
  EXPECT_EQ(unmapped, (std::vector<std::string>{
                          "check: unmapped-type: NMTOKEN: 4168 lookups; add the rule "
                          "NMTOKEN-->string to Translation_rules.txt",
                          "check: unmapped-type: 1622 parameters left without a data type",
                      }))
      << checked.err;
  const std::string last = lines_starting(checked.err, "check: ").back();
  EXPECT_NE(last.find(" problems"), std::string::npos) << last;
}

TEST_F(CheckTest, TheFullCorpusNamesItsRepeatedParameterNames) {
  if (!fs::exists(fs::path(XSD2CWMP_CORPUS) / "PrintService.xsd")) {
    SKIP_OR_FAIL_IN_CI(kNoCorpus);
  }
  copy_corpus(dir_, read_file(XSD2CWMP_CORPUS_RULES));
  const ToolRun checked = run_tool_fully(dir_, "--check");
  EXPECT_EQ(checked.status, 2) << checked.err;

  const std::vector<std::string> repeated =
      lines_starting(checked.err, "check: duplicate-parameter: ");
  ASSERT_EQ(repeated.size(), 9u) << checked.err;
  std::vector<std::string> names;
  int extra = 0;
  for (const std::string& line : repeated) {
    const std::string rest = line.substr(std::string("check: duplicate-parameter: ").size());
    names.push_back(rest.substr(0, rest.find(' ')));
    const std::size_t open = rest.find(". (");
    extra += std::atoi(rest.c_str() + open + 3) - 1;
  }
  EXPECT_EQ(extra, 11);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Info", "MoreInfoManufacturerUri", "MoreInfoUri",
                                             "Uri", "Uuid"}));
  const auto names_source = [&repeated](const std::string& name, const std::string& source) {
    return std::any_of(repeated.begin(), repeated.end(), [&](const std::string& line) {
      return line.find(": " + name + " in object ") != std::string::npos &&
             line.find("." + source) != std::string::npos;
    });
  };
  EXPECT_TRUE(names_source("Uri", "JobUri"));
  EXPECT_TRUE(names_source("Uuid", "JobUuid"));
  EXPECT_TRUE(names_source("Uuid", "DocumentUuid"));
  // A base type and the type extending it both declare MoreInfoManufacturerUri: one schema path,
  // named once, with why no rule helps.
  const std::string description = "PrintServices.PrintService.PrintServiceDescription.";
  EXPECT_NE(std::find(repeated.begin(), repeated.end(),
                      "check: duplicate-parameter: MoreInfoManufacturerUri in object "
                      "PrintServices.Service.{i}.Description. (2 parameters) from " +
                          description +
                          "MoreInfoManufacturerUri (declared 2 times in one content model, as "
                          "where a base type and the type extending it both declare it: no "
                          "naming rule can separate them)"),
            repeated.end())
      << checked.err;
  EXPECT_EQ(lines_starting(checked.err, "check: unmapped-type").size(), 0u);
  // The Dublin Core metadata's members of dc:any are the other problem.
  EXPECT_EQ(lines_starting(checked.err, "check: not-walked: substitution group")[0],
            "check: not-walked: substitution group (its members in its head's place): 1, first at "
            "dc.xsd:57");
  EXPECT_EQ(lines_starting(checked.err, "check: ").back(), "check: 10 problems");
}

TEST_F(CheckTest, SchemaNamesThatCannotBeLoadedGetAHint) {
  fs::create_directory("common");
  write_file("common/Types.xsd", schema_text("<xs:include schemaLocation='Local.xsd'/>"));
  write_file("common/Local.xsd", schema_text(""));
  // A file URL to a path that does not exist is treated as a URL, yet fails without any network,
  // so the outcome is the same on every machine.
  write_file("PrintService.xsd",
             schema_text("<xs:include schemaLocation='file:///nonexistent/Remote.xsd'/>"
                         "<xs:element name='PrintServices'/>"));
  write_file("Translation_rules.txt", "string-->string");
  write_file("Other.xsd", schema_text("<xs:include schemaLocation='common/Types.xsd'/>"));
  ToolRun run = run_tool_fully(dir_, "--check");
  EXPECT_EQ(run.status, 2);
  // The line feed at the end of the expected text pins the whole hint; without --network it offers
  // two ways out, the catalog and the option.
  EXPECT_NE(run.err.find("check: not-loaded: file:///nonexistent/Remote.xsd, named by "
                         "PrintService.xsd; it is a URL: map it to a local copy in an XML "
                         "catalog (XML_CATALOG_FILES), or give --network to let the parser "
                         "fetch it\n"),
            std::string::npos)
      << run.err;
  // With --network given, the parser was let try it.
  run = run_tool_fully(dir_, "--check --network");
  EXPECT_NE(run.err.find("check: not-loaded: file:///nonexistent/Remote.xsd, named by "
                         "PrintService.xsd; it is a URL that could not be fetched: map it to a "
                         "local copy in an XML catalog (XML_CATALOG_FILES)\n"),
            std::string::npos)
      << run.err;

  // Two names that fail for different reasons: Local.xsd lies beside the schema that names it but
  // not in the working directory, while Missing.xsd is in neither place.
  write_file("PrintService.xsd", schema_text("<xs:include schemaLocation='common/Types.xsd'/>"
                                             "<xs:include schemaLocation='Missing.xsd'/>"));
  run = run_tool_fully(dir_, "--check");
  EXPECT_NE(run.err.find("\ncheck: not-loaded: Local.xsd, named by common/Types.xsd; "
                         "common/Local.xsd exists, but names are taken relative to the working "
                         "directory, not to the schema that names them\n"),
            std::string::npos)
      << run.err;
  // The line feed straight after the schema's name shows that no hint follows when there is
  // nothing to suggest.
  EXPECT_NE(run.err.find("\ncheck: not-loaded: Missing.xsd, named by PrintService.xsd\n"),
            std::string::npos)
      << run.err;
}

TEST_F(CheckTest, CapacityRecursionAndInvalidNamingRulesAreProblems) {
  std::string content;
  // 2100 elements without a type, each an object of its own. PrintServices takes the first of the
  // 2000 places, so O0 to O1998 fill the other 1999 and O1999 is the first one refused.
  for (int i = 0; i < 2100; ++i) content += "<xs:element name='O" + std::to_string(i) + "'/>";
  // Loop and Again each reach LoopType, whose Inner has the type it stands in: that makes the two
  // recursions reported. Nowhere is referred to but declared nowhere.
  write_file(
      "PrintService.xsd",
      schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + content +
                  "<xs:element name='Loop' type='LoopType'/><xs:element ref='Nowhere'/>"
                  "<xs:element name='Again' type='LoopType'/>"
                  "</xs:sequence></xs:complexType></xs:element>"
                  "<xs:complexType name='LoopType'><xs:sequence>"
                  "<xs:element name='Inner' type='LoopType'/></xs:sequence></xs:complexType>"));
  write_file("Translation_rules.txt", "string-->string");
  write_file("Naming_Optimize.txt", "A-->B C");
  const ToolRun run = run_tool_fully(dir_, "--check");
  EXPECT_EQ(run.status, 2);
  // Compared whole, so the order of the findings is fixed too. The total of 4 covers capacity,
  // recursive, not-found-element and naming-rules: a finding that happened twice counts once, and
  // the naming and attributes lines are information, not problems.
  EXPECT_EQ(lines_starting(run.err, "check: "),
            (std::vector<std::string>{
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line in two literals
                "check: capacity: more than 2000 objects; PrintServices.O1999 and later "
                "objects are not written",
                "check: recursive: 2, first: Error:RECURSIVE(ATTRIBUTE) TYPE type=\"LoopType\"",
                "check: not-found-element: 1, first: Error:NOT FOUND ELEMENT \"Nowhere\"",
                "check: naming-rules: Invalid naming naming rules; names are shortened "
                "automatically",
                "check: naming: automatic shortening (Naming_Optimize.txt is invalid)",
                "check: attributes: 0 attribute declarations in the schema set; the data model "
                "holds no attributes",
                "check: 4 problems",
            }))
      << run.err;
}

// Both formats report the findings of the default model: beyond the object cap, the parameters
// of the objects it refuses are counted in neither.
TEST_F(CheckTest, BothFormatsCountTheUntypedParametersOfTheDefaultModel) {
  std::string content;
  // Each object holds one parameter P. With PrintServices in the first place, 1999 of the 2005 fit
  // under the cap, and the P of the six refused ones must not be counted.
  for (int i = 0; i < 2005; ++i) {
    content += "<xs:element name='O" + std::to_string(i) +
               "'><xs:complexType><xs:sequence><xs:element name='P' type='Word'/>"
               "</xs:sequence></xs:complexType></xs:element>";
  }
  // Word is a union over NMTOKEN, for which the rules below have no line, so each P is left
  // without a data type.
  write_file(
      "PrintService.xsd",
      schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>" + content +
                  "</xs:sequence></xs:complexType></xs:element>"
                  "<xs:simpleType name='Word'><xs:union memberTypes='xs:NMTOKEN'/>"
                  "</xs:simpleType>"));
  write_file("Translation_rules.txt", "string-->string");
  write_file("Naming_Optimize.txt", "");
  const ToolRun plain = run_tool_fully(dir_, "--check");
  const ToolRun standard = run_tool_fully(dir_, "--check --standard");
  const std::vector<std::string> findings = lines_starting(plain.err, "check: ");
  EXPECT_NE(std::find(findings.begin(), findings.end(),
                      "check: unmapped-type: 1999 parameters left without a data type"),
            findings.end())
      << plain.err;
  // The prefix leaves out the "standard: " notes, which the second run also writes to standard
  // error; everything else in the two reports has to agree.
  EXPECT_EQ(lines_starting(standard.err, "check: "), findings);
  EXPECT_EQ(standard.status, plain.status);
}

TEST_F(CheckTest, AFindingStaysOnOneLineWhateverTheNameHolds) {
  write_file("PrintService.xsd",
             schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
                         "<xs:element name='A' type='Odd&#10;Type&#13;'/>"
                         "</xs:sequence></xs:complexType></xs:element>"));
  write_file("Translation_rules.txt", "string-->string");
  const ToolRun run = run_tool_fully(dir_, "--check");
  EXPECT_EQ(run.status, 2);
  // Each control byte becomes one space, hence the space before the colon. at(0) throws on an
  // empty list, which fails the test instead of reading past the end.
  EXPECT_EQ(lines_starting(run.err, "check: unmapped-type: ").at(0),
            "check: unmapped-type: Odd Type : 1 lookup");
}

// Every way a run can stop or leave an output unwritten ends with status 1 and names it.
TEST_F(CheckTest, StoppedRunsAndUnwrittenOutputsExitWithOne) {
  struct Case {
    const char* rules;  // null: no rule file
    const char* schema;
    const char* directory;  // a directory made where an output goes
    const char* finding;
  };
  const char* schema = "<xs:element name='PrintServices' type='xs:string'/>";
  // In the order in which a run meets them: rules, schema, element list, data model. A directory
  // under an output's name keeps the file from being created, whatever rights the user has.
  const Case cases[] = {
      {nullptr, schema, nullptr, "check: stopped: \"Translation_rules.txt\" not found"},
      {"string --> string", schema, nullptr, "check: stopped: Invalid translation rules"},
      {"string-->string", nullptr, nullptr,
       "check: stopped: could not parse file PrintService.xsd"},
      {"string-->string", schema, "Translation_element_list.txt",
       "check: stopped: could not create file Translation_element_list.txt"},
      {"string-->string", schema, "CWMP_DataModel.xml",
       "check: not-written: could not save file CWMP_DataModel.xml"},
  };
  for (const Case& c : cases) {
    // Emptied for each case, or the rules, schema and directory of the case before would still be
    // there.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    if (c.rules != nullptr) write_file("Translation_rules.txt", c.rules);
    if (c.schema != nullptr) write_file("PrintService.xsd", schema_text(c.schema));
    if (c.directory != nullptr) fs::create_directory(c.directory);
    const ToolRun run = run_tool_fully(dir_, "--check");
    EXPECT_EQ(run.status, 1) << c.finding;
    const std::vector<std::string> lines = lines_starting(run.err, "check: ");
    // Stops here when there is no report, since front() and back() need a line.
    ASSERT_FALSE(lines.empty()) << c.finding;
    EXPECT_EQ(lines.front(), c.finding);
    EXPECT_EQ(lines.back(), "check: 1 problem");
  }
}

// With both streams on one file, the report and the parser's messages start lines of their own.
TEST_F(CheckTest, MessagesFollowTheFileTheyBelongTo) {
  write_file(
      "PrintService.xsd",
      schema_text("<xs:include schemaLocation='Broken.xsd'/><xs:element name='PrintServices'/>"));
  // An element that is never closed: the parser reports an error of its own, and the schema that
  // includes the file still gets a data model.
  write_file("Broken.xsd", "<a>");
  write_file("Translation_rules.txt", "string-->string");
  ASSERT_EQ(run_into_one_file(dir_, "--check"), 2);
  const std::string both = read_file("both");
  // Holds only if standard output's line about the file is written out before the parser writes to
  // standard error.
  EXPECT_NE(both.find("\n 1. Broken.xsd\nBroken.xsd:1: parser error : "), std::string::npos)
      << both;
  EXPECT_NE(both.find("\nerror: could not parse file Broken.xsd\nListing all elements"),
            std::string::npos);
  EXPECT_NE(both.find("\nCreating DM \"CWMP_DataModel.xml\".\ncheck: not-loaded: Broken.xsd"),
            std::string::npos)
      << both;
}

// So do the published format's notes, after what standard output told before them; with the
// streams apart, standard error holds the notes alone.
TEST_F(CheckTest, TheStandardNotesFollowTheLineBeforeThem) {
  write_file("PrintService.xsd",
             schema_text("<xs:element name='PrintServices'><xs:complexType><xs:sequence>"
                         "<xs:element name='job' type='xs:string'/>"
                         "</xs:sequence></xs:complexType></xs:element>"));
  write_file("Translation_rules.txt", "string-->string");
  // Notes of the published format are not problems: the status stays 0.
  ASSERT_EQ(run_into_one_file(dir_, "--standard"), 0);
  const std::string both = read_file("both");
  EXPECT_NE(both.find("\nCreating DM \"CWMP_DataModel.xml\".\nstandard: "), std::string::npos)
      << both;
  const ToolRun run = run_tool_fully(dir_, "--standard");
  EXPECT_EQ(run.err.rfind("standard: ", 0), 0U) << run.err;
  // The first line feed is the last byte, so there is exactly one note. Empty output would pass
  // this comparison, as both sides would be npos; the line above rules that out.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// The strict output schema rejects exactly the data models in which names repeat.
TEST(StrictSchemaTest, RejectsTheGoldenModelsWhoseNamesRepeat) {
  if (std::system("xmllint --version > /dev/null 2>&1") != 0) SKIP_OR_FAIL_IN_CI("no xmllint");
  const fs::path source = XSD2CWMP_SOURCE_DIR;
  const fs::path strict = source / "schemas/cwmp-datamodel-strict.xsd";
  int repeating = 0;
  for (const auto& entry : fs::directory_iterator(source / "tests/cases")) {
    // The cases run with --check tell in their report whether names repeat; the schema is that
    // of the default format.
    const fs::path model = entry.path() / "expected/CWMP_DataModel.xml";
    const std::string args = fs::exists(model) ? read_file(entry.path() / "args") : "";
    if (args.find("--check") == std::string::npos || args.find("--standard") != std::string::npos) {
      continue;
    }
    const std::string report = read_file(entry.path() / "expected/stderr");
    const bool repeats = report.find("check: duplicate-") != std::string::npos;
    // A name that the schemas' object pattern refuses fails the strict schema too.
    const bool refused =
        report.find("check: invalid-name: ") != std::string::npos &&
        report.find("does not validate against cwmp-datamodel.xsd") != std::string::npos;
    const std::string command = "xmllint --noout --schema '" + strict.string() + "' '" +
                                model.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()) == 0, !repeats && !refused) << entry.path();
    repeating += repeats ? 1 : 0;
  }
  EXPECT_GT(repeating, 0) << "no golden case with repeated names";
}

}  // namespace
