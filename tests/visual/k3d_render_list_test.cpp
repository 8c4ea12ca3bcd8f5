// Render lists: plain appends and removal, the depth sort in both
// directions, the sorting-plane tree (sides, the 20-node limit, pre-order
// emission), sorted insertion, the material grouping, and a sort that finds
// no working room.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "base/memory/memory_arena.h"
#include "instance_fixture.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_visual_instance.h"

namespace {

using instancetest::InstanceFixture;

class RenderList : public InstanceFixture {
 protected:
  void SetUp() override {
    InstanceFixture::SetUp();
    Display();  // identity view: depth = z, camera at the origin
  }
  void TearDown() override {
    mo_Owned.clear();  // their volumes go back before the pools do
    InstanceFixture::TearDown();
  }
  // An instance at `position` (no volume: its sort position is its
  // translation); with a plane through its origin when `normal` is given.
  K3D_VisualInstance* Make(const MTH_tt_Vector3& position, const MTH_tt_Vector3* normal = nullptr, u8 priority = 0) {
    K3D_VisualInstance* instance = &mo_Owned.emplace_back();
    MTH_tt_TrMatrix m = Identity();
    m.t_Translation = position;
    instance->SetMatrix(m);
    if (normal != nullptr) {
      K3D_geometric_tt_SortingPlane_ plane;
      plane.st_Normal = *normal;
      plane.u8_Flag = priority;
      instance->CreateSortingPlane(&plane);
    }
    return instance;
  }
  // The camera at `position`, looking down +z.
  void PlaceCamera(const MTH_tt_Vector3& position) {
    K3D_S& d = Display();
    MTH_Matrix44SetIdentity(&d.mst_View);
    d.mst_View.m30 = -position.x;
    d.mst_View.m31 = -position.y;
    d.mst_View.m32 = -position.z;
    MTH_Matrix44SetIdentity(&d.mst_ViewInv);
    d.mst_ViewInv.m30 = position.x;
    d.mst_ViewInv.m31 = position.y;
    d.mst_ViewInv.m32 = position.z;
  }
  static std::vector<K3D_GraphicInstance*> Order(const K3D_RenderList& list) {
    return std::vector<K3D_GraphicInstance*>(list.mo_Instances.begin(), list.mo_Instances.end());
  }
  std::deque<K3D_VisualInstance> mo_Owned;  // never moved once made
};

TEST_F(RenderList, PlainListAppendsRemovesByMovingTheLastAndKeepsItsOrder) {
  K3D_RenderList list;
  EXPECT_EQ(list.b_Create(4), 1u);
  EXPECT_EQ(list.mo_Instances.u32_GetMaxSize(), 4u);
  K3D_VisualInstance* a = Make({0, 0, 9});
  K3D_VisualInstance* b = Make({0, 0, 1});
  K3D_VisualInstance* c = Make({0, 0, 5});
  K3D_VisualInstance* d = Make({0, 0, 3});
  for (K3D_GraphicInstance* i : {a, b, c, d, b}) list.Add(i);  // grows past 4; b twice
  list.AddSorted(c);                                           // a plain list appends
  list.Sort();                                                 // and keeps its order
  EXPECT_EQ(Order(list), (std::vector<K3D_GraphicInstance*>{a, b, c, d, b, c}));

  list.Remove(b);  // the first b: the last instance takes its place
  EXPECT_EQ(Order(list), (std::vector<K3D_GraphicInstance*>{a, c, c, d, b}));
  K3D_VisualInstance* absent = Make({0, 0, 0});
  list.Remove(absent);
  EXPECT_EQ(list.u32_GetCount(), 5u);

  // b_Create cuts the count to the new capacity; Clear keeps the storage.
  list.b_Create(2);
  EXPECT_EQ(Order(list), (std::vector<K3D_GraphicInstance*>{a, c}));
  list.Clear();
  EXPECT_EQ(list.b_IsEmpty(), 1u);
  EXPECT_EQ(list.mo_Instances.u32_GetMaxSize(), 2u);
  list.Destroy();
  EXPECT_EQ(list.mo_Instances.u32_GetMaxSize(), 0u);
}

TEST_F(RenderList, EmptySortedListOnlyResetsItsTree) {
  K3D_RenderList_BackToFront list;
  const u8* top = MEM_gpo_Main->p_TmpTop();
  list.Sort();
  EXPECT_EQ(list.u16_GetRoot(), K3D_RenderList_Sorted::kNoNode);
  EXPECT_EQ(list.b_IsEmpty(), 1u);
  EXPECT_EQ(MEM_gpo_Main->p_TmpTop(), top);
}

// Without planes both directions sort by depth: random, already ordered,
// reversed and equal depths, in ranges long enough to be split.
TEST_F(RenderList, WithoutPlanesDepthOrderInBothDirections) {
  std::mt19937 rng(140);
  std::uniform_real_distribution<f32> z(-500.0f, 500.0f);
  struct Case {
    const char* name;
    std::vector<f32> depths;
  };
  std::vector<Case> cases = {{"one", {4}},      {"two", {7, 3}},    {"random", {}},
                             {"ascending", {}}, {"descending", {}}, {"equal", std::vector<f32>(300, 42.0f)}};
  for (int i = 0; i < 1000; ++i) cases[2].depths.push_back(z(rng));
  for (int i = 0; i < 500; ++i) cases[3].depths.push_back(static_cast<f32>(i));
  for (int i = 0; i < 500; ++i) cases[4].depths.push_back(static_cast<f32>(500 - i));
  const MTH_tt_Vector3 up{0, 1, 0};
  for (const Case& c : cases) {
    K3D_RenderList_FrontToBack near;
    K3D_RenderList_BackToFront far;
    near.b_Create(4);
    std::vector<K3D_GraphicInstance*> made;
    for (std::size_t i = 0; i < c.depths.size(); ++i) {
      // The first one carries a plane, while planes are off in these lists.
      made.push_back(Make({0, 0, c.depths[i]}, i == 0 ? &up : nullptr));
      near.Add(made.back());
      far.Add(made.back());
    }
    near.mb_UseSortingPlanes = 0;
    far.mb_UseSortingPlanes = 0;
    near.Sort();
    far.Sort();
    ASSERT_EQ(near.u32_GetCount(), c.depths.size()) << c.name;
    ASSERT_EQ(far.u32_GetCount(), c.depths.size()) << c.name;
    std::vector<f32> expected = c.depths;
    std::sort(expected.begin(), expected.end());
    for (u32 i = 0; i < near.u32_GetCount(); ++i) {
      EXPECT_EQ(near.po_GetInstance(i)->GetMatrix().t_Translation.z, expected[i]) << c.name << " " << i;
      EXPECT_EQ(far.po_GetInstance(i)->GetMatrix().t_Translation.z, expected[expected.size() - 1 - i])
          << c.name << " " << i;
    }
    // Every instance is still there, once.
    std::vector<K3D_GraphicInstance*> sorted = Order(near);
    std::sort(sorted.begin(), sorted.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(sorted, made) << c.name;
  }
}

// A plane x = 0 with the camera at x = -5: the camera side (x < 0) and the
// far side each keep their depth order, but the plane decides which side
// comes first, against the depths of the instances.
TEST_F(RenderList, OnePlaneOrdersItsTwoSidesInBothDirections) {
  PlaceCamera({-5, 0, 0});
  const MTH_tt_Vector3 normal{1, 0, 0};
  K3D_VisualInstance* carrier = Make({0, 0, 10}, &normal);
  K3D_VisualInstance* a1 = Make({-1, 0, 30});  // camera side
  K3D_VisualInstance* a2 = Make({-2, 0, 20});
  K3D_VisualInstance* b1 = Make({1, 0, 2});  // far side
  K3D_VisualInstance* b2 = Make({2, 0, 8});

  K3D_RenderList_BackToFront far;
  K3D_RenderList_FrontToBack near;
  for (K3D_GraphicInstance* i : {static_cast<K3D_GraphicInstance*>(a1), static_cast<K3D_GraphicInstance*>(b1),
                                 static_cast<K3D_GraphicInstance*>(carrier), static_cast<K3D_GraphicInstance*>(a2),
                                 static_cast<K3D_GraphicInstance*>(b2)}) {
    far.Add(i);
    near.Add(i);
  }
  far.Sort();
  near.Sort();
  EXPECT_EQ(Order(far), (std::vector<K3D_GraphicInstance*>{b2, b1, carrier, a1, a2}));
  EXPECT_EQ(Order(near), (std::vector<K3D_GraphicInstance*>{a2, a1, carrier, b1, b2}));
  EXPECT_EQ(near.u16_GetPlaneCount(), 1u);
  EXPECT_EQ(near.t_GetPlane(0).u32_OutputIndex, 2u);

  // Sorted insertion goes to the instance's side of the plane, then by
  // depth; the carrier's place moves with the insertion before it.
  K3D_VisualInstance* a3 = Make({-1, 0, 25});
  K3D_VisualInstance* b3 = Make({1, 0, 5});
  K3D_VisualInstance* b4 = Make({1, 0, 1});
  near.AddSorted(a3);
  EXPECT_EQ(near.t_GetPlane(0).u32_OutputIndex, 3u);
  near.AddSorted(b3);
  near.AddSorted(b4);
  EXPECT_EQ(Order(near), (std::vector<K3D_GraphicInstance*>{a2, a3, a1, carrier, b4, b1, b3, b2}));
  EXPECT_EQ(near.t_GetPlane(0).u32_OutputIndex, 3u);

  // After the list was cleared the old tree points past its end: the
  // insertion stays inside the list.
  near.Clear();
  near.AddSorted(b3);
  EXPECT_EQ(Order(near), (std::vector<K3D_GraphicInstance*>{b3}));
}

// Planes z = 30 (priority 2), 20 (1) and 10 (0), camera at the origin: each
// lower plane lies on the camera side of the ones above it. Without an
// ordinary instance the subtree is emitted node first (pre-order); an
// instance on the camera side of all of them puts the nodes in order.
TEST_F(RenderList, SubtreesWithoutInstancesComeOutInPreOrder) {
  const MTH_tt_Vector3 normal{0, 0, 1};
  K3D_VisualInstance* a = Make({0, 0, 30}, &normal, 2);
  K3D_VisualInstance* b = Make({0, 0, 20}, &normal, 1);
  K3D_VisualInstance* c = Make({0, 0, 10}, &normal, 0);
  K3D_VisualInstance* ordinary = Make({0, 0, 5});
  {
    K3D_RenderList_FrontToBack list;
    for (K3D_GraphicInstance* i : {a, b, c}) list.Add(i);
    list.Sort();
    EXPECT_EQ(Order(list), (std::vector<K3D_GraphicInstance*>{b, c, a}));
  }
  {
    // The lower priority listed first: the higher one takes its place at
    // the root, with the old root on the side it lies on.
    K3D_RenderList_FrontToBack list;
    for (K3D_GraphicInstance* i : {c, ordinary, b, a}) list.Add(i);
    list.Sort();
    EXPECT_EQ(Order(list), (std::vector<K3D_GraphicInstance*>{ordinary, c, b, a}));
    EXPECT_EQ(list.t_GetPlane(list.u16_GetRoot()).po_Instance, a);
  }
}

// Twenty plane carriers become nodes; the 21st is sorted by its depth among
// the ordinary instances.
TEST_F(RenderList, TwentyPlanesAtMostThenDepth) {
  const MTH_tt_Vector3 up{0, 1, 0};
  K3D_RenderList_FrontToBack list;
  std::vector<K3D_GraphicInstance*> carriers;
  for (int i = 0; i < 20; ++i) {
    carriers.push_back(Make({0, -1000.0f - static_cast<f32>(i), 50.0f + static_cast<f32>(i)}, &up));
    list.Add(carriers.back());
  }
  K3D_VisualInstance* extra = Make({0, 0, 10}, &up);
  K3D_VisualInstance* nearer = Make({0, 0, 5});
  K3D_VisualInstance* farther = Make({0, 0, 15});
  list.Add(farther);
  list.Add(extra);
  list.Add(nearer);
  list.Sort();
  ASSERT_EQ(list.u16_GetPlaneCount(), 20u);
  for (u32 n = 0; n < 20; ++n) EXPECT_EQ(list.t_GetPlane(n).po_Instance, carriers[n]);
  const std::vector<K3D_GraphicInstance*> order = Order(list);
  ASSERT_EQ(order.size(), 23u);
  const auto at = [&](K3D_GraphicInstance* i) { return std::find(order.begin(), order.end(), i) - order.begin(); };
  EXPECT_EQ(at(extra), at(nearer) + 1);
  EXPECT_EQ(at(farther), at(extra) + 1);
  for (K3D_GraphicInstance* c : carriers) EXPECT_LT(at(c), 23);
}

TEST_F(RenderList, SortWithoutWorkingRoomKeepsTheOrder) {
  K3D_RenderList_FrontToBack list;
  K3D_VisualInstance* far = Make({0, 0, 9});
  K3D_VisualInstance* near = Make({0, 0, 1});
  list.Add(far);
  list.Add(near);
  // Take the whole gap between the main blocks and the temporary stack.
  const u32 gap = static_cast<u32>(MEM_gpo_Main->p_TmpTop() - MEM_gpo_Main->p_MainTop());
  void* hog = MEM_gpo_Main->p_AllocTmp(gap - MEM::kTmpHeader - 16);
  ASSERT_NE(hog, nullptr);
  list.Sort();
  MEM_gpo_Main->FreeTmp(hog);
  EXPECT_EQ(Order(list), (std::vector<K3D_GraphicInstance*>{far, near}));
  list.Sort();
  EXPECT_EQ(Order(list), (std::vector<K3D_GraphicInstance*>{near, far}));
}

TEST_F(RenderList, MaterialListGroupsByDescendingMaterialAddress) {
  alignas(16) static unsigned char materials[3][16];
  auto* m0 = reinterpret_cast<K3D_material*>(materials[0]);
  auto* m1 = reinterpret_cast<K3D_material*>(materials[1]);
  auto* m2 = reinterpret_cast<K3D_material*>(materials[2]);
  K3D_RenderList_Material list;
  K3D_BasicGraphicInstance plain;  // no material: last
  std::vector<K3D_VisualInstance*> made;
  for (K3D_material* m : {m1, m0, m2, m1, m0, m2, m1}) {
    made.push_back(Make({0, 0, 0}));
    made.back()->mpo_Material = m;
  }
  list.Add(&plain);
  for (K3D_VisualInstance* i : made) list.Add(i);
  list.AddSorted(made[0]);  // appends
  list.Sort();
  ASSERT_EQ(list.u32_GetCount(), 9u);
  const K3D_material* expected[] = {m2, m2, m1, m1, m1, m1, m0, m0, nullptr};
  for (u32 i = 0; i < 9; ++i)
    EXPECT_EQ(K3D_RenderList_Material::po_GetMaterial(list.po_GetInstance(i)), expected[i]) << i;

  // The comparison is a proper three-way one.
  K3D_GraphicInstance* first = made[0];   // m1
  K3D_GraphicInstance* second = made[1];  // m0
  K3D_GraphicInstance* third = made[3];   // m1 again
  EXPECT_EQ(K3D_RenderList_Material::Sort(&first, &second), -1);
  EXPECT_EQ(K3D_RenderList_Material::Sort(&second, &first), 1);
  EXPECT_EQ(K3D_RenderList_Material::Sort(&first, &third), 0);
}

}  // namespace
