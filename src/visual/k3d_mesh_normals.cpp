// Face and vertex normals of a mesh, and the refresh of what a mesh derives
// from its points (normals, bounding volume, octree).

#include "math/bv/bv_bounding_volume.h"
#include "math/math_vectors.h"
#include "visual/k3d_geometric.h"

namespace {

// The unit vector of (p1 - p0) x (p2 - p0); a zero vector stays zero.
MTH_tt_Vector3 K3dNrmUnitFaceNormal(const MTH_tt_Vector3 c[3]) {
  MTH_tt_Vector3 e1, e2, n, unit{};
  MTH_Vec3Sub(&e1, &c[1], &c[0]);
  MTH_Vec3Sub(&e2, &c[2], &c[0]);
  MTH_Vec3CrossProduct(&n, &e1, &e2);
  if (MTH_f32_Vec3Sqr(&n) > 0.0f) MTH_Vec3Normalize(&unit, &n);
  return unit;
}

}  // namespace

void K3D_geometric::ComputeFaceNormals() {
  if (!(mu32_MeshFlags & kFlagFaceNormals)) return;
  for (u32 e = 0; e < mo_Elements.size(); ++e) {
    K3D_geometric_tt_ElementIT_& element = mo_Elements[e];
    element.mo_FaceNormals.resize(element.mo_Triangles.size());
    for (u32 t = 0; t < element.u32_GetTriangleCount(); ++t) {
      MTH_tt_Vector3 c[3];
      GetTriangle(e, t, c);
      element.mo_FaceNormals[t] = K3dNrmUnitFaceNormal(c);
    }
  }
}

void K3D_geometric::ComputeVertexNormals(MTH_tt_Vector3* out, const MTH_tt_Vector3* points) {
  if (out == nullptr) return;
  const u32 count = mo_Points.u32_GetCount();
  if (points == nullptr) points = count > 0 ? mo_Points.p_GetValAt(0) : nullptr;
  for (u32 i = 0; i < count; ++i) out[i] = MTH_tt_Vector3{};
  const bool keepFaceNormals = (mu32_MeshFlags & kFlagFaceNormals) != 0;
  for (K3D_geometric_tt_ElementIT_& element : mo_Elements) {
    if (keepFaceNormals) element.mo_FaceNormals.resize(element.mo_Triangles.size());
    for (u32 t = 0; t < element.u32_GetTriangleCount(); ++t) {
      const K3D_geometric_tt_IT_& tri = element.mo_Triangles[t];
      MTH_tt_Vector3 c[3];
      for (u32 k = 0; k < 3; ++k) c[k] = points[tri.au16_Points[k]];
      const MTH_tt_Vector3 n = K3dNrmUnitFaceNormal(c);
      for (u32 k = 0; k < 3; ++k) MTH_Vec3AddScale(&out[tri.au16_Points[k]], &out[tri.au16_Points[k]], &n, 1.0f);
      if (keepFaceNormals) element.mo_FaceNormals[t] = n;
    }
  }
  for (u32 i = 0; i < count; ++i)
    if (MTH_f32_Vec3Sqr(&out[i]) > 0.0f) MTH_Vec3Normalize(&out[i], &out[i]);
}

MTH_tt_Vector3* K3D_geometric::pt_GetVertexNormals() {
  const u32 count = mo_Points.u32_GetCount();
  if (mo_VertexNormals.size() != count) {
    mo_VertexNormals.resize(count);
    ComputeVertexNormals(mo_VertexNormals.data(), nullptr);
  }
  return mo_VertexNormals.data();
}

void K3D_geometric::ComputeBV(MTH_tt_Vector3*, MTH_tt_TrMatrix*) {
  if ((mu16_LoadFlags & 1) || mpo_BoundingVolume == nullptr || mo_Points.u32_GetCount() == 0) return;
  mpo_BoundingVolume->ComputeFromPoints(mo_Points.p_GetValAt(0), mo_Points.u32_GetCount());
}

void K3D_geometric::ComputeThings(u32 buildOctree, u32) {
  ComputeFaceNormals();
  if (!mo_VertexNormals.empty()) {
    mo_VertexNormals.resize(mo_Points.u32_GetCount());
    ComputeVertexNormals(mo_VertexNormals.data(), nullptr);
  }
  ComputeBV(nullptr, nullptr);
  if (buildOctree == 0 || (mu32_MeshFlags & kFlagNoOctree)) return;
  BuildOctree();
  if (mpt_Octree != nullptr && mpt_Octree->mo_Nodes.empty()) mpt_Octree.reset();
}
