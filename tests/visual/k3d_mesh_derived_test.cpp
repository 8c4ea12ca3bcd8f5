// What a mesh derives from its triangles: the basic normals (by light point
// and by point), face-normal arrays and normal copies, the proximity tables
// with their navigation records, and the dynamic cut of the surface by a
// box.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/math_transforms.h"
#include "visual/k3d_geometric.h"

namespace {

using V3 = MTH_tt_Vector3;

void ExpectNear(const V3& a, const V3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

V3 Unit(f32 x, f32 y, f32 z) {
  const f32 n = std::sqrt(x * x + y * y + z * z);
  return V3{x / n, y / n, z / n};
}

void AddPoints(K3D_geometric& mesh, std::initializer_list<V3> points) {
  for (const V3& p : points) ASSERT_EQ(mesh.b_AddPoint(p), 1u);
}

// A flat grid of n x n unit quads over [0, n]^2 at z = 0, one element.
void AddGrid(K3D_geometric& mesh, u32 n) {
  for (u32 j = 0; j <= n; ++j)
    for (u32 i = 0; i <= n; ++i) ASSERT_EQ(mesh.b_AddPoint(V3{static_cast<f32>(i), static_cast<f32>(j), 0.0f}), 1u);
  std::vector<u32> tris;
  for (u32 j = 0; j < n; ++j)
    for (u32 i = 0; i < n; ++i) {
      const u32 a = j * (n + 1) + i;
      tris.insert(tris.end(), {a, a + 1, a + n + 2, a, a + n + 2, a + n + 1});
    }
  ASSERT_EQ(mesh.b_AddElement(tris.data(), static_cast<u32>(tris.size() / 3), 0), 1u);
}

}  // namespace

// The corners of one triangle carry nine normals through their light points:
// the first seven (corner by corner, in light-point order) get the face
// normal, the last two stay zero.
TEST(BasicNormals, ACornerSetOfNineNormalsUpdatesSeven) {
  K3D_geometric mesh;
  AddPoints(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
  mesh.mo_Normals.assign(9, V3{});
  for (u16 n = 0; n < 9; ++n) mesh.mo_LightPoints.push_back({static_cast<u16>(n / 3), n});
  const u32 tri[3] = {0, 1, 2};
  ASSERT_EQ(mesh.b_AddElement(tri, 1, 0), 1u);
  std::vector<V3> out(9, V3{7, 7, 7});
  mesh.ComputeBasicNormals(mesh.mo_Points.p_GetValAt(0), out.data());
  for (u32 n = 0; n < 7; ++n) ExpectNear(out[n], V3{0, 0, 1});
  ExpectNear(out[7], V3{});
  ExpectNear(out[8], V3{});
  ASSERT_NE(mesh.mpo_BasicNormalInfo, nullptr);
  EXPECT_EQ(mesh.mpo_BasicNormalInfo->mo_Triangles[0].u16_NormalCount, 7u);

  // The information is built once, from the given points each time: moved
  // points turn the normals; a new element drops the information.
  const V3 moved[3] = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}};
  mesh.ComputeBasicNormals(moved, out.data());
  ExpectNear(out[0], V3{0, 0, -1});
  ASSERT_EQ(mesh.b_AddElement(tri, 1, 0), 1u);
  EXPECT_EQ(mesh.mpo_BasicNormalInfo, nullptr);
}

// Without light points the normals are per point: each triangle adds its
// unnormalised normal, so a larger triangle weighs more.
TEST(BasicNormals, PerPointWithoutLightPoints) {
  K3D_geometric mesh;
  AddPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 3}, {5, 5, 5}});
  const u32 tris[6] = {0, 1, 2, 0, 2, 3};  // normals (0, 0, 1) and (3, 0, 0)
  ASSERT_EQ(mesh.b_AddElement(tris, 2, 0), 1u);
  std::vector<V3> out(5, V3{7, 7, 7});
  mesh.ComputeBasicNormals(mesh.mo_Points.p_GetValAt(0), out.data());
  ExpectNear(out[0], Unit(3, 0, 1));
  ExpectNear(out[1], V3{0, 0, 1});
  ExpectNear(out[2], Unit(3, 0, 1));
  ExpectNear(out[3], V3{1, 0, 0});
  ExpectNear(out[4], V3{});  // used by no triangle
  EXPECT_EQ(mesh.mpo_BasicNormalInfo, nullptr);
}

TEST(MeshNormals, FaceNormalArraysAndNormalCopies) {
  K3D_geometric mesh;
  AddPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  const u32 tri[3] = {0, 1, 2};
  ASSERT_EQ(mesh.b_AddElement(tri, 1, 0), 1u);
  mesh.AddElement(1, 0xFFFF, 0);  // no triangles: no array
  EXPECT_EQ(mesh.AllocFaceNormals(), 1u);
  EXPECT_TRUE(mesh.mu32_MeshFlags & K3D_geometric::kFlagFaceNormals);
  EXPECT_EQ(mesh.mo_Elements[0].mo_FaceNormals.size(), 1u);
  EXPECT_TRUE(mesh.mo_Elements[1].mo_FaceNormals.empty());
  EXPECT_EQ(mesh.AllocFaceNormals(), 0u);

  mesh.mo_Normals = {V3{0, 0, 1}, V3{0.5f, -0.25f, 1}};
  V3 out[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  mesh.CopyNormalsTo(out);
  ExpectNear(out[0], V3{0, 0, 1});
  ExpectNear(out[1], V3{0.5f, -0.25f, 1});
  ExpectNear(out[2], V3{9, 9, 9});
}

// Neighbours across edges: opposite windings still meet, an edge of three
// triangles names the last other one in mesh order (across elements), an
// open edge names none; the pairwise search agrees on a closed mesh.
TEST(Proximity, NeighboursAcrossEdges) {
  K3D_geometric mesh;
  AddPoints(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}});
  // Triangle 0 (0, 1, 2); triangle 1 (1, 2, 3) runs the shared edge 1-2 the
  // same way (opposite winding); triangle 2 (2, 1, 4) in element 1 shares
  // 1-2 as well.
  const u32 first[6] = {0, 1, 2, 1, 2, 3};
  const u32 second[3] = {2, 1, 4};
  ASSERT_EQ(mesh.b_AddElement(first, 2, 0), 1u);
  ASSERT_EQ(mesh.b_AddElement(second, 1, 1), 1u);
  EXPECT_EQ(mesh.ProximityNavNodeFilterBitGet(0, 0), 0u);  // no tables
  EXPECT_FALSE(mesh.b_HasProximity());

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "per-point lists" : "pairwise search");
    if (pass == 0)
      mesh.ProximityComputeFast();
    else
      mesh.ProximityCompute();
    const K3D_geometric_tt_Proximity_* t0 = mesh.pt_GetProximity(0, 0);
    const K3D_geometric_tt_Proximity_* t1 = mesh.pt_GetProximity(0, 1);
    const K3D_geometric_tt_Proximity_* t2 = mesh.pt_GetProximity(1, 0);
    ASSERT_NE(t0, nullptr);
    // Edge 1 of triangle 0 (points 1-2): triangles 1 and 2 share it; the
    // last in mesh order wins.
    EXPECT_EQ(t0->au16_Element[1], 1u);
    EXPECT_EQ(t0->au32_Triangle[1], 0u);
    EXPECT_EQ(t0->au32_Triangle[0], K3D_geometric_tt_Proximity_::kNoTriangle);
    EXPECT_EQ(t0->au16_Element[2], K3D_geometric_tt_Proximity_::kNoElement);
    EXPECT_EQ(t0->u32_Spare, 0u);
    // Triangle 1's edge 0 (1-2): triangle 0 then triangle 2.
    EXPECT_EQ(t1->au16_Element[0], 1u);
    EXPECT_EQ(t1->au32_Triangle[0], 0u);
    // Triangle 2's edge 0 (2-1): triangle 0 then triangle 1 of element 0.
    EXPECT_EQ(t2->au16_Element[0], 0u);
    EXPECT_EQ(t2->au32_Triangle[0], 1u);
    EXPECT_EQ(mesh.pt_GetProximity(2, 0), nullptr);
  }

  // A closed sphere: every edge has a neighbour that names it back.
  K3D_geometric sphere;
  ASSERT_EQ(sphere.b_CreateSphere(8, 6, 1.0f), 1u);
  sphere.ProximityComputeFast();
  const std::vector<K3D_geometric_tt_IT_>& tris = sphere.mo_Elements[0].mo_Triangles;
  for (u32 t = 0; t < tris.size(); ++t) {
    for (u32 m = 0; m < 3; ++m) {
      const u32 n = sphere.pt_GetProximity(0, t)->au32_Triangle[m];
      ASSERT_LT(n, tris.size());
      const K3D_geometric_tt_Proximity_* back = sphere.pt_GetProximity(0, n);
      EXPECT_TRUE(back->au32_Triangle[0] == t || back->au32_Triangle[1] == t || back->au32_Triangle[2] == t);
    }
  }
}

// Navigation records: set builds the tables, read, delete; the mesh's
// Reinit frees only the records; a new element drops the tables.
TEST(Proximity, NavigationRecordsAndLifecycle) {
  K3D_geometric mesh;
  AddGrid(mesh, 2);
  int owner = 0;
  mesh.ProximityNavNodeInfoSet(0, 3, 0x11, 0x22, &owner, 1, 2, 0.5f);
  ASSERT_TRUE(mesh.b_HasProximity());
  EXPECT_EQ(mesh.ProximityNavNodeFilterBitGet(0, 3), 0x11u);
  EXPECT_EQ(mesh.ProximityNavNodePondBitGet(0, 3), 0x22u);
  EXPECT_EQ(mesh.ProximityNavNodeMdfGet(0, 3), &owner);
  EXPECT_EQ(mesh.ProximityNavNodeFilterBitGet(0, 2), 0u);
  EXPECT_EQ(mesh.ProximityNavNodeFilterBitGet(0, 99), 0u);
  mesh.ProximityNavNodeInfoSet(0, 99, 1, 1, nullptr, 0, 0, 0.0f);  // out of range: nothing
  mesh.ProximityNavNodeInfoDel(0, 3);
  EXPECT_EQ(mesh.ProximityNavNodeMdfGet(0, 3), nullptr);

  mesh.ProximityNavNodeInfoSet(0, 1, 0x5, 0, nullptr, 0, 0, 0.0f);
  mesh.Reinit(nullptr);
  EXPECT_TRUE(mesh.b_HasProximity());
  EXPECT_EQ(mesh.ProximityNavNodeFilterBitGet(0, 1), 0u);
  mesh.AddElement(0, 0xFFFF, 0);
  EXPECT_FALSE(mesh.b_HasProximity());
}

namespace {

f32 CutArea(const K3D_geometric& mesh, const K3D_geometric_tt_DynCut_& cut) {
  auto at = [&](u16 code) -> V3 { return (code & 0x8000) ? cut.mo_NewVertices[code & 0x7FFF] : mesh.mo_Points[code]; };
  f32 area = 0.0f;
  for (const K3D_geometric_tt_DynCutTriangle_& t : cut.mo_Triangles) {
    const V3 a = at(t.au16_Vertices[0]), b = at(t.au16_Vertices[1]), c = at(t.au16_Vertices[2]);
    // The grid faces +z: every output triangle is wound like its source.
    const f32 z = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    EXPECT_GE(z, 0.0f);
    area += 0.5f * z;
  }
  return area;
}

}  // namespace

// The cut of a 10 x 10 grid by a box gives the area of the box's section: a
// strip crossing the whole grid, a box whose corners stand over the grid
// (its edges pierce triangles), a box inside one triangle; a box holding the
// grid gives every triangle; a disabled cut or a start outside gives
// nothing; a placed box (matrix) cuts where it is placed.
TEST(DynamicCut, TheSurfaceInsideABox) {
  K3D_geometric mesh;
  AddGrid(mesh, 10);
  struct Case {
    const char* what;
    V3 centre, half;
    u32 element, triangle;
    f32 area;
    i32 triangles;  // -1: not checked
    i32 newVertices;
    bool strip;  // the new vertices lie on the strip's sides x = 3.5 and 6.5
  };
  const Case cases[] = {
      {"strip across the grid", {5, 5, 0}, {1.5f, 6, 1}, 0, 109, 30.0f, -1, 42, true},
      {"box over the grid", {5.25f, 4.6f, 0}, {1.5f, 1.2f, 1}, 0, 90, 7.2f, -1, -1, false},
      {"box inside one triangle", {0.7f, 0.2f, 0}, {0.1f, 0.1f, 1}, 0, 0, 0.04f, 2, 4, false},
      {"box holding the grid", {5, 5, 0}, {-6, 6, 1}, 0, 0, 100.0f, 200, 0, false},
      {"disabled", {5, 5, 0}, {6, 6, 1}, K3D_geometric_tt_DynCut_::kDisabled, 0, 0.0f, 0, 0, false},
      {"start outside the box", {5, 5, 0}, {1.5f, 6, 1}, 0, 0, 0.0f, 0, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mesh.DynCutSet(0, c.centre, c.half, c.element, c.triangle);
    mesh.DynCutCompute(0, nullptr, nullptr);
    const K3D_geometric_tt_DynCut_& cut = mesh.mo_DynCuts[0];
    EXPECT_NEAR(CutArea(mesh, cut), c.area, 1e-3f);
    if (c.triangles >= 0) {
      EXPECT_EQ(cut.mo_Triangles.size(), static_cast<size_t>(c.triangles));
    }
    if (c.newVertices >= 0) {
      EXPECT_EQ(cut.mo_NewVertices.size(), static_cast<size_t>(c.newVertices));
    }
    EXPECT_GE(cut.st_HalfExtents.x, 0.0f);
    for (const V3& v : cut.mo_NewVertices) {
      EXPECT_NEAR(v.z, 0.0f, 1e-6f);
      if (c.strip) {
        EXPECT_TRUE(std::fabs(v.x - 3.5f) < 1e-4f || std::fabs(v.x - 6.5f) < 1e-4f);
      }
    }
  }

  // The same strip given in a frame moved by +2 along x (box matrix), with
  // the mesh moved by +2 as well (matrix): the same cut.
  MTH_tt_TrMatrix moved;
  MTH_TrMatrixSetIdentity(&moved);
  moved.setTranslation(V3{2, 0, 0});
  mesh.DynCutSet(1, V3{5, 5, 0}, V3{1.5f, 6, 1}, 0, 109);
  mesh.DynCutCompute(1, &moved, &moved);
  EXPECT_NEAR(CutArea(mesh, mesh.mo_DynCuts[1]), 30.0f, 1e-3f);
  // Only the box moved: the strip now covers x 5.5 to 8.5 and the walk
  // still starts inside it.
  mesh.DynCutSet(1, V3{5, 5, 0}, V3{1.5f, 6, 1}, 0, 2 * (5 * 10 + 6));
  mesh.DynCutCompute(1, nullptr, &moved);
  EXPECT_NEAR(CutArea(mesh, mesh.mo_DynCuts[1]), 30.0f, 1e-3f);
  for (const V3& v : mesh.mo_DynCuts[1].mo_NewVertices)
    EXPECT_TRUE(std::fabs(v.x - 5.5f) < 1e-4f || std::fabs(v.x - 8.5f) < 1e-4f);
}
