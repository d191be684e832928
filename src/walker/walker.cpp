#include "walker/walker.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rules/rules.h"
#include "schema/schema.h"
#include "tables/tables.h"

namespace {

// The definitions being expanded on the current call stack, and how deep the walk is.
struct WalkStack {
  std::vector<const xmlNode*> active;  // innermost last; as deep as the walk, so short
  int depth = 0;
  bool depth_reported = false;
  int nodes = 0;  // expansions so far, counted against kMaxWalkNodes
  // Below this address the stack is too short for one more expansion; 0 when unknown.
  std::uintptr_t stack_floor = 0;
};
WalkStack walk;

// What one expansion may need below the frame that checks it: the frames down to the next check,
// and what they call (a message, an allocation), with a wide margin.
constexpr std::uintptr_t kStackReserve = std::uintptr_t{64} * 1024;

// The lowest address the walk may take on this thread's stack, or 0 when it cannot be known.
std::uintptr_t Stack_floor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known) return 0;
  return reinterpret_cast<std::uintptr_t>(low) + kStackReserve;
}

// Whether the stack has room for one more expansion below the caller.
bool Stack_has_room() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return walk.stack_floor == 0 || here > walk.stack_floor;
}

bool Is_active(const xmlNode* node) {
  return std::find(walk.active.begin(), walk.active.end(), node) != walk.active.end();
}

// Marks `node` as being expanded for the guard's lifetime, and counts it. A guard that converts
// to false refused the expansion: the walk has ended or the depth bound is reached.
class Expansion {
 public:
  explicit Expansion(const xmlNode* node) : node_(node) {
    if (st_El.full) return;
    if (walk.nodes == kMaxWalkNodes) {
      // The walk ends here as it does when the element table is full.
      st_El.full = true;
      Print("\nerror: walk limit (%d schema nodes); the rest of the schema is not walked",
            kMaxWalkNodes);
      Note_capacity();
      return;
    }
    // The depth bound, or less where the stack cannot hold that many: then the message names
    // the depth the stack allows.
    if (walk.depth >= kMaxExpansionDepth || !Stack_has_room()) {
      if (!walk.depth_reported) {
        walk.depth_reported = true;
        Print("\nError:DEPTH LIMIT (%d nested definitions) reached at %s; the branch is not walked",
              walk.depth, st_El.cur_path.c_str());
        Note(findings.depth_limit);
      }
      return;
    }
    ok_ = true;
    ++walk.nodes;
    ++walk.depth;
    walk.active.push_back(node_);
  }
  ~Expansion() {
    if (!ok_) return;
    --walk.depth;
    walk.active.pop_back();
  }
  Expansion(const Expansion&) = delete;
  Expansion& operator=(const Expansion&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  const xmlNode* node_;
  bool ok_ = false;
};

// Calls `visit` on each element child in document order, until the element table is full.
template <typename Visit>
void For_children(const xmlNode* node, Visit visit) {
  for (const xmlNode* child = First_element(node); child != nullptr && !st_El.full;
       child = Next_element(child)) {
    visit(child);
  }
}

// The value of attribute `name` with its namespace prefix removed, read in place; nullopt when
// absent.
std::optional<std::string_view> Qualified_prop(const xmlNode* node, const char* name) {
  std::optional<std::string_view> value = Prop_view(node, name);
  if (value) value = Local_name(*value);
  return value;
}

// The length of a view for a "%.*s" conversion.
int Len(std::string_view text) {
  return static_cast<int>(text.size());
}

// A built-in type becomes a "type" property; any other name is looked up and expanded.
void Record_or_expand(std::string_view type_name, const char* context) {
  if (XSD_types(type_name) != nullptr) {
    stPrint_type("type", type_name);
  } else {
    All_File_find_type_node(type_name, context);
  }
}

// Describes the type of the element just recorded for `node`, whose name is `name`.
void Describe_element(const xmlNode* node, std::string_view name) {
  if (Prop_view(node, "name")) {
    Detect_the_type_and_print(node);
    return;
  }
  if (const xmlNode* decl = Find_first_element(name)) {
    if (Is_active(decl)) {
      Print("\nError:RECURSIVE ELEMENT \"%.*s\"", Len(name), name.data());
      Note(findings.recursive);
    } else {
      Detect_the_type_and_print(decl);
    }
    return;
  }
  Print("\nError:NOT FOUND ELEMENT \"%.*s\"", Len(name), name.data());
  Note(findings.not_found_element);
}

// Whether an element particle lies anywhere below `node` (references are not followed).
bool Has_element_below(const xmlNode* node) {
  for (const xmlNode* child = First_element(node); child != nullptr; child = Next_element(child)) {
    if (Is_kind(child, "element") || Has_element_below(child)) return true;
  }
  return false;
}

// Whether `node` holds an element particle at any depth; a group reference is judged by the
// group it names.
bool Holds_elements(const xmlNode* node) {
  if (Is_kind(node, "group")) {
    if (const auto ref = Qualified_prop(node, "ref")) node = Find_type_definition(*ref);
  }
  return node != nullptr && Has_element_below(node);
}

// Counts, for the run findings, a construct of `kind` that the walk passes over, when it holds
// elements that the data model then lacks.
void Passed_over(Skipped kind, const xmlNode* node) {
  if (First_pass_over(node) && Holds_elements(node)) Note_passed_over(kind, node);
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

// Notes a child that a walking handler with the kinds `follow` passes over.
void Passed_over_child(unsigned follow, const xmlNode* child) {
  if (!findings.enabled) return;
  const bool group = Is_kind(child, "group");
  if (follow == kGroupChildren) {
    if (Is_kind(child, "choice") || Is_kind(child, "all")) Passed_over(Skipped::kGroupModel, child);
  } else if (follow == kComplexTypeChildren && Is_kind(child, "all")) {
    Passed_over(Skipped::kAll, child);
  } else if (group && (follow == kComplexTypeChildren || follow == kSequenceChildren)) {
    Passed_over(Skipped::kGroupOutsideChoice, child);
  }
}

// Hands each child of `node` that `follow` names to its handler, in document order.
void Walk_children(const xmlNode* node, unsigned follow) {
  For_children(node, [follow](const xmlNode* child) {
    if ((follow & kElement) && Is_kind(child, "element")) {
      Element_name_printer(child);
    } else if ((follow & kSequence) && Is_kind(child, "sequence")) {
      Handle_cC_sequence(child);
    } else if ((follow & kChoice) && Is_kind(child, "choice")) {
      Handle_choice(child);
    } else if ((follow & kGroup) && Is_kind(child, "group")) {
      Handle_group(child);
    } else if ((follow & kComplexContent) && Is_kind(child, "complexContent")) {
      Handle_complexContent(child);
    } else if ((follow & kSimpleContent) && Is_kind(child, "simpleContent")) {
      Handle_simplecontent(child);
    } else {
      Passed_over_child(follow, child);
    }
  });
}

}  // namespace

int Walk_node_count() {
  return walk.nodes;
}

int Find_the_element_and_print(const xmlNode* start, std::string_view name) {
  const RuleIndexScope rules;
  if (walk.depth == 0) {
    walk.depth_reported = false;
    walk.nodes = 0;
    walk.stack_floor = Stack_floor();
    st_El.props.Forget_keys();  // they are nodes of the trees of an earlier walk
  }
  // From a schema's root, its index gives what the depth-first search would find.
  int slot = 0;
  while (slot < Incs.inc_count && Incs.root[slot] != start) ++slot;
  const xmlNode* decl =
      slot < Incs.inc_count ? Find_schema_element(slot, name) : Find_element_decl(start, name);
  if (decl == nullptr) return 0;
  Detect_the_type_and_print(decl);
  return 1;
}

void Element_name_printer(const xmlNode* node) {
  if (st_El.full) return;
  std::optional<std::string_view> found = Qualified_prop(node, "ref");
  if (!found) found = Qualified_prop(node, "name");
  if (!found) return;
  const std::string_view name = *found;

  const std::string saved = st_El.cur_path;
  std::string& path = st_El.cur_path;
  path += '.';
  path += Namingoptimize(saved, name);
  if (Is_prop_val_exist(node, "maxOccurs", "unbounded")) path += ".{i}";
  const bool cut = path.size() > kMaxPathBytes;
  Cut_path(path);

  std::string max_text;
  std::string min_text;
  Is_prop_exist(node, "maxOccurs", max_text);
  Is_prop_exist(node, "minOccurs", min_text);
  stPrint_element(st_El.cur_path, &max_text, &min_text, name, cut);
  if (!st_El.full) Describe_element(node, name);
  st_El.cur_path = saved;
}

void Detect_the_type_and_print(const xmlNode* decl) {
  Expansion guard(decl);
  if (!guard) return;
  if (const auto type_name = Qualified_prop(decl, "type")) {
    Record_or_expand(*type_name, "ATTRIBUTE");
    return;
  }
  for (const xmlNode* child = First_element(decl); child != nullptr; child = Next_element(child)) {
    if (Is_kind(child, "simpleType") || Is_kind(child, "complexType")) {
      Expand_type(child);
      return;
    }
  }
}

void All_File_find_type_node(std::string_view type_name, const char* context) {
  const xmlNode* definition = Find_type_definition(type_name);
  if (definition == nullptr) {
    Print("\nError:NOT FOUND(%s) TYPE type=\"%.*s\"", context, Len(type_name), type_name.data());
    Note_unmapped(type_name);
  } else if (Is_active(definition)) {
    Print("\nError:RECURSIVE(%s) TYPE type=\"%.*s\"", context, Len(type_name), type_name.data());
    Note(findings.recursive);
  } else {
    Expand_type(definition);
  }
}

void Expand_type(const xmlNode* node) {
  Expansion guard(node);
  if (!guard) return;
  if (Is_kind(node, "simpleType")) {
    Handle_SimpleType(node);
    return;
  }
  if (Is_kind(node, "complexType")) Walk_children(node, kComplexTypeChildren);
  if (Is_kind(node, "group")) Passed_over(Skipped::kTypeNamesGroup, node);
}

void Handle_choice(const xmlNode* node) {
  Walk_children(node, kChoiceChildren);
}

void Handle_cC_sequence(const xmlNode* node) {
  Walk_children(node, kSequenceChildren);
}

void Handle_group(const xmlNode* node) {
  const std::optional<std::string_view> ref = Qualified_prop(node, "ref");
  if (!ref) return;
  const xmlNode* definition = Find_type_definition(*ref);
  if (definition == nullptr) {
    Print("\nError:NOT FOUND(GROUP REF) TYPE type=\"%.*s\"", Len(*ref), ref->data());
    Note(findings.not_found_group);
    return;
  }
  if (Is_active(definition)) {
    Print("\nError:RECURSIVE(GROUP REF) TYPE type=\"%.*s\"", Len(*ref), ref->data());
    Note(findings.recursive);
    return;
  }
  Expansion guard(definition);
  if (!guard) return;
  Walk_children(definition, kGroupChildren);
}

void Handle_complexContent(const xmlNode* node) {
  For_children(node, [](const xmlNode* extension) {
    if (Is_kind(extension, "restriction")) Passed_over(Skipped::kRestriction, extension);
    if (!Is_kind(extension, "extension")) return;
    if (const auto base = Qualified_prop(extension, "base")) {
      All_File_find_type_node(*base, "CT_CC EXTENSION BASE");
    }
    For_children(extension, [](const xmlNode* child) {
      if (Is_kind(child, "sequence")) {
        Handle_cC_sequence(child);
      } else if (Is_kind(child, "choice") || Is_kind(child, "group") || Is_kind(child, "all")) {
        Passed_over(Skipped::kInExtension, child);
      }
    });
  });
}

void Handle_simplecontent(const xmlNode* node) {
  for (const xmlNode* child = First_element(node); child != nullptr; child = Next_element(child)) {
    const bool extension = Is_kind(child, "extension");
    if (!extension && !Is_kind(child, "restriction")) continue;
    if (const auto base = Qualified_prop(child, "base")) {
      Record_or_expand(*base, extension ? "CT_SC EXTENSION BASE" : "CT_SC RESTRICTION BASE");
    }
    For_children(child, [](const xmlNode* inner) {
      if (Is_kind(inner, "simpleType")) Handle_SimpleType(inner);
    });
    return;
  }
}

namespace {

constexpr std::string_view kFacets[] = {"enumeration", "maxLength", "whiteSpace", "minLength",
                                        "pattern"};

void Handle_restriction(const xmlNode* restriction) {
  const std::optional<std::string_view> base = Qualified_prop(restriction, "base");
  if (!base) return;
  if (XSD_types(*base) == nullptr) {
    All_File_find_type_node(*base, "");
    return;
  }
  stPrint_type("type", *base);
  // A restriction of a shared type is met again for every element of that type: its facets
  // are stored the first time, and every element refers to them.
  const PropertyTable::List* facets = st_El.props.Find_list(restriction);
  if (facets == nullptr) {
    PropertyTable::List read;
    for (const xmlNode* facet = First_element(restriction); facet != nullptr;
         facet = Next_element(facet)) {
      const std::string_view facet_kind = Text(facet->name);
      for (std::string_view kind : kFacets) {
        if (facet_kind != kind) continue;
        read.push_back({kind, Prop_view(facet, "value").value_or(std::string_view())});
        break;
      }
    }
    facets = &st_El.props.Store_list(restriction, read);
  }
  stPrint_types(*facets);
}

void Handle_union(const xmlNode* node) {
  stPrint_type("type", "UNION");
  std::string members;
  if (!Is_prop_exist(node, "memberTypes", members)) return;
  members += ' ';
  std::string_view rest = members;
  std::string member;
  while (!rest.empty() && !st_El.full) {
    rest = Split_Copy(rest, &member, " ");
    if (member.empty()) continue;
    Namespace_remove(member);
    Record_or_expand(member, "ST_union member");
  }
}

}  // namespace

void Handle_SimpleType(const xmlNode* node) {
  for (const xmlNode* child = First_element(node); child != nullptr; child = Next_element(child)) {
    if (Is_kind(child, "restriction")) {
      Handle_restriction(child);
      return;
    }
    if (Is_kind(child, "union")) {
      Handle_union(child);
      return;
    }
  }
}
