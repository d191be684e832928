// What the files of the schema module share and no other module calls.
#pragma once

#include <libxml/parser.h>

/// What the parse of one document keeps for the handlers that build_schema_trees gives it:
/// whether plain start tags are built by the own handler, the namespace and the prefix last found
/// to agree, and how many of the open elements lie within documentation.
struct PlainElementState {
  bool own_start_tags = false;
  const xmlNs* namespace_checked = nullptr;
  const xmlChar* prefix_checked = nullptr;
  int documentation_depth = 0;
};

/// Sets the handlers with which the parser of `context` builds a schema tree. On the libxml2
/// versions own_start_tags_in_use names, the elements of the common start tag are built by the
/// tool itself, into the tree that libxml2's own handler makes, with fewer steps; any other start
/// tag goes to that handler. With `documentation_blanks_only`, for a parse without
/// XML_PARSE_NOBLANKS, the blanks between elements that a parse with that option leaves out are
/// left out but for those within a documentation element, where blanks stand between inline
/// elements: the walk reads no other text. `state` must live as long as the parse.
void build_schema_trees(xmlParserCtxt* context, PlainElementState* state,
                        bool documentation_blanks_only);

/// Whether the parse builds plain start tags with the own handler: only where the libxml2 that
/// is running is one whose trees it was shown to make.
bool own_start_tags_in_use();

/// For tests: has the parse use the own start-tag handler, where it is built, on any libxml2.
void force_own_start_tags(bool forced);

/// Gives `doc` the table of its interned XsdNames (interned_names in schema/schema.h), when its
/// names are in its dictionary; without memory for the table, or with XSD2CWMP_PLAIN=1, the
/// names are compared by their bytes.
void intern_names(xmlDoc* doc);
