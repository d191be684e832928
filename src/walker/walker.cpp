#include "walker/walker.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/messages.h"
#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "util/text.h"
#include "walker/internal.h"

namespace {

// The length of a view for a "%.*s" conversion.
int length_of(std::string_view text) {
  return static_cast<int>(text.size());
}

// Whether an element particle lies anywhere below `node` (references are not followed).
bool has_element_below(const xmlNode* node) {
  for (const xmlNode* child = first_element(node); child != nullptr; child = next_element(child)) {
    if (is_kind(child, XsdName::kElement) || has_element_below(child)) return true;
  }
  return false;
}

// The child kinds each walking handler follows; every other child is passed over.
enum Follow : unsigned {
  kElement = 1,
  kSequence = 2,
  kChoice = 4,
  kGroup = 8,
  kComplexContent = 16,
  kSimpleContent = 32,
  kAll = 64,
};
// Reading complete, every handler follows every particle.
constexpr unsigned kEveryParticle =
    kElement | kSequence | kChoice | kGroup | kComplexContent | kSimpleContent | kAll;
constexpr unsigned kComplexTypeChildren = kSequence | kChoice | kComplexContent | kSimpleContent;
constexpr unsigned kChoiceChildren = kElement | kSequence | kChoice | kGroup;
constexpr unsigned kSequenceChildren = kElement | kSequence | kChoice;
constexpr unsigned kGroupChildren = kElement | kSequence;  // of a referenced definition

constexpr std::string_view kFacets[] = {"enumeration", "maxLength", "whiteSpace", "minLength",
                                        "pattern"};

// The attributes of an element particle that the walk reads, each the first of its name, read
// in one pass.
struct ParticleAttributes {
  std::optional<std::string_view> ref;
  std::optional<std::string_view> name;
  std::optional<std::string_view> max_occurs;
  std::optional<std::string_view> min_occurs;
  bool unbounded = false;  // some maxOccurs attribute is "unbounded"
};

ParticleAttributes read_particle(const xmlNode* node) {
  ParticleAttributes read;
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    // Takes the value into `value` when `a` is named `kind` and none came before.
    const auto take = [node, a](XsdName kind, std::optional<std::string_view>& value) {
      if (!is_name(node->doc, a->name, kind)) return false;
      if (!value) value = attribute_value(a);
      return true;
    };
    if (take(XsdName::kMaxOccurs, read.max_occurs)) {
      read.unbounded = read.unbounded || attribute_value(a) == "unbounded";
    } else if (!take(XsdName::kRef, read.ref) && !take(XsdName::kName, read.name)) {
      take(XsdName::kMinOccurs, read.min_occurs);
    }
  }
  return read;
}

constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// Whether `value`, a list of tokens, holds "#all" or `token`.
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t space = value.find_first_of(" \t\r\n");
    const std::string_view word = value.substr(0, space);
    if (word == token || word == "#all") return true;
    value = space == std::string_view::npos ? std::string_view() : value.substr(space + 1);
  }
  return false;
}

// The substitutions a global element declaration blocks: its block, or else its schema's
// blockDefault.
std::string_view block_of(const xmlNode* head) {
  if (const auto block = find_attribute(head, XsdName::kBlock)) return *block;
  const xmlNode* schema = head->parent;
  const auto block_default = schema != nullptr && schema->type == XML_ELEMENT_NODE
                                 ? find_attribute(schema, XsdName::kBlockDefault)
                                 : std::nullopt;
  return block_default.value_or(std::string_view());
}

// Whether a global element declaration keeps its substitution group out.
bool blocks_substitution(const xmlNode* head) {
  return has_token(block_of(head), "substitution");
}

bool is_abstract(const xmlNode* decl) {
  return has_attribute_value(decl, XsdName::kAbstract, "true") ||
         has_attribute_value(decl, XsdName::kAbstract, "1");
}

// Derivation methods, as bits.
constexpr int kByExtension = 1;
constexpr int kByRestriction = 2;

}  // namespace

const xmlNode* anonymous_type(const xmlNode* decl) {
  for (const xmlNode* child = first_element(decl); child != nullptr; child = next_element(child)) {
    if (is_kind(child, XsdName::kSimpleType) || is_kind(child, XsdName::kComplexType)) return child;
  }
  return nullptr;
}

// Prints what a record met of the element table's limits.
void Walker::tell_limit(TableLimit limit) {
  if (limit == TableLimit::kFull) {
    ++irregular_;
    print_finding(Finding::kCapacity,
                  "\nerror: element table full (%d elements); the rest of the schema is not walked",
                  kMaxElements);
  } else {
    // The one message a kept expansion may print: given again, its properties tell it again.
    ++caps_told_;
    print_finding(Finding::kCapacity,
                  "\nerror: more than %d properties for %s; the rest are dropped", kMaxProperties,
                  elements_.newest_path());
  }
}

// Offers a property to the newest element; what a kept expansion offers is noted for it.
void Walker::offer(std::string_view name, std::string_view value) {
  if (keeping_ > 0) offered_.push_back({name, value});
  tell(elements_.record_property(name, value));
}

void Walker::offer(const PropertyTable::List& list) {
  if (keeping_ > 0) offered_.insert(offered_.end(), list.begin(), list.end());
  tell(elements_.record_properties(list));
}

// Calls `visit` on each element child in document order, until the walk has ended.
template <typename Visit>
void Walker::for_each_child(const xmlNode* node, Visit visit) {
  for (const xmlNode* child = first_element(node); child != nullptr && !elements_.walk_ended();
       child = next_element(child)) {
    visit(child);
  }
}

WalkSummary Walker::walk(std::string_view root) {
  path_ = root;
  tell(elements_.record_element(root, nullptr, nullptr));
  WalkSummary summary;
  if (meaning_ != nullptr) {
    // A row for every element the table can hold, so that the rows never move as they grow; the
    // room a walk does not use is never touched.
    meaning_->elements.reserve(kElementRows);
    meaning_->schemas = schemas_.size();
    if (schemas_.size() > 0 && schemas_.root(0) != nullptr) {
      if (const auto version = find_attribute(schemas_.root(0), XsdName::kVersion)) {
        meaning_->main_version = std::string(*version);
      }
    }
  }
  if (schemas_.size() > 0) {
    const xmlNode* decl =
        complete_ ? find_root_declaration(root) : schemas_.find_schema_element(0, root);
    if (meaning_ != nullptr) record_meaning(decl, root);
    if (decl != nullptr) {
      summary.found = true;
      describe_declaration(decl);
      if (complete_) record_attributes(decl, 1, path_.size());
    }
  } else if (meaning_ != nullptr) {
    record_meaning(nullptr, root);
  }
  // The stored facet lists are keyed by nodes of the schema trees, which the walk's end releases.
  elements_.properties.forget_keys();
  summary.nodes = nodes_;
  return summary;
}

// Reading complete: the global declaration of the root, in the main schema's target namespace;
// a name with a prefix is read as the main schema's root element would read it.
const xmlNode* Walker::find_root_declaration(std::string_view root) {
  using Component = SchemaSet::Component;
  if (root.find(':') != std::string_view::npos) {
    return schemas_.find_global(Component::kElement, schemas_.root(0), root);
  }
  return schemas_.find_global_in(Component::kElement,
                                 schemas_.component_namespace(schemas_.root(0)), root);
}

// A built-in type becomes a "type" property; any other name is looked up and expanded.
void Walker::record_or_expand(std::string_view type_name, const char* context, const xmlNode* where,
                              std::string_view qname) {
  if (rules_.translate_type(type_name) != nullptr) {
    offer("type", type_name);
  } else {
    expand_named_type(type_name, context, where, qname);
  }
}

const xmlNode* Walker::find_type(std::string_view type_name, const xmlNode* where,
                                 std::string_view qname) {
  if (!complete_ || where == nullptr) return schemas_.find_type_definition(type_name);
  return schemas_.find_global(SchemaSet::Component::kType, where, qname);
}

// The definition that the type or base attribute `attribute` of `where` names (`type_name`
// without its prefix).
const xmlNode* Walker::find_type_named_by(const xmlNode* where, XsdName attribute,
                                          std::string_view type_name) {
  if (!complete_) return schemas_.find_type_definition(type_name);
  return find_type(type_name, where, find_attribute(where, attribute).value_or(type_name));
}

// The declaration that an element particle without a name refers to by `name`: reading
// complete, the global one its ref names.
const xmlNode* Walker::find_referenced_element(const xmlNode* particle, std::string_view name) {
  if (!complete_) return schemas_.find_first_element(name);
  const auto ref = find_attribute(particle, XsdName::kRef);
  return schemas_.find_global(SchemaSet::Component::kElement, particle, ref.value_or(name));
}

// Describes the type of the element just recorded for `node`, whose name is `name`; `declares`:
// the particle has a name attribute, and so is the declaration.
void Walker::describe_element(const xmlNode* node, std::string_view name, bool declares) {
  if (declares) {
    describe_declaration(node);
    return;
  }
  if (const xmlNode* decl = find_referenced_element(node, name)) {
    if (is_being_expanded(decl)) {
      print_finding(Finding::kRecursive, "\nError:RECURSIVE ELEMENT \"%.*s\"", length_of(name),
                    name.data());
    } else {
      describe_declaration(decl);
    }
    return;
  }
  print_finding(Finding::kNotFoundElement, "\nError:NOT FOUND ELEMENT \"%.*s\"", length_of(name),
                name.data());
}

// Whether `node` holds an element particle at any depth; a group reference is judged by the
// group it names.
bool Walker::holds_elements(const xmlNode* node) {
  if (is_kind(node, XsdName::kGroup)) {
    if (const auto ref = qualified_attribute(node, XsdName::kRef)) {
      node = schemas_.find_type_definition(*ref);
    }
  }
  return node != nullptr && has_element_below(node);
}

// Counts, for the run findings, a construct of `kind` that the walk passes over, when it holds
// elements that the data model then lacks.
void Walker::note_passed_over_at(PassedOver kind, const xmlNode* node) {
  if (g_findings.enabled && passed_over_.insert(node).second && holds_elements(node)) {
    note_passed_over(kind, schemas_.file_of(node), xmlGetLineNo(node));
  }
}

// Counts, for the run findings, the head of a substitution group that a reference names: the
// walk without --complete records the head alone.
void Walker::note_substitution_group(const xmlNode* particle, std::string_view ref) {
  const xmlNode* head = schemas_.find_global(SchemaSet::Component::kElement, particle, ref);
  if (head != nullptr && !schemas_.substitution_members(head).empty() &&
      !blocks_substitution(head) && passed_over_.insert(head).second) {
    note_passed_over(PassedOver::kSubstitutionGroup, schemas_.file_of(head), xmlGetLineNo(head));
  }
}

// Notes a child that a walking handler with the kinds `follow` passes over.
void Walker::passed_over_child(unsigned follow, const xmlNode* child) {
  if (!g_findings.enabled) return;
  const bool group = is_kind(child, XsdName::kGroup);
  if (follow == kGroupChildren) {
    if (is_kind(child, XsdName::kChoice) || is_kind(child, XsdName::kAll)) {
      note_passed_over_at(PassedOver::kGroupModel, child);
    }
  } else if (follow == kComplexTypeChildren && is_kind(child, XsdName::kAll)) {
    note_passed_over_at(PassedOver::kAll, child);
  } else if (group && (follow == kComplexTypeChildren || follow == kSequenceChildren)) {
    note_passed_over_at(PassedOver::kGroupOutsideChoice, child);
  }
}

// Hands each child of `node` that `follow` names to its handler, in document order.
void Walker::walk_children(const xmlNode* node, unsigned follow) {
  if (complete_) follow = kEveryParticle;
  for_each_child(node, [this, follow](const xmlNode* child) {
    if ((follow & kElement) && is_kind(child, XsdName::kElement)) {
      walk_element_particle(child);
    } else if (((follow & kSequence) && is_kind(child, XsdName::kSequence)) ||
               ((follow & kAll) && is_kind(child, XsdName::kAll))) {
      walk_children(child, kSequenceChildren);
    } else if ((follow & kChoice) && is_kind(child, XsdName::kChoice)) {
      walk_children(child, kChoiceChildren);
    } else if ((follow & kGroup) && is_kind(child, XsdName::kGroup)) {
      walk_group_reference(child);
    } else if ((follow & kComplexContent) && is_kind(child, XsdName::kComplexContent)) {
      walk_complex_content(child);
    } else if ((follow & kSimpleContent) && is_kind(child, XsdName::kSimpleContent)) {
      walk_simple_content(child);
    } else {
      passed_over_child(follow, child);
    }
  });
}

void Walker::walk_element_particle(const xmlNode* node) {
  if (elements_.walk_ended()) return;
  if (complete_) {
    walk_complete_particle(node);
    return;
  }
  const ParticleAttributes read = read_particle(node);
  const std::optional<std::string_view> found = read.ref ? read.ref : read.name;
  if (!found) return;
  if (read.ref && g_findings.enabled) note_substitution_group(node, *read.ref);
  const std::string_view name = local_name(*found);

  // The parent path stays the prefix of path_: it is at most kMaxPathBytes long and the cut
  // never goes below it (the dot after it is no UTF-8 continuation byte), so the parent is
  // restored by length.
  const std::size_t saved_size = path_.size();
  std::string& path = path_;
  const std::string_view child_name = rules_.path_name(path, name);
  path += '.';
  path += child_name;
  if (read.unbounded) path += ".{i}";
  const bool cut = path.size() > kMaxPathBytes;
  cut_path(path);

  const std::string max_text(read.max_occurs.value_or(std::string_view()));
  const std::string min_text(read.min_occurs.value_or(std::string_view()));
  tell(elements_.record_element(path_, &max_text, &min_text, name, cut));
  if (!elements_.walk_ended() && meaning_ != nullptr) record_meaning(node, name);
  if (!elements_.walk_ended()) describe_element(node, name, read.name.has_value());
  path_.resize(saved_size);
}

// Reading complete: a local declaration is placed as it stands; a reference places the global
// declaration it names, or, for the head of a substitution group, the head (unless abstract)
// and each member of the group that the head does not block, transitively.
void Walker::walk_complete_particle(const xmlNode* node) {
  const ParticleAttributes read = read_particle(node);
  if (read.name || !read.ref) {
    if (read.name) {
      place_element(node, node, false, local_name(*read.name), read.unbounded, read.max_occurs,
                    read.min_occurs);
    }
    return;
  }
  const std::string_view name = local_name(*read.ref);
  const xmlNode* head = schemas_.find_global(SchemaSet::Component::kElement, node, *read.ref);
  if (head == nullptr || schemas_.substitution_members(head).empty()) {
    // Not found, the message follows the element's row as without --complete.
    place_element(node, head, true, name, read.unbounded, read.max_occurs, read.min_occurs);
    return;
  }
  std::vector<const xmlNode*> placed;
  substitution_set(head, placed);
  for (const xmlNode* decl : placed) {
    if (elements_.walk_ended()) return;
    const std::string_view decl_name = find_attribute(decl, XsdName::kName).value_or(name);
    place_element(decl == head ? node : decl, decl, true, decl_name, read.unbounded,
                  read.max_occurs, read.min_occurs);
  }
}

// The declarations that stand for `head`: itself unless abstract, then each member of its
// substitution group in load order, with their own members after each, each once.
// The head's block decides for the whole group: substitution keeps every member out,
// extension or restriction the members whose type derives from the head's by that method.
void Walker::substitution_set(const xmlNode* head, std::vector<const xmlNode*>& placed) {
  if (!is_abstract(head)) placed.push_back(head);
  const std::string_view block = block_of(head);
  if (has_token(block, "substitution")) return;
  const xmlNode* head_type = declaration_type(head).definition;
  std::vector<const xmlNode*> seen{head};
  // Depth first: a member is followed by its own members.
  const auto visit = [&](const xmlNode* decl, const auto& self) -> void {
    for (const xmlNode* member : schemas_.substitution_members(decl)) {
      if (std::find(seen.begin(), seen.end(), member) != seen.end()) continue;
      seen.push_back(member);
      const int methods = derivation_methods(declaration_type(member).definition, head_type);
      const bool blocked = (has_token(block, "extension") && (methods & kByExtension) != 0) ||
                           (has_token(block, "restriction") && (methods & kByRestriction) != 0);
      if (!is_abstract(member) && !blocked) placed.push_back(member);
      self(member, self);
    }
  };
  visit(head, visit);
}

// The methods by which the type `type` derives from `ancestor`, step by step through named
// bases: 0 for the same type or one whose derivation from it is not found.
int Walker::derivation_methods(const xmlNode* type, const xmlNode* ancestor) {
  int methods = 0;
  for (int step = 0; step < kMaxExpansionDepth && type != nullptr && ancestor != nullptr; ++step) {
    if (type == ancestor) return methods;
    const xmlNode* derivation = nullptr;
    for (const xmlNode* child = first_element(type); child != nullptr && derivation == nullptr;
         child = next_element(child)) {
      if (is_kind(child, XsdName::kRestriction)) derivation = child;
      if (is_kind(child, XsdName::kSimpleContent) || is_kind(child, XsdName::kComplexContent)) {
        for (const xmlNode* d = first_element(child); d != nullptr; d = next_element(d)) {
          if (is_kind(d, XsdName::kExtension) || is_kind(d, XsdName::kRestriction)) {
            derivation = d;
            break;
          }
        }
      }
    }
    const auto base = derivation ? find_attribute(derivation, XsdName::kBase) : std::nullopt;
    if (!base) return 0;
    methods |= is_kind(derivation, XsdName::kExtension) ? kByExtension : kByRestriction;
    type = schemas_.find_global(SchemaSet::Component::kType, derivation, *base);
  }
  return 0;
}

// Whether the type of `decl` is a list: a simple type defined by a list, or a restriction of
// one.
bool Walker::is_list_type(const xmlNode* decl) {
  const xmlNode* definition = declaration_type(decl).definition;
  for (int step = 0; step < kMaxExpansionDepth && is_kind(definition, XsdName::kSimpleType);
       ++step) {
    const xmlNode* derivation = first_element(definition);
    while (derivation != nullptr && !is_kind(derivation, XsdName::kRestriction) &&
           !is_kind(derivation, XsdName::kList) && !is_kind(derivation, XsdName::kUnion)) {
      derivation = next_element(derivation);
    }
    if (is_kind(derivation, XsdName::kList)) return true;
    if (!is_kind(derivation, XsdName::kRestriction)) return false;
    if (const auto base = find_attribute(derivation, XsdName::kBase)) {
      if (rules_.translate_type(local_name(*base)) != nullptr) return false;
      definition = schemas_.find_global(SchemaSet::Component::kType, derivation, *base);
    } else {
      definition = anonymous_type(derivation);
    }
  }
  return false;
}

// Records the element `name` for `particle` with the occurrences given, then describes
// `decl`, the declaration placed (null: none found), reached `by_reference` or not.
void Walker::place_element(const xmlNode* particle, const xmlNode* decl, bool by_reference,
                           std::string_view name, bool unbounded,
                           std::optional<std::string_view> max_occurs,
                           std::optional<std::string_view> min_occurs) {
  const std::size_t saved_size = path_.size();
  std::string& path = path_;
  const std::string_view child_name = rules_.path_name(path, name);
  path += '.';
  path += child_name;
  // A list is a list parameter, as an element that repeats is.
  if (unbounded || (decl != nullptr && is_list_type(decl))) path += ".{i}";
  const bool cut = path.size() > kMaxPathBytes;
  cut_path(path);

  const std::string max_text(max_occurs.value_or(std::string_view()));
  const std::string min_text(min_occurs.value_or(std::string_view()));
  tell(elements_.record_element(path_, &max_text, &min_text, name, cut));
  if (!elements_.walk_ended() && meaning_ != nullptr) record_meaning(particle, name);
  if (!elements_.walk_ended()) {
    if (decl == nullptr) {
      print_finding(Finding::kNotFoundElement, "\nError:NOT FOUND ELEMENT \"%.*s\"",
                    length_of(name), name.data());
    } else if (by_reference && is_being_expanded(decl)) {
      print_finding(Finding::kRecursive, "\nError:RECURSIVE ELEMENT \"%.*s\"", length_of(name),
                    name.data());
    } else {
      const int row = elements_.size();
      describe_declaration(decl);
      record_attributes(decl, row, saved_size);
    }
  }
  path_.resize(saved_size);
}

void Walker::describe_declaration(const xmlNode* decl) {
  Expansion guard(*this, decl);
  if (!guard) return;
  const DeclarationType type = declaration_type(decl);
  if (type.type_name) {
    if (type.translated) {
      offer("type", *type.type_name);
    } else {
      expand_found_type(*type.type_name, type.definition, "ATTRIBUTE");
    }
    return;
  }
  if (type.definition != nullptr) expand_type(std::nullopt, type.definition);
}

void Walker::expand_named_type(std::string_view type_name, const char* context,
                               const xmlNode* where, std::string_view qname) {
  const xmlNode* definition = find_type(type_name, where, qname);
  // Reading complete, the ur-types of XML Schema are content of any kind: nothing to expand.
  if (definition == nullptr && complete_ && where != nullptr &&
      (type_name == "anyType" || type_name == "anySimpleType") &&
      schemas_.qname_namespace(where, qname) == kXsdNamespace) {
    return;
  }
  expand_found_type(type_name, definition, context);
}

// Expands the definition that the type name `type_name` finds, null when it finds none.
void Walker::expand_found_type(std::string_view type_name, const xmlNode* definition,
                               const char* context) {
  if (definition == nullptr) {
    ++irregular_;
    print("\nError:NOT FOUND(%s) TYPE type=\"%.*s\"", context, length_of(type_name),
          type_name.data());
    note_unmapped_type(type_name, rules_.translate_type(type_name) != nullptr);
  } else if (is_being_expanded(definition)) {
    ++irregular_;
    print_finding(Finding::kRecursive, "\nError:RECURSIVE(%s) TYPE type=\"%.*s\"", context,
                  length_of(type_name), type_name.data());
  } else {
    expand_type(type_name, definition);
  }
}

// Expands `definition`, named `type_name` (none: a declaration's own type). A simple type's
// kept expansion is given again where it may be.
void Walker::expand_type(std::optional<std::string_view> type_name, const xmlNode* definition) {
  if (is_kind(definition, XsdName::kSimpleType) && may_reuse_expansion()) {
    if (!replay_simple_type(type_name, definition)) expand_simple_type(type_name, definition);
    return;
  }
  if (meaning_ != nullptr && type_name) record_value_type(*type_name, definition);
  expand_definition(definition);
}

void Walker::expand_definition(const xmlNode* node) {
  Expansion guard(*this, node);
  if (!guard) return;
  if (is_kind(node, XsdName::kSimpleType)) {
    record_simple_type(node);
    return;
  }
  if (is_kind(node, XsdName::kComplexType)) walk_children(node, kComplexTypeChildren);
  if (is_kind(node, XsdName::kGroup)) note_passed_over_at(PassedOver::kTypeNamesGroup, node);
}

void Walker::walk_group_reference(const xmlNode* node) {
  const std::optional<std::string_view> ref = qualified_attribute(node, XsdName::kRef);
  if (!ref) return;
  const xmlNode* definition =
      complete_ ? schemas_.find_global(SchemaSet::Component::kGroup, node,
                                       find_attribute(node, XsdName::kRef).value_or(*ref))
                : schemas_.find_type_definition(*ref);
  if (definition == nullptr) {
    print_finding(Finding::kNotFoundGroup, "\nError:NOT FOUND(GROUP REF) TYPE type=\"%.*s\"",
                  length_of(*ref), ref->data());
    return;
  }
  if (is_being_expanded(definition)) {
    print_finding(Finding::kRecursive, "\nError:RECURSIVE(GROUP REF) TYPE type=\"%.*s\"",
                  length_of(*ref), ref->data());
    return;
  }
  Expansion guard(*this, definition);
  if (!guard) return;
  walk_children(definition, kGroupChildren);
}

void Walker::walk_complex_content(const xmlNode* node) {
  if (complete_) {
    // The base's content first, then the extension's own; a restriction's content is its own.
    for_each_child(node, [this](const xmlNode* derivation) {
      const bool extension = is_kind(derivation, XsdName::kExtension);
      if (!extension && !is_kind(derivation, XsdName::kRestriction)) return;
      if (extension) {
        if (const auto base = find_attribute(derivation, XsdName::kBase)) {
          expand_named_type(local_name(*base), "CT_CC EXTENSION BASE", derivation, *base);
        }
      }
      walk_children(derivation, kEveryParticle);
    });
    return;
  }
  for_each_child(node, [this](const xmlNode* extension) {
    if (is_kind(extension, XsdName::kRestriction)) {
      note_passed_over_at(PassedOver::kRestriction, extension);
    }
    if (!is_kind(extension, XsdName::kExtension)) return;
    if (const auto base = qualified_attribute(extension, XsdName::kBase)) {
      expand_named_type(*base, "CT_CC EXTENSION BASE");
    }
    for_each_child(extension, [this](const xmlNode* child) {
      if (is_kind(child, XsdName::kSequence)) {
        walk_children(child, kSequenceChildren);
      } else if (is_kind(child, XsdName::kChoice) || is_kind(child, XsdName::kGroup) ||
                 is_kind(child, XsdName::kAll)) {
        note_passed_over_at(PassedOver::kInExtension, child);
      }
    });
  });
}

void Walker::walk_simple_content(const xmlNode* node) {
  for (const xmlNode* child = first_element(node); child != nullptr; child = next_element(child)) {
    const bool extension = is_kind(child, XsdName::kExtension);
    if (!extension && !is_kind(child, XsdName::kRestriction)) continue;
    if (const auto base = find_attribute(child, XsdName::kBase)) {
      record_or_expand(local_name(*base),
                       extension ? "CT_SC EXTENSION BASE" : "CT_SC RESTRICTION BASE", child, *base);
    }
    if (!extension && meaning_ != nullptr) record_range_facets(child);
    for_each_child(child, [this](const xmlNode* inner) {
      if (is_kind(inner, XsdName::kSimpleType)) record_simple_type(inner);
    });
    return;
  }
}

void Walker::record_restriction(const xmlNode* restriction) {
  const std::optional<std::string_view> written = find_attribute(restriction, XsdName::kBase);
  if (!written) return;
  const std::optional<std::string_view> base = local_name(*written);
  if (meaning_ != nullptr) record_range_facets(restriction);
  if (rules_.translate_type(*base) == nullptr) {
    expand_named_type(*base, "", restriction, *written);
    return;
  }
  offer("type", *base);
  // A restriction of a shared type is met again for every element of that type: its facets
  // are stored the first time, and every element refers to them.
  const PropertyTable::List* facets = elements_.properties.find_list(restriction);
  if (facets == nullptr) {
    PropertyTable::List read;
    for (const xmlNode* facet = first_element(restriction); facet != nullptr;
         facet = next_element(facet)) {
      const std::string_view facet_kind = as_text(facet->name);
      for (std::string_view kind : kFacets) {
        if (facet_kind != kind) continue;
        read.push_back({kind, find_attribute(facet, XsdName::kValue).value_or(std::string_view())});
        break;
      }
    }
    facets = &elements_.properties.store_list(restriction, read);
  }
  offer(*facets);
}

void Walker::record_union(const xmlNode* node) {
  offer("type", kUnionMark);
  ElementMeaning* meaning = newest_meaning();
  const bool outermost = meaning != nullptr && union_depth_ == 0;
  const int element = elements_.size();
  if (outermost) {
    meaning->is_union = true;
    union_values_.clear();
    union_list_.clear();
    if (meaning->union_values != nullptr) union_list_ = *meaning->union_values;
  }
  const std::optional<std::string_view> member_types = find_attribute(node, XsdName::kMemberTypes);
  if (!member_types) return;
  ++union_depth_;
  // The members are separated by single spaces; each is read in place, without its prefix.
  std::string_view rest = *member_types;
  std::vector<std::string_view> members;
  while (!rest.empty() && !elements_.walk_ended()) {
    const std::size_t space = rest.find(' ');
    const std::string_view member = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    if (member.empty()) continue;
    if (outermost) members.push_back(meaning_->keep_text(local_name(member)));
    if (meaning != nullptr) {
      record_union_member(local_name(member), node, member);
    } else {
      record_or_expand(local_name(member), "ST_union member", node, member);
    }
  }
  --union_depth_;
  // The element's list is complete: it is kept once for all the elements that have it.
  if (outermost && elements_.size() == element && !union_list_.empty()) {
    meaning_->elements.back().union_values = meaning_->keep_union_values(union_list_);
  }
  if (outermost && elements_.size() == element && !members.empty()) {
    meaning_->elements.back().union_members = meaning_->keep_union_values(members);
  }
}

void Walker::record_simple_type(const xmlNode* node) {
  for (const xmlNode* child = first_element(node); child != nullptr; child = next_element(child)) {
    if (is_kind(child, XsdName::kRestriction)) {
      record_restriction(child);
      return;
    }
    if (is_kind(child, XsdName::kUnion)) {
      record_union(child);
      return;
    }
    // Reading complete, a list records its item type: the element's path marks the list.
    if (complete_ && is_kind(child, XsdName::kList)) {
      if (const auto item = find_attribute(child, XsdName::kItemType)) {
        record_or_expand(local_name(*item), "ST_list item", child, *item);
      } else if (const xmlNode* inner = anonymous_type(child)) {
        record_simple_type(inner);
      }
      return;
    }
  }
}

WalkSummary walk_schema(SchemaSet& schemas, RuleSet& rules, ElementTable& elements,
                        std::string_view root, SchemaMeaning* meaning, bool complete) {
  return Walker(schemas, rules, elements, meaning, complete).walk(root);
}
