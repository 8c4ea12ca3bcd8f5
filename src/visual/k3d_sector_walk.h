// What the grid and kd-tree walks share: the distinct portals that the
// visible cells or leaves of one step lead through, crossed together once
// the step has made its sub-sectors visible.
#pragma once

#include "platform/sys/types.h"
#include "visual/k3d_visibility.h"
#include "visual/k3d_sector.h"
#include "visual/k3d_occluder.h"
#include "visual/k3d_sector_grid.h"

// The region the step's region became under the last set of occluder cut
// planes: the boxes one occluder cuts the same way share it rather than
// building the same region again (10-15% of the visibility benchmark's
// computation on its quarter views).
struct K3D_tt_StepCut {
  MTH_tt_Plane ast_Cuts[2 * K3D_kOccluderGatherMax];
  u32 u32_CutCount = 0;
  u32 b_Kept = 0;
  const BV_GraphicRegion* pt_Region = nullptr;  // null: hidden
};

// The visible part of a cell or leaf box: its occluder test (when the step
// gathered occluders) and the region test; it is made visible with the
// region that reaches it, its per-instance occluders and its portals.
void K3D_ShowBox(K3D_VisibilityManager& manager, const K3D_Sector& sector, K3D_Sub_Sector* sub,
                 const MTH_tt_Vector3& centre, const MTH_tt_Vector3& half, const BV_GraphicRegion* region,
                 const K3D_tt_Occluders& occluders, struct K3D_tt_StepPortals& portals, K3D_tt_StepCut& cut);

// The occluders of the step's sub-sectors, gathered when the published
// frustum is a plain perspective one.
template <class Subs>
void K3D_GatherStepOccluders(K3D_VisibilityManager& manager, const Subs& subs, const BV_GraphicRegion& region,
                             u8 frontPlanes, K3D_tt_Occluders& out) {
  const K3D_Frustum& frustum = manager.t_GetFrustum();
  const u32 pass = manager.u32_NextOccluderPass();
  if (frustum.b_PlainPerspective == 0) return;
  for (const K3D_Sub_Sector* sub : subs)
    if (!sub->mo_Occluders.empty())
      out.Gather(*sub, region, frontPlanes, frustum, manager.f32_GetFarCullingDist(), pass);
  if (out.u32_Count != 0) out.PostProcess(frustum);
}

struct K3D_tt_StepPortals {
  // The sub-sector's portal links into visible sectors, each portal once;
  // past K3D_kGridMaxPortals the rest are dropped.
  void Collect(const K3D_Sub_Sector& sub);
  // Crosses them with the region, then (when recursive) the sector's
  // always-visible links.
  void Cross(K3D_VisibilityManager& manager, K3D_Sector& from, const BV_GraphicRegion* region, u8 frontPlanes,
             u32 recursive, const K3D_tt_Occluders& occluders) const;

  K3D_Portal* apo_Portals[K3D_kGridMaxPortals];
  K3D_Sector* apo_Targets[K3D_kGridMaxPortals];
  u32 u32_Count = 0;
};
