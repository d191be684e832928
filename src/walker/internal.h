// The walk's own state and the parts of the walk beside walker.cpp: the expansion guard
// (expansion.cpp), the replay of simple types (replay.cpp), the lookups kept per schema node
// (node_memo.cpp) and the meaning record (meaning_record.cpp).
#pragma once

#include <libxml/tree.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "messages/messages.h"
#include "schema/schema.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "util/plain.h"
#include "util/text.h"
#include "walker/documentation.h"
#include "walker/walker.h"

class RuleSet;

/// The lowest address the walk may take on this thread's stack, or 0 when it cannot be known.
std::uintptr_t find_stack_floor();

/// The address of the caller's frame, which the stack bound is checked against.
__attribute__((always_inline)) inline std::uintptr_t frame_address() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

/// The anonymous type defined inside a declaration, or null.
const xmlNode* anonymous_type(const xmlNode* decl);

// One walk: the schema set it reads, the rules it names and types elements by, the table it
// fills, and its own state, which lives as long as the walk.
class Walker {
 public:
  // What a declaration names for its type: its type attribute without prefix, and whether a
  // rule translates it; the definition that name finds, or else the declaration's anonymous
  // type (null: none).
  struct DeclarationType {
    std::optional<std::string_view> type_name;
    bool translated = false;
    const xmlNode* definition = nullptr;
  };
  // What record_meaning finds for a particle: its documentation, its declaration's type name
  // (texts the meaning record keeps) and whether it has a declaration.
  struct ParticleMeaning {
    std::string_view description;
    std::string_view type_name;
    bool declared = true;
    bool description_cut = false;
  };
  // The documentation of a schema component, and whether it was cut to the walk's bounds.
  struct ReadDocumentation {
    std::string text;
    bool cut = false;
  };

  Walker(SchemaSet& schemas, RuleSet& rules, ElementTable& elements, SchemaMeaning* meaning,
         bool complete = false)
      : schemas_(schemas),
        rules_(rules),
        elements_(elements),
        meaning_(meaning),
        plain_(plain_paths()),
        complete_(complete),
        stack_floor_(find_stack_floor()) {
    bucket_head_.fill(-1);
  }

  // Records `root` as element 1 and walks from its declaration in the main schema.
  WalkSummary walk(std::string_view root);

 private:
  friend class Expansion;

  void tell(TableLimit limit) {
    if (limit != TableLimit::kWithin) tell_limit(limit);
  }
  void tell_limit(TableLimit limit);
  void offer(std::string_view name, std::string_view value);
  void offer(const PropertyTable::List& list);
  bool stack_has_room(std::uintptr_t frame) const;
  bool is_being_expanded(const xmlNode* node) const {
    for (int k = bucket_head_[bucket_of(node)]; k >= 0;
         k = active_[static_cast<std::size_t>(k)].earlier_in_bucket) {
      if (active_[static_cast<std::size_t>(k)].node == node) return true;
    }
    return false;
  }
  template <typename Visit>
  void for_each_child(const xmlNode* node, Visit visit);
  void record_or_expand(std::string_view type_name, const char* context,
                        const xmlNode* where = nullptr, std::string_view qname = {});
  // The lookups, by the name alone or, reading complete, by the qualified name `qname` as
  // written on `where`.
  const xmlNode* find_type(std::string_view type_name, const xmlNode* where,
                           std::string_view qname);
  const xmlNode* find_type_named_by(const xmlNode* where, XsdName attribute,
                                    std::string_view type_name);
  const xmlNode* find_referenced_element(const xmlNode* particle, std::string_view name);
  // Reading complete: a particle, the declarations that take the place of a reference (the head
  // unless abstract, then its substitution group), whether a declaration's type is a list.
  void walk_complete_particle(const xmlNode* node);
  const xmlNode* find_root_declaration(std::string_view root);
  void place_element(const xmlNode* particle, const xmlNode* decl, bool by_reference,
                     std::string_view name, bool unbounded,
                     std::optional<std::string_view> max_occurs,
                     std::optional<std::string_view> min_occurs);
  void substitution_set(const xmlNode* head, std::vector<const xmlNode*>& placed);
  int derivation_methods(const xmlNode* type, const xmlNode* ancestor);
  bool is_list_type(const xmlNode* decl);
  // Reading complete: the attributes of the element placed at `row` (walker/attributes.cpp).
  struct AttributeUse {
    std::string_view name;
    const xmlNode* use;   // the attribute as the type writes it
    const xmlNode* decl;  // its declaration (the global one a ref names), or null
  };
  void record_attributes(const xmlNode* decl, int row, std::size_t parent_size);
  void collect_attributes(const xmlNode* holder, std::vector<AttributeUse>& uses, int depth);
  void add_attribute(const xmlNode* attribute, std::vector<AttributeUse>& uses);
  void describe_element(const xmlNode* node, std::string_view name, bool declares);
  bool holds_elements(const xmlNode* node);
  void note_passed_over_at(PassedOver kind, const xmlNode* node);
  void passed_over_child(unsigned follow, const xmlNode* child);
  void note_substitution_group(const xmlNode* particle, std::string_view ref);
  void walk_children(const xmlNode* node, unsigned follow);
  void walk_element_particle(const xmlNode* node);
  void describe_declaration(const xmlNode* decl);
  void expand_named_type(std::string_view type_name, const char* context,
                         const xmlNode* where = nullptr, std::string_view qname = {});
  void expand_found_type(std::string_view type_name, const xmlNode* definition,
                         const char* context);
  void expand_type(std::optional<std::string_view> type_name, const xmlNode* definition);
  void expand_definition(const xmlNode* node);
  void walk_group_reference(const xmlNode* node);
  void walk_complex_content(const xmlNode* node);
  void walk_simple_content(const xmlNode* node);
  void record_simple_type(const xmlNode* node);
  void record_restriction(const xmlNode* restriction);
  void record_union(const xmlNode* node);
  void record_union_member(std::string_view member, const xmlNode* where, std::string_view qname);

  // What the published format takes from the schema, recorded only with a meaning record.
  ElementMeaning* newest_meaning();
  void record_meaning(const xmlNode* particle, std::string_view name);
  ReadDocumentation find_documentation(const xmlNode* particle, std::string_view name,
                                       ElementMeaning& meaning);
  ReadDocumentation documentation(const xmlNode* component);
  void set_value_type_description(ElementMeaning& meaning, const xmlNode* definition);
  void record_value_type(std::string_view type_name, const xmlNode* definition);
  void record_range_facets(const xmlNode* restriction);

  // What the walk looks up for a schema node, kept for the next element that meets the node
  // (walker/node_memo.cpp); each answers as a fresh look would.
  // A range or length facet of a restriction, as record_range_facets reads it.
  struct RangeFacet {
    std::string_view kind;
    std::string_view value;
  };
  DeclarationType declaration_type(const xmlNode* decl);
  DeclarationType look_up_declaration_type(const xmlNode* decl);
  ParticleMeaning particle_meaning(const xmlNode* particle, std::string_view name);
  ParticleMeaning look_up_particle_meaning(const xmlNode* particle, std::string_view name);
  const PropertyTable::List& restriction_facets(const xmlNode* restriction);
  const std::vector<RangeFacet>& range_facets(const xmlNode* restriction);
  static void read_range_facets(const xmlNode* restriction, std::vector<RangeFacet>& facets);

  // The expansion of a named simple type, kept the first time to be given again to the other
  // elements of that type (see expand_simple_type).
  struct SimpleTypeRecord {
    // The type name it was expanded by, and whether there is one (an anonymous type has none).
    std::string_view name;
    bool named = false;
    const PropertyTable::List* properties;  // what it offered, stored in the table
    // Its value depends on the properties the table kept of it (a union's value list): given
    // again only where none falls past the element's limit.
    bool reads_kept = false;
    int nodes = 0;             // the expansions it made
    int depth = 0;             // their deepest nesting, the first one counted
    std::uintptr_t stack = 0;  // the stack bytes they took below the start
    // The definitions it expanded: `definition_count` from `first_definition` in
    // kept_definition_lists_.
    std::size_t first_definition = 0;
    std::size_t definition_count = 0;
    std::unique_ptr<ValueMeaning> meaning;  // what it recorded in the meaning record, if any
  };
  bool may_reuse_expansion() const;
  bool replay_simple_type(std::optional<std::string_view> type_name, const xmlNode* definition);
  void expand_simple_type(std::optional<std::string_view> type_name, const xmlNode* definition);
  void note_expansion(const xmlNode* node, std::uintptr_t frame);

  SchemaSet& schemas_;
  RuleSet& rules_;
  ElementTable& elements_;
  SchemaMeaning* meaning_;  // null: nothing beyond the element table is recorded
  bool plain_;              // XSD2CWMP_PLAIN=1: no replay, no memo
  bool complete_;           // the set is read as XML Schema defines it
  int union_depth_ = 0;     // unions being expanded for the newest element
  // The newest element's union values so far, as a set and in order; they view the element
  // table's texts.
  TextSet union_values_;
  std::vector<std::string_view> union_list_;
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
  std::unordered_map<const xmlNode*, ParticleMeaning> particles_;
  std::unordered_map<const xmlNode*, std::vector<RangeFacet>> range_facets_;
  std::vector<RangeFacet> read_facets_;  // the plain path's read of range_facets
  // The documentation of each component whose read took entities' text from the budget.
  std::unordered_map<const xmlNode*, ReadDocumentation> charged_;
  TextBudget text_budget_;  // what documentation may still take of entities' text
  std::vector<const xmlNode*> kept_definition_lists_;
  // While a simple type's expansion is being kept: how many expansions are under way, the
  // deepest depth and the lowest frame they reached, and the definitions they expanded.
  int keeping_ = 0;
  int deepest_ = 0;
  std::uintptr_t lowest_frame_ = 0;
  std::vector<const xmlNode*> kept_definitions_;
  std::vector<Property> offered_;  // what they offered the element, past its limit too
  long long caps_told_ = 0;        // the messages that an element's limit was passed
  // Counts what makes an expansion no plain function of its definition beside a message (which
  // console_messages() tells): a refused expansion, a definition other than a simple type.
  int irregular_ = 0;
};

// Marks `node` as being expanded for the guard's lifetime, and counts it. A guard that converts
// to false refused the expansion: the walk has ended or the depth bound is reached.
class Expansion {
 public:
  Expansion(Walker& walker, const xmlNode* node);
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
