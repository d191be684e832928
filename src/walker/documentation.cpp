#include "walker/documentation.h"

#include <libxml/entities.h>

#include <algorithm>
#include <vector>

#include "schema/schema.h"
#include "util/text.h"

namespace {

// Whether a language tag is English: "en" or "en-" followed by a subtag, in any case.
bool is_english(std::string_view tag) {
  if (tag.size() < 2 || (tag[0] | 0x20) != 'e' || (tag[1] | 0x20) != 'n') return false;
  return tag.size() == 2 || tag[2] == '-';
}

// The first element below `node` (at any depth, in document order) of local name `kind`.
const xmlNode* find_below(const xmlNode* node, std::string_view kind) {
  for (const xmlNode* child = first_element(node); child != nullptr; child = next_element(child)) {
    if (is_kind(child, kind)) return child;
    if (const xmlNode* found = find_below(child, kind)) return found;
  }
  return nullptr;
}

// Appends the text of `node` to `out` as xmlNodeGetContent gives it (that of the text and CDATA
// below it, an entity reference giving its entity's, comments and processing instructions left
// out), within the bounds of `budget` and kMaxDocumentationBytes, and cut at a UTF-8 character
// where it meets one: then false, with budget.cut set. `in_entity`: the node lies within an
// entity's content. The text grows in the tool's own memory, so running out of it is an error
// and never an empty text.
bool append_text(const xmlNode* node, std::string& out, TextBudget& budget, bool in_entity) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
      if (node->content == nullptr) return true;
      std::string_view text = as_text(node->content);
      std::size_t room = kMaxDocumentationBytes - out.size();
      if (in_entity) room = std::min(room, budget.expanded_left);
      const bool whole = text.size() <= room;
      if (!whole) {
        while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
        text = text.substr(0, room);
        budget.cut = true;
      }
      out.append(text);
      if (in_entity) budget.expanded_left -= text.size();
      return whole;
    }
    case XML_ELEMENT_NODE:
      for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (!append_text(child, out, budget, in_entity)) return false;
      }
      return true;
    case XML_ENTITY_REF_NODE: {
      // The reference's child is its entity's declaration, whose children are the entity's
      // content as parsed once for all its references.
      const auto* entity = reinterpret_cast<const xmlEntity*>(node->children);
      if (entity == nullptr || entity->type != XML_ENTITY_DECL) {
        entity = xmlGetDocEntity(node->doc, node->name);
      }
      if (entity == nullptr) return true;
      for (const xmlNode* child = entity->children; child != nullptr; child = child->next) {
        if (!append_text(child, out, budget, true)) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

// The text one xs:documentation gives: that of its Definition or Description element when it
// has one (the field of a structured documentation that says what the component is), else all.
std::string documentation_text(const xmlNode* documentation, TextBudget& budget) {
  const xmlNode* field = find_below(documentation, "Definition");
  if (field == nullptr) field = find_below(documentation, "Description");
  std::string text;
  append_text(field != nullptr ? field : documentation, text, budget, false);
  return normalize_documentation(text);
}

}  // namespace

std::string normalize_documentation(std::string_view text) {
  std::string result;
  bool paragraph_open = false;  // a line of the current paragraph has been written
  bool blank_seen = false;      // a blank line came since the last written line
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\n\r");
    std::string_view line = text.substr(0, end);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && next < text.size() &&
        text[next] == '\n') {
      ++next;  // CR LF ends one line
    }
    text.remove_prefix(next);
    line = trim_xml_space(line);
    if (line.empty()) {
      blank_seen = paragraph_open;
      continue;
    }
    if (paragraph_open) result += blank_seen ? "\n\n" : " ";
    result += line;
    paragraph_open = true;
    blank_seen = false;
  }
  return result;
}

std::string documentation_of(const xmlNode* component, TextBudget& budget) {
  std::vector<const xmlNode*> documentations;
  bool any_language = false;
  for (const xmlNode* annotation = first_element(component); annotation != nullptr;
       annotation = next_element(annotation)) {
    if (!is_kind(annotation, XsdName::kAnnotation)) continue;
    for (const xmlNode* doc = first_element(annotation); doc != nullptr; doc = next_element(doc)) {
      if (!is_kind(doc, XsdName::kDocumentation)) continue;
      documentations.push_back(doc);
      any_language = any_language || find_attribute(doc, XsdName::kLang).has_value();
    }
  }
  std::string result;
  for (const xmlNode* doc : documentations) {
    if (any_language) {
      const auto language = find_attribute(doc, XsdName::kLang);
      if (language && !is_english(*language)) continue;
    }
    const std::string text = documentation_text(doc, budget);
    if (text.empty()) continue;
    if (!result.empty()) result += "\n\n";
    result += text;
  }
  if (result.size() > kMaxDocumentationBytes) {
    std::size_t end = kMaxDocumentationBytes;
    while (end > 0 && (static_cast<unsigned char>(result[end]) & 0xC0) == 0x80) --end;
    result.resize(end);
    budget.cut = true;
  }
  return result;
}
