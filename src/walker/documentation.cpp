#include "walker/documentation.h"

#include <memory>
#include <vector>

#include "schema/schema.h"
#include "util/util.h"

namespace {

struct XmlTextFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};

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

// All the text below `node`, CDATA and entities' text included, comments left out.
std::string text_of(const xmlNode* node) {
  const std::unique_ptr<xmlChar, XmlTextFree> content(xmlNodeGetContent(node));
  return content == nullptr ? std::string() : std::string(as_text(content.get()));
}

// The text one xs:documentation gives: that of its Definition or Description element when it
// has one (the field of a structured documentation that says what the component is), else all.
std::string documentation_text(const xmlNode* documentation) {
  const xmlNode* field = find_below(documentation, "Definition");
  if (field == nullptr) field = find_below(documentation, "Description");
  return normalize_documentation(text_of(field != nullptr ? field : documentation));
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

std::string documentation_of(const xmlNode* component) {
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
    const std::string text = documentation_text(doc);
    if (text.empty()) continue;
    if (!result.empty()) result += "\n\n";
    result += text;
  }
  return result;
}
