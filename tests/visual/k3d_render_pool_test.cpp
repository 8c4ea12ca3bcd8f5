// Render-list pools: routing by render mask, flags and render-list order,
// the fade factor of transparent instances, which lists are sorted, the
// accept masks, the display's per-order lists, and the least visibility
// step that hands every registered instance to the display's pool.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "visual/k3d_render_pool.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visual_instance.h"

namespace {

using instancetest::FakeVisual;
using instancetest::InstanceFixture;

class RenderPool : public InstanceFixture {
 protected:
  void SetUp() override {
    InstanceFixture::SetUp();
    Display();  // identity view: depth = z
  }
  void TearDown() override {
    mo_Owned.clear();  // their volumes go back before the pools do
    InstanceFixture::TearDown();
  }
  K3D_VisualInstance* Make(u32 mask, f32 z = 0.0f, u8 order = 0, u32 flags = 0) {
    K3D_VisualInstance* instance = &mo_Owned.emplace_back();
    MTH_tt_TrMatrix m = Identity();
    m.t_Translation = {0, 0, z};
    instance->SetMatrix(m);
    instance->mu32_RenderMask = mask;
    instance->mu8_RenderListOrder = order;
    instance->mu32_Flags |= flags;
    return instance;
  }
  // Every list of the pool by name ("opaque1": the opaque list of order 1).
  static std::map<std::string, const K3D_RenderList*> Lists(const K3D_RL_PoolOldGen& pool) {
    std::map<std::string, const K3D_RenderList*> lists = {{"spare128", &pool.mo_FrontToBackSpare},
                                                          {"casters", &pool.mo_ShadowCasters},
                                                          {"list10000", &pool.mo_List10000},
                                                          {"glow", &pool.mo_Glow},
                                                          {"lights", &pool.mo_Lights},
                                                          {"spare", &pool.mo_Spare},
                                                          {"silhouettes", &pool.mo_OcclusionSilhouettes},
                                                          {"movies", &pool.mo_Movies}};
    for (u32 v = 0; v < pool.u8_GetViewCount(); ++v) {
      const std::string n = std::to_string(v);
      lists["opaque" + n] = &pool.mpo_Opaque[v];
      lists["opaqueSecond" + n] = &pool.mpo_OpaqueSecond[v];
      lists["refraction" + n] = &pool.mpo_Refraction[v];
      lists["refractionAfterCopy" + n] = &pool.mpo_RefractionAfterCopy[v];
      lists["transparent" + n] = &pool.mpo_Transparent[v];
      lists["water" + n] = &pool.mpo_Water[v];
    }
    return lists;
  }
  // The names of the lists holding the instance.
  static std::set<std::string> Holding(const K3D_RL_PoolOldGen& pool, const K3D_GraphicInstance* instance) {
    std::set<std::string> names;
    for (const auto& [name, list] : Lists(pool))
      for (u32 i = 0; i < list->u32_GetCount(); ++i)
        if (list->po_GetInstance(i) == instance) names.insert(name);
    return names;
  }
  std::deque<K3D_VisualInstance> mo_Owned;  // never moved once made
};

TEST_F(RenderPool, RoutesByMaskFlagsAndOrder) {
  struct Case {
    u32 mask, flags;
    u8 order;
    std::set<std::string> lists;
  };
  const Case cases[] = {
      {0x2008, 0, 0, {"opaque0", "transparent0"}},
      {0x2000, 0, 1, {"opaque1"}},
      {0x2002, 0, 0, {"opaque0"}},  // bit 0x2 alone is the shadow pool's
      {0x80000, 0, 0, {"casters"}},
      {0x20, 0, 1, {"glow"}},
      {0x10, 0, 1, {"refraction1"}},
      {0x4000000, 0, 0, {"refractionAfterCopy0"}},
      {0x10000, 0, 0, {"list10000"}},
      {0x200000, 0, 1, {"water1"}},
      {0x800000, 0, 0, {"lights"}},
      {0x100, 0, 0, {"silhouettes"}},
      {0, K3D_kInstFlag_Movie, 5, {"movies"}},
      {0x2000 | 0x80000 | 0x20 | 0x800000, 0, 0, {"opaque0", "casters", "glow", "lights"}},
      // An order without lists: routing stops at the first per-view bit
      // after the opaque one.
      {0x88, 0, 2, {}},
      {0x2000 | 0x80000, 0, 2, {"casters"}},
      {0x20 | 0x10 | 0x800000, 0, 2, {"glow"}},
      {0x10000 | 0x200000 | 0x100, K3D_kInstFlag_Movie, 2, {"movies", "list10000"}},
  };
  K3D_RL_PoolOldGen pool;
  pool.AllocOrders(2);
  for (const Case& c : cases) {
    pool.Clear();
    K3D_VisualInstance* instance = Make(c.mask, 0.0f, c.order, c.flags);
    pool.Add(instance);
    EXPECT_EQ(Holding(pool, instance), c.lists) << std::hex << c.mask << " order " << unsigned{c.order};
  }
  // With one order, order 1 is out of range.
  pool.AllocOrders(1);
  K3D_VisualInstance* outside = Make(0x88, 0.0f, 1);
  pool.Add(outside);
  EXPECT_TRUE(Holding(pool, outside).empty());
}

// Fade over the last third of the cull distance (300 here), measured from
// the nearest point of the volume (a unit sphere).
TEST_F(RenderPool, TransparentInstancesFadeNearTheirCullDistance) {
  struct Case {
    f32 nearest;
    u32 fading;
    f32 factor;
  };
  const Case cases[] = {{250, 1, 0.5f}, {150, 1, 0.0f}, {200, 1, 0.0f}, {290, 1, 0.1f}, {300, 1, 0.0f}, {250, 0, 7.0f}};
  K3D_RL_PoolOldGen pool;
  pool.AllocOrders(1);
  for (const Case& c : cases) {
    K3D_VisualInstance* instance = Make(K3D_kRM_Transparent, c.nearest + 1.0f);
    BV_Sphere* sphere = Sphere({0, 0, 0}, 1.0f);
    instance->SetBV(sphere);
    sphere->Release();
    instance->mf32_CullDistance = 300.0f;
    instance->mu32_FadeNearCullDistance = c.fading;
    instance->mf32_FadeFactor = 7.0f;
    pool.Add(instance);
    EXPECT_NEAR(instance->mf32_FadeFactor, c.factor, 1e-5f) << c.nearest << " " << c.fading;
  }
}

TEST_F(RenderPool, PostProcessSortsTheDrawnListsOnly) {
  K3D_RL_PoolOldGen pool;
  pool.AllocOrders(1);
  const u32 routed = K3D_kRM_Opaque | K3D_kRM_Transparent | K3D_kRM_ShadowCaster | K3D_kRM_Light | K3D_kRM_Glow;
  K3D_VisualInstance* middle = Make(routed, 20.0f);
  K3D_VisualInstance* nearest = Make(routed, 10.0f);
  K3D_VisualInstance* farthest = Make(routed, 30.0f);
  for (K3D_GraphicInstance* i : {middle, nearest, farthest}) pool.Add(i);
  pool.PostProcess();
  const std::vector<K3D_GraphicInstance*> listed = {middle, nearest, farthest};
  const std::vector<K3D_GraphicInstance*> front = {nearest, middle, farthest};
  const std::vector<K3D_GraphicInstance*> back = {farthest, middle, nearest};
  const auto order = [](const K3D_RenderList& l) {
    return std::vector<K3D_GraphicInstance*>(l.mo_Instances.begin(), l.mo_Instances.end());
  };
  EXPECT_EQ(order(pool.mpo_Opaque[0]), front);
  EXPECT_EQ(order(pool.mpo_Transparent[0]), back);
  EXPECT_EQ(order(pool.mo_ShadowCasters), listed);
  EXPECT_EQ(order(pool.mo_Lights), listed);
  EXPECT_EQ(order(pool.mo_Glow), listed);

  // Clear empties every list and keeps the storage.
  pool.Clear();
  for (const auto& [name, list] : Lists(pool)) EXPECT_EQ(list->b_IsEmpty(), 1u) << name;
  EXPECT_EQ(pool.mpo_Opaque[0].mo_Instances.u32_GetMaxSize(), 128u);
}

TEST_F(RenderPool, AcceptMasksAndTheOtherPools) {
  K3D_RL_PoolOldGen display;
  K3D_RL_PoolShadow shadow;
  K3D_RL_FullPool full;
  struct Case {
    u32 mask;
    u32 display, shadow, full;
  };
  const Case cases[] = {
      {0x2000, 1, 0, 1},  {0x2, 0, 1, 1},     {0x8, 1, 0, 1}, {0x1000000, 1, 1, 1},
      {0x40000, 0, 0, 0}, {0x80000, 1, 0, 0}, {0x0, 0, 0, 0}, {0x4000000, 1, 0, 0},
  };
  for (const Case& c : cases) {
    K3D_BasicGraphicInstance instance(c.mask);
    EXPECT_EQ(display.b_Accepts(&instance), c.display) << std::hex << c.mask;
    EXPECT_EQ(shadow.b_Accepts(&instance), c.shadow) << std::hex << c.mask;
    EXPECT_EQ(full.b_Accepts(&instance), c.full) << std::hex << c.mask;
  }

  K3D_BasicGraphicInstance a(0x2), b(0x2);
  full.Add(&a);
  full.Add(&a);
  EXPECT_EQ(full.mo_List.u32_GetCount(), 2u);
  full.Clear();
  EXPECT_EQ(full.mo_List.u32_GetCount(), 0u);

  // The shadow pool's lists are filled by their users; without the
  // display's instancing manager its post-processing leaves them alone (the
  // batching itself: k3d_instancing_test.cpp).
  shadow.Add(&a);
  EXPECT_EQ(shadow.mao_Lists[0].u32_GetCount(), 0u);
  shadow.mao_Lists[0].Add(&a);
  shadow.mao_Lists[0].Add(&b);
  shadow.mao_Lists[1].Add(&a);
  shadow.PostProcess();
  EXPECT_EQ(shadow.mao_Lists[0].u32_GetCount(), 2u);
  EXPECT_EQ(shadow.mao_Lists[1].u32_GetCount(), 1u);
  shadow.Clear();
  EXPECT_EQ(shadow.mao_Lists[0].u32_GetCount() + shadow.mao_Lists[1].u32_GetCount(), 0u);
}

TEST_F(RenderPool, DisplayAllocatesPerOrderLists) {
  K3D_S& display = Display();
  EXPECT_EQ(display.u8_GetRenderListOrders(), 1u);
  EXPECT_EQ(display.mo_RLPool.u8_GetViewCount(), 1u);
  K3D_VisualInstance* instance = Make(0x2008);
  display.mo_RLPool.Add(instance);
  EXPECT_EQ(display.mo_RLPool.mpo_Opaque[0].u32_GetCount(), 1u);

  display.RLS_Alloc(3);  // the old lists and their contents go
  EXPECT_EQ(display.u8_GetRenderListOrders(), 3u);
  ASSERT_EQ(display.mo_RLPool.u8_GetViewCount(), 3u);
  for (u32 v = 0; v < 3; ++v) {
    const K3D_RL_PoolOldGen& p = display.mo_RLPool;
    EXPECT_EQ(p.mpo_Opaque[v].u32_GetCount(), 0u);
    EXPECT_EQ(p.mpo_Opaque[v].mo_Instances.u32_GetMaxSize(), 128u);
    EXPECT_EQ(p.mpo_OpaqueSecond[v].mo_Instances.u32_GetMaxSize(), 128u);
    EXPECT_EQ(p.mpo_Transparent[v].mo_Instances.u32_GetMaxSize(), 128u);
    EXPECT_EQ(p.mpo_Refraction[v].mo_Instances.u32_GetMaxSize(), 16u);
    EXPECT_EQ(p.mpo_RefractionAfterCopy[v].mo_Instances.u32_GetMaxSize(), 16u);
    EXPECT_EQ(p.mpo_Water[v].mo_Instances.u32_GetMaxSize(), 16u);
  }
  EXPECT_EQ(display.mo_RLPool.mo_OcclusionSilhouettes.mo_Instances.u32_GetMaxSize(), 2u);

  display.RLS_Alloc(0);  // no per-order lists: only the single lists fill
  EXPECT_EQ(display.mo_RLPool.u8_GetViewCount(), 0u);
  K3D_VisualInstance* caster = Make(0x2000 | 0x80000);
  display.mo_RLPool.Clear();
  display.mo_RLPool.Add(caster);
  display.mo_RLPool.PostProcess();
  EXPECT_EQ(Holding(display.mo_RLPool, caster), (std::set<std::string>{"casters"}));
}

// Every instance registered with visibility is pre-processed and offered to
// the pool; an instance goes out of the set when unregistered or destroyed.
TEST_F(RenderPool, VisibilityHandsEveryRegisteredInstanceToThePool) {
  K3D_S& display = Display();
  FakeVisual visual;  // draws as opaque without a material (0x2002)
  K3D_VisualInstance* far = Make(0, 30.0f);
  K3D_VisualInstance* near = Make(0, 10.0f);
  far->mpo_Visual = near->mpo_Visual = &visual;
  K3D_BasicGraphicInstance skeleton(K3D_kRM_EveryView);  // offered to every pool, routed nowhere
  K3D_BasicGraphicInstance ignored(K3D_kRM_Shadow);      // not the display pool's
  const u16 sectors[] = {1};
  K3D_Scene::RegisterInstanceVisibility(far, sectors, 1);
  display.mo_Visibility.RegisterInstance(near);
  display.mo_Visibility.RegisterInstance(near);  // once only
  display.mo_Visibility.RegisterInstance(&skeleton);
  display.mo_Visibility.RegisterInstance(&ignored);
  EXPECT_EQ(display.mo_Visibility.u32_GetInstanceCount(), 4u);
  EXPECT_NE(near->mu32_Flags & K3D_kInstFlag_Registered, 0u);

  // A scene render computes visibility and sorts before drawing.
  display.RenderViewpoint(0);
  EXPECT_EQ(display.mpo_CurrentRLPool, &display.mo_RLPool);
  const K3D_RenderList& opaque = display.mo_RLPool.mpo_Opaque[0];
  ASSERT_EQ(opaque.u32_GetCount(), 2u);
  EXPECT_EQ(opaque.po_GetInstance(0), near);
  EXPECT_EQ(opaque.po_GetInstance(1), far);
  EXPECT_EQ(near->mu32_LastPreprocessFrame, display.u32_GetFrameCounter());
  EXPECT_NE(skeleton.mu32_LastPreprocessFrame, 0u);

  // The next computation starts from an empty pool.
  K3D_Scene::RegisterInstanceVisibility(far, nullptr, 0);
  {
    K3D_VisualInstance passing;
    passing.mpo_Visual = &visual;
    display.mo_Visibility.RegisterInstance(&passing);
    EXPECT_EQ(display.mo_Visibility.u32_GetInstanceCount(), 4u);
  }  // its destruction unregisters it
  EXPECT_EQ(display.mo_Visibility.u32_GetInstanceCount(), 3u);
  {
    // A registered instance made a copy of another leaves the scene, so its
    // destruction leaves nothing behind.
    K3D_VisualInstance copy;
    display.mo_Visibility.RegisterInstance(&copy);
    K3D_Scene::RegisterInstanceVisibility(&copy, sectors, 1);
    copy.K3D_GraphicInstance::Duplicate(*near);
    EXPECT_EQ(display.mo_Visibility.u32_GetInstanceCount(), 3u);
  }
  EXPECT_EQ(display.mo_Visibility.u32_GetInstanceCount(), 3u);
  display.mo_Visibility.ComputeVisibility(&display.mo_RLPool, display.u32_GetFrameCounter() + 1, display.mst_View);
  ASSERT_EQ(opaque.u32_GetCount(), 1u);
  EXPECT_EQ(opaque.po_GetInstance(0), near);
}

}  // namespace
