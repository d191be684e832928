// What the published format writes of the schema's meaning: description texts in the format's
// markup, the sentences said where the schema is silent, and the range a numeric parameter
// gets from its facets and built-in type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ElementMeaning;

/// `text` in the report tool's markup, so that the report shows it as written: the characters
/// that markup reads ("\", "`", "*", "_", "{", "}", "[", "]", "<", ">", "&", "|", and "'" next
/// to another "'") and a paragraph's first character when it would start a list, a quote or a
/// heading ("#", "+", "-", ":", "=", "~", a number followed by "." or ")") get a backslash before
/// them; a backslash that ends a paragraph is written "&#92;"; a citation "[RFCnnnn]" or
/// "[PWGnnnn.n]" becomes "{{bibref|RFCnnnn}}" (see citation_length). A URL ("http://...", as the
/// report tool finds one) is written as it is: the tool makes it a link. Paragraphs are separated
/// by a blank line.
std::string report_text(std::string_view text);
/// The length of the citation "[RFCnnnn]" or "[PWGnnnn.n]" at text[at], its id (the text
/// within the brackets) in `id`; 0 when there is none. report_text writes each as a reference
/// to the bibliography, "{{bibref|id}}".
std::size_t citation_length(std::string_view text, std::size_t at, std::string_view* id);
/// Adds the id of each citation in `text` that `ids` does not hold yet, in order.
void add_citations(std::string_view text, std::vector<std::string>& ids);
/// Appends report_text(text) to `out`.
void append_report_text(std::string& out, std::string_view text);
/// `text`, a part of a sentence, in the report tool's markup: as report_text, without the
/// escapes of a paragraph's start.
std::string report_words(std::string_view text);

/// The unit that `text` states as "(in UNIT)", UNIT one word of lower-case letters ("seconds"),
/// the first such; empty when there is none.
std::string_view units_of(std::string_view text);
/// Whether a syntax of data type `type` takes units: a number.
bool takes_units(std::string_view type);

/// Appends the description of an item that the schema does not document to `out`: a sentence
/// naming the schema element `element` and its type `type_name` (empty when the type is
/// anonymous), in markup.
void append_undocumented_description(std::string& out, std::string_view element,
                                     std::string_view type_name);
/// Appends the description of an item whose schema element `element` has no declaration that
/// the schemas hold to `out`: a sentence saying so, in markup.
void append_undeclared_description(std::string& out, std::string_view element);

/// Whether the report tool reads the XML Schema pattern `pattern`: one holding a category
/// escape ("\p{Ll}", "\P{...}") or a class subtraction ("-[") it cannot.
bool report_reads_pattern(std::string_view pattern);
/// The sentence that says which other values a union allows beside its value list, from the
/// types of its members without enumerations or patterns and the patterns the report tool
/// cannot read (the others are pattern facets), in markup; empty when none.
std::string open_members_sentence(const ElementMeaning& meaning);

/// The range of a numeric parameter and what goes with it.
struct NumericRange {
  std::string type;  // the data type, an int or long with no negative value made unsigned
  std::optional<std::string> min_inclusive;
  std::optional<std::string> max_inclusive;
  std::vector<std::string> sentences;  // said in the description, in markup
  std::vector<std::string> left_out;   // what the format cannot hold, for the messages
  std::vector<std::string> changed;    // bounds made the type's own, for the messages
};

/// Whether a parameter of data type `type` (a type of the published format) has a range: the
/// integer types and decimal.
bool takes_range(std::string_view type);

/// The range of a parameter of data type `type` (a type of the published format) whose schema
/// built-in type is `schema_type`, from the range facets of `meaning` and the bounds of the
/// narrower built-in types: exclusive bounds made inclusive for integer types and left out for
/// decimal, the tighter bound kept. An integer bound past the type's own on its side becomes
/// the type's; a range that then holds no value, and a decimal bound of more than 24 digits,
/// which the published schema's readers refuse, are left out.
NumericRange numeric_range(std::string_view type, std::string_view schema_type,
                           const ElementMeaning& meaning);

/// For tests (numeric_range makes exclusive bounds inclusive with it): `value`, an integer
/// numeral, plus `step` (1 or -1).
std::string add_one(std::string_view value, int step);
