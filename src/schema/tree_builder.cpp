// The parser's handlers for the schema trees: of start tags, libxml2's own with fewer steps for
// the common tag, on the libxml2 versions whose trees it was shown to make; of blanks, keeping
// only those within documentation where asked.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "schema/internal.h"
#include "util/plain.h"
#include "util/text.h"

// The own start-tag handler extends the parser's stack of open elements as libxml2's does, with
// nodePush, which libxml2 exports up to 2.13 only.
#if LIBXML_VERSION < 21400
#define XSD2CWMP_OWN_START_TAGS 1
#endif

namespace {

// Set by tests, to compare the own handler's trees with libxml2's on any version it builds on.
bool g_own_start_tags_forced = false;

// Whether `doc` has a DTD, whose declarations change what libxml2's handlers make.
bool has_dtd(const xmlDoc& doc) {
  return doc.intSubset != nullptr || doc.extSubset != nullptr;
}

}  // namespace

#ifdef XSD2CWMP_OWN_START_TAGS
// Later libxml2 versions mark deprecated the parser fields that the own handler reads and keeps
// up to date, exactly as libxml2's own handler does on the versions that use it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The parser gives each attribute as five pointers: local name, prefix, namespace, value and the
// end of the value.
constexpr std::ptrdiff_t kAttributeFields = 5;

// Where libxml2's SAX2 handler stores a short text in the node itself, in place of its
// properties and namespace definitions: a compact parse does so for texts of fewer bytes.
constexpr std::size_t kInlineText = 2 * sizeof(void*);

// The line libxml2 gives a node made now.
unsigned short current_line(const xmlParserCtxt& context) {
  if (context.linenumbers == 0 || context.input == nullptr) return 0;
  return context.input->line < USHRT_MAX ? static_cast<unsigned short>(context.input->line)
                                         : USHRT_MAX;
}

// Whether the element's namespace, that of `uri` and `prefix`, is the one of its parent: the
// handler searches it from the parent up, which finds first the parent's own namespace when it
// has that prefix, the innermost declaration of it. The prefix "xml" it finds elsewhere.
bool has_parent_namespace(PlainElementState& state, const xmlNode& parent, const xmlChar* prefix) {
  const xmlNs* own = parent.ns;
  if (own == nullptr || own->href == nullptr) return false;
  if (own == state.namespace_checked && prefix == state.prefix_checked) return true;
  if (prefix == nullptr ? own->prefix != nullptr
                        : own->prefix == nullptr || !xmlStrEqual(own->prefix, prefix) ||
                              xmlStrEqual(prefix, as_xml("xml"))) {
    return false;
  }
  state.namespace_checked = own;
  state.prefix_checked = prefix;  // the parser's names of one document are interned
  return true;
}

// Whether libxml2's handler would make of this start tag no more than the plain form that
// start_element builds: an element below another one, in a document without a DTD, declaring no
// namespace, in its parent's namespace or in none, with attributes without a prefix whose values
// the parser read in place, with no reference in them. Only then does the handler look up no ID,
// raise no message and search no namespace itself.
bool is_plain(const xmlParserCtxt& context, const xmlChar* prefix, const xmlChar* uri,
              int namespaces, int attributes, int defaulted, const xmlChar** attribute) {
  const xmlNode* parent = context.node;
  const xmlDoc* doc = context.myDoc;
  if (context._private == nullptr || parent == nullptr || parent->type != XML_ELEMENT_NODE ||
      doc == nullptr || has_dtd(*doc) || context.validate != 0 || context.html != 0 ||
      context.dictNames == 0 || context.freeElems != nullptr || context.replaceEntities != 0 ||
      (context.options & XML_PARSE_BIG_LINES) != 0 || namespaces != 0 || defaulted != 0) {
    return false;
  }
  if (uri != nullptr) {
    if (!has_parent_namespace(*static_cast<PlainElementState*>(context._private), *parent,
                              prefix)) {
      return false;
    }
  } else if (prefix != nullptr) {
    return false;  // an undefined prefix: the handler names the element by its qualified name
  }
  for (int i = 0; i < attributes; ++i) {
    const xmlChar** one = attribute + kAttributeFields * i;
    // A value the parser had to copy ends in NUL, where the handler reads entities out of it.
    if (one[1] != nullptr || *one[4] == 0) return false;
  }
  return true;
}

// Pushes `element` on the parser's stack of open elements as nodePush does, which it calls
// when the stack must grow or is too deep: false when that failed, as it said.
bool push_element(xmlParserCtxt& context, xmlNode* element) {
  const bool too_deep = static_cast<unsigned>(context.nodeNr) > xmlParserMaxDepth &&
                        (context.options & XML_PARSE_HUGE) == 0;
  if (context.nodeNr >= context.nodeMax || too_deep) return nodePush(&context, element) >= 0;
  context.nodeTab[context.nodeNr++] = element;
  context.node = element;
  return true;
}

// A text node holding `length` bytes from `text`, as libxml2's handler makes an attribute's
// value; null when there is no memory.
xmlNode* new_text(const xmlParserCtxt& context, const xmlChar* text, std::size_t length) {
  auto* node = static_cast<xmlNode*>(xmlMalloc(sizeof(xmlNode)));
  if (node == nullptr) return nullptr;
  std::memset(node, 0, sizeof(xmlNode));
  node->type = XML_TEXT_NODE;
  node->name = xmlStringText;
  if (length < kInlineText && (context.options & XML_PARSE_COMPACT) != 0) {
    auto* inline_text = reinterpret_cast<xmlChar*>(&node->properties);
    std::memcpy(inline_text, text, length);
    inline_text[length] = 0;
    node->content = inline_text;
  } else {
    node->content = xmlStrndup(text, static_cast<int>(length));
    if (node->content == nullptr) {
      xmlFree(node);
      return nullptr;
    }
  }
  node->line = current_line(context);
  return node;
}

// The element of a plain start tag with its attributes, not yet linked; null when there is no
// memory, with nothing of it left.
xmlNode* new_element(const xmlParserCtxt& context, const xmlChar* name, int attributes,
                     const xmlChar** attribute) {
  auto* element = static_cast<xmlNode*>(xmlMalloc(sizeof(xmlNode)));
  if (element == nullptr) return nullptr;
  std::memset(element, 0, sizeof(xmlNode));
  element->type = XML_ELEMENT_NODE;
  element->name = name;
  element->doc = context.myDoc;
  element->line = current_line(context);
  xmlAttr* last = nullptr;
  for (int i = 0; i < attributes; ++i) {
    const xmlChar** one = attribute + kAttributeFields * i;
    auto* made = static_cast<xmlAttr*>(xmlMalloc(sizeof(xmlAttr)));
    xmlNode* value = made == nullptr
                         ? nullptr
                         : new_text(context, one[3], static_cast<std::size_t>(one[4] - one[3]));
    if (value == nullptr) {
      xmlFree(made);
      xmlFreeNode(element);  // with the attributes made so far
      return nullptr;
    }
    std::memset(made, 0, sizeof(xmlAttr));
    made->type = XML_ATTRIBUTE_NODE;
    made->name = one[0];
    made->parent = element;
    made->doc = context.myDoc;
    made->children = made->last = value;
    value->parent = reinterpret_cast<xmlNode*>(made);
    value->doc = context.myDoc;
    if (last == nullptr) {
      element->properties = made;
    } else {
      last->next = made;
      made->prev = last;
    }
    last = made;
  }
  return element;
}

// The parser's start-tag handler: a plain start tag is built here, with fewer steps than
// libxml2's handler takes, into the very tree that one makes; any other goes to that handler.
void start_element(void* user_data, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
                   int namespace_count, const xmlChar** namespaces, int attribute_count,
                   int defaulted_count, const xmlChar** attributes) {
  auto* context = static_cast<xmlParserCtxt*>(user_data);
  xmlNode* element = nullptr;
  if (is_plain(*context, prefix, uri, namespace_count, attribute_count, defaulted_count,
               attributes)) {
    element = new_element(*context, name, attribute_count, attributes);
  }
  if (element == nullptr) {  // not plain, or no memory: the handler says so as it always does
    xmlSAX2StartElementNs(user_data, name, prefix, uri, namespace_count, namespaces,
                          attribute_count, defaulted_count, attributes);
    return;
  }
  xmlNode* parent = context->node;
  element->ns = uri == nullptr ? nullptr : parent->ns;
  context->nodemem = -1;
  if (!push_element(*context, element)) {
    xmlFreeNode(element);
    return;
  }
  element->parent = parent;
  if (parent->children == nullptr) {
    parent->children = element;
  } else {
    parent->last->next = element;
    element->prev = parent->last;
  }
  parent->last = element;
}

}  // namespace

#pragma GCC diagnostic pop
#endif  // XSD2CWMP_OWN_START_TAGS

namespace {

// The libxml2 versions, as xmlParserVersion gives them, whose trees SchemaTreeTest has compared
// with those of the own start-tag handler: only on these does the parse use it.
constexpr const char* kOwnStartTagVersions[] = {"20914"};

// Whether the parse builds plain start tags with the own handler: where it is built, and the
// libxml2 that is running is one it was shown on (headers and library may differ). Its plain
// path, libxml2's own handler, is taken on every other version and with XSD2CWMP_PLAIN=1.
bool own_start_tags_proven() {
#ifdef XSD2CWMP_OWN_START_TAGS
  static const bool kProven =
      std::any_of(std::begin(kOwnStartTagVersions), std::end(kOwnStartTagVersions),
                  [](const char* version) { return std::strcmp(version, xmlParserVersion) == 0; });
  return g_own_start_tags_forced || (kProven && !plain_paths());
#else
  return false;
#endif
}

// The start-tag handler the parse calls: the own one or libxml2's. With the blanks kept only
// within documentation, it counts the open elements that lie within documentation.
void start_tag(void* user_data, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
               int namespace_count, const xmlChar** namespaces, int attribute_count,
               int defaulted_count, const xmlChar** attributes) {
#ifdef XSD2CWMP_OWN_START_TAGS
  auto* context = static_cast<xmlParserCtxt*>(user_data);
  auto* state = static_cast<PlainElementState*>(context->_private);
  if (state->own_start_tags) {
    start_element(user_data, name, prefix, uri, namespace_count, namespaces, attribute_count,
                  defaulted_count, attributes);
  } else {
    xmlSAX2StartElementNs(user_data, name, prefix, uri, namespace_count, namespaces,
                          attribute_count, defaulted_count, attributes);
  }
#else
  auto* state = static_cast<PlainElementState*>(static_cast<xmlParserCtxt*>(user_data)->_private);
  xmlSAX2StartElementNs(user_data, name, prefix, uri, namespace_count, namespaces, attribute_count,
                        defaulted_count, attributes);
#endif
  if (state->documentation_depth > 0 || xmlStrEqual(name, as_xml("documentation")) != 0) {
    ++state->documentation_depth;
  }
}

// The end-tag handler with the blanks kept only within documentation: libxml2's, then the
// count of open elements within documentation.
void end_tag(void* user_data, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri) {
  xmlSAX2EndElementNs(user_data, name, prefix, uri);
  auto* state = static_cast<PlainElementState*>(static_cast<xmlParserCtxt*>(user_data)->_private);
  if (state->documentation_depth > 0) --state->documentation_depth;
}

// The parser's handler of the blanks that a parse without whitespace text leaves out: within
// documentation they become text as all other text does. With a DTD every blank is kept: an
// entity's content is parsed apart from the elements it goes into.
void documentation_blanks(void* user_data, const xmlChar* text, int length) {
  auto* context = static_cast<xmlParserCtxt*>(user_data);
  const auto* state = static_cast<const PlainElementState*>(context->_private);
  const xmlDoc* doc = context->myDoc;
  if (state->documentation_depth > 0 || doc == nullptr || has_dtd(*doc)) {
    xmlSAX2Characters(user_data, text, length);
  }
}

}  // namespace

void build_schema_trees(xmlParserCtxt* context, PlainElementState* state,
                        bool documentation_blanks_only) {
  state->own_start_tags = own_start_tags_proven();
  context->_private = state;
  if (!documentation_blanks_only) {
#ifdef XSD2CWMP_OWN_START_TAGS
    if (state->own_start_tags) context->sax->startElementNs = start_element;
#endif
    return;
  }
  context->sax->startElementNs = start_tag;
  context->sax->endElementNs = end_tag;
  context->sax->ignorableWhitespace = documentation_blanks;
}

bool own_start_tags_in_use() {
  return own_start_tags_proven();
}

void force_own_start_tags(bool forced) {
  g_own_start_tags_forced = forced;
}
