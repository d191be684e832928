// The interned names of XML Schema: a schema's dictionary holds each element and attribute
// name once, so that the walk, which asks for a name at every node, compares pointers. The
// plain path (no table, XSD2CWMP_PLAIN=1) compares the bytes.
#include <libxml/tree.h>

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "schema/internal.h"
#include "schema/schema.h"
#include "util/plain.h"
#include "util/text.h"

namespace {

struct NameText {
  XsdName name;
  std::string_view text;
};

// Each name beside its text, so that the order is checked below, not kept by hand.
constexpr std::array<NameText, static_cast<int>(XsdName::kCount)> kXsdNames = {{
    {XsdName::kAll, "all"},
    {XsdName::kAnnotation, "annotation"},
    {XsdName::kAttribute, "attribute"},
    {XsdName::kChoice, "choice"},
    {XsdName::kComplexContent, "complexContent"},
    {XsdName::kComplexType, "complexType"},
    {XsdName::kDocumentation, "documentation"},
    {XsdName::kElement, "element"},
    {XsdName::kExtension, "extension"},
    {XsdName::kGroup, "group"},
    {XsdName::kImport, "import"},
    {XsdName::kInclude, "include"},
    {XsdName::kRestriction, "restriction"},
    {XsdName::kSequence, "sequence"},
    {XsdName::kSimpleContent, "simpleContent"},
    {XsdName::kSimpleType, "simpleType"},
    {XsdName::kUnion, "union"},
    {XsdName::kBase, "base"},
    {XsdName::kLang, "lang"},
    {XsdName::kMaxOccurs, "maxOccurs"},
    {XsdName::kMemberTypes, "memberTypes"},
    {XsdName::kMinOccurs, "minOccurs"},
    {XsdName::kName, "name"},
    {XsdName::kRef, "ref"},
    {XsdName::kSchemaLocation, "schemaLocation"},
    {XsdName::kType, "type"},
    {XsdName::kValue, "value"},
    {XsdName::kVersion, "version"},
    {XsdName::kAttributeGroup, "attributeGroup"},
    {XsdName::kList, "list"},
    {XsdName::kRedefine, "redefine"},
    {XsdName::kAbstract, "abstract"},
    {XsdName::kBlock, "block"},
    {XsdName::kBlockDefault, "blockDefault"},
    {XsdName::kItemType, "itemType"},
    {XsdName::kSubstitutionGroup, "substitutionGroup"},
    {XsdName::kTargetNamespace, "targetNamespace"},
    {XsdName::kUse, "use"},
    {XsdName::kDefault, "default"},
    {XsdName::kFixed, "fixed"},
    {XsdName::kAnyAttribute, "anyAttribute"},
}};

constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < kXsdNames.size(); ++i) {
    if (static_cast<std::size_t>(kXsdNames[i].name) != i || kXsdNames[i].text.empty()) {
      return false;
    }
  }
  return true;
}
static_assert(in_enum_order(), "kXsdNames lists every XsdName at its own index");

}  // namespace

void intern_names(xmlDoc* doc) {
  if (doc->dict == nullptr || plain_paths()) return;
  auto* table = new (std::nothrow) const xmlChar*[kXsdNames.size()];
  if (table == nullptr) return;
  for (std::size_t i = 0; i < kXsdNames.size(); ++i) {
    const std::string_view text = kXsdNames[i].text;
    table[i] = xmlDictExists(doc->dict, as_xml(text.data()), static_cast<int>(text.size()));
  }
  doc->_private = static_cast<void*>(table);
}

// Whether the library's NUL-terminated `text` equals `view`, without measuring `text` first.
bool equals(const xmlChar* text, std::string_view view) {
  const char* s = as_text(text);
  // strncmp stops at the end of `text`, so s[view.size()] is only read when it exists.
  return (view.empty() || (s[0] == view[0] && std::strncmp(s, view.data(), view.size()) == 0)) &&
         s[view.size()] == 0;
}

std::string_view xsd_name_text(XsdName name) {
  return kXsdNames[static_cast<int>(name)].text;
}
