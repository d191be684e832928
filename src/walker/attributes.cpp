// Reading complete, the attributes of an element's type become parameters: of the element's
// object when it is structured, beside it (named after both) when it is a parameter itself.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "messages/messages.h"
#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/tables.h"
#include "walker/internal.h"

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// Derivations and attribute groups followed from one type: no real chain is this long, a cycle
// ends here.
constexpr int kMaxAttributeSteps = 64;

}  // namespace

// Adds the attribute `attribute` to `uses`, in place of one of the same name; a prohibited one
// takes out the one of its name.
void Walker::add_attribute(const xmlNode* attribute, std::vector<AttributeUse>& uses) {
  AttributeUse use{{}, attribute, attribute};
  if (const auto name = find_attribute(attribute, XsdName::kName)) {
    use.name = *name;
  } else if (const auto ref = find_attribute(attribute, XsdName::kRef)) {
    const std::string_view ns = schemas_.qname_namespace(attribute, *ref);
    use.name = local_name(*ref);
    if (ns == kXsiNamespace) return;
    if (ns == kXmlNamespace && use.name == "lang" && !rules_.has_naming_rule("lang")) return;
    use.decl = schemas_.find_global(SchemaSet::Component::kAttribute, attribute, *ref);
  } else {
    return;
  }
  const auto same = std::find_if(uses.begin(), uses.end(),
                                 [&use](const AttributeUse& u) { return u.name == use.name; });
  const bool prohibited = has_attribute_value(attribute, XsdName::kUse, "prohibited");
  if (same != uses.end()) {
    if (prohibited) {
      uses.erase(same);
    } else {
      *same = use;
    }
  } else if (!prohibited) {
    uses.push_back(use);
  }
}

// The attribute uses of `holder` (a complex type, an attribute group, a derivation), in order:
// those a derivation inherits from its base first, then its own.
void Walker::collect_attributes(const xmlNode* holder, std::vector<AttributeUse>& uses, int depth) {
  if (holder == nullptr || depth > kMaxAttributeSteps) return;
  for (const xmlNode* child = first_element(holder); child != nullptr;
       child = next_element(child)) {
    if (is_kind(child, XsdName::kAttribute)) {
      add_attribute(child, uses);
    } else if (is_kind(child, XsdName::kAttributeGroup)) {
      if (const auto ref = find_attribute(child, XsdName::kRef)) {
        collect_attributes(schemas_.find_global(SchemaSet::Component::kAttributeGroup, child, *ref),
                           uses, depth + 1);
      }
    } else if (is_kind(child, XsdName::kSimpleContent) ||
               is_kind(child, XsdName::kComplexContent)) {
      for (const xmlNode* derivation = first_element(child); derivation != nullptr;
           derivation = next_element(derivation)) {
        if (!is_kind(derivation, XsdName::kExtension) &&
            !is_kind(derivation, XsdName::kRestriction)) {
          continue;
        }
        if (const auto base = find_attribute(derivation, XsdName::kBase)) {
          const xmlNode* type =
              schemas_.find_global(SchemaSet::Component::kType, derivation, *base);
          if (is_kind(type, XsdName::kComplexType)) collect_attributes(type, uses, depth + 1);
        }
        collect_attributes(derivation, uses, depth + 1);
      }
    }
  }
}

// Records a parameter for each attribute of the type of `decl`, placed at `row`, whose parent
// path is the first `parent_size` bytes of the path being walked: below the element's path when
// it is an object, beside it, named after both, when it is a parameter.
void Walker::record_attributes(const xmlNode* decl, int row, std::size_t parent_size) {
  if (elements_.walk_ended()) return;
  const DeclarationType type = declaration_type(decl);
  if (!is_kind(type.definition, XsdName::kComplexType)) return;
  std::vector<AttributeUse> uses;
  collect_attributes(type.definition, uses, 0);
  if (uses.empty()) return;
  const bool beside = !elements_.properties[row].empty();
  const std::string element_path = path_;
  const std::string_view element_name = elements_.schema_name[row];
  const std::size_t prefix_size = beside ? parent_size : path_.size();
  const int parent = beside ? elements_.begun_by(row) : row;
  const std::string empty;
  for (const AttributeUse& use : uses) {
    if (elements_.walk_ended()) break;
    const std::string name =
        beside ? std::string(element_name) + std::string(use.name) : std::string(use.name);
    path_.resize(prefix_size);
    const std::string_view parent_path = std::string_view(path_);
    const std::string child(rules_.path_name(parent_path, name));
    // A child element of the same path makes two parameters of one name.
    for (int i = parent + 1; i <= elements_.size(); ++i) {
      if (elements_.begun_by(i) == parent && elements_.path_after_begun(i) == child) {
        const std::string clash = path_ + "." + child;
        print_finding(Finding::kAttributeClash, "\nError:ATTRIBUTE NAME CLASH \"%s\"",
                      clash.c_str());
        break;
      }
    }
    path_ += '.';
    path_ += child;
    const bool cut = path_.size() > kMaxPathBytes;
    cut_path(path_);
    tell(elements_.record_element(path_, &empty, &empty, name, cut));
    if (elements_.walk_ended()) break;
    const xmlNode* declaration = use.decl != nullptr ? use.decl : use.use;
    if (meaning_ != nullptr) {
      record_meaning(declaration, name);
      // The value the attribute takes when absent, for the published format's default.
      for (const xmlNode* node : {use.use, use.decl}) {
        if (node == nullptr) continue;
        auto value = find_attribute(node, XsdName::kDefault);
        if (!value) value = find_attribute(node, XsdName::kFixed);
        if (!value) continue;
        if (ElementMeaning* meaning = newest_meaning()) {
          meaning->default_value = meaning_->keep_text(*value);
        }
        break;
      }
    }
    const int attribute_row = elements_.size();
    if (use.decl != nullptr) describe_declaration(declaration);
    // An attribute without a type holds any simple value: text.
    if (elements_.size() == attribute_row && elements_.properties[attribute_row].empty()) {
      tell(elements_.record_property("type", "string"));
    }
  }
  path_ = element_path;
}
