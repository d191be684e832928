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
/// entities' text (setting its `cut`), then goes through normalize_documentation; a text that is
/// a bare revision tag counts as none.
std::string documentation_of(const xmlNode* component, TextBudget& budget);

/// The comments that annotate `component`, each a paragraph, in document order: those right
/// before it (only blanks between; before the first of several particles of a model group they
/// head the group and count for none), those inside it before its first child and those after
/// its last child, which end its content. A comment that begins with a date or says what was
/// added, changed, moved or removed (a change log), one that holds markup (schema text commented
/// out), a single word (a revision tag, a bare name) and one of no letters or digits are left
/// out. Empty when none is left; cut to kMaxDocumentationBytes.
std::string comments_of(const xmlNode* component);

/// Whether `text` is a bare revision tag: capital letters, digits and dots, beginning with a
/// letter and holding a digit ("JPS3"), which says nothing of what it annotates.
bool is_revision_tag(std::string_view text);

/// `text` with every line's leading and trailing whitespace removed, the lines of a paragraph
/// joined by one space and paragraphs (runs of lines between blank ones) separated by one blank
/// line.
std::string normalize_documentation(std::string_view text);
