// What the grid and kd-tree walks share: the distinct portals that the
// visible cells or leaves of one step lead through, crossed together once
// the step has made its sub-sectors visible.
#pragma once

#include "platform/sys/types.h"
#include "visual/k3d_sector.h"
#include "visual/k3d_sector_grid.h"

struct K3D_tt_StepPortals {
  // The sub-sector's portal links into visible sectors, each portal once;
  // past K3D_kGridMaxPortals the rest are dropped.
  void Collect(const K3D_Sub_Sector& sub);
  // Crosses them with the region, then (when recursive) the sector's
  // always-visible links.
  void Cross(K3D_VisibilityManager& manager, K3D_Sector& from, const BV_GraphicRegion* region, u8 frontPlanes,
             u32 recursive) const;

  K3D_Portal* apo_Portals[K3D_kGridMaxPortals];
  K3D_Sector* apo_Targets[K3D_kGridMaxPortals];
  u32 u32_Count = 0;
};
