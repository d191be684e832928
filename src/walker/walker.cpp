#include "walker/walker.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "messages/messages.h"
#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "util/numerals.h"
#include "util/text.h"
#include "walker/documentation.h"

namespace {

// What one expansion may need below the frame that checks it: the frames down to the next check,
// and what they call (a message, an allocation), with a wide margin.
constexpr std::uintptr_t kStackReserve = std::uintptr_t{64} * 1024;

// The lowest address the walk may take on this thread's stack, or 0 when it cannot be known.
std::uintptr_t find_stack_floor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known) return 0;
  return reinterpret_cast<std::uintptr_t>(low) + kStackReserve;
}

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
};
constexpr unsigned kComplexTypeChildren = kSequence | kChoice | kComplexContent | kSimpleContent;
constexpr unsigned kChoiceChildren = kElement | kSequence | kChoice | kGroup;
constexpr unsigned kSequenceChildren = kElement | kSequence | kChoice;
constexpr unsigned kGroupChildren = kElement | kSequence;  // of a referenced definition

constexpr std::string_view kFacets[] = {"enumeration", "maxLength", "whiteSpace", "minLength",
                                        "pattern"};

// Named bases followed from a type for its documentation before the search gives up: a chain of
// derivations is never this long, a cycle of them ends here.
constexpr int kMaxBaseSteps = 64;

// The named type that `definition` derives from by restriction or extension, or none.
std::optional<std::string_view> named_base(const xmlNode* definition) {
  for (const xmlNode* child = first_element(definition); child != nullptr;
       child = next_element(child)) {
    if (is_kind(child, XsdName::kRestriction)) return qualified_attribute(child, XsdName::kBase);
    if (!is_kind(child, XsdName::kSimpleContent) && !is_kind(child, XsdName::kComplexContent)) {
      continue;
    }
    for (const xmlNode* derivation = first_element(child); derivation != nullptr;
         derivation = next_element(derivation)) {
      if (is_kind(derivation, XsdName::kRestriction) || is_kind(derivation, XsdName::kExtension)) {
        return qualified_attribute(derivation, XsdName::kBase);
      }
    }
  }
  return std::nullopt;
}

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

// The anonymous type defined inside a declaration, or null.
const xmlNode* anonymous_type(const xmlNode* decl) {
  for (const xmlNode* child = first_element(decl); child != nullptr; child = next_element(child)) {
    if (is_kind(child, XsdName::kSimpleType) || is_kind(child, XsdName::kComplexType)) return child;
  }
  return nullptr;
}

// One walk: the schema set it reads, the rules it names and types elements by, the table it
// fills, and its own state, which lives as long as the walk.
class Walker {
 public:
  Walker(SchemaSet& schemas, RuleSet& rules, ElementTable& elements, SchemaMeaning* meaning)
      : schemas_(schemas),
        rules_(rules),
        elements_(elements),
        meaning_(meaning),
        stack_floor_(find_stack_floor()) {
    bucket_head_.fill(-1);
  }

  // Records `root` as element 1 and walks from its declaration in the main schema.
  WalkSummary walk(std::string_view root);

 private:
  friend class Expansion;

  void tell(TableLimit limit);
  bool stack_has_room(std::uintptr_t frame) const;
  bool is_being_expanded(const xmlNode* node) const;
  template <typename Visit>
  void for_each_child(const xmlNode* node, Visit visit);
  void record_or_expand(std::string_view type_name, const char* context);
  void describe_element(const xmlNode* node, std::string_view name, bool declares);
  bool holds_elements(const xmlNode* node);
  void note_passed_over_at(PassedOver kind, const xmlNode* node);
  void passed_over_child(unsigned follow, const xmlNode* child);
  void walk_children(const xmlNode* node, unsigned follow);
  void walk_element_particle(const xmlNode* node);
  void describe_declaration(const xmlNode* decl);
  void expand_named_type(std::string_view type_name, const char* context);
  void expand_found_type(std::string_view type_name, const xmlNode* definition,
                         const char* context);
  void expand_type(std::optional<std::string_view> type_name, const xmlNode* definition);
  // What a declaration names for its type: its type attribute without prefix, and whether a
  // rule translates it; the definition that name finds, or else the declaration's anonymous
  // type (null: none).
  struct DeclarationType {
    std::optional<std::string_view> type_name;
    bool translated = false;
    const xmlNode* definition = nullptr;
  };
  DeclarationType declaration_type(const xmlNode* decl);
  void expand_definition(const xmlNode* node);
  void walk_group_reference(const xmlNode* node);
  void walk_complex_content(const xmlNode* node);
  void walk_simple_content(const xmlNode* node);
  void record_simple_type(const xmlNode* node);
  void record_restriction(const xmlNode* restriction);
  void record_union(const xmlNode* node);
  void record_union_member(std::string_view member);

  // What the published format takes from the schema, recorded only with a meaning record.
  ElementMeaning* newest_meaning();
  void record_meaning(const xmlNode* particle, std::string_view name);
  std::string find_documentation(const xmlNode* particle, std::string_view name,
                                 ElementMeaning& meaning);
  void record_value_type(std::string_view type_name, const xmlNode* definition);
  void set_value_type_description(ElementMeaning& meaning, const xmlNode* definition);
  void record_range_facets(const xmlNode* restriction);

  // The expansion of a named simple type, kept the first time to be given again to the other
  // elements of that type (see expand_simple_type).
  struct SimpleTypeRecord {
    // The type name it was expanded by, and whether there is one (an anonymous type has none).
    std::string_view name;
    bool named = false;
    const PropertyTable::List* properties;  // what it recorded, stored in the table
    int nodes = 0;                          // the expansions it made
    int depth = 0;                          // their deepest nesting, the first one counted
    std::uintptr_t stack = 0;               // the stack bytes they took below the start
    // The definitions it expanded: `definition_count` from `first_definition` in
    // kept_definition_lists_.
    std::size_t first_definition = 0;
    std::size_t definition_count = 0;
    std::unique_ptr<ElementMeaning> meaning;  // what it recorded in the meaning record, if any
  };
  bool may_reuse_expansion() const;
  bool replay_simple_type(std::optional<std::string_view> type_name, const xmlNode* definition);
  void expand_simple_type(std::optional<std::string_view> type_name, const xmlNode* definition);
  void note_expansion(const xmlNode* node, std::uintptr_t frame);

  SchemaSet& schemas_;
  RuleSet& rules_;
  ElementTable& elements_;
  SchemaMeaning* meaning_;  // null: nothing beyond the element table is recorded
  int union_depth_ = 0;     // unions being expanded for the newest element
  // The newest element's union values so far, as a set and in order; they view the element
  // table's texts.
  TextSet union_values_;
  std::vector<std::string_view> union_list_;
  // What the union member being recorded added.
  std::vector<Property> added_;
  std::string path_;  // the dotted path of the element being walked
  // The definitions being expanded, innermost last, each with the one before it in its bucket of
  // addresses (or -1): a node asked about is looked for among those of its own bucket only.
  // Expansions end in the reverse order of their start, so the newest of a bucket is its head.
  struct Active {
    const xmlNode* node;
    int earlier_in_bucket;
  };
  std::vector<Active> active_;
  static constexpr unsigned kBucketBits = 8;
  static constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
  std::array<int, kBuckets> bucket_head_;  // the newest of each bucket in active_, or -1
  // Nodes of one size lie a fixed stride apart: their addresses are mixed into the buckets.
  static std::size_t bucket_of(const xmlNode* node) {
    return golden_bucket(reinterpret_cast<std::uintptr_t>(node), kBucketBits);
  }
  void start_expanding(const xmlNode* node) {
    int& head = bucket_head_[bucket_of(node)];
    active_.push_back({node, head});
    head = static_cast<int>(active_.size()) - 1;
  }
  void end_expanding() {
    bucket_head_[bucket_of(active_.back().node)] = active_.back().earlier_in_bucket;
    active_.pop_back();
  }
  int depth_ = 0;
  bool depth_reported_ = false;
  int nodes_ = 0;  // expansions so far, counted against kMaxWalkNodes
  // Below this address the stack is too short for one more expansion; 0 when unknown.
  std::uintptr_t stack_floor_;

  std::unordered_set<const xmlNode*> passed_over_;  // the constructs noted as passed over
  std::unordered_map<const xmlNode*, SimpleTypeRecord> simple_types_;
  std::unordered_map<const xmlNode*, DeclarationType> declarations_;
  // What record_meaning found for each particle met: its documentation, its declaration's type
  // name (texts the meaning record keeps) and whether it has a declaration.
  struct ParticleMeaning {
    std::string_view description;
    std::string_view type_name;
    bool declared = true;
    bool description_cut = false;
  };
  std::unordered_map<const xmlNode*, ParticleMeaning> particles_;
  TextBudget text_budget_;  // what documentation may still take of entities' text
  std::vector<const xmlNode*> kept_definition_lists_;
  // While a simple type's expansion is being kept: how many expansions are under way, the
  // deepest depth and the lowest frame they reached, and the definitions they expanded.
  int keeping_ = 0;
  int deepest_ = 0;
  std::uintptr_t lowest_frame_ = 0;
  std::vector<const xmlNode*> kept_definitions_;
  // Counts what makes an expansion no plain function of its definition: a message, a refused
  // expansion, a definition other than a simple type.
  int irregular_ = 0;
};

// The address of the caller's frame, which the stack bound is checked against.
std::uintptr_t frame_address() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Prints what a record met of the element table's limits.
void Walker::tell(TableLimit limit) {
  if (limit == TableLimit::kWithin) return;
  ++irregular_;
  if (limit == TableLimit::kFull) {
    print_finding(Finding::kCapacity,
                  "\nerror: element table full (%d elements); the rest of the schema is not walked",
                  kMaxElements);
  } else {
    print_finding(Finding::kCapacity,
                  "\nerror: more than %d properties for %s; the rest are dropped", kMaxProperties,
                  elements_.newest_path());
  }
}

// Whether the stack has room for one more expansion below `frame`.
bool Walker::stack_has_room(std::uintptr_t frame) const {
  return stack_floor_ == 0 || frame > stack_floor_;
}

bool Walker::is_being_expanded(const xmlNode* node) const {
  for (int k = bucket_head_[bucket_of(node)]; k >= 0;
       k = active_[static_cast<std::size_t>(k)].earlier_in_bucket) {
    if (active_[static_cast<std::size_t>(k)].node == node) return true;
  }
  return false;
}

// Marks `node` as being expanded for the guard's lifetime, and counts it. A guard that converts
// to false refused the expansion: the walk has ended or the depth bound is reached.
class Expansion {
 public:
  Expansion(Walker& walker, const xmlNode* node) : walker_(walker) {
    ++walker.irregular_;  // undone below when the expansion goes ahead
    if (walker.elements_.walk_ended()) return;
    if (walker.nodes_ == kMaxWalkNodes) {
      // The walk ends here as it does when the element table is full.
      walker.elements_.end_walk();
      print_finding(Finding::kCapacity,
                    "\nerror: walk limit (%d schema nodes); the rest of the schema is not walked",
                    kMaxWalkNodes);
      return;
    }
    // The depth bound, or less where the stack cannot hold that many: then the message names
    // the depth the stack allows.
    const std::uintptr_t frame = frame_address();
    if (walker.depth_ >= kMaxExpansionDepth || !walker.stack_has_room(frame)) {
      if (!walker.depth_reported_) {
        walker.depth_reported_ = true;
        print_finding(
            Finding::kDepthLimit,
            "\nError:DEPTH LIMIT (%d nested definitions) reached at %s; the branch is not walked",
            walker.depth_, walker.path_.c_str());
      }
      return;
    }
    ok_ = true;
    --walker.irregular_;
    ++walker.nodes_;
    ++walker.depth_;
    walker.start_expanding(node);
    if (walker.keeping_ > 0) walker.note_expansion(node, frame);
  }
  ~Expansion() {
    if (!ok_) return;
    --walker_.depth_;
    walker_.end_expanding();
  }
  Expansion(const Expansion&) = delete;
  Expansion& operator=(const Expansion&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  Walker& walker_;
  bool ok_ = false;
};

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
    const xmlNode* decl = schemas_.find_schema_element(0, root);
    if (meaning_ != nullptr) record_meaning(decl, root);
    if (decl != nullptr) {
      summary.found = true;
      describe_declaration(decl);
    }
  } else if (meaning_ != nullptr) {
    record_meaning(nullptr, root);
  }
  // The stored facet lists are keyed by nodes of the schema trees, which the walk's end releases.
  elements_.properties.forget_keys();
  summary.nodes = nodes_;
  return summary;
}

// A built-in type becomes a "type" property; any other name is looked up and expanded.
void Walker::record_or_expand(std::string_view type_name, const char* context) {
  if (rules_.translate_type(type_name) != nullptr) {
    tell(elements_.record_property("type", type_name));
  } else {
    expand_named_type(type_name, context);
  }
}

// Describes the type of the element just recorded for `node`, whose name is `name`; `declares`:
// the particle has a name attribute, and so is the declaration.
void Walker::describe_element(const xmlNode* node, std::string_view name, bool declares) {
  if (declares) {
    describe_declaration(node);
    return;
  }
  if (const xmlNode* decl = schemas_.find_first_element(name)) {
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
  for_each_child(node, [this, follow](const xmlNode* child) {
    if ((follow & kElement) && is_kind(child, XsdName::kElement)) {
      walk_element_particle(child);
    } else if ((follow & kSequence) && is_kind(child, XsdName::kSequence)) {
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
  const ParticleAttributes read = read_particle(node);
  const std::optional<std::string_view> found = read.ref ? read.ref : read.name;
  if (!found) return;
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

// A declaration of a shared type is described again for every element of that type: what it
// names is looked up the first time.
Walker::DeclarationType Walker::declaration_type(const xmlNode* decl) {
  const auto found = declarations_.find(decl);
  if (found != declarations_.end()) return found->second;
  DeclarationType type;
  type.type_name = qualified_attribute(decl, XsdName::kType);
  if (type.type_name) {
    type.translated = rules_.translate_type(*type.type_name) != nullptr;
    if (!type.translated) type.definition = schemas_.find_type_definition(*type.type_name);
  } else {
    type.definition = anonymous_type(decl);
  }
  declarations_.emplace(decl, type);
  return type;
}

void Walker::describe_declaration(const xmlNode* decl) {
  Expansion guard(*this, decl);
  if (!guard) return;
  const DeclarationType type = declaration_type(decl);
  if (type.type_name) {
    if (type.translated) {
      tell(elements_.record_property("type", *type.type_name));
    } else {
      expand_found_type(*type.type_name, type.definition, "ATTRIBUTE");
    }
    return;
  }
  if (type.definition != nullptr) expand_type(std::nullopt, type.definition);
}

void Walker::expand_named_type(std::string_view type_name, const char* context) {
  expand_found_type(type_name, schemas_.find_type_definition(type_name), context);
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

// Copies what a simple type's expansion records in an element's meaning: its value's type, value
// list and facets (the value fields of ElementMeaning).
void copy_value_meaning(const ElementMeaning& from, ElementMeaning& to) {
  to.value_type = from.value_type;
  to.value_type_description = from.value_type_description;
  to.value_type_description_cut = from.value_type_description_cut;
  to.is_union = from.is_union;
  to.union_values = from.union_values;
  to.facets = from.facets;
}

// Stack bytes kept free beyond what a kept expansion took, when it is given again: its frames
// may lie a little lower from another caller.
constexpr std::uintptr_t kReplayStackMargin = std::uintptr_t{16} * 1024;

// Whether the expansion of a simple type starting now would record what it recorded for an
// element before: the walk goes on, and with a meaning record the element's value is still
// untold and no union is being expanded (whose members' values depend on each other).
bool Walker::may_reuse_expansion() const {
  if (elements_.walk_ended()) return false;
  if (meaning_ == nullptr) return true;
  if (union_depth_ > 0 ||
      meaning_->elements.size() != static_cast<std::size_t>(elements_.size()) + 1) {
    return false;
  }
  return meaning_->elements.back().value_untold();
}

// Gives the newest element what the kept expansion of `definition` recorded, as expanding it
// again would; false, with nothing done, when there is none or this one could end otherwise
// (a limit of the walk or of the element's properties, a definition of it being expanded).
bool Walker::replay_simple_type(std::optional<std::string_view> type_name,
                                const xmlNode* definition) {
  const auto found = simple_types_.find(definition);
  if (found == simple_types_.end()) return false;
  const SimpleTypeRecord& kept = found->second;
  const std::uintptr_t frame = frame_address();
  const std::size_t properties = kept.properties->size();
  if (kept.named != type_name.has_value() || (type_name && kept.name != *type_name) ||
      nodes_ > kMaxWalkNodes - kept.nodes || depth_ + kept.depth > kMaxExpansionDepth ||
      (stack_floor_ != 0 && frame <= stack_floor_ + kept.stack + kReplayStackMargin) ||
      static_cast<std::size_t>(elements_.newest_property_count()) + properties >
          static_cast<std::size_t>(kMaxProperties)) {
    return false;
  }
  const auto first = kept_definition_lists_.begin() + kept.first_definition;
  const auto last = first + kept.definition_count;
  for (auto node = first; node != last; ++node) {
    if (is_being_expanded(*node)) return false;
  }
  nodes_ += kept.nodes;
  if (keeping_ > 0) {
    deepest_ = std::max(deepest_, depth_ + kept.depth);
    lowest_frame_ = std::min(lowest_frame_, frame - kept.stack);
    kept_definitions_.insert(kept_definitions_.end(), first, last);
  }
  tell(elements_.record_properties(*kept.properties));
  if (kept.meaning) copy_value_meaning(*kept.meaning, meaning_->elements.back());
  return true;
}

// Expands the simple type `definition` named `type_name` (none: a declaration's own), and keeps
// what it recorded when that depends on nothing but the definition: no message, no refused
// expansion, no definition but simple types, no property past the element's limit.
void Walker::expand_simple_type(std::optional<std::string_view> type_name,
                                const xmlNode* definition) {
  const int element = elements_.size();
  const std::size_t properties_before = elements_.properties[element].size();
  const int counted_before = elements_.newest_property_count();
  const int nodes_before = nodes_;
  const int irregular_before = irregular_;
  const int outer_deepest = deepest_;
  const std::uintptr_t outer_lowest = lowest_frame_;
  const std::size_t definitions_before = kept_definitions_.size();
  const std::uintptr_t frame = frame_address();
  deepest_ = depth_;
  lowest_frame_ = frame;
  ++keeping_;
  if (meaning_ != nullptr && type_name) record_value_type(*type_name, definition);
  expand_definition(definition);
  --keeping_;
  const int deepest = deepest_;
  const std::uintptr_t lowest = lowest_frame_;
  deepest_ = std::max(outer_deepest, deepest);
  lowest_frame_ = std::min(outer_lowest, lowest);

  const int added = elements_.newest_property_count() - counted_before;
  if (irregular_ == irregular_before && elements_.size() == element &&
      elements_.newest_property_count() <= kMaxProperties &&
      elements_.properties[element].size() == properties_before + added) {
    SimpleTypeRecord kept;
    kept.name = type_name.value_or(std::string_view());
    kept.named = type_name.has_value();
    PropertyTable::List list;
    list.reserve(static_cast<std::size_t>(added));
    elements_.properties[element].copy_to(list, properties_before);
    kept.properties = &elements_.properties.keep_list(std::move(list));
    kept.nodes = nodes_ - nodes_before;
    kept.depth = deepest - depth_;
    kept.stack = frame - lowest;
    kept.first_definition = kept_definition_lists_.size();
    kept.definition_count = kept_definitions_.size() - definitions_before;
    kept_definition_lists_.insert(kept_definition_lists_.end(),
                                  kept_definitions_.begin() + definitions_before,
                                  kept_definitions_.end());
    if (meaning_ != nullptr) {
      kept.meaning = std::make_unique<ElementMeaning>();
      copy_value_meaning(meaning_->elements.back(), *kept.meaning);
    }
    simple_types_.emplace(definition, std::move(kept));
  }
  if (keeping_ == 0) kept_definitions_.clear();
}

// Notes, for the simple types being kept, an expansion of `node` whose guard's frame is `frame`.
void Walker::note_expansion(const xmlNode* node, std::uintptr_t frame) {
  deepest_ = std::max(deepest_, depth_);
  lowest_frame_ = std::min(lowest_frame_, frame);
  kept_definitions_.push_back(node);
  if (!is_kind(node, XsdName::kSimpleType)) ++irregular_;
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
  const xmlNode* definition = schemas_.find_type_definition(*ref);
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
    if (const auto base = qualified_attribute(child, XsdName::kBase)) {
      record_or_expand(*base, extension ? "CT_SC EXTENSION BASE" : "CT_SC RESTRICTION BASE");
    }
    if (!extension && meaning_ != nullptr) record_range_facets(child);
    for_each_child(child, [this](const xmlNode* inner) {
      if (is_kind(inner, XsdName::kSimpleType)) record_simple_type(inner);
    });
    return;
  }
}

void Walker::record_restriction(const xmlNode* restriction) {
  const std::optional<std::string_view> base = qualified_attribute(restriction, XsdName::kBase);
  if (!base) return;
  if (meaning_ != nullptr) record_range_facets(restriction);
  if (rules_.translate_type(*base) == nullptr) {
    expand_named_type(*base, "");
    return;
  }
  tell(elements_.record_property("type", *base));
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
  tell(elements_.record_properties(*facets));
}

void Walker::record_union(const xmlNode* node) {
  tell(elements_.record_property("type", "UNION"));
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
  while (!rest.empty() && !elements_.walk_ended()) {
    const std::size_t space = rest.find(' ');
    const std::string_view member = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    if (member.empty()) continue;
    if (meaning != nullptr) {
      record_union_member(local_name(member));
    } else {
      record_or_expand(local_name(member), "ST_union member");
    }
  }
  --union_depth_;
  // The element's list is complete: it is kept once for all the elements that have it.
  if (outermost && elements_.size() == element && !union_list_.empty()) {
    meaning_->elements.back().union_values = meaning_->keep_union_values(union_list_);
  }
}

// Records a union member as record_or_expand does, and what it adds to the newest element's
// value list: its enumerations, or, when it has none, the pattern or type it allows. A member
// that is a union itself has told its own members.
void Walker::record_union_member(std::string_view member) {
  const int element = elements_.size();
  const std::size_t before = elements_.properties[element].size();
  record_or_expand(member, "ST_union member");
  ElementMeaning* meaning = newest_meaning();
  if (meaning == nullptr || elements_.size() != element) return;
  // Filled once the member is walked, and read without walking: a member nested in this one
  // is done with it by then.
  std::vector<Property>& added = added_;
  added.clear();
  elements_.properties[element].copy_to(added, before);
  if (added.empty()) return;  // a member found nowhere
  bool enumerated = false;
  OpenMember open;
  for (const Property& p : added) {
    if (p.name == "type" && p.value == "UNION") return;
    if (p.name == "enumeration") {
      enumerated = true;
      if (union_values_.insert(p.value)) union_list_.emplace_back(p.value);
    } else if (p.name == "pattern") {
      open.patterns.emplace_back(p.value);
    }
  }
  if (enumerated) {
    // An anonymous union's value list is named after its first member that brings values.
    if (meaning->value_type.empty() && union_depth_ == 1 &&
        rules_.translate_type(member) == nullptr) {
      meaning->value_type = meaning_->keep_text(member);
      if (const xmlNode* definition = schemas_.find_type_definition(member)) {
        set_value_type_description(*meaning, definition);
      }
    }
    return;
  }
  open.type = member;
  meaning->facets.set().open_members.push_back(std::move(open));
}

ElementMeaning* Walker::newest_meaning() {
  if (meaning_ == nullptr ||
      meaning_->elements.size() != static_cast<std::size_t>(elements_.size()) + 1) {
    return nullptr;
  }
  return &meaning_->elements.back();
}

// Adds the meaning row of the element just recorded for `particle` (null when no declaration
// was found), whose name is `name`.
void Walker::record_meaning(const xmlNode* particle, std::string_view name) {
  meaning_->elements.resize(static_cast<std::size_t>(elements_.size()));
  ElementMeaning& meaning = meaning_->elements.emplace_back();
  if (particle == nullptr) {
    meaning.declared = false;
    return;
  }
  // A particle of a shared type is met again for every element of that type; what it names
  // depends on the particle alone, so it is looked up the first time.
  auto [found, added] = particles_.try_emplace(particle);
  ParticleMeaning& kept = found->second;
  if (added) {
    ElementMeaning looked_up;
    text_budget_.cut = false;
    looked_up.description = meaning_->keep_text(find_documentation(particle, name, looked_up));
    kept = {looked_up.description, looked_up.type_name, looked_up.declared, text_budget_.cut};
  }
  meaning.description = kept.description;
  meaning.type_name = kept.type_name;
  meaning.declared = kept.declared;
  meaning.description_cut = kept.description_cut;
}

// The documentation of the first that has any of: the particle; the declaration it refers to;
// the declaration's type; each named base of that type, nearest first. The declaration's named
// type, or that there is no declaration, goes to `meaning`.
std::string Walker::find_documentation(const xmlNode* particle, std::string_view name,
                                       ElementMeaning& meaning) {
  std::string text = documentation_of(particle, text_budget_);
  const xmlNode* decl = particle;
  if (!find_attribute(particle, XsdName::kName)) {
    decl = schemas_.find_first_element(name);
    if (decl == nullptr) {
      meaning.declared = false;
      return text;
    }
    if (text.empty()) text = documentation_of(decl, text_budget_);
  }
  const xmlNode* type = nullptr;
  if (const auto named = qualified_attribute(decl, XsdName::kType)) {
    meaning.type_name = meaning_->keep_text(*named);
    if (rules_.translate_type(*named) == nullptr) type = schemas_.find_type_definition(*named);
  } else {
    type = anonymous_type(decl);
  }
  for (int step = 0; text.empty() && type != nullptr && step < kMaxBaseSteps; ++step) {
    text = documentation_of(type, text_budget_);
    const auto base = named_base(type);
    if (!base || rules_.translate_type(*base) != nullptr) break;
    type = schemas_.find_type_definition(*base);
  }
  return text;
}

// Notes the named simple type that the newest element's value comes from: the first met, and
// none met inside a union (the union's members are told apart by record_union_member).
void Walker::record_value_type(std::string_view type_name, const xmlNode* definition) {
  ElementMeaning* meaning = newest_meaning();
  if (meaning == nullptr || union_depth_ > 0 || !meaning->value_type.empty() ||
      !is_kind(definition, XsdName::kSimpleType)) {
    return;
  }
  meaning->value_type = meaning_->keep_text(type_name);
  set_value_type_description(*meaning, definition);
}

// Gives `meaning` the documentation of its value type `definition`.
void Walker::set_value_type_description(ElementMeaning& meaning, const xmlNode* definition) {
  text_budget_.cut = false;
  meaning.value_type_description = meaning_->keep_text(documentation_of(definition, text_budget_));
  meaning.value_type_description_cut = text_budget_.cut;
}

// Keeps the tightest range bounds and the length facets of `restriction` for the newest
// element; those of a union's members are no bounds of the union.
void Walker::record_range_facets(const xmlNode* restriction) {
  ElementMeaning* meaning = newest_meaning();
  if (meaning == nullptr || union_depth_ > 0) return;
  for (const xmlNode* facet = first_element(restriction); facet != nullptr;
       facet = next_element(facet)) {
    const auto value = find_attribute(facet, XsdName::kValue);
    if (!value) continue;
    const std::string_view kind = as_text(facet->name);
    if (kind == "minInclusive" || kind == "minExclusive") {
      keep_tighter(meaning->facets.set().min, {std::string(*value), kind == "minExclusive"}, true);
    } else if (kind == "maxInclusive" || kind == "maxExclusive") {
      keep_tighter(meaning->facets.set().max, {std::string(*value), kind == "maxExclusive"}, false);
    } else if (kind == "length" || kind == "minLength") {
      ValueFacets& facets = meaning->facets.set();
      if (kind == "length" && !facets.length) facets.length = std::string(*value);
      if (!facets.min_length ||
          (is_decimal_numeral(*value) && is_decimal_numeral(*facets.min_length) &&
           compare_decimal(*value, *facets.min_length) > 0)) {
        facets.min_length = std::string(*value);
      }
    }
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
  }
}

}  // namespace

WalkSummary walk_schema(SchemaSet& schemas, RuleSet& rules, ElementTable& elements,
                        std::string_view root, SchemaMeaning* meaning) {
  return Walker(schemas, rules, elements, meaning).walk(root);
}
