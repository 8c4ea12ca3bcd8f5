// Dynamic cutting: the part of a mesh's surface inside a box. A walk over
// the proximity tables from a starting triangle reaches the triangles inside
// or crossing the box; their edges are clipped against the box faces, the
// box's edges are met with them, and the part of each triangle inside the
// box is emitted as a fan of output triangles over its corners inside the
// box, its edges' cut points and the box edges' crossings.

#include <algorithm>
#include <utility>
#include <cmath>
#include <vector>

#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/geometry/k3d_mesh_vec.h"
#include "visual/k3d_geometric.h"

namespace {

using DcVec = MTH_tt_Vector3;
using DcCut = K3D_geometric_tt_DynCut_;

constexpr u8 kDcUnclassified = 0xFF;
constexpr u16 kDcNewVertex = K3D_geometric_tt_DynCutTriangle_::kNewVertex;

// A mesh edge met by the walk, keyed by its smaller and larger point; its
// cut points (new vertices) in order from the smaller point to the larger.
struct CutEdgeRecord {
  u16 u16_Low;
  u16 u16_High;
  u32 u32_Count;
  u32 au32_Vertices[2];
  u8 au8_Faces[2];
};

// The processed edges of the computation running (main thread only).
std::vector<CutEdgeRecord>& DcProcessedEdges() {
  static std::vector<CutEdgeRecord> edges = [] {
    std::vector<CutEdgeRecord> v;
    v.reserve(64);
    return v;
  }();
  return edges;
}

// The box's planes and face edges in mesh space; its corners (corner k at
// the maximum on x with bit 0, y with bit 1, z with bit 2) into `corners`.
void DcDeriveBox(DcCut& cut, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* boxMatrix, DcVec corners[8]) {
  cut.st_HalfExtents =
      DcVec{std::fabs(cut.st_HalfExtents.x), std::fabs(cut.st_HalfExtents.y), std::fabs(cut.st_HalfExtents.z)};
  MTH_tt_TrMatrix inverse;
  if (matrix != nullptr) MTH_TrMatrixInvert(&inverse, matrix);
  for (u32 k = 0; k < 8; ++k) {
    const DcVec& h = cut.st_HalfExtents;
    DcVec p{cut.st_Center.x + ((k & 1) ? h.x : -h.x), cut.st_Center.y + ((k & 2) ? h.y : -h.y),
            cut.st_Center.z + ((k & 4) ? h.z : -h.z)};
    if (boxMatrix != nullptr) MTH_TrMatrixVertex3TransformEqual(&p, boxMatrix);
    if (matrix != nullptr) MTH_TrMatrixVertex3TransformEqual(&p, &inverse);
    corners[k] = p;
  }
  const DcVec axes[3] = {k3dq::Sub(corners[1], corners[0]), k3dq::Sub(corners[2], corners[0]),
                         k3dq::Sub(corners[4], corners[0])};
  for (u32 i = 0; i < 3; ++i) {
    const DcVec& u = axes[(i + 1) % 3];
    const DcVec& v = axes[(i + 2) % 3];
    // Perpendicular to the face whatever the box matrix shears, pointing
    // inwards from the minimum face.
    DcVec normal = k3dq::Cross(u, v);
    if (k3dq::Dot(normal, axes[i]) < 0.0f) MTH_Vec3Scale(&normal, &normal, -1.0f);
    DcVec negated;
    MTH_Vec3Scale(&negated, &normal, -1.0f);
    cut.ast_Planes[i] = K3D_geometric_tt_DynCutPlane_{corners[0], normal};
    cut.ast_Planes[i + 3] = K3D_geometric_tt_DynCutPlane_{corners[7], negated};
    for (u32 side = 0; side < 2; ++side) {
      const DcVec base = side == 0 ? corners[0] : corners[7];
      const f32 s = side == 0 ? 1.0f : -1.0f;
      DcVec su, sv, b1, b2, b3, nu, nv;
      MTH_Vec3Scale(&su, &u, s);
      MTH_Vec3Scale(&sv, &v, s);
      MTH_Vec3Add(&b1, &base, &su);
      MTH_Vec3Add(&b2, &b1, &sv);
      MTH_Vec3Add(&b3, &base, &sv);
      MTH_Vec3Scale(&nu, &su, -1.0f);
      MTH_Vec3Scale(&nv, &sv, -1.0f);
      K3D_geometric_tt_DynCutEdge_* edges = cut.ast_FaceEdges[i + 3 * side];
      edges[0] = {base, su};
      edges[1] = {b1, sv};
      edges[2] = {b2, nu};
      edges[3] = {b3, nv};
    }
  }
}

// One bit per face the point lies outside of.
u8 DcClassify(const DcCut& cut, const DcVec& p) {
  u8 bits = 0;
  for (u32 f = 0; f < 6; ++f)
    if (k3dq::Dot(k3dq::Sub(p, cut.ast_Planes[f].st_Point), cut.ast_Planes[f].st_Normal) < 0.0f) bits |= 1u << f;
  return static_cast<u8>(bits);
}

// 1 when x (on the face's plane) lies strictly inside the face's rectangle.
bool b_InsideFace(const DcCut& cut, u32 face, const DcVec& x) {
  const K3D_geometric_tt_DynCutEdge_* edges = cut.ast_FaceEdges[face];
  const DcVec& u = edges[0].st_Vector;
  DcVec v;
  MTH_Vec3Scale(&v, &edges[3].st_Vector, -1.0f);
  const DcVec w = k3dq::Cross(u, v);
  const f32 w2 = k3dq::Dot(w, w);
  if (!(w2 > 0.0f)) return false;
  const DcVec d = k3dq::Sub(x, edges[0].st_Start);
  const f32 s = k3dq::Dot(k3dq::Cross(d, v), w) / w2;
  const f32 t = k3dq::Dot(k3dq::Cross(u, d), w) / w2;
  return s > 0.0f && s < 1.0f && t > 0.0f && t < 1.0f;
}

// The edge's record in the processed list (clipped on first use), or -1
// for an edge wholly outside one face.
i32 i32_EdgeRecord(DcCut& cut, const K3D_geometric& mesh, const std::vector<u8>& classes, u16 a, u16 b) {
  std::vector<CutEdgeRecord>& processed = DcProcessedEdges();
  const u16 low = std::min(a, b), high = std::max(a, b);
  for (size_t i = 0; i < processed.size(); ++i)
    if (processed[i].u16_Low == low && processed[i].u16_High == high) return static_cast<i32>(i);
  const u8 cl = classes[low], ch = classes[high];
  if ((cl & ch) != 0) return -1;
  CutEdgeRecord record{low, high, 0, {0, 0}, {0, 0}};
  const u8 differ = static_cast<u8>(cl ^ ch);
  if (differ != 0) {
    const DcVec& from = mesh.mo_Points[low];
    const DcVec d = k3dq::Sub(mesh.mo_Points[high], from);
    struct Hit {
      f32 t;
      DcVec x;
      u8 face;
    } hits[6];
    u32 count = 0;
    for (u32 f = 0; f < 6; ++f) {
      if (!(differ & (1u << f))) continue;
      const f32 denominator = k3dq::Dot(d, cut.ast_Planes[f].st_Normal);
      if (denominator == 0.0f) continue;
      const f32 t = k3dq::Dot(k3dq::Sub(cut.ast_Planes[f].st_Point, from), cut.ast_Planes[f].st_Normal) / denominator;
      DcVec x;
      MTH_Vec3AddScale(&x, &from, &d, t);
      if (b_InsideFace(cut, f, x)) hits[count++] = Hit{t, x, static_cast<u8>(f)};
    }
    // At most six hits: an insertion sort by distance along the edge.
    for (u32 i = 1; i < count; ++i)
      for (u32 j = i; j > 0 && hits[j].t < hits[j - 1].t; --j) std::swap(hits[j], hits[j - 1]);
    // An index past 15 bits cannot name a new vertex: the edge stays uncut.
    for (u32 i = 0; i < count && i < 2 && cut.mo_NewVertices.size() < kDcNewVertex; ++i) {
      record.au32_Vertices[record.u32_Count] = static_cast<u32>(cut.mo_NewVertices.size());
      record.au8_Faces[record.u32_Count] = hits[i].face;
      ++record.u32_Count;
      cut.mo_NewVertices.push_back(hits[i].x);
    }
  }
  processed.push_back(record);
  return static_cast<i32>(processed.size() - 1);
}

// Where the box edge a b crosses the triangle strictly inside both.
bool b_PierceTriangle(const DcVec& a, const DcVec& b, const DcVec& c0, const DcVec& c1, const DcVec& c2, DcVec* out) {
  const DcVec d = k3dq::Sub(b, a), e1 = k3dq::Sub(c1, c0), e2 = k3dq::Sub(c2, c0);
  const DcVec pv = k3dq::Cross(d, e2);
  const f32 det = k3dq::Dot(e1, pv);
  if (det == 0.0f) return false;
  const f32 inv = 1.0f / det;
  const DcVec tv = k3dq::Sub(a, c0);
  const f32 u = k3dq::Dot(tv, pv) * inv;
  if (!(u > 0.0f && u < 1.0f)) return false;
  const DcVec qv = k3dq::Cross(tv, e1);
  const f32 v = k3dq::Dot(d, qv) * inv;
  if (!(v > 0.0f && u + v < 1.0f)) return false;
  const f32 t = k3dq::Dot(e2, qv) * inv;
  if (!(t > 0.0f && t < 1.0f)) return false;
  *out = k3dq::Add(a, k3dq::Scale(d, t));
  return true;
}

bool b_DcIsCut(i32 record) { return record >= 0 && DcProcessedEdges()[static_cast<size_t>(record)].u32_Count > 0; }

}  // namespace

void K3D_geometric::DynCutSet(u32 cut, const MTH_tt_Vector3& centre, const MTH_tt_Vector3& halfExtents, u32 element,
                              u32 triangle) {
  if (cut >= mo_DynCuts.size()) {
    mo_DynCuts.resize(cut + 1);
    for (DcCut& c : mo_DynCuts) {
      if (c.mo_NewVertices.capacity() > 0) continue;
      c.mo_NewVertices.reserve(64);
      c.mo_Triangles.reserve(64);
      c.mo_Reached.reserve(32);
    }
  }
  DcCut& c = mo_DynCuts[cut];
  c.st_Center = centre;
  c.st_HalfExtents = halfExtents;
  c.u32_Element = element;
  c.u32_Triangle = triangle;
}

void K3D_geometric::DynCutCompute(u32 cutIndex, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* boxMatrix) {
  if (cutIndex >= mo_DynCuts.size()) return;
  DcCut& cut = mo_DynCuts[cutIndex];
  cut.mo_NewVertices.clear();
  cut.mo_Triangles.clear();
  cut.mo_Reached.clear();
  // The reached list packs a triangle as triangle << 8 | element.
  if (cut.u32_Element == K3D_geometric_tt_DynCut_::kDisabled || cut.u32_Element >= mo_Elements.size() ||
      cut.u32_Element > 0xFF || cut.u32_Triangle >= mo_Elements[cut.u32_Element].mo_Triangles.size())
    return;
  DcVec corners[8];
  DcDeriveBox(cut, matrix, boxMatrix, corners);
  if (mo_Proximity.empty()) ProximityComputeFast();

  const u32 pointCount = mo_Points.u32_GetCount();
  std::vector<u8> classes(pointCount, kDcUnclassified);
  std::vector<CutEdgeRecord>& processed = DcProcessedEdges();
  processed.clear();
  std::vector<std::vector<u8>> reached(mo_Elements.size());
  auto reach = [&](u32 element, u32 triangle) {
    if (element > 0xFF || triangle >= (1u << 24)) return;
    std::vector<u8>& marks = reached[element];
    if (marks.empty()) marks.assign(mo_Elements[element].mo_Triangles.size(), 0);
    if (marks[triangle]) return;
    marks[triangle] = 1;
    cut.mo_Reached.push_back(triangle << 8 | element);
  };
  reach(cut.u32_Element, cut.u32_Triangle);
  // Each reached triangle's edge records (-1: none), and the new vertices
  // where box edges pierce it (first and count).
  std::vector<i32> edgeRecords;
  std::vector<u32> pierceFirst, pierceCount;

  for (size_t r = 0; r < cut.mo_Reached.size(); ++r) {
    const u32 element = cut.mo_Reached[r] & 0xFF, triangle = cut.mo_Reached[r] >> 8;
    const u16* p = mo_Elements[element].mo_Triangles[triangle].au16_Points;
    edgeRecords.insert(edgeRecords.end(), {-1, -1, -1});
    pierceFirst.push_back(static_cast<u32>(cut.mo_NewVertices.size()));
    pierceCount.push_back(0);
    if (p[0] >= pointCount || p[1] >= pointCount || p[2] >= pointCount) continue;
    u32 outside = 0;
    for (u32 k = 0; k < 3; ++k) {
      if (classes[p[k]] == kDcUnclassified) classes[p[k]] = DcClassify(cut, mo_Points[p[k]]);
      outside |= classes[p[k]];
    }
    i32* records = &edgeRecords[3 * r];
    u32 cutEdges = 0;
    if (outside != 0) {
      for (u32 m = 0; m < 3; ++m) {
        records[m] = i32_EdgeRecord(cut, *this, classes, p[m], p[(m + 1) % 3]);
        if (b_DcIsCut(records[m])) ++cutEdges;
      }
      // The box's own edges through the triangle bound the part inside.
      pierceFirst[r] = static_cast<u32>(cut.mo_NewVertices.size());
      for (u32 k = 0; k < 8; ++k) {
        for (u32 bit = 1; bit < 8; bit <<= 1) {
          DcVec x;
          // A plane meets at most six edges of a box.
          if ((k & bit) || pierceCount[r] == 6 || cut.mo_NewVertices.size() >= kDcNewVertex ||
              !b_PierceTriangle(corners[k], corners[k | bit], mo_Points[p[0]], mo_Points[p[1]], mo_Points[p[2]], &x))
            continue;
          cut.mo_NewVertices.push_back(x);
          ++pierceCount[r];
        }
      }
    }
    // A triangle inside the box passes the walk on across every edge; one
    // crossing the box across its cut edges and the edges leaving a corner
    // inside.
    if (outside != 0 && cutEdges == 0 && pierceCount[r] == 0) continue;
    const K3D_geometric_tt_Proximity_& near = mo_Proximity[element].mo_Triangles[triangle];
    for (u32 m = 0; m < 3; ++m) {
      if (near.au16_Element[m] == K3D_geometric_tt_Proximity_::kNoElement) continue;
      if (outside != 0 && !b_DcIsCut(records[m]) && classes[p[m]] != 0) continue;
      const u32 ne = near.au16_Element[m], nt = near.au32_Triangle[m];
      if (ne >= mo_Elements.size() || nt >= mo_Elements[ne].mo_Triangles.size()) continue;
      const K3D_geometric_tt_IT_& other = mo_Elements[ne].mo_Triangles[nt];
      const u16 a = p[m], b = p[(m + 1) % 3];
      auto has = [&other](u16 q) {
        return other.au16_Points[0] == q || other.au16_Points[1] == q || other.au16_Points[2] == q;
      };
      if (has(a) && has(b)) reach(ne, nt);
    }
  }

  // The part of each reached triangle inside the box, as a fan.
  auto position = [&](u16 code) -> const DcVec& {
    return (code & kDcNewVertex) ? cut.mo_NewVertices[code & ~kDcNewVertex] : mo_Points[code];
  };
  for (size_t r = 0; r < cut.mo_Reached.size() && r <= 0xFFFF; ++r) {
    const u32 element = cut.mo_Reached[r] & 0xFF, triangle = cut.mo_Reached[r] >> 8;
    const u16* p = mo_Elements[element].mo_Triangles[triangle].au16_Points;
    if (p[0] >= pointCount || p[1] >= pointCount || p[2] >= pointCount) continue;
    const DcVec reference =
        k3dq::Cross(k3dq::Sub(mo_Points[p[1]], mo_Points[p[0]]), k3dq::Sub(mo_Points[p[2]], mo_Points[p[0]]));
    // The corners inside the box, the cut points of its edges and the box
    // edges' crossings: the convex outline of the part inside, put in turn
    // around its centre in the triangle's plane.
    u16 polygon[16];
    u32 n = 0;
    bool encodable = true;
    for (u32 m = 0; m < 3; ++m) {
      if (classes[p[m]] == 0) {
        if (p[m] >= kDcNewVertex) encodable = false;
        polygon[n++] = p[m];
      }
      const i32 record = edgeRecords[3 * r + m];
      if (!b_DcIsCut(record)) continue;
      const CutEdgeRecord& edge = processed[static_cast<size_t>(record)];
      for (u32 i = 0; i < edge.u32_Count; ++i) polygon[n++] = static_cast<u16>(kDcNewVertex | edge.au32_Vertices[i]);
    }
    for (u32 i = 0; i < pierceCount[r]; ++i) polygon[n++] = static_cast<u16>(kDcNewVertex | (pierceFirst[r] + i));
    if (n >= 3) {
      DcVec centre{};
      for (u32 i = 0; i < n; ++i) centre = k3dq::Add(centre, position(polygon[i]));
      centre = k3dq::Scale(centre, 1.0f / static_cast<f32>(n));
      const DcVec u = k3dq::Unit(k3dq::Sub(position(polygon[0]), centre));
      const DcVec v = k3dq::Cross(k3dq::Unit(reference), u);
      f32 angles[16];
      for (u32 i = 0; i < n; ++i) {
        const DcVec d = k3dq::Sub(position(polygon[i]), centre);
        angles[i] = std::atan2(k3dq::Dot(d, v), k3dq::Dot(d, u));
      }
      u32 order[16];
      for (u32 i = 0; i < n; ++i) order[i] = i;
      std::sort(order, order + n, [&angles](u32 l, u32 rr) { return angles[l] < angles[rr]; });
      u16 sorted[16];
      for (u32 i = 0; i < n; ++i) sorted[i] = polygon[order[i]];
      std::copy(sorted, sorted + n, polygon);
    }
    if (!encodable) continue;
    for (u32 i = 1; i + 1 < n; ++i) {
      K3D_geometric_tt_DynCutTriangle_ out{{polygon[0], polygon[i], polygon[i + 1]}, static_cast<u16>(r)};
      const DcVec normal = k3dq::Cross(k3dq::Sub(position(out.au16_Vertices[1]), position(out.au16_Vertices[0])),
                                       k3dq::Sub(position(out.au16_Vertices[2]), position(out.au16_Vertices[0])));
      if (k3dq::Dot(normal, reference) < 0.0f) std::swap(out.au16_Vertices[1], out.au16_Vertices[2]);
      cut.mo_Triangles.push_back(out);
    }
  }
}
