// The pyramid volume (named "Cone"): bounds a cone of light. Its apex is the
// owner's origin, its axis the owner's local +Y and its base a rectangle:
// length L from the apex to the base, half width a along local X, half depth
// b along local Z. The operations treat the apex as a point and the base as
// a rectangle.
//
// With S and t from the transform: apex t, axis vector Y_L = L S.row1, base
// centre t + Y_L, base half axes X_a = a S.row0 and Z_b = b S.row2; base
// extent on a normal n: |n.Z_b| + |n.X_a|.
//
// Stored body, after the common header; the version word selects the layout:
//   8 u32 version
//   version 2 on:    12 f32 length, 16 f32 half width, 20 f32 half depth
//                    (24 bytes in all)
//   versions 0, 1:   12 five points P1-P5 (3 f32 each), 72 f32 ignored
//                    (76 bytes in all); length = -P2.y, half width = P5.x,
//                    half depth = P5.z
#pragma once

#include "base/containers/mem_pool_allocator.h"
#include "math/bv/bv_bounding_volume.h"

class BV_Pyramid : public BV_BoundingVolume, public MEM_PoolAllocator_S<BV_Pyramid> {
 public:
  static constexpr u32 C_ItemsPerBlock = 8;
  static constexpr u32 C_StoredBytes = 24;
  static constexpr u32 C_StoredBytesPointForm = 76;

  // Length and half extents 0, flags 0.
  BV_Pyramid() : BV_BoundingVolume(C_type_Cone), f32_Length(0.0f), f32_HalfWidth(0.0f), f32_HalfDepth(0.0f) {}

  // Length L; half width = half depth = tan(angle) L; then AfterBuild.
  void Build(f32 length, f32 angle);
  // Ignores the box: only AfterBuild runs.
  void Build(const MTH_tt_Box& box) override;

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
  using BV_BoundingVolume::ToOOBox;
  using BV_BoundingVolume::ToAABox;
  using BV_BoundingVolume::ToAASphere;
  void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_HVecBox& out) override;
  void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_Box& out) override;
  void ToAASphere(const MTH_tt_TrMatrix& m, MTH_tt_Sphere& out) override;
  u32 b_IsPointInside(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& point) override;
  const char* str_GetName() override;
  void ComputeFromPoints(const MTH_tt_Vector3* points, u32 count) override;
  void ToOOBox(MTH_tt_HVecBox& out) override;
  void ToOOBox(MTH_tt_Box& out) override;
  f32 f32_GetVolume() override;
  u32 b_ComputeAlmostSphere() override;
  u32 u32_Load(const char* cursor) override;

  f32 f32_Length;
  f32 f32_HalfWidth;
  f32 f32_HalfDepth;
};
