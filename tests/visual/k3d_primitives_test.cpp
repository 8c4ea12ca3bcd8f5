// Meshes built in code: the box, sphere and cone with their point order,
// winding (every face outwards) and what is computed for them; and the
// reader stepping over a chunk's group-selection block; the static light
// geometry built from them.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "records/record_writer.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_light_geometry.h"

namespace {

using V3 = MTH_tt_Vector3;

// Every triangle's normal (p1 - p0) x (p2 - p0) points away from `inside`,
// and the layout shared by the primitives holds.
void ExpectOutwardPrimitive(const K3D_geometric& mesh, const V3& inside) {
  ASSERT_EQ(mesh.mo_Elements.size(), 1u);
  const K3D_geometric_tt_ElementIT_& e = mesh.mo_Elements[0];
  EXPECT_EQ(e.u16_MaterialId, 0u);
  EXPECT_EQ(e.u16_SecondMaterialId, 0xFFFFu);
  EXPECT_EQ(e.u16_Flags, 0u);
  EXPECT_EQ(mesh.mu32_MeshFlags, 0u);
  EXPECT_TRUE(mesh.mo_UVs.empty());
  EXPECT_TRUE(mesh.mo_RLI.empty());
  const u32 points = mesh.mo_Points.u32_GetCount();
  ASSERT_EQ(mesh.mo_LightPoints.size(), points);
  ASSERT_EQ(mesh.mo_Normals.size(), points);
  for (u32 i = 0; i < points; ++i) {
    EXPECT_EQ(mesh.mo_LightPoints[i].u16_Point, i);
    EXPECT_EQ(mesh.mo_LightPoints[i].u16_Normal, i);
  }
  for (u32 t = 0; t < e.u32_GetTriangleCount(); ++t) {
    SCOPED_TRACE(t);
    V3 c[3];
    mesh.GetTriangle(0, t, c);
    const V3 a{c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
    const V3 b{c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
    const V3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const V3 out{(c[0].x + c[1].x + c[2].x) / 3 - inside.x, (c[0].y + c[1].y + c[2].y) / 3 - inside.y,
                 (c[0].z + c[1].z + c[2].z) / 3 - inside.z};
    EXPECT_GT(n.x * out.x + n.y * out.y + n.z * out.z, 0.0f);
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(e.mo_Triangles[t].au16_UVs[k], 0u);
  }
}

void ExpectPoint(const K3D_geometric& mesh, u32 i, const V3& p) {
  SCOPED_TRACE(i);
  EXPECT_NEAR(mesh.mo_Points[i].x, p.x, 1e-6f);
  EXPECT_NEAR(mesh.mo_Points[i].y, p.y, 1e-6f);
  EXPECT_NEAR(mesh.mo_Points[i].z, p.z, 1e-6f);
}

}  // namespace

TEST(Primitives, Box) {
  K3D_geometric box;
  ASSERT_EQ(box.b_CreateBox(2.0f), 1u);
  ASSERT_EQ(box.mo_Points.u32_GetCount(), 8u);
  ASSERT_EQ(box.u32_GetNumberOfTriangles(), 12u);
  ExpectPoint(box, 0, V3{-1, -1, -1});
  ExpectPoint(box, 1, V3{1, -1, -1});  // bit 0: x
  ExpectPoint(box, 2, V3{-1, -1, 1});  // bit 1: z
  ExpectPoint(box, 4, V3{-1, 1, -1});  // bit 2: y
  ExpectPoint(box, 7, V3{1, 1, 1});
  V3 c[3];
  box.GetTriangle(0, 0, c);  // (0, 3, 2): the bottom face, facing -y
  const V3 a{c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
  const V3 b{c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
  EXPECT_LT(a.z * b.x - a.x * b.z, 0.0f);
  ExpectOutwardPrimitive(box, V3{});
  EXPECT_EQ(box.mpt_Octree, nullptr);
}

TEST(Primitives, SpheresAndCones) {
  struct Case {
    const char* what;
    u32 kind;  // 0 sphere (rings, segments), 1 cone (segments, capped)
    u32 a, b;
    u32 points, triangles;
    bool octree;
    V3 inside;
  };
  const Case cases[] = {
      {"light sphere 16 x 10", 0, 16, 10, 142, 280, true, {0, 0, 0}},
      {"sphere 3 x 4", 0, 3, 4, 6, 8, false, {0, 0, 0}},
      {"sphere 5 x 1", 0, 5, 1, 5, 6, false, {0, 0, 0}},
      {"uncapped cone of 3", 1, 3, 0, 4, 3, false, {0, 0.75f, 0}},
      {"capped cone of 3", 1, 3, 1, 5, 6, false, {0, 0.75f, 0}},
      {"light cone of 16", 1, 16, 1, 18, 32, false, {0, 0.75f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    K3D_geometric mesh;
    ASSERT_EQ(c.kind == 0 ? mesh.b_CreateSphere(c.a, c.b, 1.0f) : mesh.b_CreateCone(c.a, 1.0f, 1.0f, c.b), 1u);
    EXPECT_EQ(mesh.mo_Points.u32_GetCount(), c.points);
    EXPECT_EQ(mesh.u32_GetNumberOfTriangles(), c.triangles);
    EXPECT_EQ(mesh.mpt_Octree != nullptr, c.octree);
    if (c.b == 1 && c.kind == 0) continue;  // one segment: every ring is a point
    ExpectOutwardPrimitive(mesh, c.inside);
    if (c.kind == 0) {
      ExpectPoint(mesh, 0, V3{0, 0, 1});
      ExpectPoint(mesh, c.points - 1, V3{0, 0, -1});
      for (u32 i = 0; i < c.points; ++i) {
        const V3& p = mesh.mo_Points[i];
        EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-5f);
      }
    } else {
      ExpectPoint(mesh, 0, V3{});
      ExpectPoint(mesh, 1, V3{1, 1, 0});
    }
  }
  K3D_geometric refused;
  EXPECT_EQ(refused.b_CreateSphere(2, 4, 1.0f), 0u);
  EXPECT_EQ(refused.b_CreateSphere(3, 0, 1.0f), 0u);
  EXPECT_EQ(refused.b_CreateCone(0, 1.0f, 1.0f, 1), 0u);
}

namespace {

void PutU32(std::vector<u8>& out, u32 v) { rec::AppendU32(out, v); }

}  // namespace

// The block: u32 selection count; per selection a u32, the u32 member
// count, a 64-byte name and the members (variants 2 and 3 store only the
// member count).
TEST(Primitives, GroupSelectionBlock) {
  struct Case {
    const char* what;
    u32 variant;
    std::vector<u8> bytes;
    i32 consumed;  // -1: refused
  };
  std::vector<u8> empty;
  PutU32(empty, 0);
  std::vector<u8> two;  // two selections of 2 and 0 members
  PutU32(two, 2);
  for (u32 members : {2u, 0u}) {
    PutU32(two, 0x77);
    PutU32(two, members);
    two.insert(two.end(), 64, 'n');
    for (u32 m = 0; m < members; ++m) PutU32(two, m);
  }
  std::vector<u8> stream;  // variant 2: counts only
  PutU32(stream, 2);
  PutU32(stream, 5);
  PutU32(stream, 9);
  std::vector<u8> cut = two;
  cut.pop_back();
  std::vector<u8> huge;
  PutU32(huge, 1);
  PutU32(huge, 0);
  PutU32(huge, 0x40000000);
  huge.insert(huge.end(), 64, 0);
  const Case cases[] = {
      {"empty block is its count", 1, empty, 4},  {"two selections", 1, two, 4 + 2 * 72 + 8},
      {"stream variant", 2, stream, 12},          {"cut short", 1, cut, -1},
      {"member count past the end", 1, huge, -1}, {"no count", 1, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bytes = c.bytes;
    bytes.push_back(0xEE);  // what follows the block
    const u8* end = bytes.data() + c.bytes.size();
    const u8* after = K3D_geometric::LoadGrpSel(bytes.data(), end, c.variant);
    if (c.consumed < 0) {
      EXPECT_EQ(after, nullptr);
    } else {
      EXPECT_EQ(after, bytes.data() + c.consumed);
    }
  }
}

// The static light geometry: the light sphere, the capped light cone and
// the box, without normals, each with a zeroed work record per point.
TEST(Primitives, StaticLightGeometry) {
  K3D_G1 geometry;
  EXPECT_EQ(geometry.po_GetMesh(K3D_G1::kSphere), nullptr);
  ASSERT_EQ(geometry.CreateStaticLightGeometry(), 1u);
  const u32 points[3] = {142, 18, 8}, triangles[3] = {280, 32, 12};
  for (u32 i = 0; i < K3D_G1::kMeshCount; ++i) {
    SCOPED_TRACE(i);
    const K3D_geometric* mesh = geometry.po_GetMesh(i);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->mo_Points.u32_GetCount(), points[i]);
    EXPECT_EQ(mesh->u32_GetNumberOfTriangles(), triangles[i]);
    EXPECT_TRUE(mesh->mo_Normals.empty());
    EXPECT_EQ(geometry.mao_PointWork[i], std::vector<u64>(points[i], 0));
  }
  EXPECT_NE(geometry.po_GetMesh(K3D_G1::kSphere)->mpt_Octree, nullptr);
  geometry.DestroyStaticLightGeometry();
  EXPECT_EQ(geometry.po_GetMesh(K3D_G1::kBox), nullptr);
}
