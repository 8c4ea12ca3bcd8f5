/*
 * Answers bounding-volume queries for a volume that has no geometry and reaches everywhere. The
 * distance queries share one helper that gives the widest range, the overlap and point tests say
 * yes, and the conversions give a box or sphere at the origin with BV_kf32_Big extents. Transforms
 * and the shapes passed in are ignored, so no answer depends on stored state.
 */
#include "math/bv/bv_infinite.h"

#include "base/loader/loa_readers.h"
#include "math/bv/bv_boxes.h"

namespace {

// The range straddles zero, so a caller can conclude neither wholly outside nor wholly inside from
// its signs.
void Unbounded(f32& max, f32& min) {
  max = BV_kf32_Big;
  min = -BV_kf32_Big;
}

}  // namespace

BV_BoundingVolume* BV_Infinite::po_Duplicate() { return new BV_Infinite; }

// The box has nothing to set here, but AfterBuild still runs as it does for the other kinds.
void BV_Infinite::Build(const MTH_tt_Box&) { AfterBuild(); }

void BV_Infinite::GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix&) { out = {0.0f, 0.0f, 0.0f}; }

void BV_Infinite::GetDistFromPlane(const MTH_tt_TrMatrix&, const MTH_tt_Plane&, f32& max, f32& min) {
  Unbounded(max, min);
}

void BV_Infinite::GetDistFromAABox(const MTH_tt_TrMatrix&, const MTH_tt_Vector3&, const MTH_tt_Vector3&, f32& max,
                                   f32& min) {
  Unbounded(max, min);
}

void BV_Infinite::GetDistFromOOBox(const MTH_tt_TrMatrix&, const MTH_tt_Matrix44&, const MTH_tt_Vector3&, f32& max,
                                   f32& min) {
  Unbounded(max, min);
}

// The plane count is not looked at: even an empty convex set gets the full range, not the
// -BV_kf32_Big pair of bv::ConvexDistRange.
void BV_Infinite::GetDistFromConvex(const MTH_tt_TrMatrix&, u32, const MTH_tt_Plane*, u32, const MTH_tt_Vector3*,
                                    f32& max, f32& min) {
  Unbounded(max, min);
}

void BV_Infinite::ToOOBox(MTH_tt_HVecBox& out) {
  out.t_Center = {0.0f, 0.0f, 0.0f};
  out.t_HalfSize = {BV_kf32_Big, BV_kf32_Big, BV_kf32_Big};
}

void BV_Infinite::ToOOBox(MTH_tt_Box& out) {
  out.t_Center = {0.0f, 0.0f, 0.0f};
  out.t_Min = {-BV_kf32_Big, -BV_kf32_Big, -BV_kf32_Big};
  out.t_Max = {BV_kf32_Big, BV_kf32_Big, BV_kf32_Big};
}

void BV_Infinite::ToAABox(const MTH_tt_TrMatrix&, MTH_tt_HVecBox& out) { ToOOBox(out); }

void BV_Infinite::ToAABox(const MTH_tt_TrMatrix&, MTH_tt_Box& out) { ToOOBox(out); }

// Through the destination's Build, which also recomputes its F_AlmostSphere.
void BV_Infinite::ToAABox(const MTH_tt_TrMatrix& m, BV_AABox& out) {
  MTH_tt_Box box;
  ToAABox(m, box);
  out.Build(box);
}

void BV_Infinite::ToAASphere(const MTH_tt_TrMatrix&, MTH_tt_Sphere& out) {
  out.t_Center = {0.0f, 0.0f, 0.0f};
  out.f32_Radius = BV_kf32_Big;
}

u32 BV_Infinite::b_Intersect(const MTH_tt_TrMatrix&, const MTH_tt_Sphere&) { return 1; }

u32 BV_Infinite::b_Intersect(const MTH_tt_TrMatrix&, const MTH_tt_Box&) { return 1; }

u32 BV_Infinite::b_IsPointInside(const MTH_tt_TrMatrix&, const MTH_tt_Vector3&) { return 1; }

const char* BV_Infinite::str_GetName() { return "Infinite"; }

f32 BV_Infinite::f32_GetVolume() { return BV_kf32_Big; }

u32 BV_Infinite::b_ComputeAlmostSphere() { return 0; }

void BV_Infinite::ComputeFromPoints(const MTH_tt_Vector3*, u32) {}

u32 BV_Infinite::u32_Load(const char* cursor) {
  char* c = const_cast<char*>(cursor);  // the readers advance it, never write through it
  const u32 flags = u32_ReadHeader(&c);
  // Read only to move the cursor past the word; the value is dropped.
  LOA_u32_Read(&c, LOA_kModeAlways, "version");
  // Checked before the flags are stored, so a failed read returns 0 and leaves them as they were.
  if (LOA_b_ReadFailed()) return 0;
  mu32_Flags = flags;
  return C_StoredBytes;
}
