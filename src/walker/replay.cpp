// The replay of simple types: the expansion of a simple type that met nothing but simple types
// and said nothing is kept, and given again to a later element of that type wherever a fresh
// expansion would end the same way; XSD2CWMP_PLAIN=1 expands every one afresh.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "messages/messages.h"
#include "schema/schema.h"
#include "tables/meaning.h"
#include "tables/tables.h"
#include "walker/internal.h"
#include "walker/walker.h"

namespace {

// Stack bytes kept free beyond what a kept expansion took, when it is given again: its frames
// may lie a little lower from another caller.
constexpr std::uintptr_t kReplayStackMargin = std::uintptr_t{16} * 1024;

}  // namespace

// Whether the expansion of a simple type starting now would record what it recorded for an
// element before: the walk goes on, and with a meaning record the element's value is still
// untold and no union is being expanded (whose members' values depend on each other).
// The plain path (XSD2CWMP_PLAIN=1) reuses none: every element expands its type afresh.
bool Walker::may_reuse_expansion() const {
  if (plain_ || elements_.walk_ended()) return false;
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
      (kept.reads_kept && static_cast<std::size_t>(elements_.newest_property_count()) + properties >
                              static_cast<std::size_t>(kMaxProperties))) {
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
  offer(*kept.properties);
  if (kept.meaning) static_cast<ValueMeaning&>(meaning_->elements.back()) = *kept.meaning;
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
  const long long messages_before = console_messages() - caps_told_;
  const std::size_t offered_before = offered_.size();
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
  const bool reads_kept = meaning_ != nullptr && meaning_->elements.back().is_union;
  const bool all_kept = elements_.newest_property_count() <= kMaxProperties &&
                        elements_.properties[element].size() == properties_before + added;
  if (irregular_ == irregular_before && console_messages() - caps_told_ == messages_before &&
      elements_.size() == element && (all_kept || !reads_kept)) {
    SimpleTypeRecord kept;
    kept.name = type_name.value_or(std::string_view());
    kept.named = type_name.has_value();
    kept.reads_kept = reads_kept;
    if (all_kept) {  // the table holds them all, and their texts
      PropertyTable::List list;
      list.reserve(static_cast<std::size_t>(added));
      elements_.properties[element].copy_to(list, properties_before);
      kept.properties = &elements_.properties.keep_list(std::move(list));
    } else {
      const PropertyTable::List list(offered_.begin() + static_cast<std::ptrdiff_t>(offered_before),
                                     offered_.end());
      kept.properties = &elements_.properties.keep_copy(list);
    }
    kept.nodes = nodes_ - nodes_before;
    kept.depth = deepest - depth_;
    kept.stack = frame - lowest;
    kept.first_definition = kept_definition_lists_.size();
    kept.definition_count = kept_definitions_.size() - definitions_before;
    kept_definition_lists_.insert(kept_definition_lists_.end(),
                                  kept_definitions_.begin() + definitions_before,
                                  kept_definitions_.end());
    if (meaning_ != nullptr) {
      kept.meaning = std::make_unique<ValueMeaning>(meaning_->elements.back());
    }
    simple_types_.emplace(definition, std::move(kept));
  }
  if (keeping_ == 0) {
    kept_definitions_.clear();
    offered_.clear();
  }
}

// Notes, for the simple types being kept, an expansion of `node` whose guard's frame is `frame`.
void Walker::note_expansion(const xmlNode* node, std::uintptr_t frame) {
  deepest_ = std::max(deepest_, depth_);
  lowest_frame_ = std::min(lowest_frame_, frame);
  kept_definitions_.push_back(node);
  if (!is_kind(node, XsdName::kSimpleType)) ++irregular_;
}
