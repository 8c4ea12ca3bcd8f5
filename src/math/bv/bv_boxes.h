// The two box volumes.
//
// BV_OOBox: a box in the owner's local frame, oriented by the owner's
// transform; the volume of meshes, graphic volumes, shadow instances and
// several lights. With S and t from the transform: world centre
// c_w = centre S + t, world half axes A_x = hx S.row0, A_y = hy S.row1,
// A_z = hz S.row2.
//
// BV_AABox: a box stored in world coordinates along the world axes; every
// transform argument is ignored (the box does not move with its owner).
//
// Both keep a centre and half extents and share the stored body, after the
// common header: 8 u32 version (ignored), 12 centre (3 f32), 24 half extents
// (3 f32): 36 bytes in all.
#pragma once

#include "base/containers/mem_pool_allocator.h"
#include "math/bv/bv_bounding_volume.h"

// What the two box kinds share: their fields, Build from a box, the local box
// forms, the volume, the almost-sphere rule and the stored body.
class BV_BoxShape : public BV_BoundingVolume {
 public:
  static constexpr u32 C_StoredBytes = 36;

  void Build(const MTH_tt_Box& box) override;
  // The form into an existing volume comes from the base.
  using BV_BoundingVolume::ToOOBox;
  void ToOOBox(MTH_tt_HVecBox& out) override;
  void ToOOBox(MTH_tt_Box& out) override;
  f32 f32_GetVolume() override;
  u32 b_ComputeAlmostSphere() override;
  u32 u32_Load(const char* cursor) override;

  MTH_tt_Vector3 t_Center;
  MTH_tt_Vector3 t_HalfSize;  // non-negative in practice

 protected:
  BV_BoxShape(u32 type, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half)
      : BV_BoundingVolume(type), t_Center(center), t_HalfSize(half) {}
};

class BV_OOBox : public BV_BoxShape, public MEM_PoolAllocator_S<BV_OOBox> {
 public:
  static constexpr u32 C_ItemsPerBlock = 32;

  // Centre and half extents 0, flags 0.
  BV_OOBox();
  // Same geometry; flags 0, reference count 1.
  BV_OOBox(const BV_OOBox& other);
  // From min and max (a box's centre field is not read), then AfterBuild.
  BV_OOBox(const MTH_tt_Vector3& min, const MTH_tt_Vector3& max);
  explicit BV_OOBox(const MTH_tt_Box& box);

  using BV_BoxShape::Build;
  // centre = (min + max) / 2, half extents = max - centre, then AfterBuild.
  void Build(const MTH_tt_Vector3& min, const MTH_tt_Vector3& max);

  BV_BoundingVolume* po_Duplicate() override;
  void GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix& m) override;
  void GetDistFromPlane(const MTH_tt_TrMatrix& m, const MTH_tt_Plane& plane, f32& max, f32& min) override;
  void GetDistFromAABox(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half, f32& max,
                        f32& min) override;
  void GetDistFromOOBox(const MTH_tt_TrMatrix& m, const MTH_tt_Matrix44& box, const MTH_tt_Vector3& half, f32& max,
                        f32& min) override;
  void GetDistFromConvex(const MTH_tt_TrMatrix& m, u32 planeCount, const MTH_tt_Plane* planes, u32 pointCount,
                         const MTH_tt_Vector3* points, f32& max, f32& min) override;
  u32 b_InVisiRegion(const MTH_tt_TrMatrix& m, const BV_VisibilityRegion& region, f32 offset,
                     const MTH_tt_Plane& extraPlane, f32 factor) override;
  // The forms into an existing volume and the overlap tests come from the
  // base.
  using BV_BoundingVolume::ToAABox;
  using BV_BoundingVolume::ToAASphere;
  void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_HVecBox& out) override;
  void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_Box& out) override;
  void ToAASphere(const MTH_tt_TrMatrix& m, MTH_tt_Sphere& out) override;
  u32 b_IsPointInside(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& point) override;
  const char* str_GetName() override;
  void ComputeFromPoints(const MTH_tt_Vector3* points, u32 count) override;
};

class BV_AABox : public BV_BoxShape, public MEM_PoolAllocator_S<BV_AABox> {
 public:
  static constexpr u32 C_ItemsPerBlock = 32;

  // Centre and half extents 0, flags 0.
  BV_AABox();
  // From the box's min and max, then AfterBuild.
  explicit BV_AABox(const MTH_tt_Box& box);

  BV_BoundingVolume* po_Duplicate() override;
  void GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix& m) override;
  void GetDistFromPlane(const MTH_tt_TrMatrix& m, const MTH_tt_Plane& plane, f32& max, f32& min) override;
  void GetDistFromAABox(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half, f32& max,
                        f32& min) override;
  void GetDistFromOOBox(const MTH_tt_TrMatrix& m, const MTH_tt_Matrix44& box, const MTH_tt_Vector3& half, f32& max,
                        f32& min) override;
  void GetDistFromConvex(const MTH_tt_TrMatrix& m, u32 planeCount, const MTH_tt_Plane* planes, u32 pointCount,
                         const MTH_tt_Vector3* points, f32& max, f32& min) override;
  u32 b_InVisiRegion(const MTH_tt_TrMatrix& m, const BV_VisibilityRegion& region, f32 offset,
                     const MTH_tt_Plane& extraPlane, f32 factor) override;
  // The forms into an existing volume come from the base.
  using BV_BoundingVolume::ToAABox;
  using BV_BoundingVolume::ToAASphere;
  void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_HVecBox& out) override;
  void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_Box& out) override;
  void ToAASphere(const MTH_tt_TrMatrix& m, MTH_tt_Sphere& out) override;
  u32 b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Sphere& sphere) override;
  u32 b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Box& box) override;
  u32 b_IsPointInside(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& point) override;
  const char* str_GetName() override;
  void ComputeFromPoints(const MTH_tt_Vector3* points, u32 count) override;
};
