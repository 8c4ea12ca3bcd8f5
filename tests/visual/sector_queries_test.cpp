// Sector queries: the BSP over the sectors' volumes, the point and volume
// queries through it with the mask-priority filter, sector-hash meshes,
// removing a sector, moving a portal, and the cull-distance order of a
// sub-sector.

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "engine/records/vid_raycast.h"
#include "instance_fixture.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_sector.h"
#include "visual/k3d_sector_bsp.h"
#include "visual/k3d_visibility.h"

namespace {

using instancetest::InstanceFixture;

class SectorQueries : public InstanceFixture {
 protected:
  K3D_VisibilityManager& Manager() { return Display().mo_Visibility; }
  K3D_Scene& Scene() { return Display().mo_Scene; }
  // Simple sectors 1..n, each an axis-aligned box.
  void Boxes(const std::vector<std::pair<MTH_tt_Vector3, MTH_tt_Vector3>>& boxes, u32 slots = 16) {
    Scene().SetNbrSectors(slots);
    for (u32 i = 0; i < boxes.size(); ++i) {
      Scene().SetSectorTypeSimple(i + 1);
      Scene().SetSectorBV_AABox(i + 1, &boxes[i].first, &boxes[i].second);
    }
  }
  std::vector<u16> AtPoint(const MTH_tt_Vector3& p, u8 mask = 255, u32 max = 10) {
    u16 out[16];
    u32 count = 99;
    Manager().ComputeSectorListFromPoint(mask, p, max, out, count);
    return {out, out + count};
  }
  std::vector<u16> AroundSphere(const MTH_tt_Vector3& centre, f32 radius, u8 mask = 255) {
    BV_Sphere* sphere = Sphere({0, 0, 0}, radius);
    MTH_tt_TrMatrix m = Identity();
    m.t_Translation = centre;
    u16 out[16];
    u32 count = 99;
    Manager().ComputeSectorListFromBV(mask, &m, sphere, 10, out, count);
    sphere->Release();
    return {out, out + count};
  }
  static std::vector<u16> Numbers(const K3D_SectorBSP_Node* leaf) {
    std::vector<u16> n;
    for (const K3D_Sector* s : leaf->mo_Sectors) n.push_back(s->mu16_Number);
    return n;
  }
};

// Eight unit boxes along x, 2 apart: the x plane between the fourth and the
// fifth leaves all eight uncut (score 4), so the root splits; four on a side
// make leaves. Five boxes never leave eight uncut: one leaf.
TEST_F(SectorQueries, TheBSPSplitsOnlyWhenEnoughVolumesStayUncut) {
  std::vector<std::pair<MTH_tt_Vector3, MTH_tt_Vector3>> row;
  for (u32 i = 0; i < 8; ++i) {
    const f32 x = 2.0f * static_cast<f32>(i);
    row.push_back({{x, 0, 0}, {x + 1, 1, 1}});
  }
  Boxes(row);
  std::vector<K3D_Sector*> sectors;
  for (u32 n = 1; n <= 8; ++n) sectors.push_back(Scene().po_GetSectorObject(n));
  MTH_tt_Plane plane;
  f32 score = 0;
  ComputeBestBSPDirPlane({2, 0, 0}, 8, sectors.data(), plane, score);
  EXPECT_FLOAT_EQ(score, 4.0f);
  EXPECT_FLOAT_EQ(plane.t_Normal.x, 1.0f);
  EXPECT_FLOAT_EQ(plane.f32_D, -7.5f);
  ComputeBestBSPDirPlane({0, 0, 1}, 8, sectors.data(), plane, score);
  EXPECT_FLOAT_EQ(score, 0.0f);  // every box is cut

  Scene().DoSectoPreprocess();
  const K3D_SectorBSP_Node* root = Scene().po_GetBSP();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->b_Leaf, 0u);
  EXPECT_FLOAT_EQ(root->st_Plane.f32_D, -7.5f);
  ASSERT_TRUE(root->po_Front && root->po_Back);
  EXPECT_EQ(Numbers(root->po_Front.get()), (std::vector<u16>{5, 6, 7, 8}));
  EXPECT_EQ(Numbers(root->po_Back.get()), (std::vector<u16>{1, 2, 3, 4}));
  // Queries on both sides of the plane.
  EXPECT_EQ(AtPoint({0.5f, 0.5f, 0.5f}), (std::vector<u16>{1}));
  EXPECT_EQ(AtPoint({14.5f, 0.5f, 0.5f}), (std::vector<u16>{8}));
  EXPECT_TRUE(AtPoint({7.5f, 0.5f, 0.5f}).empty());

  row.resize(5);
  Boxes(row);
  Scene().DoSectoPreprocess();
  ASSERT_NE(Scene().po_GetBSP(), nullptr);
  EXPECT_EQ(Scene().po_GetBSP()->b_Leaf, 1u);
  EXPECT_EQ(Numbers(Scene().po_GetBSP()), (std::vector<u16>{1, 2, 3, 4, 5}));

  // Only empty slots and the universe: no BSP, nothing found.
  Scene().SetNbrSectors(8);
  Scene().DoSectoPreprocess();
  EXPECT_EQ(Scene().po_GetBSP(), nullptr);
  EXPECT_TRUE(AtPoint({0.5f, 0.5f, 0.5f}).empty());
  EXPECT_TRUE(AroundSphere({0.5f, 0.5f, 0.5f}, 1.0f).empty());
}

// Two rooms side by side (1 and 2), a mask-4 alcove inside room 1 (3), an
// oriented box (4) and a convex volume (5) further along x; sector 6 keeps
// its volume out of the BSP.
TEST_F(SectorQueries, PointAndVolumeQueriesWithThePriorityFilter) {
  Boxes({{{0, 0, 0}, {10, 10, 4}}, {{10, 0, 0}, {20, 10, 4}}, {{2, 2, 0}, {4, 4, 4}}, {{0, 0, 0}, {1, 1, 1}},
         {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {50, 50, 50}}});
  Scene().SetSectorMask(3, 4);
  MTH_tt_Matrix44 turned{};  // 90 degrees about z, centred at (30, 5, 2)
  turned.m01 = 1.0f, turned.m10 = -1.0f, turned.m22 = 1.0f, turned.m33 = 1.0f;
  turned.m30 = 30.0f, turned.m31 = 5.0f, turned.m32 = 2.0f;
  const MTH_tt_Vector3 lo{-2, -5, -2}, hi{2, 5, 2};  // world x 25..35, y 3..7
  Scene().SetSectorBV_OOBox(4, &turned, &lo, &hi);
  std::vector<MTH_tt_Vector3> cube;
  for (u32 i = 0; i < 8; ++i) cube.push_back({i & 1 ? 44.0f : 40.0f, i & 2 ? 4.0f : 0.0f, i & 4 ? 4.0f : 0.0f});
  Scene().SetSectorBV_Convex(5, cube.data(), 8);
  Scene().SetSectorBVUsage(6, 1, 0);
  Scene().DoSectoPreprocess();

  struct Case {
    const char* what;
    MTH_tt_Vector3 at;
    f32 radius;  // 0: the point query
    u8 mask;
    std::vector<u16> expected;
  };
  const std::vector<Case> cases = {
      {"room 1", {5, 8, 1}, 0, 255, {1}},
      {"alcove: mask 4 wins", {3, 3, 1}, 0, 255, {3}},
      {"alcove not asked for", {3, 3, 1}, 0, 1, {1}},
      {"on the shared wall: in neither", {10, 5, 1}, 0, 255, {}},
      {"oriented box", {30, 6.5f, 1}, 0, 255, {4}},
      {"oriented box, outside its turned extent", {34, 7.5f, 1}, 0, 255, {}},
      {"convex volume", {42, 2, 2}, 0, 255, {5}},
      {"sphere across the wall", {10, 5, 1}, 0.5f, 255, {1, 2}},
      {"sphere inside the alcove raises the level", {3, 3, 1}, 0.5f, 255, {3}},
      {"sphere across the alcove's side keeps room 1", {4, 3, 1}, 0.5f, 255, {1, 3}},
      {"sphere touching the oriented box", {30, 7.3f, 1}, 0.5f, 255, {4}},
      {"sphere touching the convex volume", {39.7f, 2, 2}, 0.5f, 255, {5}},
      {"sphere outside everything", {22, 20, 1}, 0.5f, 255, {}},
  };
  for (const Case& c : cases) {
    const std::vector<u16> got = c.radius == 0 ? AtPoint(c.at, c.mask) : AroundSphere(c.at, c.radius, c.mask);
    EXPECT_EQ(got, c.expected) << c.what;
  }
  // The limit cuts the answer.
  EXPECT_EQ(AtPoint({5, 8, 1}, 255, 0).size(), 0u);
  // Every query advances the visit counter.
  const u32 before = Manager().u_GetVisiDrawCount();
  AtPoint({5, 8, 1});
  AroundSphere({5, 8, 1}, 0.5f);
  EXPECT_EQ(Manager().u_GetVisiDrawCount(), before + 2);
}

// A flat two-triangle hash mesh over x 0..2, y 0..1 (z 0), placed 100 up
// and 10 along x: the left triangle names sector 5, the right one sector
// 200 (no such sector).
TEST_F(SectorQueries, HashMeshesNameTheSectorBelowAPoint) {
  Scene().SetNbrSectors(8);
  Scene().SetSectorTypeSimple(5);
  Scene().SetSectorTypeSimple(6);
  K3D_geometric mesh;
  ASSERT_EQ(mesh.b_Create(4, 0, 0, 0, 1, 0, 0, 0, 0), 1u);
  const f32 p[4][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  for (u32 i = 0; i < 4; ++i) mesh.SetPoint(i, p[i][0], p[i][1], 0);
  mesh.SetElement(0, 2, 0, 0xFFFF, 0);
  const K3D_geometric_tt_IT_ left{{0, 2, 3}, {0, 0, 0}}, right{{0, 1, 2}, {0, 0, 0}};
  mesh.SetTriangle(0, 0, &left);
  mesh.SetTriangle(0, 1, &right);
  ASSERT_EQ(mesh.b_SetGMatID(0, 0, 5, 6), 1u);
  ASSERT_EQ(mesh.b_SetGMatID(0, 1, 200, 6), 1u);
  mesh.ComputeThings(0, 0);
  MTH_tt_TrMatrix placed = Identity();
  placed.t_Translation = {10, 0, 100};
  Scene().AddSectorHashMesh(&mesh, &placed);
  Scene().DoSectoPreprocess();

  EXPECT_EQ(AtPoint({10.2f, 0.8f, 150}), (std::vector<u16>{5}));
  EXPECT_EQ(AtPoint({10.2f, 0.8f, 150}, 2), (std::vector<u16>{}));  // sector 5 has mask 1
  EXPECT_TRUE(AtPoint({11.8f, 0.2f, 150}).empty());                 // id 200: no sector
  EXPECT_TRUE(AtPoint({10.2f, 0.8f, 50}).empty());                  // below the mesh
  // A volume wider than 4 along x is probed at its sides too.
  EXPECT_EQ(AroundSphere({13.0f, 0.8f, 150}, 1.0f), (std::vector<u16>{}));
  EXPECT_EQ(AroundSphere({13.0f, 0.8f, 150}, 2.9f), (std::vector<u16>{5}));

  Scene().DelSectorHashMesh(&mesh);
  EXPECT_EQ(Scene().u32_GetHashMeshCount(), 0u);
  EXPECT_TRUE(AtPoint({10.2f, 0.8f, 150}).empty());
}

// Removing a sector drops every link to it and takes its instances out of
// every sector; moving a portal relinks it.
TEST_F(SectorQueries, RemovingASectorAndMovingAPortal) {
  Boxes({{{0, 0, 0}, {10, 10, 4}}, {{10, 0, 0}, {20, 10, 4}}, {{20, 0, 0}, {30, 10, 4}}});
  const u16 visible[] = {2};
  Scene().SetSectorVis(1, visible, 1);
  const MTH_tt_Vector3 door[] = {{10, 4, 0.5f}, {10, 6, 0.5f}, {10, 6, 3}, {10, 4, 3}};
  K3D_tt_PortalDesc d;
  d.au16_Sectors[0] = 1;
  d.au16_Sectors[1] = 2;
  d.b_Open = 1;
  d.u16_PointCount = 4;
  d.pt_Points = door;
  const u16 portal = Scene().u16_AddPortal(&d);
  ASSERT_NE(portal, K3D_kNoPortal);
  auto* one = dynamic_cast<K3D_Sector_Simple*>(Scene().po_GetSectorObject(1));
  auto* three = dynamic_cast<K3D_Sector_Simple*>(Scene().po_GetSectorObject(3));
  ASSERT_EQ(one->mo_Sub.mo_PortalLinks.size(), 1u);

  // The portal moves to the wall between 2 and 3.
  const MTH_tt_Vector3 far[] = {{20, 4, 0.5f}, {20, 6, 0.5f}, {20, 6, 3}, {20, 4, 3}};
  d.au16_Sectors[0] = 2;
  d.au16_Sectors[1] = 3;
  d.pt_Points = far;
  ASSERT_EQ(Manager().b_ChangePortalData(portal, &d), 1u);
  K3D_Portal* moved = Scene().po_GetPortal(portal);
  EXPECT_TRUE(one->mo_Sub.mo_PortalLinks.empty());
  ASSERT_EQ(three->mo_Sub.mo_PortalLinks.size(), 1u);
  EXPECT_EQ(three->mo_Sub.mo_PortalLinks[0].po_Portal, moved);
  EXPECT_FLOAT_EQ(moved->st_Centre.x, 20.0f);
  // Oriented with A's centre on the positive side.
  ASSERT_NE(moved->po_SectorA, nullptr);
  const MTH_tt_Vector3& a = moved->po_SectorA->mo_Volume->st_Centre;
  EXPECT_GT(moved->st_Plane.t_Normal.x * a.x + moved->st_Plane.t_Normal.y * a.y + moved->st_Plane.t_Normal.z * a.z +
                moved->st_Plane.f32_D,
            0.0f);
  K3D_Sector* const* sideOfTwo = moved->po_SectorA == Scene().po_GetSectorObject(2) ? &moved->po_SectorA
                                                                                    : &moved->po_SectorB;
  // A refused outline leaves it where it is.
  d.u16_PointCount = 2;
  EXPECT_EQ(Manager().b_ChangePortalData(portal, &d), 0u);
  EXPECT_FLOAT_EQ(moved->st_Centre.x, 20.0f);
  EXPECT_EQ(three->mo_Sub.mo_PortalLinks.size(), 1u);
  EXPECT_EQ(Manager().b_ChangePortalData(999, &d), 0u);

  // Sector 2 goes: links, portal sides, its instances and its place in
  // the queries with it.
  K3D_BasicGraphicInstance held(K3D_kRM_Opaque);
  const u16 both[] = {2, 3};
  K3D_Scene::RegisterInstanceVisibility(&held, both, 2);
  EXPECT_EQ(AtPoint({15, 5, 1}), (std::vector<u16>{2}));
  Manager().RemoveSector(2);
  EXPECT_EQ(Scene().po_GetSectorObject(2), nullptr);
  EXPECT_TRUE(one->mo_AlwaysVisible.empty());
  EXPECT_TRUE(three->mo_Sub.mo_PortalLinks.empty());
  EXPECT_EQ(*sideOfTwo, nullptr);
  EXPECT_EQ(held.mpo_SectorLinks, nullptr);
  EXPECT_TRUE(three->mo_Sub.mo_Instances.empty());
  EXPECT_EQ(held.mu32_Flags & K3D_kInstFlag_Registered, 0u);
  EXPECT_TRUE(AtPoint({15, 5, 1}).empty());
  EXPECT_EQ(AtPoint({25, 5, 1}), (std::vector<u16>{3}));
  Manager().RemoveSector(0);  // the universe stays
  EXPECT_NE(Scene().po_GetSectorObject(0), nullptr);
}

// Cull distances 5, 1, 3, 3 sort to 1, 3, 3, 5 (an equal one before the
// equal); a threshold cuts with one search.
TEST_F(SectorQueries, CullDistanceOrderAndThresholds) {
  std::deque<K3D_BasicGraphicInstance> things;
  K3D_Sub_Sector sub;
  for (f32 d : {5.0f, 1.0f, 3.0f, 3.0f}) {
    things.emplace_back(K3D_kRM_Opaque);
    things.back().mf32_CullDistance = d;
    sub.InsertInstance(&things.back());
  }
  std::vector<f32> order;
  for (const K3D_GraphicInstance* i : sub.mo_Instances) order.push_back(i->mf32_CullDistance);
  EXPECT_EQ(order, (std::vector<f32>{1, 3, 3, 5}));
  EXPECT_EQ(sub.mo_Instances[1], &things[3]);
  const std::pair<f32, u32> thresholds[] = {{3, 1}, {6, 4}, {0, 0}, {1, 0}, {5, 3}, {4, 3}};
  for (const auto& [value, first] : thresholds) EXPECT_EQ(sub.u32_FirstAtLeast(value), first) << value;
  // A changed cull distance moves the instance to its place.
  things[0].mf32_CullDistance = 2;
  sub.ResortInstance(&things[0]);
  EXPECT_EQ(sub.mo_Instances[1], &things[0]);
}

}  // namespace
