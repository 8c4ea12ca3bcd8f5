/*
 * Implements the two box volumes on one stored form, a centre and half extents. Build, the
 * constructors that take a box, the point fit and the loader fill these two fields, and the
 * queries read them. The oriented box first carries them through the caller's transform, usually
 * as a world box made afresh for each call, while the axis-aligned box uses them as they are. The
 * distance queries then follow one pattern: the centre's distance plus and minus the box's extent
 * along the direction asked for. Helpers in bv combine such ranges for convex shapes and box
 * pairs.
 */
#include "math/bv/bv_boxes.h"

#include <cmath>

#include "base/loader/loa_readers.h"
#include "math/bv/bv_box_geometry.h"
#include "math/bv/bv_internal.h"
#include "math/bv/bv_sphere.h"
#include "math/math_transforms.h"

using bv::F;
using bv::V3;

namespace {

// f32(1e-7): keeps the almost-sphere ratio finite for a flat x extent.
constexpr f32 kRatioGuard = 1e-7f;
// Both y/x and z/x must lie strictly between 0.8 and 1.2.
constexpr f32 kAlmostSphereTolerance = 0.2f;

// The initialiser follows the field order of MTH_tt_Box: centre, min, max. Centre (2,0,0) with
// half (1,1,1) gives min (1,-1,-1) and max (3,1,1).
MTH_tt_Box BoxOf(const V3& center, const V3& half) { return {center, mth::Sub(center, half), bv::Add(center, half)}; }

// Squared distance, 0 for a point inside. With centre (0,0,0) and half (1,1,1), the point (3,0,0)
// gives 4.
f64 f64_SqrDistToBox(const V3& center, const V3& half, const V3& p) {
  const MTH_tt_Box box = BoxOf(center, half);
  return MTH_f32_BoxSqrDistToPoint(&box, &p);
}

}  // namespace

// ---------------------------------------------------------------------------
// What both boxes share
// ---------------------------------------------------------------------------

void BV_BoxShape::Build(const MTH_tt_Box& box) {
  // The sum is taken in f64, so two large f32 bounds cannot overflow before halving. Min 1 and max
  // 5 give centre 3 and half 2. An inverted box is not corrected: min 5 and max 1 give half -2.
  for (int i = 0; i < 3; ++i)
    bv::Put(t_Center, i, F((static_cast<f64>(bv::Get(box.t_Min, i)) + bv::Get(box.t_Max, i)) * 0.5));
  t_HalfSize = mth::Sub(box.t_Max, t_Center);
  AfterBuild();
}

void BV_BoxShape::ToOOBox(MTH_tt_HVecBox& out) {
  out.t_Center = t_Center;
  out.t_HalfSize = t_HalfSize;
}

void BV_BoxShape::ToOOBox(MTH_tt_Box& out) { out = BoxOf(t_Center, t_HalfSize); }

// Volume in local units, with no transform scale applied: half (1,2,3) gives 48.
f32 BV_BoxShape::f32_GetVolume() { return F(8.0 * t_HalfSize.x * t_HalfSize.y * t_HalfSize.z); }

// Compares y and z with x only, not with each other. Half (1, 1.15, 0.85) passes with deviations
// of 0.15, while (1, 1.3, 1) fails. A box of zero size also fails, since 0 / 1e-7 leaves a
// deviation of 1.
u32 BV_BoxShape::b_ComputeAlmostSphere() {
  const f64 x = F(static_cast<f64>(t_HalfSize.x) + kRatioGuard);
  return std::fabs(1.0 - t_HalfSize.y / x) < kAlmostSphereTolerance &&
         std::fabs(1.0 - t_HalfSize.z / x) < kAlmostSphereTolerance;
}

u32 BV_BoxShape::u32_Load(const char* cursor) {
  char* c = const_cast<char*>(cursor);  // the readers advance it, never write through it
  const u32 flags = u32_ReadHeader(&c);
  // Read only to move the cursor past the field; the value is dropped.
  LOA_u32_Read(&c, LOA_kModeAlways, "version");
  V3 center, half;
  LOA_ReadVector3(&center, &c, LOA_kModeAlways);
  LOA_ReadVector3(&half, &c, LOA_kModeAlways);
  // One check covers all the reads above. They went into locals, so a failed load returns 0 with
  // the volume's own flags and geometry unchanged.
  if (LOA_b_ReadFailed()) return 0;
  // The flags are taken as stored; AfterBuild is not run on this path.
  mu32_Flags = flags;
  NoteChange();
  t_Center = center;
  t_HalfSize = half;
  return C_StoredBytes;
}

// ---------------------------------------------------------------------------
// Oriented box
// ---------------------------------------------------------------------------

BV_OOBox::BV_OOBox() : BV_BoxShape(C_type_OOBox, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}) {}

BV_OOBox::BV_OOBox(const BV_OOBox& other)
    : BV_BoxShape(C_type_OOBox, other.t_Center, other.t_HalfSize), MEM_PoolAllocator_S<BV_OOBox>() {}

BV_OOBox::BV_OOBox(const MTH_tt_Vector3& min, const MTH_tt_Vector3& max) : BV_OOBox() { Build(min, max); }

BV_OOBox::BV_OOBox(const MTH_tt_Box& box) : BV_OOBox() { BV_BoxShape::Build(box); }

void BV_OOBox::Build(const MTH_tt_Vector3& min, const MTH_tt_Vector3& max) {
  MTH_tt_Box box;
  box.t_Min = min;
  box.t_Max = max;
  // Only fills the struct, as the shared Build works from min and max alone.
  box.t_Center = {0.0f, 0.0f, 0.0f};
  BV_BoxShape::Build(box);
}

BV_BoundingVolume* BV_OOBox::po_Duplicate() { return new BV_OOBox(*this); }

void BV_OOBox::GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix& m) { out = bv::WorldPoint(m, t_Center); }

// With centre distance 1 and extent 3 the range is max 4, min -2: opposite signs mean the box
// straddles the plane. Note that max comes before min in the arguments.
void BV_OOBox::GetDistFromPlane(const MTH_tt_TrMatrix& m, const MTH_tt_Plane& plane, f32& max, f32& min) {
  const bv::WorldBox box = bv::MakeWorldBox(m, t_Center, t_HalfSize);
  const f64 s = bv::f32_PlaneDist(plane, box.t_Center);
  const f64 e = box.f32_Extent(plane.t_Normal);
  max = F(s + e);
  min = F(s - e);
}

void BV_OOBox::GetDistFromAABox(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half,
                                f32& max, f32& min) {
  // The oriented box is replaced by its world-aligned box, so the range describes that enclosing
  // box and can be wider than the oriented box itself would give.
  MTH_tt_HVecBox world;
  ToAABox(m, world);
  bv::AlignedBoxDistRange(world.t_Center, world.t_HalfSize, center, half, max, min);
}

void BV_OOBox::GetDistFromOOBox(const MTH_tt_TrMatrix& m, const MTH_tt_Matrix44& box, const MTH_tt_Vector3& half,
                                f32& max, f32& min) {
  bv::LocalBoxDistFromOOBox(m, t_Center, t_HalfSize, box, half, max, min);
}

void BV_OOBox::GetDistFromConvex(const MTH_tt_TrMatrix& m, u32 planeCount, const MTH_tt_Plane* planes, u32,
                                 const MTH_tt_Vector3*, f32& max, f32& min) {
  // Made once, outside the lambda, so the transform work is not repeated for each plane.
  const bv::WorldBox box = bv::MakeWorldBox(m, t_Center, t_HalfSize);
  bv::ConvexDistRange(
      planeCount, planes,
      [&](const MTH_tt_Plane& plane, f32& hi, f32& lo) {
        const f64 s = bv::f32_PlaneDist(plane, box.t_Center);
        const f64 e = box.f32_Extent(plane.t_Normal);
        hi = F(s + e);
        lo = F(s - e);
      },
      max, min);
}

u32 BV_OOBox::b_InVisiRegion(const MTH_tt_TrMatrix& m, const BV_VisibilityRegion& region, f32 offset,
                             const MTH_tt_Plane& extraPlane, f32 factor) {
  const bv::WorldBox box = bv::MakeWorldBox(m, t_Center, t_HalfSize);
  // The lambda holds a reference to the local world box, so it must not be kept beyond this call.
  return b_InVisiRegionScheme(
      box.t_Center, [&box](const V3& n) { return box.f32_Extent(n); }, region, offset, extraPlane, factor, true);
}

void BV_OOBox::ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_HVecBox& out) {
  const bv::WorldBox box = bv::MakeWorldBox(m, t_Center, t_HalfSize);
  out.t_Center = box.t_Center;
  out.t_HalfSize = box.t_AxisHalves();
}

void BV_OOBox::ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_Box& out) {
  MTH_tt_HVecBox world;
  ToAABox(m, world);
  out = BoxOf(world.t_Center, world.t_HalfSize);
}

// Transforms one corner offset, without translation, and takes its length as the radius. This
// serves for all eight corners while the rows of the scaled matrix are perpendicular. Half (1,2,2)
// under a uniform scale of 2 becomes (4,4,2) in some order of axes, radius 6.
void BV_OOBox::ToAASphere(const MTH_tt_TrMatrix& m, MTH_tt_Sphere& out) {
  f64 corner[3];
  mth::TransformDirection(m.t_Scaled, t_HalfSize, corner);
  out.t_Center = bv::WorldPoint(m, t_Center);
  out.f32_Radius = F(std::sqrt(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2]));
}

// Brings the point into the box's local frame, so the test is three comparisons against unscaled
// half extents. Points on a face count as inside.
u32 BV_OOBox::b_IsPointInside(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& point) {
  MTH_tt_TrMatrix inverse;
  MTH_TrMatrixInvert(&inverse, &m);
  V3 local;
  MTH_TrMatrixVertex3Transform(&local, &inverse, &point);
  // The negated <= also rejects a NaN coordinate, which a plain > test would let through.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(static_cast<f64>(bv::Get(local, i)) - bv::Get(t_Center, i)) <= bv::Get(t_HalfSize, i))) return 0;
  return 1;
}

const char* BV_OOBox::str_GetName() { return "OOBox"; }

void BV_OOBox::ComputeFromPoints(const MTH_tt_Vector3* points, u32 count) {
  MTH_tt_Box box{};
  if (count != 0) {
    // Both bounds start from the first point, so the origin is not drawn into the box. Points
    // (1,0,0) and (3,2,0) give centre (2,1,0) and half (1,1,0). With count 0 the array is not read
    // and the box is all zeros.
    box.t_Min = box.t_Max = points[0];
    for (u32 p = 1; p < count; ++p)
      for (int i = 0; i < 3; ++i) {
        const f32 v = bv::Get(points[p], i);
        if (v < bv::Get(box.t_Min, i)) bv::Put(box.t_Min, i, v);
        if (v > bv::Get(box.t_Max, i)) bv::Put(box.t_Max, i, v);
      }
  }
  Build(box);  // through the virtual interface
}

// ---------------------------------------------------------------------------
// Axis-aligned box: world coordinates, every transform ignored
// ---------------------------------------------------------------------------

BV_AABox::BV_AABox() : BV_BoxShape(C_type_AABox, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}) {}

BV_AABox::BV_AABox(const MTH_tt_Box& box) : BV_AABox() { BV_BoxShape::Build(box); }

// Copies the geometry only; the flags stay as the default constructor left them.
BV_BoundingVolume* BV_AABox::po_Duplicate() {
  BV_AABox* copy = new BV_AABox;
  if (copy == nullptr) return nullptr;
  copy->t_Center = t_Center;
  copy->t_HalfSize = t_HalfSize;
  return copy;
}

void BV_AABox::GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix&) { out = t_Center; }

void BV_AABox::GetDistFromPlane(const MTH_tt_TrMatrix&, const MTH_tt_Plane& plane, f32& max, f32& min) {
  const f64 s = bv::f32_PlaneDist(plane, t_Center);
  const f64 e = bv::f32_AlignedExtent(plane.t_Normal, t_HalfSize);
  max = F(s + e);
  min = F(s - e);
}

void BV_AABox::GetDistFromAABox(const MTH_tt_TrMatrix&, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half,
                                f32& max, f32& min) {
  bv::AlignedBoxDistRange(t_Center, t_HalfSize, center, half, max, min);
}

// Works in the other box's frame, where that box is axis-aligned. The transpose described below
// equals the inverse only for unit, perpendicular axes.
void BV_AABox::GetDistFromOOBox(const MTH_tt_TrMatrix&, const MTH_tt_Matrix44& box, const MTH_tt_Vector3& half,
                                f32& max, f32& min) {
  // The inverse's 3x3 is the box matrix transposed: its row j column i is
  // the box's axis i component j.
  bv::BoxInFrameDistRange(bv::InvertBoxMatrix(box), t_Center, t_HalfSize, half, max, min);
}

void BV_AABox::GetDistFromConvex(const MTH_tt_TrMatrix&, u32 planeCount, const MTH_tt_Plane* planes, u32,
                                 const MTH_tt_Vector3*, f32& max, f32& min) {
  bv::ConvexDistRange(
      planeCount, planes,
      [&](const MTH_tt_Plane& plane, f32& hi, f32& lo) {
        const f64 s = bv::f32_PlaneDist(plane, t_Center);
        const f64 e = bv::f32_AlignedExtent(plane.t_Normal, t_HalfSize);
        hi = F(s + e);
        lo = F(s - e);
      },
      max, min);
}

// The factor does not apply: the box is tested against its own extent.
u32 BV_AABox::b_InVisiRegion(const MTH_tt_TrMatrix&, const BV_VisibilityRegion& region, f32 offset,
                             const MTH_tt_Plane& extraPlane, f32) {
  // Copied by value, so the lambda needs neither this object nor a reference to it.
  const V3 half = t_HalfSize;
  return b_InVisiRegionScheme(
      t_Center, [half](const V3& n) { return bv::f32_AlignedExtent(n, half); }, region, offset, extraPlane, 1.0f, true);
}

void BV_AABox::ToAABox(const MTH_tt_TrMatrix&, MTH_tt_HVecBox& out) {
  out.t_Center = t_Center;
  out.t_HalfSize = t_HalfSize;
}

void BV_AABox::ToAABox(const MTH_tt_TrMatrix&, MTH_tt_Box& out) { out = BoxOf(t_Center, t_HalfSize); }

// The radius is the half diagonal: half (1,2,2) gives 3.
void BV_AABox::ToAASphere(const MTH_tt_TrMatrix&, MTH_tt_Sphere& out) {
  out.t_Center = t_Center;
  out.f32_Radius = mth::Length(t_HalfSize);
}

// The comparison is strict, so a sphere that just touches does not intersect: with half (1,1,1) at
// the origin, a sphere at (3,0,0) of radius 2 compares 4 > 4 and gives 0. A sphere of radius 0
// gives 0 even inside the box.
u32 BV_AABox::b_Intersect(const MTH_tt_TrMatrix&, const MTH_tt_Sphere& sphere) {
  return static_cast<f64>(sphere.f32_Radius) * sphere.f32_Radius >
         f64_SqrDistToBox(t_Center, t_HalfSize, sphere.t_Center);
}

// Unlike the sphere test, boxes that only touch do intersect here.
u32 BV_AABox::b_Intersect(const MTH_tt_TrMatrix&, const MTH_tt_Box& box) {
  const MTH_tt_Box own = BoxOf(t_Center, t_HalfSize);
  return MTH_b_BoxIntersectBox(&own, &box);
}

u32 BV_AABox::b_IsPointInside(const MTH_tt_TrMatrix&, const MTH_tt_Vector3&) { return 0; }

const char* BV_AABox::str_GetName() { return "AABox"; }

void BV_AABox::ComputeFromPoints(const MTH_tt_Vector3*, u32) {}
