// The infinite volume: contains everything and is never culled. Its queries
// answer with BV_kf32_Big and -BV_kf32_Big; it has no geometry.
//
// Stored body, after the common header: 8 u32 version (ignored): 12 bytes in
// all.
#pragma once

#include "base/containers/mem_pool_allocator.h"
#include "math/bv/bv_bounding_volume.h"

class BV_Infinite : public BV_BoundingVolume, public MEM_PoolAllocator_S<BV_Infinite> {
 public:
  static constexpr u32 C_ItemsPerBlock = 8;
  static constexpr u32 C_StoredBytes = 12;

  BV_Infinite() : BV_BoundingVolume(C_type_Infinite) {}

  BV_BoundingVolume* po_Duplicate() override;
  void Build(const MTH_tt_Box& box) override;
  void GetWorldCenter(MTH_tt_Vector3& out, const MTH_tt_TrMatrix& m) override;
  void GetDistFromPlane(const MTH_tt_TrMatrix& m, const MTH_tt_Plane& plane, f32& max, f32& min) override;
  void GetDistFromAABox(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& center, const MTH_tt_Vector3& half, f32& max,
                        f32& min) override;
  void GetDistFromOOBox(const MTH_tt_TrMatrix& m, const MTH_tt_Matrix44& box, const MTH_tt_Vector3& half, f32& max,
                        f32& min) override;
  void GetDistFromConvex(const MTH_tt_TrMatrix& m, u32 planeCount, const MTH_tt_Plane* planes, u32 pointCount,
                         const MTH_tt_Vector3* points, f32& max, f32& min) override;
  // The forms into an existing volume come from the base.
  using BV_BoundingVolume::ToOOBox;
  using BV_BoundingVolume::ToAASphere;
  void ToOOBox(MTH_tt_HVecBox& out) override;
  void ToOOBox(MTH_tt_Box& out) override;
  void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_HVecBox& out) override;
  void ToAABox(const MTH_tt_TrMatrix& m, MTH_tt_Box& out) override;
  void ToAABox(const MTH_tt_TrMatrix& m, BV_AABox& out) override;
  void ToAASphere(const MTH_tt_TrMatrix& m, MTH_tt_Sphere& out) override;
  u32 b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Sphere& sphere) override;
  u32 b_Intersect(const MTH_tt_TrMatrix& m, const MTH_tt_Box& box) override;
  u32 b_IsPointInside(const MTH_tt_TrMatrix& m, const MTH_tt_Vector3& point) override;
  const char* str_GetName() override;
  f32 f32_GetVolume() override;
  u32 b_ComputeAlmostSphere() override;
  void ComputeFromPoints(const MTH_tt_Vector3* points, u32 count) override;
  u32 u32_Load(const char* cursor) override;
};
