// The expansion guard: the cycle check, the depth bound (by the count and by the stack) and the
// walk's bound on the schema nodes it expands.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "messages/messages.h"
#include "tables/tables.h"
#include "walker/internal.h"
#include "walker/walker.h"

namespace {

// What one expansion may need below the frame that checks it: the frames down to the next check,
// and what they call (a message, an allocation), with a wide margin.
constexpr std::uintptr_t kStackReserve = std::uintptr_t{64} * 1024;

}  // namespace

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

// Whether the stack has room for one more expansion below `frame`.
bool Walker::stack_has_room(std::uintptr_t frame) const {
  return stack_floor_ == 0 || frame > stack_floor_;
}

// Marks `node` as being expanded for the guard's lifetime, and counts it.
Expansion::Expansion(Walker& walker, const xmlNode* node) : walker_(walker) {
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
