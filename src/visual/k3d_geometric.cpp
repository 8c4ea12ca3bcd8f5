// A mesh's points, elements and ray cast.

#include "visual/k3d_geometric.h"

#include "math/math_geometric_queries.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "base/loader/loa_loader.h"

u32 K3D_geometric::b_AddPoint(const MTH_tt_Vector3& point) { return mo_Points.x_Add(point) != kTOO_BadIndex ? 1u : 0u; }

u32 K3D_geometric::b_AddElement(const u32* indices, u32 triangleCount, i32 materialId) {
  const u32 first = mo_Indices.u32_GetCount();
  if (!mo_Indices.SetSize(first + 3 * triangleCount)) return 0;
  for (u32 i = 0; i < 3 * triangleCount; ++i) mo_Indices[first + i] = indices[i];
  if (mo_Elements.x_Add(K3D_tt_MeshElement{first, triangleCount, materialId}) == kTOO_BadIndex) {
    mo_Indices.SetSize(first);
    return 0;
  }
  return 1;
}

u32 K3D_geometric::b_AddBox(const MTH_tt_Vector3& half, i32 materialId) {
  const u32 first = mo_Points.u32_GetCount();
  for (u32 k = 0; k < 8; ++k)
    if (!b_AddPoint(MTH_tt_Vector3{(k & 1) != 0 ? half.x : -half.x, (k & 2) != 0 ? half.y : -half.y,
                                   (k & 4) != 0 ? half.z : -half.z}))
      return 0;
  // Corner k has bit 0 for +x, bit 1 for +y, bit 2 for +z. Each face's two
  // triangles, counter-clockwise seen from outside.
  static constexpr u32 kFaces[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                                        {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
  u32 indices[36];
  for (u32 i = 0; i < 36; ++i) indices[i] = first + kFaces[i / 3][i % 3];
  return b_AddElement(indices, 12, materialId);
}

void K3D_geometric::GetTriangle(u32 element, u32 triangle, MTH_tt_Vector3 corners[3]) const {
  const u32* index = mo_Indices.p_GetValAt(mo_Elements[element].u32_FirstIndex + 3 * triangle);
  for (u32 k = 0; k < 3; ++k) corners[k] = mo_Points[index[k]];
}

void K3D_geometric::GetBounds(MTH_tt_Vector3* min, MTH_tt_Vector3* max) const {
  *min = *max = MTH_tt_Vector3{};
  for (u32 i = 0; i < mo_Points.u32_GetCount(); ++i) {
    const MTH_tt_Vector3& p = mo_Points[i];
    if (i == 0 || p.x < min->x) min->x = p.x;
    if (i == 0 || p.y < min->y) min->y = p.y;
    if (i == 0 || p.z < min->z) min->z = p.z;
    if (i == 0 || p.x > max->x) max->x = p.x;
    if (i == 0 || p.y > max->y) max->y = p.y;
    if (i == 0 || p.z > max->z) max->z = p.z;
  }
}

namespace {

// The ray in mesh space. The direction goes through the inverse transform
// and is not normalised again, so one parameter t names the same point in
// both spaces; the facing test flips under a mirroring matrix.
struct LocalRay {
  MTH_tt_Vector3 st_Origin;
  MTH_tt_Vector3 st_Direction;
  f32 f32_Facing;  // 1, or -1 when the matrix mirrors
};

LocalRay MakeLocalRay(const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction) {
  if (matrix == nullptr) return LocalRay{*origin, *direction, 1.0f};
  MTH_tt_TrMatrix inverse;
  MTH_TrMatrixInvert(&inverse, matrix);
  LocalRay ray;
  MTH_TrMatrixVertex3Transform(&ray.st_Origin, &inverse, origin);
  MTH_TrMatrixVec3Transform(&ray.st_Direction, &inverse, direction);
  ray.f32_Facing = MTH_Matrix44Determinant33(&matrix->t_Scaled) < 0.0f ? -1.0f : 1.0f;
  return ray;
}

}  // namespace

u32 K3D_geometric::b_RayCast(const MTH_tt_TrMatrix* matrix, const MTH_tt_Vector3* origin,
                             const MTH_tt_Vector3* direction, ViD_tt_RayCast* record, i32* element, i32* triangle,
                             i32* cachedElement, i32* cachedTriangle, K3D_tdpfn_TriangleCheck check,
                             K3D_tdpfn_TriangleCheck check2) const {
  const LocalRay ray = MakeLocalRay(matrix, origin, direction);
  const u32 backFaces = record->u32_QueryFlags & ViD_kRayCastBackFaces;
  const u32 firstHit = record->u32_QueryFlags & ViD_kRayCastFirstHit;
  u32 result = 0;

  // 1 when the triangle's hit is accepted.
  auto tryTriangle = [&](u32 e, u32 t) -> u32 {
    MTH_tt_Vector3 c[3];
    GetTriangle(e, t, c);
    MTH_tt_Vector3 e1, e2, n;
    MTH_Vec3Sub(&e1, &c[1], &c[0]);
    MTH_Vec3Sub(&e2, &c[2], &c[0]);
    MTH_Vec3CrossProduct(&n, &e1, &e2);
    if (backFaces == 0 && MTH_VecDotProduct_C(&n, &ray.st_Direction) * ray.f32_Facing > 0.0f) return 0;
    f32 distance = 0.0f;
    MTH_tt_Vector3 hit;
    if (!MTH_u32_IntersectRayTriangle(&ray.st_Origin, &ray.st_Direction, &c[0], &c[1], &c[2], &distance, &hit))
      return 0;
    if (!(distance < record->f32_Length)) return 0;
    if (check != nullptr && check(record, this, e, t) == 0) return 0;
    if (check2 != nullptr && check2(record, this, e, t) == 0) return 0;
    // The normal in world space, from the triangle's placed corners.
    if (matrix != nullptr) {
      for (MTH_tt_Vector3& corner : c) MTH_TrMatrixVertex3TransformEqual(&corner, matrix);
      MTH_Vec3Sub(&e1, &c[1], &c[0]);
      MTH_Vec3Sub(&e2, &c[2], &c[0]);
      MTH_Vec3CrossProduct(&n, &e1, &e2);
    }
    MTH_Vec3Normalize(&record->st_HitNormal, &n);
    MTH_Vec3AddScale(&record->st_HitPosition, origin, direction, distance);
    record->f32_Length = distance;
    record->i32_Shape = -1;
    *element = static_cast<i32>(e);
    *triangle = static_cast<i32>(t);
    return 1;
  };

  const i32 ce = *cachedElement, ct = *cachedTriangle;
  if (ce >= 0 && ct >= 0 && static_cast<u32>(ce) < mo_Elements.u32_GetCount() &&
      static_cast<u32>(ct) < mo_Elements[static_cast<u32>(ce)].u32_TriangleCount &&
      tryTriangle(static_cast<u32>(ce), static_cast<u32>(ct))) {
    result = 1;
    if (firstHit != 0) return 1;
  }
  *cachedElement = -1;
  *cachedTriangle = -1;
  for (u32 e = 0; e < mo_Elements.u32_GetCount(); ++e) {
    for (u32 t = 0; t < mo_Elements[e].u32_TriangleCount; ++t) {
      if (!tryTriangle(e, t)) continue;
      result = 1;
      if (firstHit != 0) return 1;
    }
  }
  return result;
}

// ---- Game materials and resource life

namespace {

// The triangle's number over all elements, or -1 out of range.
i64 i64_TriangleNumber(const TOOvector<K3D_tt_MeshElement>& elements, u32 element, u32 triangle) {
  if (element >= elements.u32_GetCount() || triangle >= elements[element].u32_TriangleCount) return -1;
  i64 number = triangle;
  for (u32 e = 0; e < element; ++e) number += elements[e].u32_TriangleCount;
  return number;
}

}  // namespace

u32 K3D_geometric::b_SetGMatID(u32 element, u32 triangle, u16 first, u16 second) {
  const i64 number = i64_TriangleNumber(mo_Elements, element, triangle);
  if (number < 0) return 0;
  const u32 needed = static_cast<u32>(2 * (number + 1));
  const u32 had = mo_GameMaterials.u32_GetCount();
  if (needed > had) {
    if (!mo_GameMaterials.SetSize(needed)) return 0;
    for (u32 i = had; i < needed; ++i) mo_GameMaterials[i] = 0;
  }
  mo_GameMaterials[static_cast<u32>(2 * number)] = first;
  mo_GameMaterials[static_cast<u32>(2 * number + 1)] = second;
  return 1;
}

u16 K3D_geometric::GMatID(u32 mode, u32 element, u32 triangle) const {
  const i64 number = i64_TriangleNumber(mo_Elements, element, triangle);
  if (number < 0) return 0;
  const u64 at = static_cast<u64>(2 * number) + (mode == 0 ? 0u : 1u);
  return at < mo_GameMaterials.u32_GetCount() ? mo_GameMaterials[static_cast<u32>(at)] : u16{0};
}

void K3D_geometric::Destroy() {
  if (LOA_b_DeleteAddress(this) && mb_LoadedFromEntry) delete this;
}
