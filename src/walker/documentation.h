// The documentation that a schema component carries in its xs:annotation, as the published
// data model's descriptions take it. Used by the walk; declared here for its tests.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "tables/meaning.h"

/// What the documentation texts of one walk may still take of the text that entity references
/// bring, all texts together, so that a few declared entities cannot make memory grow without
/// bound; and whether a text was cut to a bound, since it was last cleared.
struct TextBudget {
  std::size_t expanded_left = kMaxDocumentationBytes;
  bool cut = false;
};

/// The text of every xs:documentation in the xs:annotation children of `component`, in document
/// order, joined by a blank line; empty when there is none or all are empty. Where any carries
/// xml:lang, only those in English ("en", "en-...") and those without it count. One made of
/// elements that holds a Definition (or, without one, a Description) element gives that
/// element's text. Each text is cut to kMaxDocumentationBytes and to what `budget` leaves of
/// entities' text (setting its `cut`), then goes through normalize_documentation.
std::string documentation_of(const xmlNode* component, TextBudget& budget);

/// `text` with every line's leading and trailing whitespace removed, the lines of a paragraph
/// joined by one space and paragraphs (runs of lines between blank ones) separated by one blank
/// line.
std::string normalize_documentation(std::string_view text);
