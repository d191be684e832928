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

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

// The words that tell a change of the schema, as its change log says what was done.
constexpr std::string_view kChangeWords[] = {"added",   "changed",  "created", "deleted",
                                             "fixed",   "modified", "moved",   "removed",
                                             "renamed", "reworked", "updated"};

// Whether `text` names what was done to the schema: it begins with a date (digits with "/",
// "-" or "." between, or six or eight digits), or holds one of the change log's words.
bool is_change_log(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  if (digits > 0 && digits < text.size() &&
      (text[digits] == '/' || text[digits] == '-' || text[digits] == '.') &&
      digits + 1 < text.size() && is_digit(text[digits + 1])) {
    return true;
  }
  if ((digits == 6 || digits == 8) && (digits == text.size() || !is_lower(text[digits]))) {
    return true;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && !is_lower(text[at] | 0x20)) ++at;
    std::size_t end = at;
    while (end < text.size() && is_lower(text[end] | 0x20)) ++end;
    std::string word(text.substr(at, end - at));
    for (char& c : word) c = static_cast<char>(c | 0x20);
    for (const std::string_view change : kChangeWords) {
      if (word == change) return true;
    }
    at = end;
  }
  return false;
}

// Whether `text` holds markup: schema text commented out.
bool holds_markup(std::string_view text) {
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (at + 1 < text.size() &&
        (is_lower(text[at + 1] | 0x20) || text[at + 1] == '/' || text[at + 1] == '!')) {
      return true;
    }
  }
  return false;
}

// Whether `text` says anything: a letter or a digit.
bool says_anything(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return is_digit(c) || is_lower(c) || is_upper(c) || static_cast<unsigned char>(c) >= 0x80;
  });
}

// The text of the comment `node` as a description takes it, or empty: a change log, schema
// text commented out, a single word (a revision tag, a bare name) and a comment of no letters
// or digits say nothing of what they stand by.
std::string comment_text(const xmlNode* node) {
  if (node->content == nullptr) return {};
  std::string text = normalize_documentation(as_text(node->content));
  if (!says_anything(text) || text.find(' ') == std::string::npos || is_change_log(text) ||
      holds_markup(text) || is_revision_tag(text)) {
    return {};
  }
  return text;
}

bool is_comment(const xmlNode* node) {
  return node->type == XML_COMMENT_NODE;
}

bool is_blank_text(const xmlNode* node) {
  return node->type == XML_TEXT_NODE &&
         (node->content == nullptr || trim_xml_space(as_text(node->content)).empty());
}

// Appends the description of comment `node` as a paragraph of `out`.
void append_comment(const xmlNode* node, std::string& out) {
  const std::string text = comment_text(node);
  if (text.empty()) return;
  if (!out.empty()) out += "\n\n";
  out += text;
}

}  // namespace

bool is_revision_tag(std::string_view text) {
  bool digit = false;
  for (const char c : text) {
    if (is_digit(c)) {
      digit = true;
    } else if (!is_upper(c) && c != '.') {
      return false;
    }
  }
  return digit && !text.empty() && is_upper(text.front());
}

std::string comments_of(const xmlNode* component) {
  std::string result;
  // Those right before it, back to the node before them that is neither a comment nor blank;
  // before the first of several particles of a model group they head the group instead.
  const xmlNode* first = component;
  for (const xmlNode* prev = component->prev; prev != nullptr; prev = prev->prev) {
    if (is_comment(prev)) {
      first = prev;
    } else if (!is_blank_text(prev)) {
      break;
    }
  }
  const xmlNode* parent = component->parent;
  const bool heads_group = first->prev == nullptr && parent != nullptr &&
                           parent->type == XML_ELEMENT_NODE &&
                           (is_kind(parent, XsdName::kSequence) ||
                            is_kind(parent, XsdName::kChoice) || is_kind(parent, XsdName::kAll)) &&
                           next_element(component) != nullptr;
  if (!heads_group) {
    for (const xmlNode* node = first; node != component; node = node->next) {
      if (is_comment(node)) append_comment(node, result);
    }
  }
  // Those inside it before its first child, and those that end its content, after its last.
  const xmlNode* child = component->children;
  for (; child != nullptr && child->type != XML_ELEMENT_NODE; child = child->next) {
    if (is_comment(child)) append_comment(child, result);
  }
  const xmlNode* last = component->last;
  while (last != nullptr && last->type != XML_ELEMENT_NODE) last = last->prev;
  if (last != nullptr) {
    for (const xmlNode* node = last->next; node != nullptr; node = node->next) {
      if (is_comment(node)) append_comment(node, result);
    }
  }
  if (result.size() > kMaxDocumentationBytes) {
    std::size_t end = kMaxDocumentationBytes;
    while (end > 0 && (static_cast<unsigned char>(result[end]) & 0xC0) == 0x80) --end;
    result.resize(end);
  }
  return result;
}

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
    if (text.empty() || is_revision_tag(text)) continue;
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
