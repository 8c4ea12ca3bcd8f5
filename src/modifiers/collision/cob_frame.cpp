// The collision layer's per-frame entry points (a frame test links
// recording versions in place of this file's).

#include "modifiers/collision/cob_collision.h"

void COB::NavNodeBufferApply() {}

namespace {

// A space frees its oldest marked reference in a frame only when more than
// this many wait for recycling.
constexpr u32 kKeptForRecycling = 10;

}  // namespace

void SnP_Manager::OneFrame() {
  for (u32 i = 0; i < mu32_SpaceCount; ++i) {
    SnP_Space* space = mapo_Spaces[i].get();
    if (space == nullptr) continue;
    if (space->mo_PendingRemovals.u32_GetCount() > kKeptForRecycling) space->FlushPendingRemovals(1);
    if (space->mu32_OnDemand == 0) space->Update();
  }
}
