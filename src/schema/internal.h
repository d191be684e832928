// What the files of the schema module share and no other module calls.
#pragma once

#include <libxml/parser.h>

#include <vector>

/// What the parse of one document keeps for the handlers that build_plain_elements and
/// keep_documentation_blanks_only give it: the namespace and the prefix last found to agree, and
/// the name of documentation elements.
struct PlainElementState {
  const xmlNs* namespace_checked = nullptr;
  const xmlChar* prefix_checked = nullptr;
  const xmlChar* documentation = nullptr;  // the name "documentation", once interned
  // For the elements open when blanks were last met, outermost first: whether each lies within
  // a documentation element.
  struct Open {
    const xmlNode* node;
    bool within;
  };
  std::vector<Open> open;
};

/// Has the parser of `context` build the elements of the common start tag itself, into the tree
/// that libxml2's own handler makes, with fewer steps; it hands any other start tag to that
/// handler. `state` must live as long as the parse.
void build_plain_elements(xmlParserCtxt* context, PlainElementState* state);

/// Has the parser of `context`, which parses without XML_PARSE_NOBLANKS and builds its elements
/// as build_plain_elements has it, leave out the blanks between elements that a parse with that
/// option leaves out, but for those within a documentation element, where blanks stand between
/// inline elements. The walk reads no other text.
void keep_documentation_blanks_only(xmlParserCtxt* context);
