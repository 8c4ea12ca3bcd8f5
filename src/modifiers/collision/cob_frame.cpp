// The collision layer's per-frame entry points (a frame test links
// recording versions in place of this file's).

#include "modifiers/collision/cob_collision.h"

void COB::NavFrameUpdate() {
  COB_tt_NavPathData_& pool = mt_NavPathData;
  // A window's start catches up with the next ticket, or advances by the
  // window's size when more than that many wait.
  if (pool.u32_NextPathTicket - pool.u32_PathWindowStart < pool.u32_PathWindowSize)
    pool.u32_PathWindowStart = pool.u32_NextPathTicket;
  else
    pool.u32_PathWindowStart += pool.u32_PathWindowSize;
  if (pool.u32_NextDynWallTicket - pool.u32_DynWallWindowStart < pool.u32_DynWallWindowSize)
    pool.u32_DynWallWindowStart = pool.u32_NextDynWallTicket;
  else
    pool.u32_DynWallWindowStart += pool.u32_DynWallWindowSize;
  mu16_TriangleBoxTest_Nb = 0;
  if (mpfn_NavNodeBufferApply != nullptr) mpfn_NavNodeBufferApply();
}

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
