/*
 * Implements a volume stored as a local centre and a radius. Most queries first carry the centre
 * into world space with the owner's transform, then widen a centre distance by the radius in both
 * directions. The radius is used exactly as stored, so it must already be in world units: a scale
 * in the transform moves the centre but does not grow the sphere. Building, fitting to points and
 * loading replace the geometry and report the change through AfterBuild or NoteChange.
 */
#include "math/bv/bv_sphere.h"

#include <cmath>

#include "base/loader/loa_readers.h"
#include "math/bv/bv_box_geometry.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_internal.h"

using bv::F;
using bv::V3;

namespace {

// f32(1/sqrt 3) as the box build scales the half diagonal by it.
constexpr f64 kInvSqrt3 = 0.5773502588272095;
// f32(4 pi / 3).
constexpr f32 kFourThirdsPi = 4.1887903f;

// Widens to f64 before subtracting, so large f32 coordinates neither overflow nor lose digits when
// squared. Callers compare against a squared radius and save the root.
f64 SqrDist(const V3& a, const V3& b) {
  const f64 dx = static_cast<f64>(a.x) - b.x, dy = static_cast<f64>(a.y) - b.y, dz = static_cast<f64>(a.z) - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

BV_Sphere::BV_Sphere() : BV_BoundingVolume(C_type_Sphere), t_Center{0.0f, 0.0f, 0.0f}, f32_Radius(0.0f) {
  mu32_Flags = F_AlmostSphere;
}

BV_BoundingVolume* BV_Sphere::po_Duplicate() {
  BV_Sphere* copy = new BV_Sphere;
  if (copy == nullptr) return nullptr;
  copy->t_Center = t_Center;
  copy->f32_Radius = f32_Radius;
  return copy;
}

void BV_Sphere::Build(const MTH_tt_Box& box) {
  // The radius is the half diagonal over sqrt 3: the sphere of a cube touches
  // its faces, not its corners.
  for (int i = 0; i < 3; ++i)
    bv::Put(t_Center, i, F((static_cast<f64>(bv::Get(box.t_Min, i)) + bv::Get(box.t_Max, i)) * 0.5));
  // The centre comes from the min and max corners; box.t_Center is not read. For half extents (3,
  // 4, 12) the half diagonal is 13 and the radius about 7.5, so a long box sticks out of its
  // sphere.
  const V3 half = mth::Sub(box.t_Max, t_Center);
  f32_Radius = F(std::sqrt(bv::Dot(half, half)) * kInvSqrt3);
  AfterBuild();
}

void BV_Sphere::Build(const MTH_tt_Vector3& center, f32 radius) {
  t_Center = center;
  f32_Radius = radius;
  AfterBuild();
}

void BV_Sphere::GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix& m) { out = bv::WorldPoint(m, t_Center); }

// With s = 5 and radius 2 the range is max 7, min 3. The plane normal must have unit length for
// the radius to be on the same scale as s.
void BV_Sphere::GetDistFromPlane(const MTH_tt_TrMatrix& m, const MTH_tt_Plane& plane, f32& max, f32& min) {
  const f64 s = bv::f32_PlaneDist(plane, bv::WorldPoint(m, t_Center));
  max = F(s + f32_Radius);
  min = F(s - f32_Radius);
}

void BV_Sphere::GetDistFromAABox(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half,
                                 f32& max, f32& min) {
  // The largest D_i plus and minus the radius.
  bv::AlignedBoxDistRange(bv::WorldPoint(m, t_Center), {f32_Radius, f32_Radius, f32_Radius}, center, half, max, min);
}

void BV_Sphere::GetDistFromOOBox(const MTH_tt_TrMatrix& m, const MTH_tt_Matrix44& box, const MTH_tt_Vector3& half,
                                 f32& max, f32& min) {
  // Row 3 of the box matrix is its centre and rows 0 to 2 are its axes, which must be unit length
  // for the dot products to be distances.
  const V3 v = mth::Sub(bv::WorldPoint(m, t_Center), mth::Row(box, 3));
  f64 d = 0.0;
  for (int i = 0; i < 3; ++i) {
    const f64 di = std::fabs(bv::Dot(v, mth::Row(box, i))) - bv::Get(half, i);
    // The first axis always sets d, because all three values are negative when the centre is
    // inside the box and a start of 0 would hide that. Offsets (1, -5, 0) with half extents of 2
    // give -1, 3 and -2, so d = 3; radius 1 then gives max 4, min 2.
    if (i == 0 || di > d) d = di;
  }
  max = F(d + f32_Radius);
  min = F(d - f32_Radius);
}

void BV_Sphere::GetDistFromConvex(const MTH_tt_TrMatrix& m, u32 planeCount, const MTH_tt_Plane* planes, u32,
                                  const MTH_tt_Vector3*, f32& max, f32& min) {
  const V3 c = bv::WorldPoint(m, t_Center);
  const f64 r = f32_Radius;
  bv::ConvexDistRange(
      planeCount, planes,
      [&](const MTH_tt_Plane& plane, f32& hi, f32& lo) {
        const f64 s = bv::f32_PlaneDist(plane, c);
        hi = F(s + r);
        lo = F(s - r);
      },
      max, min);
}

u32 BV_Sphere::b_InVisiRegion(const MTH_tt_TrMatrix& m, const BV_VisibilityRegion& region, f32 offset,
                              const MTH_tt_Plane& extraPlane, f32 factor) {
  const f32 r = f32_Radius;
  // A sphere reaches equally far in every direction, so the extent ignores the normal. Passing
  // false for needsOutside leaves out the sign checks before each extent comparison.
  return b_InVisiRegionScheme(
      bv::WorldPoint(m, t_Center), [r](const V3&) { return r; }, region, offset, extraPlane, factor, false);
}

void BV_Sphere::ToOOBox(MTH_tt_HVecBox& out) {
  out.t_Center = t_Center;
  out.t_HalfSize = {f32_Radius, f32_Radius, f32_Radius};
}

void BV_Sphere::ToOOBox(MTH_tt_Box& out) {
  const V3 half{f32_Radius, f32_Radius, f32_Radius};
  out.t_Center = t_Center;
  out.t_Min = mth::Sub(t_Center, half);
  out.t_Max = bv::Add(t_Center, half);
}

// No rotation of half extents is needed, since a sphere's aligned box is the same under any
// rotation.
void BV_Sphere::ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_HVecBox& out) {
  out.t_Center = bv::WorldPoint(m, t_Center);
  out.t_HalfSize = {f32_Radius, f32_Radius, f32_Radius};
}

void BV_Sphere::ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_Box& out) {
  const V3 half{f32_Radius, f32_Radius, f32_Radius};
  out.t_Center = bv::WorldPoint(m, t_Center);
  out.t_Min = mth::Sub(out.t_Center, half);
  out.t_Max = bv::Add(out.t_Center, half);
}

void BV_Sphere::ToAASphere(const MTH_tt_TrMatrix& m, MTH_tt_Sphere& out) {
  out.t_Center = bv::WorldPoint(m, t_Center);
  out.f32_Radius = f32_Radius;
}

// Compares squares to avoid a root. The test is strict, so touching spheres do not intersect:
// radii 2 and 3 with centres 5 apart give 25 > 25, which is 0.
u32 BV_Sphere::b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Sphere& sphere) {
  const f64 reach = static_cast<f64>(f32_Radius) + sphere.f32_Radius;
  return reach * reach > SqrDist(bv::WorldPoint(m, t_Center), sphere.t_Center);
}

u32 BV_Sphere::b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Box& box) {
  const V3 c = bv::WorldPoint(m, t_Center);
  return static_cast<f64>(f32_Radius) * f32_Radius > MTH_f32_BoxSqrDistToPoint(&box, &c);
}

// Strict as well: a point exactly on the surface is outside, and a sphere of radius 0 contains
// nothing, not even its centre.
u32 BV_Sphere::b_IsPointInside(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& point) {
  return static_cast<f64>(f32_Radius) * f32_Radius > SqrDist(bv::WorldPoint(m, t_Center), point);
}

const char* BV_Sphere::str_GetName() { return "Sphere"; }

f32 BV_Sphere::f32_GetVolume() {
  const f64 r = f32_Radius;
  return F(r * (r * (r * kFourThirdsPi)));
}

u32 BV_Sphere::b_ComputeAlmostSphere() { return 1; }

void BV_Sphere::ComputeFromPoints(const MTH_tt_Vector3* points, u32 count) {
  // Comes before the early return, so emptying the sphere counts as a change too.
  NoteChange();
  if (count == 0) {
    t_Center = {0.0f, 0.0f, 0.0f};
    f32_Radius = 0.0f;
    return;
  }
  V3 lo = points[0], hi = points[0];
  for (u32 p = 1; p < count; ++p)
    for (int i = 0; i < 3; ++i) {
      const f32 v = bv::Get(points[p], i);
      if (v < bv::Get(lo, i)) bv::Put(lo, i, v);
      if (v > bv::Get(hi, i)) bv::Put(hi, i, v);
    }
  // The centre is the middle of the points' extents, not their average, so clusters and duplicates
  // do not pull it.
  for (int i = 0; i < 3; ++i) bv::Put(t_Center, i, F((static_cast<f64>(bv::Get(lo, i)) + bv::Get(hi, i)) * 0.5));
  // The radius reaches the farthest point, unlike the box build, which lets corners stick out.
  // Points (0,0,0), (4,0,0) and (0,2,0) give centre (2,1,0) and radius sqrt 5, about 2.24. This is
  // not always the smallest enclosing sphere.
  f64 farthest = 0.0;
  for (u32 p = 0; p < count; ++p) {
    const f64 d = SqrDist(points[p], t_Center);
    if (d > farthest) farthest = d;
  }
  f32_Radius = F(std::sqrt(farthest));
}

u32 BV_Sphere::u32_Load(const char* cursor) {
  char* c = const_cast<char*>(cursor);  // the readers advance it, never write through it
  const u32 flags = u32_ReadHeader(&c);
  LOA_u32_Read(&c, LOA_kModeAlways, "version");
  V3 center;
  LOA_ReadVector3(&center, &c, LOA_kModeAlways);
  const f32 radius = LOA_f32_Read(&c, LOA_kModeAlways, "radius");
  // All values wait in locals until this check, so a failed read returns 0 with the old centre,
  // radius and flags kept and no change reported.
  if (LOA_b_ReadFailed()) return 0;
  mu32_Flags = flags;
  NoteChange();
  t_Center = center;
  f32_Radius = radius;
  return C_StoredBytes;
}
