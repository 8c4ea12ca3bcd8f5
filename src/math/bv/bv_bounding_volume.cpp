/*
 * Supplies the behaviour that bounding volume kinds inherit unless they override it, the setup of
 * their pools, and two distance helpers for boxes. The inherited conversions and overlap tests
 * first ask the kind for its plain box or sphere through a virtual call, then copy or test that
 * result. Code here that changes a volume's geometry calls NoteChange, so that watchers of the
 * volume generation notice. The distance helpers bring a volume's centre and half axes into the
 * frame of the other box, where each axis can be handled alone.
 */
#include "math/bv/bv_bounding_volume.h"

#include "base/loader/loa_readers.h"
#include "math/bv/bv_box_geometry.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_generation.h"
#include "math/bv/bv_infinite.h"
#include "math/bv/bv_internal.h"
#include "math/bv/bv_pyramid.h"
#include "math/bv/bv_sphere.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"

std::atomic<u64> BV_gu64_Generation{1};

// Every Build ends here: the geometry changed.
void BV_BoundingVolume::AfterBuild() {
  NoteChange();
  if (b_ComputeAlmostSphere())
    mu32_Flags |= F_AlmostSphere;
  else
    mu32_Flags &= ~F_AlmostSphere;
}

u32 BV_BoundingVolume::b_InVisiRegion(const MTH_tt_TrMatrix&, const BV_VisibilityRegion&, f32, const MTH_tt_Plane&,
                                      f32) {
  return 1;
}

void BV_BoundingVolume::ToOOBox(BV_OOBox& out) {
  MTH_tt_HVecBox own;
  ToOOBox(own);
  // Only the geometry fields are written, which is why the target keeps its type, flags and
  // reference count; its own watchers have to be told.
  out.NoteChange();
  out.t_Center = own.t_Center;
  out.t_HalfSize = own.t_HalfSize;
}

void BV_BoundingVolume::ToAABox(const MTH_tt_TrMatrix& m, BV_AABox& out) {
  MTH_tt_HVecBox world;
  ToAABox(m, world);
  out.NoteChange();
  out.t_Center = world.t_Center;
  out.t_HalfSize = world.t_HalfSize;
}

void BV_BoundingVolume::ToAASphere(const MTH_tt_TrMatrix& m, BV_Sphere& out) {
  MTH_tt_Sphere world;
  ToAASphere(m, world);
  out.NoteChange();
  out.t_Center = world.t_Center;
  out.f32_Radius = world.f32_Radius;
}

u32 BV_BoundingVolume::b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Sphere& sphere) {
  MTH_tt_Box world;
  ToAABox(m, world);
  // The square is formed in f64 and the comparison is strict, so a sphere that just touches the
  // box does not count. The box overload below does count touching.
  return static_cast<f64>(sphere.f32_Radius) * sphere.f32_Radius > MTH_f32_BoxSqrDistToPoint(&world, &sphere.t_Center);
}

u32 BV_BoundingVolume::b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Box& box) {
  MTH_tt_Box world;
  ToAABox(m, world);
  return MTH_b_BoxIntersectBox(&world, &box);
}

u32 BV_BoundingVolume::u32_ReadHeader(char** cursor) {
  LOA_u32_Read(cursor, LOA_kModeAlways, "skipped");
  return LOA_u32_Read(cursor, LOA_kModeAlways, "flags");
}

u32 BV_BoundingVolume::u32_Load(const char* cursor) {
  // The readers advance a char* but never write through it.
  char* c = const_cast<char*>(cursor);
  const u32 flags = u32_ReadHeader(&c);
  // The flags are stored only after the failure check, so a record cut short leaves the volume as
  // it was.
  if (LOA_b_ReadFailed()) return 0;
  mu32_Flags = flags;
  return C_HeaderBytes;
}

void BV_BoundingVolume::AddBox(const MTH_tt_Box& box) {
  MTH_tt_Box own;
  ToOOBox(own);
  MTH_BoxMerge(&own, &box);
  Build(own);
}

u32 BV_b_InitPools() {
  // Existing pools are kept, so a repeated call creates only those still absent.
  if (!BV_Sphere::spst_Pool) BV_Sphere::InitPool(BV_Sphere::C_ItemsPerBlock);
  if (!BV_OOBox::spst_Pool) BV_OOBox::InitPool(BV_OOBox::C_ItemsPerBlock);
  if (!BV_AABox::spst_Pool) BV_AABox::InitPool(BV_AABox::C_ItemsPerBlock);
  if (!BV_Pyramid::spst_Pool) BV_Pyramid::InitPool(BV_Pyramid::C_ItemsPerBlock);
  if (!BV_Infinite::spst_Pool) BV_Infinite::InitPool(BV_Infinite::C_ItemsPerBlock);
  return BV_Sphere::spst_Pool && BV_OOBox::spst_Pool && BV_AABox::spst_Pool && BV_Pyramid::spst_Pool &&
         BV_Infinite::spst_Pool;
}

void BV_ReleasePools() {
  BV_Sphere::ReleasePool();
  BV_OOBox::ReleasePool();
  BV_AABox::ReleasePool();
  BV_Pyramid::ReleasePool();
  BV_Infinite::ReleasePool();
}

namespace bv {

MTH_tt_Matrix44 InvertBoxMatrix(const MTH_tt_Matrix44& box) {
  MTH_tt_Matrix44 inverse;
  MTH_Matrix44InvertOrtho(&inverse, &box);
  return inverse;
}

void BoxInFrameDistRange(const MTH_tt_Matrix44& r, const V3& center, const V3& half, const V3& boxHalf, f32& max,
                         f32& min) {
  const V3 q = mth::TransformPoint(r, mth::Row(r, 3), center);
  f64 d[3], e[3];
  for (int i = 0; i < 3; ++i) {
    // d is how far the centre lies beyond the box face on axis i, and e is how far the volume
    // reaches along that axis. A centre at -5 against a box half extent of 2 gives d = 3; negative
    // means between the faces.
    d[i] = std::fabs(static_cast<f64>(Get(q, i))) - Get(boxHalf, i);
    e[i] = std::fabs(static_cast<f64>(half.x) * mth::At(r, 0, i)) +
           std::fabs(static_cast<f64>(half.y) * mth::At(r, 1, i)) +
           std::fabs(static_cast<f64>(half.z) * mth::At(r, 2, i));
  }
  BoxDistRange(d, e, max, min);
}

void LocalBoxDistFromOOBox(const MTH_tt_TrMatrix& m, const V3& center, const V3& half, const MTH_tt_Matrix44& box,
                           const V3& boxHalf, f32& max, f32& min) {
  // The chain goes from local to world by m, then from world into the box's frame by the inverse.
  // The inversion relies on the box axes being orthonormal.
  const MTH_tt_Matrix44 inverse = InvertBoxMatrix(box);
  MTH_tt_Matrix44 r;
  MTH_Matrix44MulTR(&r, &m, &inverse);
  BoxInFrameDistRange(r, center, half, boxHalf, max, min);
}

}  // namespace bv
