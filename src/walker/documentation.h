// The documentation that a schema component carries in its xs:annotation, as the published
// data model's descriptions take it. Used by the walk; declared here for its tests.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

/// The text of every xs:documentation in the xs:annotation children of `component`, in document
/// order, joined by a blank line; empty when there is none or all are empty. Where any carries
/// xml:lang, only those in English ("en", "en-...") and those without it count. One made of
/// elements that holds a Definition (or, without one, a Description) element gives that
/// element's text. Each text goes through normalize_documentation.
std::string documentation_of(const xmlNode* component);

/// `text` with every line's leading and trailing whitespace removed, the lines of a paragraph
/// joined by one space and paragraphs (runs of lines between blank ones) separated by one blank
/// line.
std::string normalize_documentation(std::string_view text);
