// Visibility: the manager's scenes and flag stack, instance links in the
// sectors, sector volumes and portals, and the walk through portals of a
// three-room scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "instance_fixture.h"
#include "math/bv/bv_boxes.h"
#include "math/math_transforms.h"
#include "visual/k3d_occluder.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_sector.h"
#include "visual/k3d_sector_grid.h"
#include "visual/k3d_sector_kdtree.h"
#include "visual/k3d_visibility.h"

// Counts heap allocations while a test asks for it (through the address
// sanitizer's allocation hooks; other builds skip that check).
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                        void (*onFree)(const volatile void*));
#define VISI_COUNTS_ALLOCATIONS 1
#else
#define VISI_COUNTS_ALLOCATIONS 0
#endif

namespace {
std::atomic<bool> gb_CountNew{false};
std::atomic<u32> gu32_News{0};
#if VISI_COUNTS_ALLOCATIONS
void VisiMallocHook(const volatile void*, std::size_t) {
  if (gb_CountNew.load(std::memory_order_relaxed)) gu32_News.fetch_add(1, std::memory_order_relaxed);
}
void VisiFreeHook(const volatile void*) {}
#endif
}  // namespace

namespace {

using instancetest::InstanceFixture;

// A pool that takes every instance and counts what it is given.
class CountingPool : public K3D_RenderListPool {
 public:
  CountingPool() : K3D_RenderListPool(0xFFFFFFFFu) {}
  void Clear() override {
    mu32_Count = 0;
    for (auto& a : mau32_Adds) a = 0;
  }
  void Add(K3D_GraphicInstance* instance) override {
    for (u32 i = 0; i < mu32_Known; ++i)
      if (mapo_Known[i] == instance) ++mau32_Adds[i];
    ++mu32_Count;
  }
  void PostProcess() override {}
  void Know(K3D_GraphicInstance* instance) { mapo_Known[mu32_Known++] = instance; }
  u32 Adds(const K3D_GraphicInstance* instance) const {
    for (u32 i = 0; i < mu32_Known; ++i)
      if (mapo_Known[i] == instance) return mau32_Adds[i];
    return 0;
  }
  K3D_GraphicInstance* mapo_Known[16] = {};
  u32 mau32_Adds[16] = {};
  u32 mu32_Known = 0;
  u32 mu32_Count = 0;
};

class Visibility : public InstanceFixture {
 protected:
  K3D_VisibilityManager& Manager() { return Display().mo_Visibility; }
  K3D_Scene& Scene() { return Display().mo_Scene; }
  static std::vector<u16> Links(const K3D_GraphicInstance& i) {
    std::vector<u16> numbers;
    for (const K3D_Object_Link* l = i.mpo_SectorLinks; l != nullptr; l = l->po_Next)
      numbers.push_back(l->po_Sector->mu16_Number);
    return numbers;
  }
  static u32 Holds(K3D_Scene& scene, u32 sector, const K3D_GraphicInstance* instance) {
    auto* s = dynamic_cast<K3D_Sector_Simple*>(scene.po_GetSectorObject(sector));
    if (s == nullptr) return 0;
    u32 n = 0;
    for (auto* i : s->mo_Sub.mo_Instances) n += i == instance;
    return n;
  }
};

TEST_F(Visibility, RelinkingKeepsLeadingLinksAndFallsBackToTheUniverse) {
  Display();
  K3D_Scene& scene = Scene();
  scene.SetNbrSectors(256);
  for (u32 n = 1; n < 10; ++n) scene.SetSectorTypeSimple(n);
  K3D_BasicGraphicInstance instance(K3D_kRM_Opaque);
  const u16 first[] = {3, 5}, second[] = {3, 7}, invalid[] = {300}, emptySlot[] = {200};
  K3D_Scene::RegisterInstanceVisibility(&instance, first, 2);
  EXPECT_EQ(Links(instance), (std::vector<u16>{3, 5}));
  K3D_Scene::RegisterInstanceVisibility(&instance, second, 2);
  EXPECT_EQ(Links(instance), (std::vector<u16>{3, 7}));
  EXPECT_EQ(Holds(scene, 3, &instance), 1u);
  EXPECT_EQ(Holds(scene, 5, &instance), 0u);
  EXPECT_EQ(Holds(scene, 7, &instance), 1u);
  for (const u16* list : {invalid, emptySlot}) {
    K3D_Scene::RegisterInstanceVisibility(&instance, list, 1);
    EXPECT_EQ(Links(instance), (std::vector<u16>{0}));
    EXPECT_EQ(Holds(scene, 0, &instance), 1u);
    EXPECT_EQ(Holds(scene, 7, &instance), 0u);
  }
  K3D_Scene::RegisterInstanceVisibility(&instance, nullptr, 0);
  EXPECT_TRUE(Links(instance).empty());
  EXPECT_EQ(Holds(scene, 0, &instance), 0u);
  EXPECT_EQ(instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
  // The links came from the manager's pool and went back to it; a pool
  // with every record back is freed by Clean and refills on demand.
  K3D_VisibilityManager& m = Manager();
  EXPECT_EQ(m.u32_GetLinksInUse(), 0u);
  K3D_Scene::RegisterInstanceVisibility(&instance, first, 2);
  EXPECT_EQ(m.u32_GetLinksInUse(), 2u);
  m.Clean();  // links in use: nothing freed
  EXPECT_EQ(Links(instance), (std::vector<u16>{3, 5}));
  K3D_Scene::RegisterInstanceVisibility(&instance, nullptr, 0);
  m.Clean();
  EXPECT_EQ(m.u32_GetLinksInUse(), 0u);
  K3D_Scene::RegisterInstanceVisibility(&instance, second, 2);
  EXPECT_EQ(m.u32_GetLinksInUse(), 2u);
  K3D_Object_Link_Surface* surface = m.po_GetFreeOLSurface();
  EXPECT_EQ(m.u32_GetSurfacesInUse(), 1u);
  m.GiveBackOLSurface(surface);
  EXPECT_EQ(m.u32_GetSurfacesInUse(), 0u);

  // Rebuilding the table leaves only the universe and takes instances out.
  K3D_Scene::RegisterInstanceVisibility(&instance, second, 2);
  for (u32 n : {1u, 0u}) {
    scene.SetNbrSectors(n);
    EXPECT_EQ(scene.u32_GetSectorSlots(), 1u);
    ASSERT_NE(scene.po_GetSectorObject(0), nullptr);
    EXPECT_TRUE(Links(instance).empty());
  }
}

TEST_F(Visibility, ScenesAndTheFlagStack) {
  K3D_VisibilityManager& m = Manager();
  EXPECT_EQ(m.u_GetVisibilityFlags(), 9u);
  const u32 scene = m.u_CreateNewScene();
  EXPECT_EQ(scene, 1u);
  m.SetCurrentScene(1);
  EXPECT_EQ(m.ux_GetCurrentScene(), 1u);
  m.SetCurrentScene(7);  // no such scene: ignored
  EXPECT_EQ(m.ux_GetCurrentScene(), 1u);
  EXPECT_NE(m.po_GetCurrentScene(), &Scene());
  m.SetCurrentScene(0);
  EXPECT_EQ(m.po_GetCurrentScene(), &Scene());

  // Five nested changes restore to the first word; a sixth and an extra
  // restore are refused.
  u32 words[5];
  for (u32 i = 0; i < 5; ++i) {
    words[i] = m.u_GetVisibilityFlags();
    EXPECT_EQ(m.ChangeVisibilityFlags(0x1, 0x10u << (i % 2)), 1u);
  }
  EXPECT_EQ(m.ChangeVisibilityFlags(0, 0x3F), 0u);
  EXPECT_EQ(m.u_GetVisibilityFlags(), 0x11u);
  for (u32 i = 5; i-- > 0;) {
    EXPECT_EQ(m.RestoreVisibilityFlags(), 1u);
    EXPECT_EQ(m.u_GetVisibilityFlags(), words[i]);
  }
  EXPECT_EQ(m.RestoreVisibilityFlags(), 0u);
  EXPECT_EQ(m.u_GetVisibilityFlags(), 9u);
}

// The 2D list: an instance joins once; an unregister, or its destruction,
// takes it out of the list of whichever scene holds it.
TEST_F(Visibility, TheTwoDListKeepsEachInstanceOnce) {
  K3D_VisibilityManager& m = Manager();
  K3D_BasicGraphicInstance kept(K3D_kRM_Opaque);
  m.RegisterInstance2D(&kept);
  m.RegisterInstance2D(&kept);
  EXPECT_EQ(m.po_GetCurrent2DRenderList()->u32_GetCount(), 1u);
  EXPECT_NE(kept.mu32_Flags & K3D_kInstFlag_In2DList, 0u);
  // Registered in another scene, unregistered while scene 0 is current.
  m.UnregisterInstance2D(&kept);
  m.SetCurrentScene(m.u_CreateNewScene());
  m.RegisterInstance2D(&kept);
  K3D_RenderList_BackToFront* other = m.po_GetCurrent2DRenderList();
  m.SetCurrentScene(0);
  EXPECT_EQ(m.po_GetCurrent2DRenderList()->u32_GetCount(), 0u);
  m.UnregisterInstance2D(&kept);
  EXPECT_EQ(other->u32_GetCount(), 0u);
  EXPECT_EQ(kept.mu32_Flags & K3D_kInstFlag_In2DList, 0u);
  {
    K3D_BasicGraphicInstance dying(K3D_kRM_Opaque);
    m.RegisterInstance2D(&dying);
  }
  EXPECT_EQ(m.po_GetCurrent2DRenderList()->u32_GetCount(), 0u);
}

TEST_F(Visibility, SectorVolumesAndPointQueries) {
  // Oriented box: unit local half sizes, axes of length 2 (rotated 90
  // degrees about z, centred at (10, 0, 0)): half sizes 2.
  MTH_tt_Matrix44 m{};
  m.m01 = 2.0f;
  m.m10 = -2.0f;
  m.m22 = 2.0f;
  m.m30 = 10.0f;
  m.m33 = 1.0f;
  const K3D_SectorBV_OOBox box(m, {-1, -1, -1}, {1, 1, 1});
  EXPECT_FLOAT_EQ(box.st_Half.x, 2.0f);
  EXPECT_LT(box.f_PointDist({11.9f, 0, 0}), 0.0f);
  EXPECT_FALSE(box.f_PointDist({12.0f, 0, 0}) < 0.0f);  // on a face: not inside
  EXPECT_GT(box.f_PointDist({10, 2.5f, 0}), 0.0f);
  MTH_tt_Vector3 centre, half;
  box.WorldBox(centre, half);
  EXPECT_FLOAT_EQ(centre.x, 10.0f);
  EXPECT_FLOAT_EQ(half.y, 2.0f);

  // Convex volume from a cube's corners (and its centre, not a vertex).
  std::vector<MTH_tt_Vector3> cube;
  for (u32 i = 0; i < 8; ++i) cube.push_back({i & 1 ? 4.0f : 0.0f, i & 2 ? 4.0f : 0.0f, i & 4 ? 4.0f : 0.0f});
  cube.push_back({2, 2, 2});
  const K3D_SectorBV_Convex hull(cube.data(), static_cast<u16>(cube.size()));
  ASSERT_TRUE(hull.b_IsValid());
  EXPECT_EQ(hull.mo_Points.size(), 8u);
  EXPECT_NEAR(hull.f_PointDist({2, 2, 2}), -2.0f, 1e-5f);
  EXPECT_NEAR(hull.f_PointDist({2, 2, 5}), 1.0f, 1e-5f);
  f32 largest, smallest;
  hull.PlaneInterval({{1, 0, 0}, -1.0f}, largest, smallest);
  EXPECT_FLOAT_EQ(largest, 3.0f);
  EXPECT_FLOAT_EQ(smallest, -1.0f);

  // Overlapping sectors of masks 1 and 4 answer the mask-4 one; equal
  // masks answer both.
  K3D_Scene& scene = Scene();
  scene.SetNbrSectors(8);
  for (u32 n = 1; n <= 3; ++n) scene.SetSectorTypeSimple(n);
  const MTH_tt_Vector3 lo{0, 0, 0}, hi{10, 10, 10};
  for (u32 n = 1; n <= 3; ++n) scene.SetSectorBV_AABox(n, &lo, &hi);
  scene.SetSectorMask(1, 1);
  scene.SetSectorMask(2, 4);
  scene.SetSectorMask(3, 1);
  u16 out[10];
  u32 count = 0;
  Manager().ComputeSectorListFromPoint(255, {5, 5, 5}, 10, out, count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(out[0], 2u);
  Manager().ComputeSectorListFromPoint(1, {5, 5, 5}, 10, out, count);
  EXPECT_EQ(std::vector<u16>(out, out + count), (std::vector<u16>{1, 3}));
  Manager().ComputeSectorListFromPoint(255, {10, 5, 5}, 10, out, count);  // on the boundary
  EXPECT_EQ(count, 0u);
}

TEST_F(Visibility, PortalOutlines) {
  K3D_Portal portal;
  // Five points, one repeated: four kept.
  const MTH_tt_Vector3 five[] = {{0, 0, 0}, {0, 2, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 2}};
  ASSERT_EQ(portal.b_SetGeometry(five, 5), 1u);
  EXPECT_EQ(portal.mo_Points.size(), 4u);
  EXPECT_NEAR(portal.st_Centre.y, 1.0f, 1e-6f);
  EXPECT_NEAR(portal.f32_Radius, std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(std::fabs(portal.st_Plane.t_Normal.x), 1.0f, 1e-6f);
  // Points closer than 0.0001 are one.
  const MTH_tt_Vector3 near[] = {{0, 0, 0}, {0, 2, 0}, {0, 2.00005f, 0}, {0, 2, 2}, {0, 0, 2}};
  ASSERT_EQ(portal.b_SetGeometry(near, 5), 1u);
  EXPECT_EQ(portal.mo_Points.size(), 4u);
  // A closing point equal to the first is dropped too; two distinct points
  // make no portal.
  const MTH_tt_Vector3 closed[] = {{0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 0}};
  EXPECT_EQ(portal.b_SetGeometry(closed, 4), 1u);
  EXPECT_EQ(portal.mo_Points.size(), 3u);
  const MTH_tt_Vector3 line[] = {{0, 0, 0}, {0, 2, 0}, {0, 0, 0}};
  EXPECT_EQ(portal.b_SetGeometry(line, 3), 0u);

  // The scene refuses an outline over 100 points.
  std::vector<MTH_tt_Vector3> many(101);
  for (u32 i = 0; i < many.size(); ++i) {
    const f32 a = 6.2831853f * static_cast<f32>(i) / 101.0f;
    many[i] = {0.0f, std::cos(a), std::sin(a)};
  }
  K3D_tt_PortalDesc description;
  description.u16_PointCount = 101;
  description.pt_Points = many.data();
  EXPECT_EQ(Scene().u16_AddPortal(&description), K3D_kNoPortal);
  description.u16_PointCount = 100;
  EXPECT_EQ(Scene().u16_AddPortal(&description), 0u);
}

// Three rooms along x (A, B, C, 10 units each, 4 high), joined at x = 10 by
// two portals (y 4..6 and 7..9) and at x = 20 by one (y 4..6). Room A
// reaches 0.2 past x = 10 so that a camera can stand in A just beyond the
// portal plane.
class ThreeRooms : public Visibility {
 protected:
  void SetUp() override {
    Visibility::SetUp();
    K3D_Scene& s = Scene();
    s.SetNbrSectors(4);
    for (u32 n = 1; n <= 3; ++n) s.SetSectorTypeSimple(n);
    const MTH_tt_Vector3 lo[] = {{0, 0, 0}, {10.2f, 0, 0}, {20, 0, 0}};
    const MTH_tt_Vector3 hi[] = {{10.2f, 10, 4}, {20, 10, 4}, {30, 10, 4}};
    for (u32 n = 1; n <= 3; ++n) s.SetSectorBV_AABox(n, &lo[n - 1], &hi[n - 1]);
    mu16_AB = AddPortal(10, 4, 6, 1, 2);
    mu16_AB2 = AddPortal(10, 7, 9, 1, 2);
    mu16_BC = AddPortal(20, 4, 6, 2, 3);
    for (u32 n = 0; n < 3; ++n) {
      mapo_Rooms[n] = Thing({5.0f + 10.0f * static_cast<f32>(n), 5.0f, 1.5f}, static_cast<u16>(n + 1));
      mo_Pool.Know(mapo_Rooms[n]);
    }
  }
  void TearDown() override {
    mo_Things.clear();
    for (auto* v : mo_Volumes) v->Release();
    Visibility::TearDown();
  }
  u16 AddPortal(f32 x, f32 y0, f32 y1, u16 a, u16 b) {
    const MTH_tt_Vector3 quad[] = {{x, y0, 0.5f}, {x, y1, 0.5f}, {x, y1, 3.0f}, {x, y0, 3.0f}};
    K3D_tt_PortalDesc d;
    d.au16_Sectors[0] = a;
    d.au16_Sectors[1] = b;
    d.b_Open = 1;
    d.u16_PointCount = 4;
    d.pt_Points = quad;
    return Scene().u16_AddPortal(&d);
  }
  K3D_BasicGraphicInstance* Thing(const MTH_tt_Vector3& at, u16 sector) {
    K3D_BasicGraphicInstance* t = &mo_Things.emplace_back(K3D_kRM_Opaque);
    BV_Sphere* sphere = Sphere({0, 0, 0}, 0.5f);
    mo_Volumes.push_back(sphere);
    t->SetBV(sphere);
    MTH_tt_TrMatrix m = Identity();
    m.t_Translation = at;
    t->SetMatrix(m);
    K3D_Scene::RegisterInstanceVisibility(t, &sector, 1);
    return t;
  }
  // A camera at `eye` looking along `ahead` (horizontal), 90 degrees wide,
  // near 0.1, far 1000.
  static MTH_tt_Matrix44 Camera(const MTH_tt_Vector3& eye, const MTH_tt_Vector3& ahead) {
    const MTH_tt_Vector3 up{0, 0, 1};
    const MTH_tt_Vector3 right{ahead.y, -ahead.x, 0};  // ahead x up... for a horizontal look
    MTH_tt_Matrix44 camera{};
    camera.m00 = right.x, camera.m01 = right.y, camera.m02 = right.z;
    camera.m10 = up.x, camera.m11 = up.y, camera.m12 = up.z;
    camera.m20 = ahead.x, camera.m21 = ahead.y, camera.m22 = ahead.z;
    camera.m30 = eye.x, camera.m31 = eye.y, camera.m32 = eye.z, camera.m33 = 1.0f;
    return camera;
  }
  static MTH_tt_Matrix44 Projection() {
    const f32 n = 0.1f, f = 1000.0f;
    MTH_tt_Matrix44 p{};
    p.m00 = 1.0f;
    p.m11 = 1.0f;
    p.m22 = f / (f - n);
    p.m23 = 1.0f;
    p.m32 = -n * f / (f - n);
    return p;
  }
  static MTH_tt_Matrix44 View(const MTH_tt_Vector3& eye, const MTH_tt_Vector3& ahead) {
    const MTH_tt_Matrix44 camera = Camera(eye, ahead);
    MTH_tt_Matrix44 view;
    MTH_Matrix44InvertOrtho(&view, &camera);
    return view;
  }
  void Look(const MTH_tt_Vector3& eye, const MTH_tt_Vector3& ahead, u32 frame = 1, K3D_RenderListPool* pool = nullptr) {
    Manager().ComputeVisibility(pool != nullptr ? pool : &mo_Pool, frame, View(eye, ahead), Projection(), 100000.0f,
                                1.0f);
  }
  std::set<u32> Seen() {
    std::set<u32> rooms;
    for (u32 n = 1; n <= 3; ++n)
      if (Manager().b_SectorSeen(n)) rooms.insert(n);
    return rooms;
  }
  std::set<u32> Drawn() {
    std::set<u32> rooms;
    for (u32 n = 0; n < 3; ++n) {
      EXPECT_LE(mo_Pool.Adds(mapo_Rooms[n]), 1u);
      if (mo_Pool.Adds(mapo_Rooms[n]) != 0) rooms.insert(n + 1);
    }
    return rooms;
  }

  u16 mu16_AB = 0, mu16_AB2 = 0, mu16_BC = 0;
  K3D_BasicGraphicInstance* mapo_Rooms[3] = {};
  std::deque<K3D_BasicGraphicInstance> mo_Things;
  std::vector<BV_Sphere*> mo_Volumes;
  CountingPool mo_Pool;
};

TEST_F(ThreeRooms, WhatEachCameraSees) {
  struct Case {
    const char* what;
    MTH_tt_Vector3 eye, ahead;
    u16 closed;  // portal number + 1 closed for the case, 0 none
    std::set<u32> sectors, drawn;
  };
  const Case cases[] = {
      {"down the corridor", {2, 5, 1.5f}, {1, 0, 0}, 0, {1, 2, 3}, {1, 2, 3}},
      {"first portal closed: B still seen by the second", {2, 5, 1.5f}, {1, 0, 0}, 1, {1, 2}, {1}},
      {"second portal closed", {2, 5, 1.5f}, {1, 0, 0}, 2, {1, 2, 3}, {1, 2, 3}},
      {"far portal closed: C hidden", {2, 5, 1.5f}, {1, 0, 0}, 3, {1, 2}, {1, 2}},
      {"the way back: nothing behind", {8, 5, 1.5f}, {-1, 0, 0}, 0, {1}, {1}},
      {"edge-on along the wall", {10.0f, 1, 1.5f}, {0, 1, 0}, 0, {1}, {}},
      {"0.05 past the portal plane, still in A", {10.05f, 5, 1.5f}, {1, 0, 0}, 0, {1, 2, 3}, {2, 3}},
  };
  const u16 portals[] = {mu16_AB, mu16_AB2, mu16_BC};
  for (const Case& c : cases) {
    for (u16 p : portals) Scene().ChangePortalState(p, 1);
    if (c.closed != 0) Scene().ChangePortalState(portals[c.closed - 1], 0);
    Look(c.eye, c.ahead);
    u32 count = 0;
    u16 start[K3D_kMaxStartSectors];
    Manager().CopyStartViewSector(count, start);
    ASSERT_EQ(count, 1u) << c.what;
    EXPECT_EQ(start[0], 1u) << c.what;
    EXPECT_EQ(Seen(), c.sectors) << c.what;
    EXPECT_EQ(Drawn(), c.drawn) << c.what;
  }
}

// A portal from B's far wall back into A (a loop): the walk enters A a
// second time and stops there, as the portal into B is being crossed.
TEST_F(ThreeRooms, APortalIsNotCrossedWhileItIsBeingCrossed) {
  AddPortal(20, 7, 9, 2, 1);
  Look({2, 5, 1.5f}, {1, 0, 0});
  auto* roomA = dynamic_cast<K3D_Sector_Simple*>(Scene().po_GetSectorObject(1));
  u32 entries = 0;
  for (u32 i = 0; i < Manager().u32_GetVisibleSubSectorCount(); ++i)
    entries += Manager().t_GetVisibleSubSector(i).po_SubSector == &roomA->mo_Sub;
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(Seen(), (std::set<u32>{1, 2, 3}));
  EXPECT_EQ(Manager().u32_GetStackOverflows(), 0u);
}

TEST_F(ThreeRooms, InstancesAreAddedOnceAndCulledByDistance) {
  // In A and B at once, seen through both portals and from A.
  const u16 both[] = {1, 2};
  K3D_BasicGraphicInstance* straddling = Thing({10.1f, 5, 1.5f}, 1);
  K3D_Scene::RegisterInstanceVisibility(straddling, both, 2);
  mo_Pool.Know(straddling);
  // Never culled, though behind the camera.
  K3D_BasicGraphicInstance* behind = Thing({0.5f, 5, 1.5f}, 1);
  behind->mu32_DrawMask = K3D_kDM_NeverCulled;
  mo_Pool.Know(behind);
  Look({2, 5, 1.5f}, {1, 0, 0});
  EXPECT_EQ(mo_Pool.Adds(straddling), 1u);
  EXPECT_EQ(mo_Pool.Adds(behind), 1u);

  // Its own cull distance (50) caps the far distance when flag 0x8 is set.
  K3D_BasicGraphicInstance* far = Thing({2 + 60.1f, 5, 1.5f}, 1);  // 60 units from the near plane
  mo_Pool.Know(far);
  const MTH_tt_Vector3 lo{0, 0, 0}, hi{70, 10, 4};
  Scene().SetSectorBV_AABox(1, &lo, &hi);
  far->mf32_CullDistance = 50.0f;
  K3D_Scene::UpdateInstanceSorting(far);
  Look({2, 5, 1.5f}, {1, 0, 0});
  EXPECT_EQ(mo_Pool.Adds(far), 0u);
  Manager().SetUseObjFarPlane(0);
  Look({2, 5, 1.5f}, {1, 0, 0});
  EXPECT_EQ(mo_Pool.Adds(far), 1u);
}

TEST_F(ThreeRooms, TraversalsAllocateNothingAndNestedOnesPublishUnchangedResults) {
  Look({2, 5, 1.5f}, {1, 0, 0});  // sets up the stack and lists
#if VISI_COUNTS_ALLOCATIONS
  static const int installed = __sanitizer_install_malloc_and_free_hooks(&VisiMallocHook, &VisiFreeHook);
  if (installed != 0) {
    gu32_News = 0;
    gb_CountNew = true;
    Look({2, 5, 1.5f}, {1, 0, 0}, 2);
    Look({10.05f, 5, 1.5f}, {1, 0, 0}, 3);
    gb_CountNew = false;
    EXPECT_EQ(gu32_News.load(), 0u);
  }
#endif

  Look({2, 5, 1.5f}, {1, 0, 0});
  const f32 far = Manager().f32_GetFarCullingDist();
  const MTH_tt_Plane left = Manager().t_GetFrustum().ast_Planes[0];
  const MTH_tt_Plane nearPlane = Manager().pt_GetCurVisiRegion()->pt_ViewRegion->pt_Planes[0];
  ASSERT_EQ(Manager().ChangeVisibilityFlags(0xFFFFFFFFu, K3D_kVisiNested), 1u);
  Look({25, 5, 1.5f}, {0, 1, 0});
  Manager().RestoreVisibilityFlags();
  EXPECT_EQ(Manager().f32_GetFarCullingDist(), far);
  EXPECT_EQ(Manager().t_GetFrustum().ast_Planes[0].f32_D, left.f32_D);
  EXPECT_EQ(Manager().pt_GetCurVisiRegion()->pt_ViewRegion->pt_Planes[0].f32_D, nearPlane.f32_D);
}

// With sectors off, or a camera in no sector, every sector is visible with
// the camera's plain region, which still culls the objects: looking along
// the rooms shows all three, looking away none.
TEST_F(ThreeRooms, SectorsOffOrNoSectorSeeEverySectorWithThePlainRegion) {
  struct Case {
    u32 sectors;
    MTH_tt_Vector3 eye, ahead;
    u32 drawn;
  };
  const Case cases[] = {{0, {2, 5, 1.5f}, {1, 0, 0}, 3},  {0, {2, 5, 1.5f}, {-1, 0, 0}, 0},
                        {1, {-20, 5, 1.5f}, {1, 0, 0}, 3}, {1, {-20, 5, 1.5f}, {-1, 0, 0}, 0},
                        {1, {2, 50, 1.5f}, {0, -1, 0}, 3}};
  for (const Case& c : cases) {
    Manager().SetUseSecto(c.sectors);
    Look(c.eye, c.ahead);
    EXPECT_EQ(Seen(), (std::set<u32>{1, 2, 3})) << c.eye.x << " " << c.eye.y << " " << c.ahead.x;
    u32 count = 9;
    u16 start[K3D_kMaxStartSectors];
    Manager().CopyStartViewSector(count, start);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(mo_Pool.mu32_Count, c.drawn) << c.eye.x << " " << c.eye.y << " " << c.ahead.x;
  }
}

// Start sectors: a point inside a sector and on the face of a higher-mask
// one starts in that one; a camera in no sector takes the sectors within
// 0.1; farther out it sees everything.
TEST_F(ThreeRooms, StartSectorsOnABoundaryAndCloseToASector) {
  const MTH_tt_Vector3 lo{10, 0, 0}, hi{20, 10, 4};  // B now overlaps A's last 0.2
  Scene().SetSectorBV_AABox(2, &lo, &hi);
  Scene().SetSectorMask(2, 2);
  struct Case {
    f32 x;
    std::vector<u16> start;
  };
  const Case cases[] = {{10.0f, {2}}, {10.1f, {2}}, {5.0f, {1}}, {-0.05f, {1}}, {-0.2f, {}}};
  for (const Case& c : cases) {
    Look({c.x, 5, 1.5f}, {1, 0, 0});
    u32 count = 0;
    u16 start[K3D_kMaxStartSectors];
    Manager().CopyStartViewSector(count, start);
    EXPECT_EQ(std::vector<u16>(start, start + count), c.start) << c.x;
  }
}

// The special camera: flag 0x2 walks the sectors from it, flag 0x4 culls
// the objects by its region; with only one of them the walk's clipped
// regions give way to the culling camera's plain region.
TEST_F(ThreeRooms, TheSpecialCameraWalksTheSectorsOrCullsTheObjects) {
  struct Case {
    const char* what;
    u32 flags;
    MTH_tt_Vector3 special, specialAhead, eye, ahead;
    u16 start;
    std::set<u32> sectors, drawn;
    f32 publishedX;  // the published frustum's camera
  };
  const Case cases[] = {
      {"walk from C facing its far wall", 0x2, {28, 5, 1.5f}, {1, 0, 0}, {2, 5, 1.5f}, {1, 0, 0}, 3, {3}, {3}, 2},
      {"cull by a camera in B looking back", 0x4, {12, 5, 1.5f}, {-1, 0, 0}, {2, 5, 1.5f}, {1, 0, 0}, 1,
       {1, 2, 3}, {1}, 12},
      {"both: from C back to A", 0x6, {28, 5, 1.5f}, {-1, 0, 0}, {8, 5, 1.5f}, {-1, 0, 0}, 3, {1, 2, 3},
       {1, 2, 3}, 28},
      {"neither: the render camera looking back", 0x0, {28, 5, 1.5f}, {-1, 0, 0}, {8, 5, 1.5f}, {-1, 0, 0}, 1,
       {1}, {1}, 8},
  };
  for (const Case& c : cases) {
    const MTH_tt_Matrix44 special = Camera(c.special, c.specialAhead);
    Manager().SetSpecialCamera(&special);
    Manager().SetUseSpecialCamForSecto(c.flags & 0x2);
    Manager().SetUseSpecialCamForObjects(c.flags & 0x4);
    Look(c.eye, c.ahead);
    u32 count = 0;
    u16 start[K3D_kMaxStartSectors];
    Manager().CopyStartViewSector(count, start);
    ASSERT_EQ(count, 1u) << c.what;
    EXPECT_EQ(start[0], c.start) << c.what;
    EXPECT_EQ(Seen(), c.sectors) << c.what;
    EXPECT_EQ(Drawn(), c.drawn) << c.what;
    EXPECT_FLOAT_EQ(Manager().t_GetFrustum().st_Camera.m30, c.publishedX) << c.what;
  }
}

// Instances not drawn for more than 300 frames are cleaned once, at most 10
// per visited sub-sector and computation.
class CleanedThing : public K3D_BasicGraphicInstance {
 public:
  CleanedThing() : K3D_BasicGraphicInstance(K3D_kRM_Opaque) {}
  u32 mu32_Cleans = 0;

 protected:
  void CleanIfOld() override { ++mu32_Cleans; }
};

TEST_F(ThreeRooms, UnseenInstancesAreCleanedTenPerVisit) {
  std::deque<CleanedThing> behind(12);
  BV_Sphere* sphere = Sphere({0, 0, 0}, 0.2f);
  for (CleanedThing& t : behind) {
    t.SetBV(sphere);
    MTH_tt_TrMatrix m = Identity();
    m.t_Translation = {0.5f, 5, 1.5f};  // behind the camera
    t.SetMatrix(m);
    const u16 roomA = 1;
    K3D_Scene::RegisterInstanceVisibility(&t, &roomA, 1);
    t.mu32_LastPreprocessFrame = 1;
  }
  auto cleans = [&behind] {
    u32 n = 0;
    for (const CleanedThing& t : behind) n += t.mu32_Cleans;
    return n;
  };
  Look({2, 5, 1.5f}, {1, 0, 0}, 301);  // 300 frames: not yet
  EXPECT_EQ(cleans(), 0u);
  Look({2, 5, 1.5f}, {1, 0, 0}, 302);
  EXPECT_EQ(cleans(), 10u);
  Look({2, 5, 1.5f}, {1, 0, 0}, 303);
  EXPECT_EQ(cleans(), 12u);
  Look({2, 5, 1.5f}, {1, 0, 0}, 900);  // each once
  EXPECT_EQ(cleans(), 12u);
  for (const CleanedThing& t : behind) EXPECT_EQ(t.mu32_LastPreprocessFrame, 0u);
  EXPECT_EQ(mo_Pool.Adds(mapo_Rooms[0]), 1u);  // the seen one is drawn
  behind.clear();
  sphere->Release();
}

// An always-visible link clips the region by the linked sector's volume:
// planes the volume lies wholly inside are dropped, a plane it lies wholly
// outside hides it.
TEST_F(ThreeRooms, AlwaysVisibleLinksClipTheRegionByTheVolume) {
  for (u16 p : {mu16_AB, mu16_AB2, mu16_BC}) Scene().ChangePortalState(p, 0);
  const u16 roomC = 3;
  Scene().SetSectorVis(1, &roomC, 1);
  auto* c = dynamic_cast<K3D_Sector_Simple*>(Scene().po_GetSectorObject(3));
  struct Case {
    f32 y0, y1;
    i32 planes;  // -1: not seen
  };
  // Looking along +x from (2, 5) with a 90-degree view: at x = 20 the side
  // planes are at y = -13 and 23.
  const Case cases[] = {{0, 10, 0}, {15, 25, 1}, {40, 50, -1}};
  for (const Case& k : cases) {
    const MTH_tt_Vector3 lo{20, k.y0, 0}, hi{30, k.y1, 4};
    Scene().SetSectorBV_AABox(3, &lo, &hi);
    Look({2, 5, 1.5f}, {1, 0, 0});
    i32 planes = -1;
    for (u32 i = 0; i < Manager().u32_GetVisibleSubSectorCount(); ++i)
      if (Manager().t_GetVisibleSubSector(i).po_SubSector == &c->mo_Sub)
        planes = Manager().t_GetVisibleSubSector(i).pt_Region->pt_ViewRegion->u8_PlaneCount;
    EXPECT_EQ(planes, k.planes) << k.y0;
  }
}

// ---- Grid sectors.

// A pool that keeps the set of instances it is given.
class SetPool : public K3D_RenderListPool {
 public:
  SetPool() : K3D_RenderListPool(0xFFFFFFFFu) {}
  void Clear() override { mo_Added.clear(); }
  void Add(K3D_GraphicInstance* instance) override { mo_Added.insert(instance); }
  void PostProcess() override {}
  std::set<K3D_GraphicInstance*> mo_Added;
};

class Grids : public ThreeRooms {
 protected:
  // Sector 1 of a new table becomes a grid over the box.
  K3D_Sector_Grid* Grid(const MTH_tt_Vector3& lo, const MTH_tt_Vector3& hi, f32 size, u32 snap, u32 sectors = 2) {
    K3D_Scene& s = Scene();
    s.SetNbrSectors(sectors);
    K3D_Sector_Grid_Desc d;
    d.f32_CellSizeX = d.f32_CellSizeY = size;
    d.b_Snap = snap;
    s.SetSectorTypeGrid(1, d);
    s.SetSectorBV_AABox(1, &lo, &hi);
    s.DoSectoPreprocess();
    return dynamic_cast<K3D_Sector_Grid*>(s.po_GetSectorObject(1));
  }
  static u32 Cells(K3D_Sector_Grid& grid, const K3D_GraphicInstance* instance) {
    u32 n = 0;
    for (u32 r = 0; r < grid.mu32_Rows; ++r)
      for (u32 c = 0; c < grid.mu32_Columns; ++c)
        for (auto* i : grid.po_Cell(c, r)->mo_Instances) n += i == instance;
    return n;
  }
};

TEST_F(Grids, CellsFromTheVolumeBox) {
  struct Case {
    const char* what;
    MTH_tt_Vector3 lo, hi;
    f32 size;
    u32 snap;
    f32 minX, maxX, width;
    u32 columns, rows;
  };
  const Case cases[] = {
      {"100 x 50, cells of 10", {0, 0, 0}, {100, 50, 4}, 10, 0, 0, 100, 10, 10, 5},
      {"95 x 50: ten narrower columns", {0, 0, 0}, {95, 50, 4}, 10, 0, 0, 95, 9.5f, 10, 5},
      {"snapped out to multiples of 10", {3, 0, 0}, {27, 10, 4}, 10, 1, 0, 30, 10, 3, 1},
      {"a cell size of 0.5 is raised to 1", {0, 0, 0}, {4, 4, 4}, 0.5f, 0, 0, 4, 1, 4, 4},
  };
  for (const Case& c : cases) {
    ASSERT_NE(Grid(c.lo, c.hi, c.size, c.snap), nullptr) << c.what;
    K3D_Sector_Grid_Info info;
    Scene().GetSectorGridInfo(1, info);
    EXPECT_EQ(info.u32_Columns, c.columns) << c.what;
    EXPECT_EQ(info.u32_Rows, c.rows) << c.what;
    EXPECT_FLOAT_EQ(info.f32_MinX, c.minX) << c.what;
    EXPECT_FLOAT_EQ(info.f32_MaxX, c.maxX) << c.what;
    EXPECT_FLOAT_EQ(info.f32_MaxZ, 4.0f) << c.what;
    EXPECT_FLOAT_EQ(dynamic_cast<K3D_Sector_Grid*>(Scene().po_GetSectorObject(1))->mf32_CellWidth, c.width) << c.what;
  }
  // Over a million cells: a simple sector instead.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Grid({0, 0, 0}, {2000, 1000, 4}, 1, 0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("made a simple sector"), std::string::npos);
  EXPECT_NE(dynamic_cast<K3D_Sector_Simple*>(Scene().po_GetSectorObject(1)), nullptr);
}

// Placements: an instance exactly one cell wide stays in that cell; a
// move to another cell range moves it; removal gives the placement back.
TEST_F(Grids, InstancesArePlacedInTheCellsTheirFootprintCovers) {
  K3D_Sector_Grid* grid = Grid({0, 0, 0}, {100, 50, 4}, 10, 0);
  ASSERT_NE(grid, nullptr);
  K3D_BasicGraphicInstance* one = Thing({15, 5, 1}, 1);  // sphere radius 0.5
  BV_Sphere* big = Sphere({0, 0, 0}, 5.0f);                  // x 10..20, y 0..10
  mo_Volumes.push_back(big);
  one->SetBV(big);
  const u16 sector = 1;
  K3D_Scene::RegisterInstanceVisibility(one, nullptr, 0);
  K3D_Scene::RegisterInstanceVisibility(one, &sector, 1);
  EXPECT_EQ(Cells(*grid, one), 1u);
  for (auto* i : grid->po_Cell(1, 0)->mo_Instances) EXPECT_EQ(i, one);
  EXPECT_EQ(Manager().u32_GetSurfacesInUse(), 1u);
  // Moved to straddle four cells.
  MTH_tt_TrMatrix m = Identity();
  m.t_Translation = {30, 20, 1};
  one->SetMatrix(m);
  K3D_Scene::UpdateHierarchicalVisibility(one);
  EXPECT_EQ(Cells(*grid, one), 4u);
  EXPECT_EQ(grid->po_Cell(1, 0)->mo_Instances.size(), 0u);
  K3D_Scene::RegisterInstanceVisibility(one, nullptr, 0);
  EXPECT_EQ(Cells(*grid, one), 0u);
  EXPECT_EQ(Manager().u32_GetSurfacesInUse(), 0u);
}

// A portal from a grid cell into a simple room: a cell that holds only
// the portal link does not lead through it; with an instance it does.
TEST_F(Grids, AnEmptyCellDoesNotLeadThroughItsPortal) {
  ASSERT_NE(Grid({0, 0, 0}, {100, 50, 10}, 10, 0, 3), nullptr);
  Scene().SetSectorTypeSimple(2);
  const MTH_tt_Vector3 lo{100, 20, 0}, hi{120, 30, 10};
  Scene().SetSectorBV_AABox(2, &lo, &hi);
  const MTH_tt_Vector3 quad[] = {{100, 22, 1}, {100, 28, 1}, {100, 28, 8}, {100, 22, 8}};
  K3D_tt_PortalDesc d;
  d.au16_Sectors[0] = 1;
  d.au16_Sectors[1] = 2;
  d.b_Open = 1;
  d.u16_PointCount = 4;
  d.pt_Points = quad;
  Scene().u16_AddPortal(&d);
  // Something in the grid near the camera, nothing by the portal.
  Thing({65, 25, 2}, 1);
  Look({60, 25, 2}, {1, 0, 0});
  EXPECT_EQ(Manager().b_SectorSeen(1), 1u);
  EXPECT_EQ(Manager().b_SectorSeen(2), 0u);
  Thing({95, 25, 2}, 1);  // the portal's cell
  Look({60, 25, 2}, {1, 0, 0});
  EXPECT_EQ(Manager().b_SectorSeen(2), 1u);
}

// 10,000 instances in a grid sector: for each camera the traversal draws
// exactly what a test of every instance against the camera's region
// draws; a view of part of the grid makes only part of its cells visible.
TEST_F(Grids, TheVisibleSetEqualsABruteForceTest) {
  K3D_Sector_Grid* grid = Grid({0, 0, 0}, {200, 200, 10}, 10, 0);
  ASSERT_NE(grid, nullptr);
  std::vector<K3D_BasicGraphicInstance*> all;
  for (u32 j = 0; j < 100; ++j)
    for (u32 i = 0; i < 100; ++i)
      all.push_back(Thing({2.0f * static_cast<f32>(i) + 1.0f, 2.0f * static_cast<f32>(j) + 1.0f, 2.0f}, 1));
  struct Case {
    MTH_tt_Vector3 eye, ahead;
    u32 maxCells;  // the most cells a view of part of the grid makes visible (0: any)
  };
  const f32 r = 0.70710678f;
  const Case cases[] = {
      // A quarter of the 400 cells in view, with the cells along its edges.
      {{100, 100, 2}, {1, 0, 0}, 150}, {{5, 5, 2}, {r, r, 0}, 0},        {{150, 20, 2}, {-r, r, 0}, 0},
      {{100, 195, 2}, {0, -1, 0}, 0},  {{190, 100, 2}, {-1, 0, 0}, 0},   {{40, 160, 2}, {r, -r, 0}, 0},
  };
  SetPool pool;
  u32 frame = 1;
  for (const Case& c : cases) {
    pool.Clear();
    Look(c.eye, c.ahead, ++frame, &pool);
    std::set<K3D_GraphicInstance*> expected;
    const BV_VisibilityRegion& region = Manager().o_GetNormaVisibilityRegion();
    for (K3D_BasicGraphicInstance* t : all)
      if (t->mpo_BV->b_InVisiRegion(t->mst_Matrix, region, Manager().f32_GetFarCullingDist(),
                                    Manager().t_GetFrustum().ast_Planes[4], 1.0f) != 0)
        expected.insert(t);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(pool.mo_Added, expected) << c.eye.x << "," << c.eye.y;
    if (c.maxCells != 0) {
      EXPECT_LE(Manager().u32_GetVisibleSubSectorCount(), c.maxCells);
    }
  }
}

// ---- Kd-tree sectors.

// Twelve instances in a row along x, well apart: eleven stay one leaf,
// twelve split once (six a side); the tree is built by the first traversal
// after the pre-process and again after more than 10,000 changes.
TEST_F(Grids, KdTreeSplitsAndRebuildsLazily) {
  K3D_Scene& s = Scene();
  s.SetNbrSectors(2);
  // The engine's form: the minimum node size's bits in the first word.
  K3D_tt_SectorKDTreeDesc d{};
  const f32 minNode = 1.0f;
  std::memcpy(&d.au32_Words[0], &minNode, 4);
  s.SetSectorTypeKDTree(1, &d);
  const MTH_tt_Vector3 lo{0, 0, 0}, hi{120, 10, 10};
  s.SetSectorBV_AABox(1, &lo, &hi);
  s.DoSectoPreprocess();
  auto* tree = dynamic_cast<K3D_Sector_KDTree*>(s.po_GetSectorObject(1));
  ASSERT_NE(tree, nullptr);
  std::vector<K3D_BasicGraphicInstance*> things;
  for (u32 i = 0; i < 11; ++i) things.push_back(Thing({10.0f * static_cast<f32>(i) + 5.0f, 5, 5}, 1));
  Look({1, 5, 5}, {1, 0, 0});
  EXPECT_EQ(tree->mu32_Changes, 0u);
  EXPECT_EQ(tree->u32_GetLeafCount(), 1u);
  EXPECT_EQ(Manager().b_SectorSeen(1), 1u);
  things.push_back(Thing({115, 5, 5}, 1));
  s.DoSectoPreprocess();
  Look({1, 5, 5}, {1, 0, 0});
  ASSERT_EQ(tree->u32_GetLeafCount(), 2u);
  K3D_Sector_KDTree_Info info;
  tree->GetInfo(info);
  ASSERT_EQ(info.o_LeafMaxs.size(), 2u);
  EXPECT_FLOAT_EQ(info.o_LeafMaxs[0].x, 60.0f);
  EXPECT_FLOAT_EQ(info.o_LeafMins[1].x, 60.0f);
  for (u32 l = 0; l < 2; ++l) EXPECT_EQ(tree->t_GetLeaf(l).po_Sub->mo_Instances.size(), 6u);
  // Looking back from the far end sees both leaves; every instance drawn.
  SetPool pool;
  Look({119, 5, 5}, {-1, 0, 0}, 2, &pool);
  EXPECT_EQ(pool.mo_Added.size(), 12u);

  // 10,001 moves: the next traversal rebuilds.
  MTH_tt_TrMatrix m = Identity();
  for (u32 i = 0; i < 10001; ++i) {
    m.t_Translation = {(i & 1) != 0 ? 35.0f : 85.0f, 5, 5};
    things[0]->SetMatrix(m);
    K3D_Scene::UpdateHierarchicalVisibility(things[0]);
  }
  EXPECT_GE(tree->mu32_Changes, 10001u);
  Look({1, 5, 5}, {1, 0, 0}, 3);
  EXPECT_EQ(tree->mu32_Changes, 0u);
}

// ---- Occluders.

// A wall standing on x = `x` from y0 to y1, from the floor to `top`.
struct Wall {
  f32 x, y0, y1, top;
  void Points(MTH_tt_Vector3 out[4]) const {
    out[0] = {x, y0, 0.0f};
    out[1] = {x, y1, 0.0f};
    out[2] = {x, y1, top};
    out[3] = {x, y0, top};
  }
  // How far inside the wall's shadow seen from `eye` (eye.x < x) a point
  // lies: positive inside, worked out from the ray from the eye through the
  // point crossing the wall (extended downwards), not from any plane.
  f32 Shadow(const MTH_tt_Vector3& eye, const MTH_tt_Vector3& p) const {
    if (p.x <= x) return p.x - x;
    const f32 t = (x - eye.x) / (p.x - eye.x);
    const f32 y = eye.y + t * (p.y - eye.y), z = eye.z + t * (p.z - eye.z);
    return std::min(std::min(p.x - x, top - z), std::min(y - y0, y1 - y));
  }
};

class Occluders : public Grids {
 protected:
  void TearDown() override {
    mo_Things.clear();
    for (auto* b : mo_Boxes) b->Release();
    Grids::TearDown();
  }
  // The frustum and camera region of a camera as Look builds them.
  K3D_Frustum Frustum(const MTH_tt_Vector3& eye, const MTH_tt_Vector3& ahead) {
    K3D_Frustum frustum;
    K3D_VisibilityManager::ComputeFrustum(View(eye, ahead), Projection(), 100000.0f, frustum);
    const u32 order[5] = {4, 0, 1, 2, 3};
    for (u32 i = 0; i < 5; ++i) mast_Planes[i] = frustum.ast_Planes[order[i]];
    for (u32 i = 0; i < 4; ++i) mast_Corners[i] = frustum.ast_NearCorners[i];
    mst_Region = BV_GraphicRegion{5, 4, mast_Planes, mast_Corners};
    return frustum;
  }
  K3D_FastOccluder* Make(const Wall& w) {
    MTH_tt_Vector3 points[4];
    w.Points(points);
    auto& o = mo_Made.emplace_back(std::make_unique<K3D_FastOccluder>());
    EXPECT_EQ(o->b_SetGeometry(points, 4), 1u);
    mo_Sub.mo_Occluders.push_back(o.get());
    return o.get();
  }
  K3D_tt_Occluders Gather(const K3D_Frustum& frustum) {
    K3D_tt_Occluders list;
    list.Gather(mo_Sub, mst_Region, 1, frustum, 1050.0f, ++mu32_Pass);
    return list;
  }
  // Adds a wall occluder to the given sectors through the scene.
  K3D_FastOccluder* AddWall(const Wall& w, std::vector<u16> sectors) {
    MTH_tt_Vector3 points[4];
    w.Points(points);
    K3D_FastOccluder_Desc d;
    d.pt_Points = points;
    d.u16_PointCount = 4;
    d.u16_SectorCount = static_cast<u16>(sectors.size());
    d.pu16_Sectors = sectors.data();
    K3D_FastOccluder*& handle = mapo_Handles.emplace_back(nullptr);  // the owner's pointer, kept in place
    Scene().AddOccluder(d, &handle);
    return handle;
  }

  // Sector 1 made anew for a case: 200 x 200 x 10, grid cells of 10 or
  // kd-tree nodes of at least 5, occluders tested per instance; the previous
  // case's instances, volumes and boxes are dropped.
  void FreshSector(u8 kind) {
    K3D_Scene& s = Scene();
    s.SetNbrSectors(2);  // unlinks the previous case's boxes
    mo_Things.clear();
    for (auto* v : mo_Volumes) v->Release();
    mo_Volumes.clear();
    for (auto* b : mo_Boxes) b->Release();
    mo_Boxes.clear();
    if (kind == K3D_kSectorGrid) {
      K3D_Sector_Grid_Desc d;
      d.f32_CellSizeX = d.f32_CellSizeY = 10.0f;
      s.SetSectorTypeGrid(1, d);
    } else {
      K3D_Sector_KDTree_Desc d;
      d.f32_MinNodeSize = 5.0f;
      s.SetSectorTypeKDTree(1, d);
    }
    const MTH_tt_Vector3 lo{0, 0, 0}, hi{200, 200, 10};
    s.SetSectorBV_AABox(1, &lo, &hi);
    s.SetSectorOcclPerInst(1, 1);
    s.DoSectoPreprocess();
  }

  MTH_tt_Plane mast_Planes[5];
  MTH_tt_Vector3 mast_Corners[4];
  BV_GraphicRegion mst_Region{};
  K3D_Sub_Sector mo_Sub;
  std::vector<std::unique_ptr<K3D_FastOccluder>> mo_Made;
  std::deque<K3D_FastOccluder*> mapo_Handles;
  std::vector<BV_BoxShape*> mo_Boxes;
  u32 mu32_Pass = 0;
};

// Gathering and post-processing, from a camera at (0, 0, 1) looking along x.
TEST_F(Occluders, GatheringAndPostProcessing) {
  const K3D_Frustum frustum = Frustum({0, 0, 1}, {1, 0, 0});
  // 200 units in front of the near plane, half diagonal 10: reach 100.
  K3D_FastOccluder* far = Make({200.1f, -10, 10, 5});
  EXPECT_FLOAT_EQ(far->f32_Reach, 100.0f);
  EXPECT_EQ(Gather(frustum).u32_Count, 0u);
  far->st_BoxCentre.x = 50.0f;  // within reach
  EXPECT_EQ(Gather(frustum).u32_Count, 1u);
  mo_Sub.mo_Occluders.clear();

  // Wholly behind the camera's back plane: left out. Straddling it: its
  // outline keeps its front part, and its silhouette lies in front.
  Make({-5, -10, 10, 5});
  EXPECT_EQ(Gather(frustum).u32_Count, 0u);
  mo_Sub.mo_Occluders.clear();
  const MTH_tt_Vector3 oblique[] = {{-5, 2, 0}, {10, 8, 0}, {10, 8, 4}, {-5, 2, 4}};
  auto& straddling = mo_Made.emplace_back(std::make_unique<K3D_FastOccluder>());
  ASSERT_EQ(straddling->b_SetGeometry(oblique, 4), 1u);
  mo_Sub.mo_Occluders.push_back(straddling.get());
  K3D_tt_Occluders list = Gather(frustum);
  ASSERT_EQ(list.u32_Count, 1u);
  EXPECT_EQ(straddling->f32_Key, 0.0f);
  list.PostProcess(frustum);
  ASSERT_EQ(list.u32_Count, 1u);
  EXPECT_GE(straddling->st_SilhouetteA.x, -1e-4f);
  EXPECT_GE(straddling->st_SilhouetteB.x, -1e-4f);
  mo_Sub.mo_Occluders.clear();

  // A smaller wall wholly in a nearer wall's shadow is dropped; the nearer
  // one comes first in the gathered list.
  K3D_FastOccluder* front = Make({10, -5, 5, 5});
  Make({20, -2, 2, 3});
  list = Gather(frustum);
  ASSERT_EQ(list.u32_Count, 2u);
  EXPECT_EQ(list.apo_List[0], front);
  list.PostProcess(frustum);
  ASSERT_EQ(list.u32_Count, 1u);
  EXPECT_EQ(list.apo_List[0], front);
  EXPECT_EQ(front->u8_PlaneCount, 4u);
  EXPECT_GT(front->f32_Key, 0.0f);
  EXPECT_LT(front->f32_Key, 3.999f);
  mo_Sub.mo_Occluders.clear();

  // A wall filling the screen keeps its base plane only: a box behind it
  // is hidden even above its top.
  Make({1, -50, 50, 50});
  list = Gather(frustum);
  list.PostProcess(frustum);
  ASSERT_EQ(list.u32_Count, 1u);
  EXPECT_EQ(list.apo_List[0]->u8_PlaneCount, 1u);
  MTH_tt_Plane cuts[4];
  u32 cutCount = 0, mask = 0;
  EXPECT_EQ(K3D_b_OccluderHidesBox(list, {25, 0, 1005}, {5, 5, 5}, cuts, cutCount, mask), 1u);
  EXPECT_EQ(K3D_b_OccluderHidesBox(list, {0.5f, 0, 1}, {0.2f, 0.2f, 0.2f}, cuts, cutCount, mask), 0u);
}

// Box and portal tests against one wall seen from (0, 0, 1): hidden,
// cut by a side, or left whole with the occluder marked.
TEST_F(Occluders, BoxesAndPortalsAreHiddenOrCut) {
  const MTH_tt_Vector3 eye{0, 0, 1};
  const K3D_Frustum frustum = Frustum(eye, {1, 0, 0});
  Make({10, -5, 5, 5});
  K3D_tt_Occluders list = Gather(frustum);
  list.PostProcess(frustum);
  ASSERT_EQ(list.u32_Count, 1u);
  // The side through the camera and the wall's end at y = 5, worked out
  // here: the visible side of the cut holds (25, 20), the hidden one (25, 0).
  struct Case {
    const char* what;
    MTH_tt_Vector3 centre, half;
    u32 hidden, cuts, mask;
  };
  const Case cases[] = {
      {"wholly in the shadow", {25, 0, 1}, {5, 5, 1}, 1, 0, 0},
      {"half hidden by the side", {25, 10, 1}, {5, 10, 1}, 0, 1, 0},
      {"in front of the wall", {5, 0, 1}, {1, 1, 1}, 0, 0, 1},
      {"above the top", {25, 0, 30}, {5, 5, 1}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    MTH_tt_Plane cuts[4];
    u32 cutCount = 0, mask = 0;
    EXPECT_EQ(K3D_b_OccluderHidesBox(list, c.centre, c.half, cuts, cutCount, mask), c.hidden) << c.what;
    EXPECT_EQ(cutCount, c.cuts) << c.what;
    EXPECT_EQ(mask, c.mask) << c.what;
    if (std::strcmp(c.what, "half hidden by the side") == 0 && cutCount == 1) {
      const MTH_tt_Plane& p = cuts[0];
      auto value = [&](const MTH_tt_Vector3& q) {
        return p.t_Normal.x * q.x + p.t_Normal.y * q.y + p.t_Normal.z * q.z + p.f32_D;
      };
      EXPECT_NEAR(p.t_Normal.z, 0.0f, 1e-6f);
      EXPECT_NEAR(value(eye), 0.0f, 1e-4f);
      EXPECT_NEAR(value({10, 5, 0}), 0.0f, 1e-4f);
      EXPECT_LT(value({25, 20, 1}), 0.0f);
      EXPECT_GT(value({25, 0, 1}), 0.0f);
    }
  }
  // A portal behind the wall is hidden; one beside it, outside one side
  // plane, is cut by that side, which leaves its outline whole.
  const MTH_tt_Vector3 behind[] = {{20, -1, 0.5f}, {20, 1, 0.5f}, {20, 1, 2}, {20, -1, 2}};
  const MTH_tt_Vector3 beside[] = {{20, 30, 0.5f}, {20, 32, 0.5f}, {20, 32, 2}, {20, 30, 2}};
  MTH_tt_Plane cuts[2];
  u32 cutCount = 0;
  EXPECT_EQ(K3D_b_OccluderHidesPortal(*list.apo_List[0], behind, 4, {20, 0, 1.25f}, 1.25f, cuts, cutCount), 1u);
  EXPECT_EQ(K3D_b_OccluderHidesPortal(*list.apo_List[0], beside, 4, {20, 31, 1.25f}, 1.25f, cuts, cutCount), 0u);
  ASSERT_EQ(cutCount, 1u);
  for (const MTH_tt_Vector3& q : beside)
    EXPECT_LT(cuts[0].t_Normal.x * q.x + cuts[0].t_Normal.y * q.y + cuts[0].t_Normal.z * q.z + cuts[0].f32_D, 0.0f);
}

// Per-instance occluder entries on a visible sub-sector: mask 3 gives
// both occluders' planes, mask 2 the second's only.
TEST_F(Occluders, PerInstanceEntries) {
  const K3D_Frustum frustum = Frustum({0, 0, 1}, {1, 0, 0});
  Make({10, -5, 5, 5});
  Make({12, 8, 12, 5});
  K3D_tt_Occluders list = Gather(frustum);
  list.PostProcess(frustum);
  ASSERT_EQ(list.u32_Count, 2u);
  Look({2, 5, 1.5f}, {1, 0, 0});
  ASSERT_GE(Manager().u32_GetVisibleSubSectorCount(), 1u);
  const BV_VisibilityRegion& region = *Manager().t_GetVisibleSubSector(0).pt_Region;
  Manager().AddObjectOccluders(0, list.apo_List, 3);
  ASSERT_EQ(region.u8_OccluderRegionCount, 2u);
  for (u32 i = 0; i < 2; ++i) {
    ASSERT_EQ(region.pt_OccluderRegions[i].u8_PlaneCount, 4u);
    EXPECT_EQ(std::memcmp(region.pt_OccluderRegions[i].pt_Planes, list.apo_List[i]->ast_Planes, 4 * sizeof(MTH_tt_Plane)),
              0);
  }
  Manager().AddObjectOccluders(0, list.apo_List, 2);
  ASSERT_EQ(region.u8_OccluderRegionCount, 1u);
  EXPECT_EQ(std::memcmp(region.pt_OccluderRegions[0].pt_Planes, list.apo_List[1]->ast_Planes, 4 * sizeof(MTH_tt_Plane)),
            0);
}

// A wall in room A in front of both portals into B hides B and C; taken
// away, the corridor is seen again and the owner's handle is cleared.
// Sector numbers past the table are ignored; a new table drops occluders.
TEST_F(Occluders, AWallHidesThePortalsBehindIt) {
  K3D_FastOccluder* wall = AddWall({8, 2, 10, 3.5f}, {1, 40});
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(Scene().u32_GetOccluderCount(), 1u);
  Look({2, 5, 1.5f}, {1, 0, 0});
  EXPECT_EQ(Seen(), (std::set<u32>{1}));
  EXPECT_EQ(Drawn(), (std::set<u32>{1}));
  Scene().RemoveOccluder(wall);
  EXPECT_EQ(mapo_Handles[0], nullptr);
  Look({2, 5, 1.5f}, {1, 0, 0}, 2);
  EXPECT_EQ(Seen(), (std::set<u32>{1, 2, 3}));
  // A low wall hides the lower part only: B stays in view over it.
  AddWall({8, 2, 10, 1.0f}, {1});
  Look({2, 5, 1.5f}, {1, 0, 0}, 3);
  EXPECT_EQ(Seen(), (std::set<u32>{1, 2, 3}));
  Scene().SetNbrSectors(4);
  EXPECT_EQ(mapo_Handles[1], nullptr);
  EXPECT_EQ(Scene().u32_GetOccluderCount(), 0u);
}

// 10,000 boxes in a grid or kd-tree sector with a wall occluder: for a
// table of cameras and wall heights the drawn set equals a brute-force
// frustum test minus the boxes whose every corner lies in the wall's
// shadow (worked out from rays through the wall); boxes within 0.001 of
// the shadow's border are left out of the comparison.
TEST_F(Occluders, AWallHidesExactlyTheBoxesInItsShadow) {
  struct Case {
    const char* what;
    u8 kind;
    MTH_tt_Vector3 eye, ahead;
    Wall wall;
  };
  const f32 r = 0.70710678f;
  const Case cases[] = {
      {"grid, tall wall ahead", K3D_kSectorGrid, {60, 100, 2}, {1, 0, 0}, {100.5f, 70, 130, 12}},
      {"grid, low wall ahead", K3D_kSectorGrid, {60, 100, 2}, {1, 0, 0}, {100.5f, 70, 130, 3}},
      {"grid, wall seen askew", K3D_kSectorGrid, {40, 40, 2}, {r, r, 0}, {100.5f, 60, 160, 12}},
      {"grid, wall at the side", K3D_kSectorGrid, {80, 150, 2}, {r, -r, 0}, {100.5f, 20, 120, 6}},
      {"kd-tree, tall wall ahead", K3D_kSectorKDTree, {60, 100, 2}, {1, 0, 0}, {100.5f, 70, 130, 12}},
      {"kd-tree, wall seen askew", K3D_kSectorKDTree, {40, 40, 2}, {r, r, 0}, {100.5f, 60, 160, 12}},
  };
  u32 frame = 1;
  for (const Case& c : cases) {
    FreshSector(c.kind);
    std::vector<K3D_BasicGraphicInstance*> all;
    const u16 sector = 1;
    for (u32 j = 0; j < 100; ++j)
      for (u32 i = 0; i < 100; ++i) {
        K3D_BasicGraphicInstance* t = &mo_Things.emplace_back(K3D_kRM_Opaque);
        const MTH_tt_Vector3 p{2.0f * static_cast<f32>(i) + 1.0f, 2.0f * static_cast<f32>(j) + 1.0f, 2.0f};
        // An axis-aligned box volume is in world space.
        auto* box = new BV_AABox(MTH_tt_Box{p, {p.x - 0.4f, p.y - 0.4f, p.z - 0.4f}, {p.x + 0.4f, p.y + 0.4f, p.z + 0.4f}});
        mo_Boxes.push_back(box);
        t->SetBV(box);
        MTH_tt_TrMatrix m = Identity();
        m.t_Translation = p;
        t->SetMatrix(m);
        K3D_Scene::RegisterInstanceVisibility(t, &sector, 1);
        all.push_back(t);
      }
    ASSERT_NE(AddWall(c.wall, {1}), nullptr) << c.what;
    SetPool pool;
    Look(c.eye, c.ahead, ++frame, &pool);
    std::set<K3D_GraphicInstance*> inView, expected, drawn;
    const BV_VisibilityRegion& region = Manager().o_GetNormaVisibilityRegion();
    u32 shadowed = 0;
    // How far inside the shadow the box's least shadowed corner lies.
    const auto boxShadow = [&](const MTH_tt_Vector3& p) {
      f32 least = 1e30f;
      for (u32 k = 0; k < 8; ++k)
        least = std::min(least, c.wall.Shadow(c.eye, {p.x + ((k & 1) ? 0.4f : -0.4f), p.y + ((k & 2) ? 0.4f : -0.4f),
                                                        p.z + ((k & 4) ? 0.4f : -0.4f)}));
      return least;
    };
    for (K3D_BasicGraphicInstance* t : all) {
      if (t->mpo_BV->b_InVisiRegion(t->mst_Matrix, region, Manager().f32_GetFarCullingDist(),
                                    Manager().t_GetFrustum().ast_Planes[4], 1.0f) == 0)
        continue;
      inView.insert(t);
      const f32 least = boxShadow(t->mst_Matrix.t_Translation);
      if (std::fabs(least) < 1e-3f) continue;  // on the border
      if (least > 0.0f)
        ++shadowed;
      else
        expected.insert(t);
    }
    for (K3D_GraphicInstance* t : pool.mo_Added)
      if (inView.count(t) != 0) drawn.insert(t);
    std::set<K3D_GraphicInstance*> compared;
    for (K3D_GraphicInstance* t : drawn) {
      // Border boxes are neither expected nor counted as shadowed.
      if (std::fabs(boxShadow(static_cast<K3D_BasicGraphicInstance*>(t)->mst_Matrix.t_Translation)) >= 1e-3f)
        compared.insert(t);
    }
    EXPECT_GT(shadowed, 20u) << c.what << " in view " << inView.size() << " expected " << expected.size();
    EXPECT_EQ(compared, expected) << c.what << ": drawn " << compared.size() << ", expected " << expected.size();
    // Nothing outside the view is drawn.
    EXPECT_EQ(drawn.size(), pool.mo_Added.size()) << c.what;
  }
}

// The object pass takes shortcuts for volumes wholly inside a cell or leaf
// (cut to the box around its instances) that the box settles; what it draws
// must stay what each visible entry's own region, occluder entries, far
// distance and portal coefficient admit. Spheres, axis-aligned and turned
// boxes of all sizes (many reaching out of their cells or above the
// volume), near and far cull distances, a wall, three coefficients; then
// again after moves the sectors follow and volume changes in place they are
// not told of (the boxes around the cells' instances go stale).
TEST_F(Occluders, TheObjectPassDrawsWhatEachEntrysRegionAdmits) {
  struct Case {
    const char* what;
    u8 kind;
    MTH_tt_Vector3 eye, ahead;
    f32 coefficient;
  };
  const f32 r = 0.70710678f;
  const Case cases[] = {
      {"grid, looking east", K3D_kSectorGrid, {60, 100, 2}, {1, 0, 0}, 1.0f},
      {"grid, looking east, coefficient 0.3", K3D_kSectorGrid, {60, 100, 2}, {1, 0, 0}, 0.3f},
      {"grid, looking east, coefficient 1.5", K3D_kSectorGrid, {60, 100, 2}, {1, 0, 0}, 1.5f},
      {"grid, askew from a corner", K3D_kSectorGrid, {30, 35, 3}, {r, r, 0}, 0.6f},
      {"kd-tree, looking east", K3D_kSectorKDTree, {60, 100, 2}, {1, 0, 0}, 1.0f},
      {"kd-tree, askew, coefficient 0.3", K3D_kSectorKDTree, {30, 35, 3}, {r, r, 0}, 0.3f},
  };
  u32 frame = 1;
  for (const Case& c : cases) {
    FreshSector(c.kind);
    const u16 sector = 1;
    u32 seed = 12345;
    const auto next = [&seed](f32 low, f32 high) {
      seed = seed * 1664525u + 1013904223u;
      return low + (high - low) * static_cast<f32>(seed >> 8) / static_cast<f32>(1u << 24);
    };
    std::vector<K3D_BasicGraphicInstance*> placed;
    for (u32 k = 0; k < 3000; ++k) {
      K3D_BasicGraphicInstance* t = &mo_Things.emplace_back(K3D_kRM_Opaque);
      const MTH_tt_Vector3 p{next(0, 200), next(0, 200), next(0.5f, 12)};
      // Mostly small, a few spanning several cells.
      const f32 size = k % 7 == 0 ? next(2, 15) : next(0.1f, 1.5f);
      MTH_tt_TrMatrix m = Identity();
      if (k % 2 == 0) {
        BV_Sphere* sphere = Sphere({0, 0, 0}, size);
        mo_Volumes.push_back(sphere);
        t->SetBV(sphere);
      } else if (k % 4 == 1) {
        auto* box = new BV_AABox(
            MTH_tt_Box{p, {p.x - size, p.y - size * 0.5f, p.z - size}, {p.x + size, p.y + size * 0.5f, p.z + size}});
        mo_Boxes.push_back(box);
        t->SetBV(box);
      } else {
        // A box of its own frame, turned about z.
        auto* box = new BV_OOBox(MTH_tt_Vector3{-size, -size * 0.5f, -size}, MTH_tt_Vector3{size, size * 0.5f, size});
        mo_Boxes.push_back(box);
        t->SetBV(box);
        const MTH_tt_Vector3 up{0, 0, 1};
        MTH_TrMatrixRotate(&m, next(0.0f, 3.0f), &up);
      }
      m.t_Translation = p;
      t->SetMatrix(m);
      t->mf32_CullDistance = k % 3 == 0 ? next(5, 120) : 10000.0f;
      K3D_Scene::RegisterInstanceVisibility(t, &sector, 1);
      placed.push_back(t);
    }
    ASSERT_NE(AddWall({100.5f, 70, 130, 8}, {1}), nullptr) << c.what;
    for (u32 round = 0; round < 2; ++round) {
      if (round == 1) {
        for (u32 k = 0; k < placed.size(); k += 5) {
          K3D_BasicGraphicInstance* t = placed[k];
          if (k % 4 == 1) {
            // Moved without the sectors knowing.
            MTH_tt_Box b;
            t->mpo_BV->ToOOBox(b);
            const f32 dz = next(-3, 3);
            b.t_Min.z += dz;
            b.t_Max.z += dz;
            t->mpo_BV->Build(b);
            continue;
          }
          MTH_tt_TrMatrix m = t->mst_Matrix;
          m.t_Translation = {m.t_Translation.x + next(-4, 4), m.t_Translation.y + next(-4, 4),
                             m.t_Translation.z + next(-2, 2)};
          t->SetMatrix(m);
        }
      }
      SetPool pool;
      Manager().ComputeVisibility(&pool, ++frame, View(c.eye, c.ahead), Projection(), 100000.0f, c.coefficient);
      // Each visible entry's instances against its own region.
      std::set<K3D_GraphicInstance*> expected;
      u32 rejected = 0, withOccluders = 0;
      const f32 far = Manager().f32_GetFarCullingDist();
      const MTH_tt_Plane& nearPlane = Manager().t_GetFrustum().ast_Planes[4];
      for (u32 i = 0; i < Manager().u32_GetVisibleSubSectorCount(); ++i) {
        const K3D_SubSectorVisibility& e = Manager().t_GetVisibleSubSector(i);
        withOccluders += e.pt_Region->u8_OccluderRegionCount != 0;
        for (K3D_GraphicInstance* t : e.po_SubSector->mo_Instances) {
          if (t->mpo_BV->b_InVisiRegion(t->mst_Matrix, *e.pt_Region, std::min(far, t->mf32_CullDistance), nearPlane,
                                        c.coefficient) != 0)
            expected.insert(t);
          else
            ++rejected;
        }
      }
      EXPECT_GT(expected.size(), 200u) << c.what << ", round " << round;
      EXPECT_GT(rejected, 100u) << c.what << ", round " << round;
      EXPECT_GT(withOccluders, 0u) << c.what << ", round " << round;
      EXPECT_EQ(pool.mo_Added, expected) << c.what << ", round " << round << ": drawn " << pool.mo_Added.size()
                                         << ", expected " << expected.size();
    }
  }
}

// A cell behind a wall whose own box reaches above it is skipped once the
// object pass has boxed its instances, all in the wall's shadow (it does so
// when no watched volume changed since the computation before). Each
// change below, made afterwards and not told to the sectors (but for the
// last), raises the instance above the wall: the next frame draws it.
TEST_F(Occluders, AnInstanceRaisedBehindAWallAfterItsCellWasBoxedIsDrawn) {
  using Change = void (*)(K3D_BasicGraphicInstance&, std::vector<BV_BoxShape*>&);
  struct Case {
    const char* what;
    Change change;
  };
  const Case cases[] = {
      {"its volume grown in place",
       [](K3D_BasicGraphicInstance& t, std::vector<BV_BoxShape*>&) {
         static_cast<BV_OOBox*>(t.mpo_BV)->Build(MTH_tt_Vector3{-0.4f, -0.4f, -0.4f}, MTH_tt_Vector3{0.4f, 0.4f, 18.0f});
       }},
      {"given a taller volume",
       [](K3D_BasicGraphicInstance& t, std::vector<BV_BoxShape*>& boxes) {
         boxes.push_back(new BV_OOBox(MTH_tt_Vector3{-0.4f, -0.4f, -0.4f}, MTH_tt_Vector3{0.4f, 0.4f, 18.0f}));
         t.SetBV(boxes.back());
       }},
      {"raised without being placed again",
       [](K3D_BasicGraphicInstance& t, std::vector<BV_BoxShape*>&) {
         MTH_tt_TrMatrix m = t.mst_Matrix;
         m.t_Translation.z += 15.0f;
         t.SetMatrixWithoutScale(m);
       }},
      {"raised and placed again",
       [](K3D_BasicGraphicInstance& t, std::vector<BV_BoxShape*>&) {
         MTH_tt_TrMatrix m = t.mst_Matrix;
         m.t_Translation.z += 15.0f;
         t.SetMatrix(m);
       }},
  };
  const MTH_tt_Vector3 eye{60, 100, 2}, ahead{1, 0, 0};
  for (const Case& c : cases) {
    FreshSector(K3D_kSectorGrid);
    ASSERT_NE(AddWall({100.5f, 70, 130, 6}, {1}), nullptr) << c.what;
    // A box in the wall's cell (occluders are gathered from the cells
    // holding instances), and the one watched, a little farther.
    const u16 sector = 1;
    for (const MTH_tt_Vector3& at : {MTH_tt_Vector3{105, 105, 2}, MTH_tt_Vector3{125, 105, 2}}) {
      K3D_BasicGraphicInstance& one = mo_Things.emplace_back(K3D_kRM_Opaque);
      mo_Boxes.push_back(new BV_OOBox(MTH_tt_Vector3{-0.4f, -0.4f, -0.4f}, MTH_tt_Vector3{0.4f, 0.4f, 0.4f}));
      one.SetBV(mo_Boxes.back());
      MTH_tt_TrMatrix m = Identity();
      m.t_Translation = at;
      one.SetMatrix(m);
      K3D_Scene::RegisterInstanceVisibility(&one, &sector, 1);
    }
    K3D_BasicGraphicInstance& t = mo_Things.back();
    const K3D_Sub_Sector* cell = dynamic_cast<K3D_Sector_Grid*>(Scene().po_GetSectorObject(1))->po_Cell(12, 10);
    const auto cellSeen = [&] {
      for (u32 i = 0; i < Manager().u32_GetVisibleSubSectorCount(); ++i)
        if (Manager().t_GetVisibleSubSector(i).po_SubSector == cell) return true;
      return false;
    };
    SetPool pool;
    Look(eye, ahead, 1, &pool);
    EXPECT_TRUE(cellSeen()) << c.what << ": its own box is cut, not hidden";
    EXPECT_EQ(pool.mo_Added.count(&t), 0u) << c.what;
    Look(eye, ahead, 2, &pool);
    Look(eye, ahead, 3, &pool);
    EXPECT_FALSE(cellSeen()) << c.what << ": the box around its instance is hidden";
    c.change(t, mo_Boxes);
    Look(eye, ahead, 4, &pool);
    EXPECT_EQ(pool.mo_Added.count(&t), 1u) << c.what;
  }
}

// The kd-tree's info through the scene builds the tree when it is due.
TEST_F(Occluders, KdTreeInfoThroughTheScene) {
  K3D_Scene& s = Scene();
  s.SetNbrSectors(2);
  s.SetSectorTypeKDTree(1, K3D_Sector_KDTree_Desc{1.0f});
  const MTH_tt_Vector3 lo{0, 0, 0}, hi{120, 10, 10};
  s.SetSectorBV_AABox(1, &lo, &hi);
  s.DoSectoPreprocess();
  EXPECT_EQ(s.pt_GetSector(1)->u8_Kind, K3D_kSectorKDTree);
  for (u32 i = 0; i < 12; ++i) Thing({10.0f * static_cast<f32>(i) + 5.0f, 5, 5}, 1);
  K3D_Sector_KDTree_Info info;
  s.GetSectorKDTreeInfo(1, info);
  EXPECT_FLOAT_EQ(info.f32_MaxX, 120.0f);
  EXPECT_FLOAT_EQ(info.f32_MaxZ, 10.0f);
  ASSERT_EQ(info.o_LeafMins.size(), 2u);
  EXPECT_FLOAT_EQ(info.o_LeafMins[1].x, 60.0f);
  EXPECT_FLOAT_EQ(info.o_LeafMaxs[1].x, 120.0f);
}

}  // namespace
