// Face and vertex normals of a mesh, and the refresh of what a mesh derives
// from its points (normals, bounding volume, octree).

#include <algorithm>
#include <memory>
#include <vector>

#include "math/bv/bv_bounding_volume.h"
#include "math/math_vectors.h"
#include "visual/k3d_geometric.h"

namespace {

// The unit vector of (p1 - p0) x (p2 - p0); a zero vector stays zero.
MTH_tt_Vector3 K3dNrmUnitFaceNormal(const MTH_tt_Vector3 c[3]) {
  // Both edges start at corner 0, so the corner order decides which way the normal points:
  // (0,0,0), (2,0,0), (0,3,0) cross to (0,0,6) and give (0,0,1), while swapping the last two gives
  // (0,0,-1).
  MTH_tt_Vector3 e1, e2, n, unit{};
  MTH_Vec3Sub(&e1, &c[1], &c[0]);
  MTH_Vec3Sub(&e2, &c[2], &c[0]);
  MTH_Vec3CrossProduct(&n, &e1, &e2);
  // Collinear or repeated corners cross to zero, which has no direction to normalise.
  if (MTH_f32_Vec3Sqr(&n) > 0.0f) MTH_Vec3Normalize(&unit, &n);
  return unit;
}

}  // namespace

// Works from the mesh's own points, and only when the flag that AllocFaceNormals sets is on.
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

// Sums the unit normals of the triangles round each point, so a small triangle counts as much as a
// large one, unlike in ComputeBasicNormals. The output needs one entry per mesh point, and the
// triangles' point indices are used unchecked, so they must be below that count.
void K3D_geometric::ComputeVertexNormals(MTH_tt_Vector3* out, const MTH_tt_Vector3* points) {
  if (out == nullptr) return;
  const u32 count = mo_Points.u32_GetCount();
  // A caller may pass other positions for the same triangles; null means the mesh's own points.
  if (points == nullptr) points = count > 0 ? mo_Points.p_GetValAt(0) : nullptr;
  for (u32 i = 0; i < count; ++i) out[i] = MTH_tt_Vector3{};
  const bool keepFaceNormals = (mu32_MeshFlags & kFlagFaceNormals) != 0;
  for (K3D_geometric_tt_ElementIT_& element : mo_Elements) {
    // The stored face normals are rewritten from the same positions as the vertex normals, so
    // passing other points changes them too.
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
  // A point in no triangle, or one whose normals cancel, such as (0,0,1) and (0,0,-1), keeps a
  // zero vector.
  for (u32 i = 0; i < count; ++i)
    if (MTH_f32_Vec3Sqr(&out[i]) > 0.0f) MTH_Vec3Normalize(&out[i], &out[i]);
}

// Built on first use and again when the point count differs. Moving points without changing their
// count does not trigger it; ComputeThings does that refresh. The pointer leads into the vector,
// so a later resize can invalidate it.
MTH_tt_Vector3* K3D_geometric::pt_GetVertexNormals() {
  const u32 count = mo_Points.u32_GetCount();
  if (mo_VertexNormals.size() != count) {
    mo_VertexNormals.resize(count);
    ComputeVertexNormals(mo_VertexNormals.data(), nullptr);
  }
  return mo_VertexNormals.data();
}

void K3D_geometric::ComputeBV(MTH_tt_Vector3*, MTH_tt_TrMatrix*) {
  // Bit 0 of the load flags leaves the volume as it is. The point count is tested because the call
  // below needs a first point.
  if ((mu16_LoadFlags & 1) || mpo_BoundingVolume == nullptr || mo_Points.u32_GetCount() == 0) return;
  mpo_BoundingVolume->ComputeFromPoints(mo_Points.p_GetValAt(0), mo_Points.u32_GetCount());
}

void K3D_geometric::ComputeThings(u32 buildOctree, u32) {
  ComputeFaceNormals();
  // An empty array means the vertex normals have not been built yet, so that work is left to
  // pt_GetVertexNormals.
  if (!mo_VertexNormals.empty()) {
    mo_VertexNormals.resize(mo_Points.u32_GetCount());
    ComputeVertexNormals(mo_VertexNormals.data(), nullptr);
  }
  ComputeBV(nullptr, nullptr);
  // Returning here leaves an octree that already exists in place.
  if (buildOctree == 0 || (mu32_MeshFlags & kFlagNoOctree)) return;
  BuildOctree();
  // A build that yields no nodes is dropped, so after a build a non-null octree has at least one
  // node.
  if (mpt_Octree != nullptr && mpt_Octree->mo_Nodes.empty()) mpt_Octree.reset();
}

// ---- Face-normal arrays, normal copies and the basic normals

u32 K3D_geometric::AllocFaceNormals() {
  // Elements that already have normals keep them, and new arrays hold zeros until a compute call
  // fills them. The result is 1 when at least one array was created, but the flag is set either
  // way.
  u32 allocated = 0;
  for (K3D_geometric_tt_ElementIT_& element : mo_Elements) {
    if (!element.mo_FaceNormals.empty() || element.mo_Triangles.empty()) continue;
    element.mo_FaceNormals.assign(element.mo_Triangles.size(), MTH_tt_Vector3{});
    allocated = 1;
  }
  mu32_MeshFlags |= kFlagFaceNormals;
  return allocated;
}

void K3D_geometric::CopyNormalsTo(MTH_tt_Vector3* out) const {
  // The normals are kept at full precision whatever compact form the mesh
  // was stored in.
  std::copy(mo_Normals.begin(), mo_Normals.end(), out);
}

// The next ComputeBasicNormals on a mesh with light points builds the table again.
void K3D_geometric::BasicNormalInfoDestroy() { mpo_BasicNormalInfo.reset(); }

namespace {

// The normal indices each point's light points attach to it, in light-point
// order.
std::vector<std::vector<u16>> NormalsByPoint(const K3D_geometric& mesh) {
  // Light points (point 4, normal 0) and (point 4, normal 2) give list 4 the entries 0 and 2. A
  // light point naming a point outside the mesh is left out.
  std::vector<std::vector<u16>> byPoint(mesh.mo_Points.u32_GetCount());
  for (const K3D_geometric_tt_LightPoint_& lp : mesh.mo_LightPoints)
    if (lp.u16_Point < byPoint.size()) byPoint[lp.u16_Point].push_back(lp.u16_Normal);
  return byPoint;
}

// Fills three parallel arrays with one entry per triangle, running through all elements in order,
// so one index addresses all three. A triangle keeps at most seven normals: corners with 2, 3 and
// 4 of them offer nine, and the last two are dropped.
std::unique_ptr<K3D_computeBasicNormalInfo> BuildBasicNormalInfo(const K3D_geometric& mesh) {
  const std::vector<std::vector<u16>> byPoint = NormalsByPoint(mesh);
  auto info = std::make_unique<K3D_computeBasicNormalInfo>();
  info->mo_Mandatory.reserve(200);
  info->mo_Extra.reserve(200);
  info->mo_Triangles.reserve(200);
  for (const K3D_geometric_tt_ElementIT_& element : mesh.mo_Elements) {
    for (const K3D_geometric_tt_IT_& tri : element.mo_Triangles) {
      // Unused slots stay 0, which is also a valid normal index, so readers must go by the count
      // and not by the slot values.
      u16 kept[7] = {};
      u16 count = 0;
      for (u16 point : tri.au16_Points) {
        if (point >= byPoint.size()) continue;
        for (u16 normal : byPoint[point])
          if (count < 7) kept[count++] = normal;
      }
      info->mo_Mandatory.push_back({{kept[0], kept[1], kept[2]}});
      info->mo_Extra.push_back({{kept[3], kept[4], kept[5], kept[6]}});
      info->mo_Triangles.push_back({{tri.au16_Points[0], tri.au16_Points[1], tri.au16_Points[2]}, count});
    }
  }
  info->mo_Mandatory.shrink_to_fit();
  info->mo_Extra.shrink_to_fit();
  info->mo_Triangles.shrink_to_fit();
  return info;
}

// (p1 - p0) x (p2 - p0), not normalised: larger triangles weigh more.
MTH_tt_Vector3 AreaNormal(const MTH_tt_Vector3* points, const u16 p[3]) {
  // The length is twice the triangle's area: edges (2,0,0) and (0,3,0) give (0,0,6) for an area of
  // 3. Indices are not checked here; the caller filters them first.
  MTH_tt_Vector3 e1, e2, n;
  MTH_Vec3Sub(&e1, &points[p[1]], &points[p[0]]);
  MTH_Vec3Sub(&e2, &points[p[2]], &points[p[0]]);
  MTH_Vec3CrossProduct(&n, &e1, &e2);
  return n;
}

}  // namespace

// The output is indexed by normal when the mesh has light points and by point otherwise, and must
// have room for that many entries.
void K3D_geometric::ComputeBasicNormals(const MTH_tt_Vector3* points, MTH_tt_Vector3* out) {
  const u32 pointCount = mo_Points.u32_GetCount();
  const bool byLightPoint = !mo_LightPoints.empty();
  const u32 entries = byLightPoint ? static_cast<u32>(mo_Normals.size()) : pointCount;
  for (u32 i = 0; i < entries; ++i) out[i] = MTH_tt_Vector3{};
  auto add = [&](u16 index, const MTH_tt_Vector3& n) {
    if (index < entries) MTH_Vec3AddScaleEqual(&out[index], &n, 1.0f);
  };
  auto inMesh = [pointCount](const u16 p[3]) { return p[0] < pointCount && p[1] < pointCount && p[2] < pointCount; };
  if (byLightPoint) {
    // The table holds indices and no positions, so it stays valid while points move, but it must
    // be destroyed when triangles or light points change.
    if (mpo_BasicNormalInfo == nullptr) mpo_BasicNormalInfo = BuildBasicNormalInfo(*this);
    const K3D_computeBasicNormalInfo& info = *mpo_BasicNormalInfo;
    for (size_t t = 0; t < info.mo_Triangles.size(); ++t) {
      const K3D_computeBasicNormalInfo::Triangle& tri = info.mo_Triangles[t];
      if (!inMesh(tri.au16_Points)) continue;
      const MTH_tt_Vector3 n = AreaNormal(points, tri.au16_Points);
      // With a count of 5, extra slots 0 and 1 supply normals 3 and 4, then the mandatory slots
      // supply normals 0 to 2.
      for (u16 k = 3; k < tri.u16_NormalCount; ++k) add(info.mo_Extra[t].au16_Normals[k - 3], n);
      for (u16 k = 0; k < 3 && k < tri.u16_NormalCount; ++k) add(info.mo_Mandatory[t].au16_Normals[k], n);
    }
  } else {
    for (const K3D_geometric_tt_ElementIT_& element : mo_Elements) {
      for (const K3D_geometric_tt_IT_& tri : element.mo_Triangles) {
        if (!inMesh(tri.au16_Points)) continue;
        const MTH_tt_Vector3 n = AreaNormal(points, tri.au16_Points);
        for (u16 p : tri.au16_Points) add(p, n);
      }
    }
  }
  for (u32 i = 0; i < entries; ++i)
    if (MTH_f32_Vec3Sqr(&out[i]) > 0.0f) MTH_Vec3Normalize(&out[i], &out[i]);
}
