// Fast occluders: wall-like convex polygons registered into the sectors
// they stand in. During a sector step the occluders of the visited
// sub-sectors are gathered, each becomes an occlusion volume of at most four
// planes seen from the camera (the space it hides lies on the negative side
// of all of them), the largest on screen are kept, and they hide or cut
// portals and cell boxes, or ride along with a visible sub-sector to cull
// single instances.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_Sub_Sector;
struct K3D_Frustum;
struct BV_GraphicRegion;

// What the occluder modifier describes: the outline and the sectors it
// stands in.
struct K3D_FastOccluder_Desc {
  const MTH_tt_Vector3* pt_Points = nullptr;
  u16 u16_PointCount = 0;
  u16 u16_SectorCount = 0;
  const u16* pu16_Sectors = nullptr;
};

// Outline points closer than this are welded.
inline constexpr f32 K3D_kOccluderWeld = 0.0001f;
// An occluder hides what lies below it down to this depth.
inline constexpr f32 K3D_kOccluderDrop = 1000.0f;
// Occluders gathered in one step, and kept after post-processing.
inline constexpr u32 K3D_kOccluderGatherMax = 25;
inline constexpr u32 K3D_kOccluderKeepMax = 15;
// Screen area (of 4) above which an occluder fills the screen.
inline constexpr f32 K3D_kOccluderFullScreen = 3.999f;

class K3D_FastOccluder {
 public:
  // The outline welded and rebuilt as a planar convex polygon, its box
  // (bottom lowered by K3D_kOccluderDrop) and reach. Returns 0, leaving no
  // outline, for fewer than 3 distinct points.
  u32 b_SetGeometry(const MTH_tt_Vector3* points, u16 count);

  // The occlusion volume seen from the frustum's camera: silhouette points,
  // planes and plane count 4. Returns 0 when it cannot be built (nothing
  // left in front of the camera, or no width seen from it).
  u32 b_ComputeVolume(const K3D_Frustum& frustum);

  std::vector<MTH_tt_Vector3> mo_Points;
  u8 u8_PlaneCount = 0;  // planes in use: 4, or 1 when it fills the screen
  u32 u32_PassStamp = 0;
  MTH_tt_Vector3 st_BoxCentre{};
  MTH_tt_Vector3 st_BoxHalf{};
  // Base, side at A, side at B, top.
  MTH_tt_Plane ast_Planes[4]{};
  f32 f32_Key = 0.0f;  // depth key while gathering, then screen area
  K3D_FastOccluder** ppo_Handle = nullptr;
  f32 f32_Reach = 0.0f;
  MTH_tt_Vector3 st_SilhouetteA{};
  MTH_tt_Vector3 st_SilhouetteB{};
};

// The occluders of one traversal step, nearest first while gathering,
// largest on screen first after PostProcess.
struct K3D_tt_Occluders {
  // Adds the sub-sector's occluders that lie in the region and within reach
  // (each once per pass stamp).
  void Gather(const K3D_Sub_Sector& sub, const BV_GraphicRegion& region, u8 frontPlanes, const K3D_Frustum& frustum,
              f32 farDistance, u32 passStamp);
  void PostProcess(const K3D_Frustum& frustum);

  K3D_FastOccluder* apo_List[K3D_kOccluderGatherMax];
  u32 u32_Count = 0;
};

// Builds the occlusion volumes, drops occluders hidden by one of the first
// three, measures the screen areas, keeps the largest K3D_kOccluderKeepMax
// and lets the first two that fill the screen use their base plane only.
void PostProcessOccluders(K3D_FastOccluder** list, u32& count, const K3D_Frustum& frustum);

// A box (centre, half extents) against the kept occluders: 1 when hidden.
// Otherwise the planes that cut it (negated occluder planes) are appended to
// `cuts` (room for 2 per occluder) and `mask` gets bit i for each of the
// first two occluders that only partly cover it.
u32 K3D_b_OccluderHidesBox(const K3D_tt_Occluders& occluders, const MTH_tt_Vector3& centre,
                           const MTH_tt_Vector3& half, MTH_tt_Plane* cuts, u32& cutCount, u32& mask);

// A portal (outline, centre, radius) against one occluder: 1 when hidden;
// else at most one cut plane is appended to `cuts`.
u32 K3D_b_OccluderHidesPortal(const K3D_FastOccluder& occluder, const MTH_tt_Vector3* points, u32 count,
                              const MTH_tt_Vector3& centre, f32 radius, MTH_tt_Plane* cuts, u32& cutCount);
