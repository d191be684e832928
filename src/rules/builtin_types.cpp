/*
 * Translates the name of an XSD built-in type into the data-model type that stands for it, by
 * searching a constant table from top to bottom. A name without a row yields null, which callers
 * must test for before using the result as text.
 */
#include <string_view>

#include "rules/rules.h"

namespace {

struct Builtin {
  std::string_view xsd;
  // Points to a string literal, so a returned pointer stays valid for the whole process and is
  // never freed.
  const char* data_model;
};

// Every XSD built-in type that a data model can hold, with the data-model type it becomes.
constexpr Builtin kBuiltins[] = {
    // Texts, names, URIs, dates and durations are strings.
    {"string", "string"},
    {"normalizedString", "string"},
    {"token", "string"},
    {"language", "string"},
    {"Name", "string"},
    {"NCName", "string"},
    {"NMTOKEN", "string"},
    {"NMTOKENS", "string"},
    {"ID", "string"},
    {"IDREF", "string"},
    {"IDREFS", "string"},
    {"ENTITY", "string"},
    {"ENTITIES", "string"},
    {"QName", "string"},
    {"NOTATION", "string"},
    {"anyURI", "string"},
    {"duration", "string"},
    {"date", "string"},
    {"time", "string"},
    {"gYear", "string"},
    {"gYearMonth", "string"},
    {"gMonth", "string"},
    {"gMonthDay", "string"},
    {"gDay", "string"},
    {"boolean", "boolean"},
    // Integers, by range and sign.
    {"int", "int"},
    {"short", "int"},
    {"byte", "int"},
    {"long", "long"},
    {"integer", "long"},
    {"negativeInteger", "long"},
    {"nonPositiveInteger", "long"},
    {"unsignedInt", "unsignedInt"},
    {"unsignedShort", "unsignedInt"},
    {"unsignedByte", "unsignedInt"},
    {"unsignedLong", "unsignedLong"},
    {"nonNegativeInteger", "unsignedLong"},
    {"positiveInteger", "unsignedLong"},
    {"decimal", "decimal"},
    {"float", "decimal"},
    {"double", "decimal"},
    {"dateTime", "dateTime"},
    {"base64Binary", "base64"},
    {"hexBinary", "hexBinary"},
};

}  // namespace

// The match is exact and case-sensitive: "short" gives "int", while "Short" or a prefixed
// "xs:short" gives null.
const char* builtin_type_translation(std::string_view xsd_type) {
  for (const Builtin& b : kBuiltins) {
    if (b.xsd == xsd_type) return b.data_model;
  }
  return nullptr;
}
