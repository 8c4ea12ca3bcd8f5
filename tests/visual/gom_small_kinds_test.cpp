// Vertices, vertex gizmos and normal recomputation: the per-instance
// records, what a draw makes current or records, and the normals rebuilt
// from deformed points.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gom_fixture.h"
#include "visual/gom_normals.h"
#include "visual/gom_vertices.h"
#include "visual/gom_vgizmo.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual_instance.h"

namespace {

class SmallKinds : public gomtest::GomFixture {
 protected:
  void SetUp() override {
    GomFixture::SetUp();
    // Two triangles in the z = 0 plane facing +z.
    mesh.AddPoint(0, 0, 0);
    mesh.AddPoint(1, 0, 0);
    mesh.AddPoint(0, 1, 0);
    mesh.AddPoint(1, 1, 0);
    mesh.AddElement(0, 0xFFFF, 0);
    const K3D_geometric_tt_IT_ a = {{0, 1, 2}, {0, 0, 0}}, b = {{1, 3, 2}, {0, 0, 0}};
    mesh.AddTriangle(0, &a);
    mesh.AddTriangle(0, &b);
  }
  // The display's state of a draw of `who` over the mesh's points.
  void Begin(K3D_VisualInstance* who) {
    K3D_S& d = Display();
    d.DrawInfosMaskAnd(~0x4u);
    d.mpo_CurrentVisualInstance = who;
    d.mu32_CurrentPointCount = mesh.mo_Points.u32_GetCount();
    d.mpt_CurrentPoints = &mesh.mo_Points[0];
    d.mu32_CurrentNormalCount = 0;
    d.mpt_CurrentNormals = nullptr;
  }

  K3D_geometric mesh;
  K3D_VisualInstance instance, other;
};

// A caller's points become current unless skipped; its count lowers the
// current count, never raises it; another instance is left alone.
TEST_F(SmallKinds, VerticesGiveAnInstanceItsPoints) {
  GOM* g = mesh.po_AddGOM(GOM_vertices::kType);
  ASSERT_NE(g, nullptr);
  auto& v = static_cast<GOM_vertices&>(*g);
  v.UseIt(&instance, 1);
  v.UseIt(&instance, 1);  // once
  GOM_tt_VerticesRecord* r = v.pst_GetRecord(&instance);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->pst_Next, nullptr);
  EXPECT_EQ(r->pst_Points, &mesh.mo_Points[0]);

  MTH_tt_Vector3 own[6] = {};
  struct Case {
    const char* what;
    u32 count, skip;
    bool ownPoints;
    u32 currentCount;
  };
  const Case cases[] = {{"larger count keeps", 6, 0, true, 4},
                        {"smaller count lowers", 3, 0, true, 3},
                        {"skip changes nothing", 2, 1, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u32 count = c.count;
    r->pst_Points = own;
    r->pu32_Count = &count;
    r->u32_Skip = c.skip;
    Begin(&instance);
    v.Apply();
    EXPECT_EQ(Display().mpt_CurrentPoints, c.ownPoints ? own : &mesh.mo_Points[0]);
    EXPECT_EQ(Display().mu32_CurrentPointCount, c.currentCount);
    r->pu32_Count = nullptr;
  }
  Begin(&other);
  v.Apply();
  EXPECT_EQ(Display().mpt_CurrentPoints, &mesh.mo_Points[0]);

  v.UseIt(&other, 1);
  GOM* copy = v.po_Duplicate();
  auto* c = static_cast<GOM_vertices*>(copy);
  ASSERT_NE(c->pst_GetRecord(&instance), nullptr);
  EXPECT_EQ(c->pst_GetRecord(&instance)->u32_Skip, 0u);
  EXPECT_EQ(c->pst_GetRecord(&instance)->pst_Points, &mesh.mo_Points[0]);
  EXPECT_EQ(c->mpst_Records->po_Instance, &instance) << "the copy's list is reversed";
  copy->Destroy();
  v.UseIt(&instance, 0);
  EXPECT_EQ(v.pst_GetRecord(&instance), nullptr);
  EXPECT_NE(v.pst_GetRecord(&other), nullptr);
}

// Null before a draw; that draw's points, normals and matrix after; vertex
// normals computed from the recorded points when the mesh has none.
TEST_F(SmallKinds, VertexGizmosRecordTheDraw) {
  auto& g = static_cast<GOM_vgizmo&>(*mesh.po_AddGOM(GOM_vgizmo::kType));
  MTH_tt_TrMatrix m = Identity();
  MTH_tt_Vector3 *points = reinterpret_cast<MTH_tt_Vector3*>(8), *normals = points, *vertexNormals = nullptr;
  g.GetInstancePoints(&instance, &m, &points, &normals);
  EXPECT_EQ(points, nullptr);
  EXPECT_EQ(normals, nullptr);

  g.UseIt(&instance, 1);
  // The draw sees lifted points (as a deformer earlier in the chain left
  // them) and one normal.
  const MTH_tt_Vector3 lifted[4] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 3}};
  const MTH_tt_Vector3 normal = {0, 0, 1};
  MTH_tt_TrMatrix world = Identity();
  world.t_Translation = {5, 6, 7};
  Begin(&instance);
  Display().mpt_CurrentPoints = lifted;
  Display().mpt_CurrentNormals = &normal;
  Display().mu32_CurrentNormalCount = 1;
  Display().mpt_CurrentMatrix = &world;
  g.Apply();
  Begin(&other);  // another instance's draw records nothing
  g.Apply();

  g.GetInstancePoints(&instance, &m, &points, &normals, &vertexNormals);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points[3].z, 3.0f);
  EXPECT_NE(points, lifted) << "a copy";
  ASSERT_NE(normals, nullptr);
  EXPECT_EQ(normals[0].z, 1.0f);
  EXPECT_EQ(m.t_Translation.y, 6.0f);
  EXPECT_TRUE(mesh.mo_VertexNormals.empty());
  ASSERT_NE(vertexNormals, nullptr);
  // Point 0 lies only on the first, flat-lifted triangle: its normal is +z.
  EXPECT_NEAR(std::fabs(vertexNormals[0].z), 1.0f, 1e-5f);
  EXPECT_NEAR(vertexNormals[3].z * vertexNormals[3].z + vertexNormals[3].x * vertexNormals[3].x +
                  vertexNormals[3].y * vertexNormals[3].y,
              1.0f, 1e-5f);
  EXPECT_LT(std::fabs(vertexNormals[3].z), 0.99f) << "from the recorded (tilted) points, not the mesh's";

  GOM* copy = g.po_Duplicate();
  EXPECT_EQ(static_cast<GOM_vgizmo*>(copy)->mpst_Records, nullptr);
  copy->Destroy();
}

// Normals rebuilt from the deformed points, current and full floats.
TEST_F(SmallKinds, RecomputedNormalsFollowTheCurrentPoints) {
  GOM* g = mesh.po_AddGOM(GOM_recnor::kType);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetVertexComponents(), 0x200000u);
  // Turned to the x = 0 plane: every normal along x.
  const MTH_tt_Vector3 turned[4] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}};
  Begin(&instance);
  Display().mpt_CurrentPoints = turned;
  Display().DrawInfosMaskOr(0x4000000);
  g->Apply();
  K3D_S& d = Display();
  ASSERT_NE(d.mpt_CurrentNormals, nullptr);
  EXPECT_EQ(d.mu32_CurrentNormalCount, 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(std::fabs(d.mpt_CurrentNormals[i].x), 1.0f, 1e-5f) << i;
  EXPECT_EQ(d.u32_GetDrawInfosMask() & 0x4000000u, 0u);
  EXPECT_NE(d.u32_GetDrawInfosMask() & 0x1000000u, 0u);
}

}  // namespace
