// The published format's texts and ranges from the schema's meaning.
#include "writer/standard_meaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/meaning.h"

namespace {

// The whole result is compared, so a row fixes both what gains a backslash and what must stay
// bare. The same character can go either way: in "# title and a # inside" only the first # is
// escaped, and after a blank line the # of "# second" is escaped again because a new paragraph
// starts there. The lone quote of "printer's" stays, while quotes in runs of two or three are
// escaped one by one.
TEST(ReportText, MarkupCharactersAreEscaped) {
  const struct {
    const char* text;
    // Expected text as a C++ literal, so "\\{" stands for one backslash and a brace. Where the
    // input itself has a backslash, as in "\\w+", the result holds two, written "\\\\w+".
    const char* markup;
  } cases[] = {
      {"plain words, (parentheses) and 1.5", "plain words, (parentheses) and 1.5"},
      {"a {b} | c", "a \\{b\\} \\| c"},
      {"{{name}}", "\\{\\{name\\}\\}"},
      {"\\w+[\\w:/]*", "\\\\w+\\[\\\\w:/\\]\\*"},
      {"[a-f0-9]{8}", "\\[a-f0-9\\]\\{8\\}"},
      {"the printer's ''job'' and '''x'''",
       "the printer's \\'\\'job\\'\\' and \\'\\'\\'x\\'\\'\\'"},
      {"`code` <b> &amp; x_y", "\\`code\\` \\<b\\> \\&amp; x\\_y"},
      // At a paragraph's start only.
      {"* item", "\\* item"},
      {"# title and a # inside", "\\# title and a # inside"},
      {": quote", "\\: quote"},
      {"- dash - inside", "\\- dash - inside"},
      {"12. numbered 3. not", "12\\. numbered 3. not"},
      {"1) numbered", "1\\) numbered"},
      {"~~~ not a fence", "\\~~~ not a fence"},
      {"--- not a rule", "\\--- not a rule"},
      {"2026 is a year", "2026 is a year"},
      {"first\n\n# second\n\n+ third", "first\n\n\\# second\n\n\\+ third"},
      // A URL stands as it is, up to the first character the report tool does not take into it.
      {"see https://example.com/a_b?c=1&d=2#e_f. Or_not",
       "see https://example.com/a_b?c=1&d=2#e_f. Or\\_not"},
      {"x_http://a_b, HTTP://c_d, s://e_f and (ftp://g_h)",
       "x\\_http://a_b, HTTP://c\\_d, s://e\\_f and (ftp://g_h)"},
      {"http:// alone_", "http:// alone\\_"},
      // A backslash that ends a paragraph is a character reference, which the report shows.
      {"C:\\spool\\\n\nD:\\", "C:\\\\spool&#92;\n\nD:&#92;"},
      // Citations of RFCs and PWG standards are references; other brackets are text.
      {"see prtInputIndex in [RFC3805]", "see prtInputIndex in {{bibref|RFC3805}}"},
      {"[PWG5101.1] and [PWG5100.13]", "{{bibref|PWG5101.1}} and {{bibref|PWG5100.13}}"},
      {"[IANA-PRT] [RFC] [RFC38a] [PWG5101] [PWG5101.] [rfc3805] [RFC3805",
       "\\[IANA-PRT\\] \\[RFC\\] \\[RFC38a\\] \\[PWG5101\\] \\[PWG5101.\\] "
       "\\[rfc3805\\] \\[RFC3805"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed input
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(report_text(c.text), c.markup) << c.text;
}

// add_citations appends to the caller's list and skips an id that is already in it, whether from
// the same text or from before the call. The unclosed "[RFC3806" is no citation and adds nothing.
TEST(Citations, EachIdOnceInOrder) {
  // The list starts with RFC2911, which the text cites last: it must keep its first place and not
  // be added a second time.
  std::vector<std::string> ids{"RFC2911"};
  add_citations("[RFC3805], [PWG5101.1], [RFC3805] and [RFC2911]; not [RFC3806", ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"RFC2911", "RFC3805", "PWG5101.1"}));
}

// Element and type names pass through the same escaping as other report text, so Job_Id is
// expected as Job\_Id. An empty type name selects the wording for an anonymous type.
TEST(UndocumentedDescription, NamesTheElementAndItsType) {
  const auto undocumented = [](std::string_view element, std::string_view type_name) {
    // The prefix shows that the function appends to the text it is given and does not replace it.
    std::string text = "before: ";
    append_undocumented_description(text, element, type_name);
    return text;
  };
  EXPECT_EQ(undocumented("Job_Id", "xs_int"),
            "before: The schema element Job\\_Id, of type xs\\_int.");
  EXPECT_EQ(undocumented("Jobs", ""), "before: The schema element Jobs, of an anonymous type.");
  std::string undeclared;
  append_undeclared_description(undeclared, "Missing_Job");
  EXPECT_EQ(undeclared, "The schema element Missing\\_Job, whose declaration is not found.");
}

// Patterns the report tool reads are facets; the sentence names the rest.
TEST(OpenMembersSentence, NamesEachTypeAndUnreadPattern) {
  // With no open members the result is an empty string, not a sentence without names.
  ElementMeaning meaning;
  EXPECT_EQ(open_members_sentence(meaning), "");
  // The three members take three different paths. The only pattern of the first can be read by the
  // report tool, so that type is not mentioned. The second has no pattern, so its sentence allows
  // any value of int. The third keeps two of its three patterns, since "a" can be read, and these
  // are joined by "or".
  meaning.facets.set().open_members = {{"KeywordNsExtensionPattern", {"\\w+:[\\w_\\-\\.]+"}},
                                       {"int", {}},
                                       {"Code", {"a", "[\\p{Ll}]+", "[a-z-[aeiou]]+"}}};
  // Sentences follow the order of the members with one space between them, and the quoted patterns
  // are escaped for the report: [a-z-[aeiou]]+ appears as \[a-z-\[aeiou\]\]+.
  EXPECT_EQ(open_members_sentence(meaning),
            "Any value of type int is allowed too. Values matching one of the patterns "
            "\\[\\\\p\\{Ll\\}\\]+ or \\[a-z-\\[aeiou\\]\\]+ (type Code) are allowed too.");
}

// A category escape counts inside or outside brackets, and with \p as well as \P. Backslashes have
// to be read in pairs: in the third row the first one escapes the second, so a plain search for \p
// would refuse a pattern that can be read. An escaped hyphen inside a class, as in the first row,
// is no subtraction.
TEST(ReportReadsPattern, CategoryEscapesAndSubtractionsAreNot) {
  const struct {
    const char* pattern;
    bool read;
  } cases[] = {
      {"\\w+:[\\w_\\-\\.]+", true},
      {"custom-media-color-[a-z][a-z0-9\\-]*", true},
      {"\\\\p", true},  // an escaped backslash, then a p
      {"[\\p{Ll}\\d]+", false},
      {"\\P{Lu}", false},
      {"[a-z-[aeiou]]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(report_reads_pattern(c.pattern), c.read) << c.pattern;
}

// The first parenthesis that fits wins, and one that does not fit is passed over rather than
// ending the search: "(in locale specified) then (in octets)" gives octets. Capitals, digits,
// several words or no word at all do not fit, and without a fit the result is empty.
TEST(UnitsOf, OneLowerCaseWordInParentheses) {
  const struct {
    const char* text;
    const char* units;
  } cases[] = {
      {"load timeout (in seconds)", "seconds"},
      {"on time (in milliseconds) or zero (in seconds)", "milliseconds"},
      {"capacity (in units specified by CapacityUnit)", ""},
      {"(in Seconds) (in 1/100 mm) (in )", ""},
      {"(in locale specified) then (in octets)", "octets"},
      {"no unit", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(units_of(c.text), c.units) << c.text;
}

// The numerals are stepped as text, so their length is not bound to a machine integer: the last
// row, twenty nines, is already past 64 bits. Other rows cross the sign and digit boundaries,
// where -1 plus one must give "0" without a sign, and -9 minus one gains a digit.
TEST(AddOne, StepsIntegerNumerals) {
  const struct {
    const char* value;
    int step;
    const char* result;
  } cases[] = {
      {"0", 1, "1"},    {"0", -1, "-1"}, {"9", 1, "10"},
      {"10", -1, "9"},  {"-1", 1, "0"},  {"-9", -1, "-10"},
      {"-10", 1, "-9"}, {"1", -1, "0"},  {"99999999999999999999", 1, "100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(add_one(c.value, c.step), c.result) << c.value;
}

// Facets are combined with the range that the schema type brings, and the tighter bound wins on
// each side: a short with facets -5 to 40000 gives -5 to 32767. Exclusive integer bounds move one
// step inward, so above -1 and below 10 becomes 0 to 9. A decimal has no next value, so its
// exclusive bound is told in a sentence instead.
TEST(NumericRange, FromFacetsAndBuiltinTypes) {
  const auto bound = [](const char* value, bool exclusive = false) {
    return std::optional<RangeBound>(RangeBound{value, exclusive});
  };
  // Stands for a facet that the schema does not set, which differs from a bound that is set but
  // unusable, such as "INF": only the latter is reported as left out.
  const std::optional<RangeBound> none;
  const struct {
    const char* label;
    // The type to be written, while schema_type is the one the schema names. They differ where the
    // schema type is narrower: a short is written as int, so its limits have to be written out,
    // whereas a plain int with only a maximum gets no minimum.
    const char* type;
    const char* schema_type;
    std::optional<RangeBound> min, max;
    // Differs from type when the minimum that is kept rules out negative values: int becomes
    // unsignedInt and long becomes unsignedLong. A range that is dropped has no such effect: 5 to
    // 4 holds no value, so the type stays int.
    const char* result_type;
    const char* min_inclusive;  // "" for none
    const char* max_inclusive;
    std::size_t sentences, left_out;
  } cases[] = {
      {"inclusive int, no negative value", "int", "int", bound("0"), bound("23"), "unsignedInt",
       "0", "23", 0, 0},
      {"a maximum alone", "int", "int", none, bound("100"), "int", "", "100", 0, 0},
      {"exclusive int bounds made inclusive", "int", "int", bound("-1", true), bound("10", true),
       "unsignedInt", "0", "9", 0, 0},
      {"long with a negative minimum stays long", "long", "long", bound("-5"), none, "long", "-5",
       "", 0, 0},
      {"long with no negative value", "long", "long", bound("1"), none, "unsignedLong", "1", "", 0,
       0},
      {"decimal inclusive", "decimal", "decimal", bound("0.5"), bound("1.5"), "decimal", "0.5",
       "1.5", 0, 0},
      {"decimal exclusive: left out and said", "decimal", "decimal", bound("0", true), bound("1"),
       "decimal", "", "1", 1, 1},
      {"short brings its own range", "int", "short", none, none, "int", "-32768", "32767", 0, 0},
      {"the tighter of facet and built-in", "int", "short", bound("-5"), bound("40000"), "int",
       "-5", "32767", 0, 0},
      {"byte", "int", "byte", none, none, "int", "-128", "127", 0, 0},
      {"unsignedByte", "unsignedInt", "unsignedByte", none, none, "unsignedInt", "0", "255", 0, 0},
      {"unsignedShort", "unsignedInt", "unsignedShort", none, none, "unsignedInt", "0", "65535", 0,
       0},
      {"positiveInteger", "unsignedLong", "positiveInteger", none, none, "unsignedLong", "1", "", 0,
       0},
      {"negativeInteger", "long", "negativeInteger", none, none, "long", "", "-1", 0, 0},
      {"a fraction on an integer type", "int", "int", bound("0.5"), none, "int", "", "", 0, 1},
      {"no value in the range", "int", "int", bound("5"), bound("4"), "int", "", "", 0, 1},
      {"not a number", "decimal", "float", none, bound("INF"), "decimal", "", "", 0, 1},
      {"not a numeric type", "string", "string", bound("a"), none, "string", "", "", 0, 1},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so no facet of an earlier row carries over.
    ElementMeaning meaning;
    meaning.facets.set().min = c.min;
    meaning.facets.set().max = c.max;
    const NumericRange range = numeric_range(c.type, c.schema_type, meaning);
    EXPECT_EQ(range.type, c.result_type) << c.label;
    // value_or("") turns a missing bound into the empty text that the table uses for none.
    EXPECT_EQ(range.min_inclusive.value_or(""), c.min_inclusive) << c.label;
    EXPECT_EQ(range.max_inclusive.value_or(""), c.max_inclusive) << c.label;
    EXPECT_EQ(range.sentences.size(), c.sentences) << c.label;
    // Only the number of entries is compared here; BoundsPastTheTypesOwn compares their wording.
    EXPECT_EQ(range.left_out.size(), c.left_out) << c.label;
  }
}

// A bound past the written type's own becomes the type's, told as a change; a range that then
// holds no value is left out, as is a decimal bound that the published schema cannot hold.
TEST(NumericRange, BoundsPastTheTypesOwn) {
  const auto bound = [](const char* value, bool exclusive = false) {
    return std::optional<RangeBound>(RangeBound{value, exclusive});
  };
  const std::optional<RangeBound> none;
  const struct {
    const char* label;
    const char* type;
    // Exclusive bounds are made inclusive before they are held against the type. In the first row,
    // below -2147483648 becomes at most -2147483649, which is under the least int, so the range is
    // empty and the note shows both of these numbers.
    std::optional<RangeBound> min, max;
    const char* result_type;
    // An empty range loses both bounds, but a decimal bound with too many digits goes alone: in
    // the last row the maximum 2 is still written. The sign and the point do not count as digits,
    // so 12 digits on either side of the point are the 24 that are kept.
    const char* min_inclusive;  // "" for none
    const char* max_inclusive;
    std::vector<std::string> notes;  // changed, then left out
  } cases[] = {
      {"int below its least value: no value",
       "int",
       none,
       bound("-2147483648", true),
       "int",
       "",
       "",
       {"range -2147483648 to -2147483649 (holds no value)"}},
      {"int above its greatest: the type's",
       "int",
       bound("-1"),
       bound("2147483648"),
       "int",
       "-1",
       "2147483647",
       {"range maxInclusive 2147483648 becomes 2147483647 (the bound of int)"}},
      {"long at 2^63",
       "long",
       bound("9223372036854775808"),
       none,
       "long",
       "",
       "",
       {"range 9223372036854775808 to 9223372036854775807 (holds no value)"}},
      {"long below its least value",
       "long",
       bound("-9223372036854775809"),
       bound("-1"),
       "long",
       "-9223372036854775808",
       "-1",
       {"range minInclusive -9223372036854775809 becomes -9223372036854775808 (the bound of "
        "long)"}},
      {"unsignedInt at -1 below: the type's",
       "unsignedInt",
       bound("-1"),
       bound("5"),
       "unsignedInt",
       "0",
       "5",
       {"range minInclusive -1 becomes 0 (the bound of unsignedInt)"}},
      {"unsignedInt at -1 above: no value",
       "unsignedInt",
       none,
       bound("-1"),
       "unsignedInt",
       "",
       "",
       {"range 0 to -1 (holds no value)"}},
      {"unsignedLong of 30 digits",
       "unsignedLong",
       bound("1"),
       bound("123456789012345678901234567890"),
       "unsignedLong",
       "1",
       "18446744073709551615",
       {"range maxInclusive 123456789012345678901234567890 becomes 18446744073709551615 (the "
        "bound of unsignedLong)"}},
      {"decimal of 24 digits kept",
       "decimal",
       bound("-123456789012.123456789012"),
       none,
       "decimal",
       "-123456789012.123456789012",
       "",
       {}},
      {"decimal of 25 digits",
       "decimal",
       bound("0.1234567890123456789012345"),
       bound("2"),
       "decimal",
       "",
       "2",
       {"range minInclusive \"0.1234567890123456789012345\" (more than 24 "
        "digits)"}},
  };
  for (const auto& c : cases) {
    ElementMeaning meaning;
    meaning.facets.set().min = c.min;
    meaning.facets.set().max = c.max;
    // The same type is passed twice, so the only built-in limits in play are those of the written
    // type.
    const NumericRange range = numeric_range(c.type, c.type, meaning);
    EXPECT_EQ(range.type, c.result_type) << c.label;
    EXPECT_EQ(range.min_inclusive.value_or(""), c.min_inclusive) << c.label;
    EXPECT_EQ(range.max_inclusive.value_or(""), c.max_inclusive) << c.label;
    // Both lists are joined in the order of the notes column, so a row also fails when a change or
    // an omission is reported that it does not expect.
    std::vector<std::string> notes = range.changed;
    notes.insert(notes.end(), range.left_out.begin(), range.left_out.end());
    EXPECT_EQ(notes, c.notes) << c.label;
  }
}

}  // namespace
