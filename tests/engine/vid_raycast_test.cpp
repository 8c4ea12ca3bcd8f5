// Ray casts, collision queries and box searches over the engine's objects:
// the ray-cast tree answers as the walk over the object list does; the
// previous hit is tried first and changes nothing but the work done; the
// control bits, filters and caching rules; the mesh and collision-map casts
// the queries reach.

#include <cstring>

#include "platform/sys/address32.h"
#include "raycast_test_support.h"

namespace {

using raytest::CountingMap;
using raytest::Hit;
using raytest::Ray;
using raytest::RayCastScene;
using raytest::V3;

constexpr f32 kExtent = 15.0f;

u32 CountHits(const std::vector<Hit>& hits) {
  u32 n = 0;
  for (const Hit& h : hits) n += h.b_Hit;
  return n;
}

TEST_F(RayCastScene, TheTreeFindsTheNearestHitsOfTheObjectWalk) {
  std::vector<OBJ*> objects = RandomScene(300, 1, kExtent);
  const std::vector<Ray> rays = RandomRays(400, 2, kExtent);
  std::vector<Hit> walk, walkFirst;
  for (const Ray& r : rays) {
    walk.push_back(Cast(r));
    walkFirst.push_back(Cast(r, ViD_kRayCastFirstHit));
  }
  ASSERT_GT(CountHits(walk), 50u);
  ASSERT_LT(CountHits(walk), 350u);

  BuildTree();
  for (u32 i = 0; i < rays.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Cast(rays[i]), walk[i]);
    EXPECT_EQ(Cast(rays[i], ViD_kRayCastFirstHit).b_Hit, walkFirst[i].b_Hit);
  }

  // Objects that move are moved in the tree before the next cast; objects
  // that go leave it; objects that come are inserted.
  std::mt19937 random(3);
  for (u32 i = 0; i < objects.size(); i += 3) {
    *objects[i]->mpst_GlobalMatrix = Placement(random, kExtent);
    Engine().AddToListObjectsRaycastMatrixChange(objects[i]);
  }
  for (u32 i = 1; i < objects.size(); i += 10) Engine().RemoveObjectFromLists(objects[i]);
  for (u32 i = 0; i < 20; ++i)
    Engine().AddObjectToRayCastOptim(NewMapObject(BoxMesh(V3{1, 2, 1}), Placement(random, kExtent)));
  std::vector<Hit> tree;
  for (const Ray& r : rays) tree.push_back(Cast(r));
  EXPECT_EQ(Engine().mst_RayCastMatrixChangeList.u32_GetCount(), 0u);
  Engine().StopRayCastOptim();
  for (u32 i = 0; i < rays.size(); ++i) EXPECT_EQ(Cast(rays[i]), tree[i]) << "ray " << i;
}

TEST_F(RayCastScene, SegmentsAndBoxSearchesListEachObjectOnce) {
  std::vector<OBJ*> objects = RandomScene(300, 4, kExtent);
  BuildTree();
  std::mt19937 random(5);
  std::uniform_real_distribution<f32> p(-1.2f * kExtent, 1.2f * kExtent), size(0.0f, 25.0f);
  auto check = [&] {
    for (const Ray& r : RandomRays(150, random(), kExtent)) {
      V3 end;
      MTH_Vec3Add(&end, &r.st_Origin, &r.st_Vector);
      Tree().CollectSegment(&Tree().mo_Candidates, r.st_Origin, end);
      EXPECT_EQ(Once(Tree().mo_Candidates), SegmentReference(r.st_Origin, end));
    }
    for (u32 i = 0; i < 150; ++i) {
      V3 min{p(random), p(random), p(random)};
      V3 max{min.x + size(random), min.y + size(random), min.z + size(random)};
      if (i % 10 == 0) max.z = min.z;  // flat boxes too
      Engine().SearchAABB(&min, &max);
      EXPECT_EQ(Tree().mu32_SearchCursor, 0u);
      EXPECT_EQ(Once(Tree().mo_SearchResults), BoxReference(min, max));
    }
  };
  check();
  for (u32 i = 0; i < objects.size(); i += 4) {
    *objects[i]->mpst_GlobalMatrix = Placement(random, kExtent);
    Engine().AddToListObjectsRaycastMatrixChange(objects[i]);
  }
  Engine().UpdateDisplayRaycastMatrixChange();
  check();
}

TEST_F(RayCastScene, ThePreviousHitIsTriedFirstAndChangesNothingButTheWork) {
  RandomScene(200, 6, kExtent);
  BuildTree();
  u32 checked = 0;
  for (const Ray& r : RandomRays(300, 7, kExtent)) {
    ViD_tt_RayCast record{};
    const Hit fresh = Cast(r, 0, &record);
    if (!fresh.b_Hit) continue;
    ++checked;
    ASSERT_EQ(record.po_CachedModifier, fresh.po_Modifier);
    EXPECT_EQ(record.i32_CachedElement, fresh.i32_Element);
    EXPECT_EQ(record.i32_CachedTriangle, fresh.i32_Triangle);
    // The same ray with the cache kept: the same answer, material id
    // included.
    ViD_tt_RayCast kept = record;
    EXPECT_EQ(Cast(r, 0, &kept, 0), fresh);
    // A nearby ray: with or without the cache, the same answer.
    Ray nudged = r;
    nudged.st_Origin.x += 0.05f;
    nudged.st_Vector.y += 0.05f;
    ViD_tt_RayCast cached = record, plain{};
    EXPECT_EQ(Cast(nudged, 0, &cached, 0), Cast(nudged, 0, &plain, 1));
  }
  EXPECT_GT(checked, 25u);
}

TEST_F(RayCastScene, WithFirstHitACachedHitAsksNoOtherModifier) {
  // Three boxes along the x axis; the ray from the left meets all three.
  for (f32 x : {10.0f, 20.0f, 30.0f}) NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{x, 0, 0}));
  const Ray ray{V3{0, 0.2f, 0.1f}, V3{50, 0, 0}};
  for (u32 tree : {0u, 1u}) {
    SCOPED_TRACE(tree);
    if (tree != 0) BuildTree();
    ViD_tt_RayCast record{};
    const Hit first = Cast(ray, ViD_kRayCastFirstHit, &record);
    ASSERT_EQ(first.b_Hit, 1u);
    CountingMap::su32_Casts = 0;
    EXPECT_EQ(Cast(ray, ViD_kRayCastFirstHit, &record, 0), first);
    EXPECT_EQ(CountingMap::su32_Casts, 1u);
    // The nearest hit wanted: the cached map, then every object the ray
    // may still meet: all of them on the list walk; through the tree, only
    // those within the length the cached hit left.
    CountingMap::su32_Casts = 0;
    const Hit nearest = Cast(ray, 0, &record, 0);
    EXPECT_NEAR(nearest.f32_Length, 9.0f, 1e-5f);
    EXPECT_EQ(CountingMap::su32_Casts, tree != 0 ? 2u : 4u);
  }
}

TEST_F(RayCastScene, EqualDistancesKeepTheFirstObjectVisited) {
  K3D_geometric* mesh = BoxMesh(V3{1, 1, 1});
  OBJ* a = NewMapObject(mesh, At(V3{10, 0, 0}));
  OBJ* b = NewMapObject(mesh, At(V3{10, 0, 0}));
  const Ray ray{V3{0, 0.3f, 0.2f}, V3{50, 0, 0}};
  EXPECT_EQ(Cast(ray).po_Modifier, MapOf(a));
  Engine().mst_OBJList.Clear();
  Engine().mst_OBJList.x_Add4(b);
  Engine().mst_OBJList.x_Add4(a);
  EXPECT_EQ(Cast(ray).po_Modifier, MapOf(b));
}

TEST_F(RayCastScene, HitsOnCopiesAndRunTimeModifiersAreNotCached) {
  OBJ* o = NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{10, 0, 0}));
  const Ray ray{V3{0, 0.3f, 0.2f}, V3{50, 0, 0}};
  struct Case {
    const char* what;
    u32 modifierControl, objectStatus;
    bool cached;
  };
  const Case cases[] = {
      {"plain", 0, 0, true},
      {"merged copy", MDF_kControlMerged, 0, false},
      {"run-time modifier", MDF_kControlRunTime, 0, false},
      {"run-time object", 0, OBJ_kStatusDuplicate, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapOf(o)->mu32_Control = MDF_kControlDefault | c.modifierControl;
    o->mu32_Status = c.objectStatus;
    ViD_tt_RayCast record{};
    const Hit hit = Cast(ray, 0, &record);
    EXPECT_EQ(hit.po_Modifier, MapOf(o));
    EXPECT_EQ(record.po_CachedModifier, c.cached ? MapOf(o) : nullptr);
    // The next cast (cache kept) starts from what the first one left.
    EXPECT_EQ(Cast(ray, 0, &record, 0), hit);
  }
}

TEST_F(RayCastScene, ControlBitsKeepObjectsOutOfRayCastsOrCollisionQueries) {
  OBJ* near = NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{10, 0, 0}));
  OBJ* far = NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{20, 0, 0}));
  const Ray ray{V3{0, 0.3f, 0.2f}, V3{50, 0, 0}};
  // The sphere touches the near box's top face.
  V3 centre{10, 0, 1.2f}, min{9.5f, -0.5f, -0.5f}, max{10.5f, 0.5f, 0.5f}, a{9, 0, 0}, b{11, 0, 0}, c{10, 0.5f, 0};
  near->mu32_Control |= OBJ_kControlNoRayCast;
  for (u32 tree : {0u, 1u}) {
    if (tree != 0) BuildTree();
    EXPECT_EQ(Cast(ray).po_Modifier, MapOf(far));
  }
  EXPECT_EQ(Engine().i_CollisionAgainstSphere(&centre, 0.5f), 1);
  near->mu32_Control ^= OBJ_kControlNoRayCast | OBJ_kControlNoCollisionQuery;
  Engine().AddObjectToRayCastOptim(near);
  EXPECT_EQ(Cast(ray).po_Modifier, MapOf(near));
  EXPECT_EQ(Engine().i_CollisionAgainstSphere(&centre, 0.5f), 0);
  EXPECT_EQ(Engine().i_CollisionAgainstBox(&min, &max), 0);
  EXPECT_EQ(Engine().i_CollisionAgainstTriangle(&a, &b, &c), 0);
}

TEST_F(RayCastScene, CollisionQueriesStopAtTheFirstObjectThatCollides) {
  NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{0, 0, 0}));
  Engine().mst_OBJList.x_Add4(nullptr);  // empty entries are skipped
  NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{10, 0, 0}));
  NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{10, 1, 0}));
  V3 min{9, 0, 0}, max{9.5f, 0.5f, 0.5f}, away{50, 50, 50}, awayMax{51, 51, 51};
  EXPECT_EQ(Engine().i_CollisionAgainstBox(&min, &max), 1);
  EXPECT_EQ(CountingMap::su32_Collisions, 2u);
  CountingMap::su32_Collisions = 0;
  EXPECT_EQ(Engine().i_CollisionAgainstBox(&away, &awayMax), 0);
  EXPECT_EQ(CountingMap::su32_Collisions, 3u);
  V3 ta{-5, 0, 0}, tb{-1.5f, 0, 0}, tc{-1.5f, 3, 0}, sphere{0, 0, 3};
  EXPECT_EQ(Engine().i_CollisionAgainstTriangle(&ta, &tb, &tc), 0);
  tb.x = -0.5f;
  EXPECT_EQ(Engine().i_CollisionAgainstTriangle(&ta, &tb, &tc), 1);
  EXPECT_EQ(Engine().i_CollisionAgainstSphere(&sphere, 1.9f), 0);
  EXPECT_EQ(Engine().i_CollisionAgainstSphere(&sphere, 2.0f), 1);
}

TEST_F(RayCastScene, FiltersNarrowEveryQueryAndStayUntilCleared) {
  OBJ* near = NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{10, 0, 0}));
  OBJ* far = NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{20, 0, 0}));
  const Ray ray{V3{0, 0.3f, 0.2f}, V3{50, 0, 0}};
  V3 min{-100, -100, -100}, max{100, 100, 100}, centre{10, 0, 1.2f};  // touching the near box's top
  for (u32 tree : {0u, 1u}) {
    SCOPED_TRACE(tree);
    if (tree != 0) BuildTree();
    // The near object rejected by address: the ray goes through to the far
    // one, the box search and collision queries skip it.
    Engine().AddFilter(0x90000, sys::ToU32(near), 0, 0, 0);
    EXPECT_EQ(Cast(ray).po_Modifier, MapOf(far));
    Engine().SearchAABB(&min, &max);
    EXPECT_EQ(Once(Tree().mo_SearchResults), (std::set<OBJ*>{far}));
    EXPECT_EQ(Engine().i_CollisionAgainstSphere(&centre, 0.5f), 0);
    EXPECT_EQ(Engine().mast_Filters[ViD_kFilterObjects].u32_Count, 1u);  // the queries leave them
    Engine().ClearFilter();
    // Only modifiers of another type: nothing is hit.
    Engine().AddFilter(0x10001, 99, 0, 0, 0);
    EXPECT_EQ(Cast(ray).b_Hit, 0u);
    EXPECT_EQ(Engine().i_CollisionAgainstSphere(&centre, 0.5f), 0);
    Engine().ClearFilter();
    EXPECT_EQ(Cast(ray).po_Modifier, MapOf(near));
    EXPECT_EQ(Engine().i_CollisionAgainstSphere(&centre, 0.5f), 1);
  }
}

TEST_F(RayCastScene, SearchWithTheTreeStoppedListsEveryObjectWithModifiers) {
  NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{1000, 0, 0}));  // far outside the box
  OBJ* bare = new OBJ;
  Engine().mst_OBJList.x_Add4(bare);  // no modifiers
  Engine().mst_OBJList.x_Add4(nullptr);
  OBJ* inside = NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{0, 0, 0}));
  V3 min{-1, -1, -1}, max{1, 1, 1};
  Engine().SearchAABB(&min, &max);
  EXPECT_EQ(Tree().mo_SearchResults.u32_GetCount(), 2u);
  BuildTree();
  Engine().SearchAABB(&min, &max);
  EXPECT_EQ(Once(Tree().mo_SearchResults), (std::set<OBJ*>{inside}));
}

TEST_F(RayCastScene, CollisionMapsAnswerOnlyWhenSwitchedOnForTheRayCastType) {
  OBJ* o = NewMapObject(BoxMesh(V3{1, 1, 1}), At(V3{10, 0, 0}));
  COB* map = MapOf(o);
  // The mesh's triangles carry game-material id 0: the library's record 0.
  COB_tt_GameMaterial_ materials[1] = {{}};
  materials[0].u32_Flags = 0x5;
  COB_tt_GameMaterialList_ library{materials, 1, 1};
  map->mapst_GMatLib[0] = &library;
  const Ray ray{V3{0, 0.3f, 0.2f}, V3{50, 0, 0}};
  ViD_tt_RayCast record{};
  const Hit hit = Cast(ray, 0, &record);
  ASSERT_EQ(hit.b_Hit, 1u);
  EXPECT_EQ(hit.i32_MaterialId, 0);
  EXPECT_EQ(record.p_MaterialContext, &materials[0]);
  EXPECT_EQ(record.i32_Shape, -1);
  EXPECT_NEAR(hit.f32_Length, 9.0f, 1e-5f);
  EXPECT_NEAR(hit.st_Normal.x, -1.0f, 1e-6f);
  // The game-material filter skips the map's triangles whose material it
  // rejects (here: flag 0x4), and lets through those it accepts.
  Engine().AddFilter(0x10003, 0xFFFFFFFFu, 0x4, 0, 0);
  EXPECT_EQ(Cast(ray).b_Hit, 0u);
  Engine().ClearFilter();
  Engine().AddFilter(0x10003, 0xFFFFFFFFu, 0x2, 0, 0);
  EXPECT_EQ(Cast(ray), hit);
  Engine().ClearFilter();
  struct Case {
    const char* what;
    u32 objectControl, mapControl;
    u16 ownType, type;
    u32 hit;
  };
  const u32 on = OBJ_kControlApplyEnabled;
  const Case cases[] = {
      {"switched on", on, MDF_kControlDefault, 0, 0, 1},
      {"owner not applied", 0, MDF_kControlDefault, 0, 0, 0},
      {"not active", on, 0, 0, 0, 0},
      {"made sensitive", on, COB_kControlRayCastOn, 0, 0, 1},
      {"made insensitive", on, MDF_kControlDefault | COB_kControlRayCastOff, 0, 0, 0},
      {"another ray-cast type", on, MDF_kControlDefault, 1, 0, 0},
      {"its ray-cast type", on, MDF_kControlDefault, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    o->mu32_Control = c.objectControl;
    map->mu32_Control = c.mapControl;
    map->mu16_CobType = c.ownType;
    COB::mu16_RayCastType = c.type;
    EXPECT_EQ(Cast(ray).b_Hit, c.hit);
  }
  COB::mu16_RayCastType = 0;
  map->mpo_Mesh = nullptr;
  map->mu16_CobType = 0;
  map->mapst_GMatLib[0] = nullptr;
  EXPECT_EQ(Cast(ray).b_Hit, 0u);
}

u32 RejectElementOne(ViD_tt_RayCast*, const K3D_geometric*, u32 element, u32) { return element != 1 ? 1u : 0u; }

TEST_F(RayCastScene, MeshCastsSkipBackFacesAndKeepOnlyStrictlyNearerHits) {
  K3D_geometric* mesh = BoxMesh(V3{1, 2, 3});
  std::mt19937 random(8);
  const MTH_tt_TrMatrix place = Placement(random, 5.0f);
  V3 centre = place.t_Translation, origin, direction{0.3f, -0.2f, 0.9f}, back;
  MTH_Vec3NormalizeEqual(&direction);
  MTH_Vec3Scale(&back, &direction, -20.0f);
  MTH_Vec3Add(&origin, &centre, &back);
  ViD_tt_RayCast record{};
  auto cast = [&](const V3& from, u32 flags, f32 length, K3D_tdpfn_TriangleCheck check = nullptr) {
    ViD::InitRayCast(&record, flags, nullptr, 1);
    record.f32_Length = length;
    return mesh->b_RayCast(&place, &from, &direction, &record, &record.i32_Element, &record.i32_Triangle,
                           &record.i32_CachedElement, &record.i32_CachedTriangle, check, nullptr);
  };
  // From outside: a front face, its normal against the ray.
  ASSERT_EQ(cast(origin, 0, 100.0f), 1u);
  const f32 distance = record.f32_Length;
  EXPECT_GT(distance, 15.0f);
  EXPECT_LT(distance, 20.0f);
  EXPECT_LT(MTH_VecDotProduct_C(&record.st_HitNormal, &direction), 0.0f);
  EXPECT_NEAR(MTH_f32_Vec3Sqr(&record.st_HitNormal), 1.0f, 1e-5f);
  // A hit exactly at the record's length is not nearer.
  EXPECT_EQ(cast(origin, 0, distance), 0u);
  // From the centre: only back faces ahead, seen with flag bit 1.
  EXPECT_EQ(cast(centre, 0, 100.0f), 0u);
  ASSERT_EQ(cast(centre, ViD_kRayCastBackFaces, 100.0f), 1u);
  EXPECT_GT(MTH_VecDotProduct_C(&record.st_HitNormal, &direction), 0.0f);
  // The cached triangle is tried first, then the cache words are emptied.
  ViD::InitRayCast(&record, 0, nullptr, 1);
  record.f32_Length = 100.0f;
  record.i32_CachedElement = 0;
  record.i32_CachedTriangle = 7;
  EXPECT_EQ(mesh->b_RayCast(&place, &origin, &direction, &record, &record.i32_Element, &record.i32_Triangle,
                            &record.i32_CachedElement, &record.i32_CachedTriangle, nullptr, nullptr),
            1u);
  EXPECT_EQ(record.i32_CachedElement, -1);
  EXPECT_EQ(record.i32_CachedTriangle, -1);
  EXPECT_EQ(record.f32_Length, distance);
  // A check that rejects the mesh's one element leaves nothing to hit.
  const u32 second[3] = {0, 1, 2};
  mesh->b_AddElement(second, 1, 4);
  EXPECT_EQ(cast(origin, 0, 100.0f, RejectElementOne), 1u);
  EXPECT_EQ(cast(origin, 0, 100.0f, [](ViD_tt_RayCast*, const K3D_geometric*, u32, u32) { return 0u; }), 0u);
}

TEST(MeshReaperParams, DefaultsAndNull) {
  VID_tt_MeshReaperParams_ p;
  std::memset(static_cast<void*>(&p), 0xAB, sizeof p);
  ViD::ReinitMeshReaperParams(&p);
  for (const auto& i : p.ast_Int) EXPECT_EQ(i.u32_Set | i.u32_Value, 0u);
  for (const auto& f : p.ast_Float) EXPECT_EQ(f.u32_Set, 0u);
  EXPECT_EQ(p.ast_Float[0].f32_Value, 0.5f);
  for (u32 i = 1; i < 5; ++i) EXPECT_EQ(p.ast_Float[i].f32_Value, -1.0f);
  EXPECT_EQ(p.i32_Param5, -1);
  EXPECT_EQ(p.i32_Param6, 100);
  ViD::ReinitMeshReaperParams(nullptr);
}

}  // namespace
