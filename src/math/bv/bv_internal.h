// Helpers shared by the bounding-volume sources (not part of their
// interface).
#pragma once

#include <cmath>

#include "math/bv/bv_bounding_volume.h"
#include "math/math_arith_internal.h"

namespace bv {

using mth::Dot;
using mth::F;
using mth::f32_PlaneDist;
using mth::Get;
using mth::Put;
using V3 = MTH_tt_Vector3;

inline V3 Add(const V3& a, const V3& b) {
  return {F(static_cast<f64>(a.x) + b.x), F(static_cast<f64>(a.y) + b.y), F(static_cast<f64>(a.z) + b.z)};
}


// The world point of a local point under the owner's transform (scaled 3x3
// and translation).
inline V3 WorldPoint(const MTH_tt_TrMatrix& m, const V3& p) {
  return mth::TransformPoint(m.t_Scaled, m.t_Translation, p);
}

// A box in world space: its centre and its three half-axis vectors (local
// axis row of S times the half extent on that axis).
struct WorldBox {
  V3 t_Center;
  V3 at_Axes[3];

  f32 f32_Extent(const V3& n) const {
    return F(std::fabs(Dot(n, at_Axes[0])) + std::fabs(Dot(n, at_Axes[1])) + std::fabs(Dot(n, at_Axes[2])));
  }
  // Half extent along world axis i.
  f32 f32_AxisHalf(int i) const {
    return F(std::fabs(static_cast<f64>(Get(at_Axes[0], i))) + std::fabs(static_cast<f64>(Get(at_Axes[1], i))) +
             std::fabs(static_cast<f64>(Get(at_Axes[2], i))));
  }
  V3 t_AxisHalves() const { return {f32_AxisHalf(0), f32_AxisHalf(1), f32_AxisHalf(2)}; }
};

inline WorldBox MakeWorldBox(const MTH_tt_TrMatrix& m, const V3& center, const V3& half) {
  WorldBox box;
  box.t_Center = WorldPoint(m, center);
  for (int i = 0; i < 3; ++i) box.at_Axes[i] = mth::Scale(mth::Row(m.t_Scaled, i), Get(half, i));
  return box;
}

// World-aligned half extents: |nx hx| + |ny hy| + |nz hz|.
inline f32 f32_AlignedExtent(const V3& n, const V3& half) {
  return F(std::fabs(static_cast<f64>(n.x) * half.x) + std::fabs(static_cast<f64>(n.y) * half.y) +
           std::fabs(static_cast<f64>(n.z) * half.z));
}

// The box-distance range from per-axis centre distances D_i and extents E_i:
// max = the largest D_i + E_i, min = the largest D_i - E_i.
inline void BoxDistRange(const f64 d[3], const f64 e[3], f32& max, f32& min) {
  f64 hi = d[0] + e[0], lo = d[0] - e[0];
  for (int i = 1; i < 3; ++i) {
    if (d[i] + e[i] > hi) hi = d[i] + e[i];
    if (d[i] - e[i] > lo) lo = d[i] - e[i];
  }
  max = F(hi);
  min = F(lo);
}

// The box-distance range of a world-aligned box (ownCenter, ownHalf) to the
// world-aligned box (center, half): D_i = |c_i - k_i| - h_i, E_i = the own
// half extent.
inline void AlignedBoxDistRange(const V3& ownCenter, const V3& ownHalf, const V3& center, const V3& half, f32& max,
                                f32& min) {
  f64 d[3], e[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = std::fabs(static_cast<f64>(Get(ownCenter, i)) - Get(center, i)) - Get(half, i);
    e[i] = Get(ownHalf, i);
  }
  BoxDistRange(d, e, max, min);
}

// The orthonormal inverse of an oriented box's matrix, as a transform's
// product needs it.
MTH_tt_Matrix44 InvertBoxMatrix(const MTH_tt_Matrix44& box);

// The distance range to an oriented box (half extents boxHalf) of a box
// (centre, half) given in a frame r expressed in the oriented box's axes:
// q = centre r3 + r.row3, D_i = |q_i| - boxHalf_i,
// E_i = |hx r_0i| + |hy r_1i| + |hz r_2i|.
void BoxInFrameDistRange(const MTH_tt_Matrix44& r, const V3& center, const V3& half, const V3& boxHalf, f32& max,
                         f32& min);
// The same for a local box under M: r = M B^-1 (the orthonormal inverse of
// the box matrix B).
void LocalBoxDistFromOOBox(const MTH_tt_TrMatrix& m, const V3& center, const V3& half, const MTH_tt_Matrix44& box,
                           const V3& boxHalf, f32& max, f32& min);

// The distance range to a convex set when each plane gives bounds
// [lo, hi]: the largest of each. Without planes (the largest of nothing)
// both are -BV_kf32_Big.
template <class PlaneRange>
void ConvexDistRange(u32 planeCount, const MTH_tt_Plane* planes, const PlaneRange& range, f32& max, f32& min) {
  if (planeCount == 0) {
    max = -BV_kf32_Big;
    min = -BV_kf32_Big;
    return;
  }
  f32 hi, lo;
  range(planes[0], hi, lo);
  for (u32 i = 1; i < planeCount; ++i) {
    f32 h, l;
    range(planes[i], h, l);
    if (h > hi) hi = h;
    if (l > lo) lo = l;
  }
  max = hi;
  min = lo;
}

}  // namespace bv

// Steps, each ending the test at the first reject:
// 1. a view plane with the centre distance s above factor x e(n);
// 2. the extra plane with s + offset below -e(n);
// 3. an occluder region whose every plane has s <= -e(n) (touching counts as
//    hidden; a region without planes hides everything).
template <class Extent>
u32 BV_BoundingVolume::b_InVisiRegionScheme(const MTH_tt_Vector3& center, const Extent& extent,
                                            const BV_VisibilityRegion& region, f32 offset,
                                            const MTH_tt_Plane& extraPlane, f32 factor, bool needsOutside) {
  const BV_GraphicRegion& view = *region.pt_ViewRegion;
  for (u32 i = 0; i < view.u8_PlaneCount; ++i) {
    const MTH_tt_Plane& plane = view.pt_Planes[i];
    const f32 s = bv::f32_PlaneDist(plane, center);
    if (needsOutside && !(s > 0.0f)) continue;
    if (s > bv::F(static_cast<f64>(factor) * extent(plane.t_Normal))) return 0;
  }
  const f32 s = bv::F(static_cast<f64>(bv::f32_PlaneDist(extraPlane, center)) + offset);
  if ((!needsOutside || s < 0.0f) && s < -extent(extraPlane.t_Normal)) return 0;
  for (u32 r = 0; r < region.u8_OccluderRegionCount; ++r) {
    const BV_GraphicRegion& occluder = region.pt_OccluderRegions[r];
    u32 hidden = 1;
    for (u32 i = 0; i < occluder.u8_PlaneCount && hidden; ++i) {
      const MTH_tt_Plane& plane = occluder.pt_Planes[i];
      const f32 d = bv::f32_PlaneDist(plane, center);
      if (d > 0.0f || d > -extent(plane.t_Normal)) hidden = 0;
    }
    if (hidden) return 0;
  }
  return 1;
}
