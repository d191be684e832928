/*
 * Drives rule loading and rule lookup through the public calls of RuleSet. The file-based tests
 * write the two rule files under relative names, call load() with stdout captured, then compare
 * the printed text, the result and automatic_naming(). The others build a RuleSet from lists and
 * query translate_type() or path_name() directly. Most tests work on the fixture's rules_, which
 * is replaced by a fresh RuleSet wherever an earlier load must not show through. The rule files
 * are not reset with it, and some steps rely on a file left by the step before.
 */
#include "rules/rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "test_support.h"

namespace {

using RuleFileTest = TempDirTest;
using RuleSetTest = FreshRunTest;

// Builds the tokens t0-->x to t(n-1)-->x. Each ends in a blank, so a caller can append one more
// token directly: many_rules(50) + "junk" holds 51 tokens.
std::string many_rules(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "t" + std::to_string(i) + "-->x ";
  return text;
}

// Each row: the two files (nullptr: absent), what the loader prints and returns, and the flag.
TEST_F(RuleFileTest, OutcomesOfLoading) {
  struct Case {
    const char* label;
    const char* translation;
    const char* naming;
    std::string output;
    int result;
    // Compared with automatic_naming(). It is 1 where the translation rules load but the naming
    // rules do not, which still leaves load() successful. It stays 0 where the translation rules
    // fail, even in the row that has no naming file, because loading ends before that file
    // matters.
    int no_naming_rules;
  } cases[] = {
      {"no translation file", nullptr, "A-->B", "\"Translation_rules.txt\" not found\n", 0, 0},
      {"invalid translation token", "string-->string int", "A-->B", "Invalid translation rules\n",
       0, 0},
      {"blanks around the arrow", "string --> string", nullptr, "Invalid translation rules\n", 0,
       0},
      {"no naming file", "string-->string", nullptr, "\"Naming_Optimize.txt\" not found\n", 1, 1},
      {"invalid naming token", "string-->string", "A-->B C", "Invalid naming naming rules\n", 1, 1},
      {"both valid", "string-->string\nint-->int\n", "A-->B", "\nTranslation rules loaded", 1, 0},
      {"empty files", "", "", "\nTranslation rules loaded", 1, 0},
      {"whitespace only", " \t\r\n\v\f", "\n", "\nTranslation rules loaded", 1, 0},
      // A name must be able to stand in the XML data model.
      {"a control character in a name", "string-->string", "A-->B\x01",
       "Invalid naming naming rules: a name that is not UTF-8 XML text\n", 1, 1},
      {"a byte that is not UTF-8", "string-->string", "A-->\xff",
       "Invalid naming naming rules: a name that is not UTF-8 XML text\n", 1, 1},
      {"an overlong or cut UTF-8 sequence", "string-->string", "A-->\xc0\xaf B-->\xe2\x82",
       "Invalid naming naming rules: a name that is not UTF-8 XML text\n", 1, 1},
      {"a surrogate", "string-->string", "A-->\xed\xa0\x80",
       "Invalid naming naming rules: a name that is not UTF-8 XML text\n", 1, 1},
      {"U+FFFE", "string-->string", "A-->\xef\xbf\xbe",
       "Invalid naming naming rules: a name that is not UTF-8 XML text\n", 1, 1},
      {"U+FFFF", "string-->string", "A-->\xef\xbf\xbf",
       "Invalid naming naming rules: a name that is not UTF-8 XML text\n", 1, 1},
      {"UTF-8 names, and junk on the left", "\xff-->string",
       "\x01-->\xc3\xa9t\xe2\x82\xac\xf0\x9f\x98\x80", "\nTranslation rules loaded", 1, 0},
  };
  for (const Case& c : cases) {
    rules_ = RuleSet{};
    // A row with nullptr writes nothing, so the file of the row before has to go or it would be
    // loaded instead. Removing a file that is absent is no error, which the first row relies on.
    std::filesystem::remove("Translation_rules.txt");
    std::filesystem::remove("Naming_Optimize.txt");
    // The test is for a null pointer, not for empty text: "" still writes a file, and an empty
    // file loads while an absent one does not.
    if (c.translation) write_file("Translation_rules.txt", c.translation);
    if (c.naming) write_file("Naming_Optimize.txt", c.naming);
    testing::internal::CaptureStdout();
    const int result = (rules_.load() ? 1 : 0);
    // Fetching the text also ends the capture. That must happen before the next row starts one,
    // since gtest allows a single stdout capture at a time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.label;
    EXPECT_EQ(result, c.result) << c.label;
    EXPECT_EQ((rules_.automatic_naming() ? 1 : 0), c.no_naming_rules) << c.label;
  }
}

TEST_F(RuleFileTest, FiftyRulesFitAndAFiftyFirstIsRefused) {
  write_file("Translation_rules.txt", many_rules(50));
  write_file("Naming_Optimize.txt", many_rules(50));
  testing::internal::CaptureStdout();
  EXPECT_EQ((rules_.load() ? 1 : 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nTranslation rules loaded");
  // Names count from t0, so t49 is the fiftieth rule: the last one that fits must also be found.
  EXPECT_NE(rules_.translate_type("t49"), nullptr);
  EXPECT_EQ(rules_.naming_rule_count(), 50);

  // The translation file still holds its 50 rules, so only the naming file is over the limit. The
  // load succeeds and falls back to automatic naming.
  rules_ = RuleSet{};
  write_file("Naming_Optimize.txt", many_rules(51));
  testing::internal::CaptureStdout();
  EXPECT_EQ((rules_.load() ? 1 : 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Invalid naming naming rules: more than 50 rules\n");
  EXPECT_EQ((rules_.automatic_naming() ? 1 : 0), 1);

  // The naming file still holds 51 rules here, yet only the translation message is expected: the
  // first file's failure ends the load.
  rules_ = RuleSet{};
  write_file("Translation_rules.txt", many_rules(51));
  testing::internal::CaptureStdout();
  EXPECT_EQ((rules_.load() ? 1 : 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Invalid translation rules: more than 50 rules\n");
}

// Each token in turn is checked for the arrow, then counted, then (naming rules only) for its
// right side; the first token that fails decides.
TEST_F(RuleFileTest, TheFirstTokenThatFailsDecides) {
  struct Case {
    const char* label;
    // A std::string, since rows are put together from many_rules(). In the second row x-->y is
    // token 51 and has its arrow, so it fails on the count before "junk" is looked at.
    std::string translation;
    std::string naming;
    std::string output;
    int result;
  } cases[] = {
      {"no arrow after 50 rules", many_rules(50) + "junk", "", "Invalid translation rules\n", 0},
      {"a 51st rule", many_rules(50) + "x-->y junk", "",
       "Invalid translation rules: more than 50 rules\n", 0},
      {"naming: no arrow after 50 rules", "", many_rules(50) + "junk",
       "Invalid naming naming rules\n", 1},
      {"naming: a 51st rule is counted before its name is judged", "", many_rules(50) + "A-->\x01",
       "Invalid naming naming rules: more than 50 rules\n", 1},
      {"naming: a bad name before a token without arrow", "", "A-->\x01 junk",
       "Invalid naming naming rules: a name that is not UTF-8 XML text\n", 1},
      {"naming: a token without arrow before a bad name", "", "junk A-->\x01",
       "Invalid naming naming rules\n", 1},
  };
  for (const Case& c : cases) {
    rules_ = RuleSet{};
    write_file("Translation_rules.txt", c.translation);
    write_file("Naming_Optimize.txt", c.naming);
    testing::internal::CaptureStdout();
    EXPECT_EQ((rules_.load() ? 1 : 0), c.result) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.label;
  }
}

// Bytes this process has read so far.
long long bytes_read() {
  // The kernel gives this file as lines of a key with its colon and a number, so reading by
  // whitespace yields pairs such as "rchar:" and its value. rchar counts the bytes passed through
  // read calls, whether or not they came from disk.
  std::istringstream io(read_file("/proc/self/io"));
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // No count was found; the caller takes a negative value as a reason to skip.
  return -1;
}

TEST_F(RuleFileTest, ReadingStopsAtTheFirstDecision) {
  // The first token, "a", already lacks an arrow, so a loader that stops there needs only the
  // start of the file.
  std::string lines;
  while (lines.size() < 1000000) lines += "a line without any arrow\n";
  write_file("Translation_rules.txt", lines);
  // 100 MB in all; the rest is a hole, so that writing it costs nothing.
  std::filesystem::resize_file("Translation_rules.txt", 100 << 20);
  // Taken after the file is written, so the difference covers the load, the fetching of the
  // captured text and the second look at the counter. The bound of 1 << 20 bytes leaves room for
  // these and is still about a hundredth of the file.
  const long long before = bytes_read();
  // Skipping returns from the test, so it comes before the capture starts and leaves none open.
  if (before < 0) GTEST_SKIP() << "no /proc/self/io";
  testing::internal::CaptureStdout();
  EXPECT_EQ((rules_.load() ? 1 : 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid translation rules\n");
  EXPECT_LT(bytes_read() - before, 1 << 20);
}

// A directory, a FIFO or a device is no rule file: it counts as missing, and is not waited on.
TEST_F(RuleFileTest, FilesThatAreNotRegularAreMissing) {
  std::filesystem::create_directory("Translation_rules.txt");
  testing::internal::CaptureStdout();
  EXPECT_EQ((rules_.load() ? 1 : 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"Translation_rules.txt\" not found\n");

  std::filesystem::remove("Translation_rules.txt");
  // A plain open of a FIFO for reading blocks until a writer comes, and there is none here, so a
  // loader that opened it that way would hang. The assertion matters because a FIFO that was not
  // created would give the same "not found" message.
  ASSERT_EQ(::mkfifo("Translation_rules.txt", 0600), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ((rules_.load() ? 1 : 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"Translation_rules.txt\" not found\n");

  std::filesystem::remove("Translation_rules.txt");
  // A valid translation file is needed from here on, or the load would end before it reaches the
  // naming file.
  write_file("Translation_rules.txt", "string-->string");
  for (const std::string kind : {"directory", "fifo", "device"}) {
    rules_ = RuleSet{};
    // Removes the entry of the previous kind. For a symlink this takes away the link itself, not
    // the device it leads to.
    std::filesystem::remove("Naming_Optimize.txt");
    if (kind == "directory") {
      std::filesystem::create_directory("Naming_Optimize.txt");
    } else if (kind == "fifo") {
      ASSERT_EQ(::mkfifo("Naming_Optimize.txt", 0600), 0);
    } else {
      // Reading /dev/zero never reaches an end. As it is reached through a link, the file type has
      // to be judged at the link's target.
      std::filesystem::create_symlink("/dev/zero", "Naming_Optimize.txt");
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ((rules_.load() ? 1 : 0), 1) << kind;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"Naming_Optimize.txt\" not found\n")
        << kind;
    EXPECT_EQ((rules_.automatic_naming() ? 1 : 0), 1) << kind;
  }
}

TEST_F(RuleFileTest, TokensSplitAtTheFirstArrowAndKeepAnyLength) {
  const std::string huge(100000, 'h');
  write_file("Translation_rules.txt",
             "A-->B-->C -->X Y--> string-->string1 string-->string2 " + huge + "-->" + huge);
  write_file("Naming_Optimize.txt", "");
  testing::internal::CaptureStdout();
  ASSERT_EQ((rules_.load() ? 1 : 0), 1);
  // The text does not matter here, but the capture still has to be ended.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(*rules_.translate_type("A"), "B-->C");
  // The token "-->X" is a rule for the empty name. It stands before the unfilled slots, which
  // would also answer that name, so its "X" wins.
  EXPECT_EQ(*rules_.translate_type(""), "X");
  EXPECT_EQ(*rules_.translate_type("Y"), "");
  EXPECT_EQ(*rules_.translate_type("string"), "string1");  // the earlier rule wins
  EXPECT_EQ(rules_.translate_type("String"), nullptr);     // case counts
  EXPECT_EQ(*rules_.translate_type(huge), huge);
}

TEST_F(RuleFileTest, ANulByteEndsTheTextOfItsToken) {
  // The length of 20 is given because a string built from the literal alone would end at the first
  // NUL. The blank makes two tokens: the first reads as "int-->in", the second as "b", although an
  // arrow follows its NUL.
  write_file("Translation_rules.txt", std::string("int-->in\0t b\0ad-->x\0", 20));
  write_file("Naming_Optimize.txt", "");
  testing::internal::CaptureStdout();
  EXPECT_EQ((rules_.load() ? 1 : 0), 0);  // "b" holds no arrow
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid translation rules\n");
  // The load failed, but the rule entered before the failing token is still there and answers.
  EXPECT_EQ(*rules_.translate_type("int"), "in");
}

// The first rule of a name wins, an unfilled slot answers the empty name, and a copy answers
// from rules of its own.
TEST_F(RuleSetTest, TranslateTypeFindsTheFirstRuleOfAName) {
  std::vector<Rule> list = {{"string", "to0"}, {"int", "to1"},     {"string", "to2"},
                            {"", "to3"},       {"NMTOKEN", "to4"}, {"int", "to5"}};
  // Fills the remaining slots with t6 to t49, so that the empty name can only be answered by its
  // own rule, "to3", and not by an unfilled slot.
  for (int i = 6; i < kMaxRules; ++i) list.push_back({"t" + std::to_string(i), "x"});
  const RuleSet rules(list, {});
  const struct {
    const char* name;
    const char* type;  // null: not built-in
  } cases[] = {{"string", "to0"}, {"int", "to1"},   {"", "to3"},         {"NMTOKEN", "to4"},
               {"t49", "x"},      {"t50", nullptr}, {"String", nullptr}, {"strin", nullptr}};
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
  const RuleSet copy = rules;
  for (const auto& c : cases) {
    const std::string* type = rules.translate_type(c.name);
    const std::string* copied = copy.translate_type(c.name);
    // Both answers are checked for null first, and fatally, because they are dereferenced below.
    ASSERT_EQ(type == nullptr, c.type == nullptr) << c.name;
    ASSERT_EQ(copied == nullptr, c.type == nullptr) << c.name;
    if (c.type == nullptr) continue;
    EXPECT_EQ(*type, c.type) << c.name;
    EXPECT_EQ(*copied, c.type) << c.name;
    // The texts are equal but the addresses must differ: a copy that pointed into the original's
    // strings would depend on the original staying alive.
    EXPECT_NE(type, copied) << c.name;
  }
}

TEST_F(RuleSetTest, XsdTypesOnAnEmptyNameFindsAnUnfilledSlot) {
  EXPECT_NE(rules_.translate_type(""), nullptr);  // all 50 slots are empty
  std::vector<Rule> list(kMaxRules);
  for (int i = 0; i < kMaxRules; ++i) list[i] = {"t" + std::to_string(i), "x"};
  rules_ = RuleSet(list, {});
  EXPECT_EQ(rules_.translate_type(""), nullptr);
  // "x" is the right side of every rule but the name of none, and only names are searched.
  EXPECT_EQ(rules_.translate_type("x"), nullptr);
}

TEST_F(RuleSetTest, AutomaticShortening) {
  rules_ = RuleSet({}, {}, true);
  // The rows split a name before each capital and drop the words that occur, case included, in a
  // path segment without braces; the last word stays. For "TCPPort" under "PrintServices" the
  // words are T, C, P and Port. Only P occurs in the path, which leaves "TCPort".
  struct Case {
    const char* parent;
    const char* name;
    const char* result;
  } cases[] = {
      // The examples of the shortening rules.
      {"PrintServices", "PrintService", "Service"},
      {"PrintServices.PrintService.{i}", "PrintServiceStatus", "Status"},
      {"PrintServices.Service.{i}", "PrintServiceStatus", "Status"},
      {"PrintServices.Service.{i}.Status", "PrinterStateReasons", "PrinterStateReasons"},
      {"PrintServices.Service.{i}", "Status", "Status"},
      {"PrintServices", "PrintServices", "Services"},
      {"PrintServices.Service.{i}", "ServiceURI", "URI"},
      {"PrintServices", "TCPPort", "TCPort"},
      {"Root.SizeKey", "SizeName", "Name"},
      {"Root.{SizeKey}", "SizeName", "SizeName"},
      {"Jobs", "JobJobId", "Id"},
      // A word counts where it lies within a kept segment, wherever else it also occurs.
      {"Jo.b.{Job}.Job", "JobId", "Id"},
      {"Jo.b.{Job}", "JobId", "JobId"},
      {"Ab.Cd", "b.CdX", "b.X"},
      // Places that share a word's first and last letters but not the rest; the path's last
      // bytes; a path no longer than the word.
      {"Lxxxx3.Level1.Lev3", "Level3Value", "Level3Value"},
      {"Lxxxx3.Level1.Level3", "Level3Value", "Value"},
      {"Level3", "Level3Value", "Value"},
      {"Level", "Level3Value", "Level3Value"},
      {"", "PrintService", "PrintService"},
      // Characters before the first capital form a word of their own.
      {"PrintServices.dc", "dcTitle", "Title"},
      {"PrintServices", "xmlLang", "xmlLang"},
      {"PrintServices.Lang", "xmlLang", "xmlLang"},
      {"PrintServices", "lowercase", "lowercase"},
      {"PrintServices", "", ""},
      // No scratch limits.
      {"A.B.C.D.E.F.G.H.I.J.K.L.M.N.O.P.Q.R.S.T.U.V.W.X.Y.Z.A.B.C.D.E.F.G.H.I.J.K.L.M.N.O.P.Q.R.S."
       "T.U.V.W.X.Y.Z.A.B.C.D.E.F.G.H.I.J.K.L.M.N.O.P.Q.R.S.T.U.V.W.X.Y.Z.A.B.C.D.E.F.G.H.I.J.K.L."
       "M.N.O.P.Q.R.S.T.U.V.W.X.Y.Z.Last",
       "LastWord", "Word"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules_.path_name(c.parent, c.name), c.result) << c.parent << " / " << c.name;
  }
  std::string many_words;
  for (int i = 0; i < 300; ++i) many_words += "Ab";
  // Of the 300 equal words, 299 are dropped since the path holds them, and the last stays although
  // it occurs there too.
  EXPECT_EQ(rules_.path_name("Ab", many_words), "Ab");
}

TEST_F(RuleSetTest, LookupShortening) {
  // Without the third argument names are looked up, not shortened by words. The duplicate shows
  // that the first rule wins, and the empty right side that a rule may yield an empty name.
  rules_ = RuleSet({}, {{"PrintService", "Svc"}, {"PrintService", "Second"}, {"Gone", ""}});
  EXPECT_EQ(rules_.path_name("PrintServices", "PrintService"), "Svc");
  EXPECT_EQ(rules_.path_name("Any.Other.{i}", "PrintService"), "Svc");
  // A rule must match the whole name, not its beginning. The name comes back unchanged, whereas
  // automatic shortening would have left "Status".
  EXPECT_EQ(rules_.path_name("PrintServices", "PrintServiceStatus"), "PrintServiceStatus");
  EXPECT_EQ(rules_.path_name("PrintServices", "Gone"), "");
}

}  // namespace
