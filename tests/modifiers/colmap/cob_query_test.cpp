// Ray casts on a collision map's mesh and capsule, and the shape tests.

#include <cstring>

#include <cmath>
#include "cob_test_support.h"

#include "math/math_transforms.h"

namespace coltest {
namespace {

using ColCast = ColTest;

// Index fields start at -1 because 0 is a valid element and triangle, so an index the cast never
// wrote stays recognisable. Everything else starts at zero, including i32_Shape.
ViD_tt_RayCast Record(f32 length = 100.0f) {
  ViD_tt_RayCast r{};
  r.f32_Length = length;
  r.i32_Element = r.i32_Triangle = r.i32_MaterialId = -1;
  r.i32_CachedElement = r.i32_CachedTriangle = -1;
  r.ai32_SpareCache[0] = r.ai32_SpareCache[1] = -1;
  return r;
}

COB_tt_GameMaterial_ Gmat(u32 id) { return COB_tt_GameMaterial_{id, 0, 0, 0, id * 16, {}, {}, {}, 1, 0}; }

class ColCastLib : public ColCast {
 protected:
  // Libraries holding ids 0 and 7 (primary), 0 and 8 (secondary).
  COB_tt_GameMaterial_ ma_First[2] = {Gmat(0), Gmat(7)};
  COB_tt_GameMaterial_ ma_Second[2] = {Gmat(0), Gmat(8)};
  COB_tt_GameMaterialList_ m_First{ma_First, 2, 1};
  COB_tt_GameMaterialList_ m_Second{ma_Second, 2, 1};
  // Builds the two targets well apart: the box around the origin and the capsule at x = 10. The
  // casts below find the capsule's sides at x = 9 and 11 and its top at z = 2.
  COB* MapWithCapsule(f32 meshHalf) {
    K3D_geometric* mesh = Box(meshHalf);
    // A box has 12 triangles. Giving each the ids 7 and 8 makes a mesh hit resolve to entry 1 of
    // each library, while a capsule-only hit resolves to entry 0.
    for (u32 t = 0; t < 12; ++t) mesh->b_SetGMatID(0, t, 7, 8);
    COB* map = Map(Owner({0, 0, 0}), mesh);
    map->mapst_GMatLib[0] = &m_First;
    map->mapst_GMatLib[1] = &m_Second;
    map->mu32_CapsulePresent = 1;
    map->mf32_CapsuleRadius = 1;
    map->mf32_CapsuleHeight = 2;
    map->mst_CapsuleCentre = {10, 0, 0};
    return map;
  }
  void TearDown() override {
    // The libraries are members of this fixture, so the maps let go of them before the base
    // TearDown deletes the maps.
    for (COB* m : mo_Maps) m->mapst_GMatLib[0] = m->mapst_GMatLib[1] = nullptr;
    ColCast::TearDown();
  }
};

TEST_F(ColCastLib, MeshAndCapsuleHits) {
  COB* map = MapWithCapsule(1);
  struct Case {
    const char* what;
    V3 origin, direction;
    f32 distance;
    V3 normal;
    bool triangle;  // a mesh triangle is recorded
  };
  // The rim case expects z = 2 at x = 10.9, where a round cap would be at about 1.44; its normal
  // runs from (10, 0, 1) to the hit point. In the last case the box face is 4 away and the capsule
  // 14: the length comes from the capsule, the triangle from the mesh.
  const Case cases[] = {
      {"down onto the mesh", {0, 0, 5}, {0, 0, -1}, 4, {0, 0, 1}, true},
      {"down onto the capsule top", {10, 0, 10}, {0, 0, -1}, 8, {0, 0, 1}, false},
      {"down near the rim: still the top", {10.9f, 0, 10}, {0, 0, -1}, 8, {0.9f, 0, 1}, false},
      {"from inside: the far crossing", {10, 0, 0}, {1, 0, 0}, 1, {1, 0, 0}, false},
      {"a capsule behind the mesh hit wins", {-5, 0, 0}, {1, 0, 0}, 14, {-1, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViD_tt_RayCast r = Record();
    ASSERT_EQ(map->b_RayCast(&c.origin, &c.direction, &r), 1u);
    EXPECT_NEAR(r.f32_Length, c.distance, 1e-5f);
    EXPECT_NEAR(r.st_HitPosition.z, c.origin.z + c.distance * c.direction.z, 1e-5f);
    // Case normals need not be unit length: {0.9, 0, 1} has length 1.345, so about 0.669 and 0.743
    // are expected.
    const f32 n = std::sqrt(c.normal.x * c.normal.x + c.normal.z * c.normal.z);
    EXPECT_NEAR(r.st_HitNormal.x, c.normal.x / n, 1e-5f);
    EXPECT_NEAR(r.st_HitNormal.z, c.normal.z / n, 1e-5f);
    EXPECT_EQ(r.po_HitModifier, map);
    // Record() leaves this field 0, so -1 proves that the cast wrote it.
    EXPECT_EQ(r.i32_Shape, -1);
    if (c.triangle) {
      EXPECT_EQ(r.i32_Element, 0);
      // 3 is the material id that Box() gives its element.
      EXPECT_EQ(r.i32_MaterialId, 3);
      EXPECT_EQ(r.p_MaterialContext, &ma_First[1]);
      EXPECT_EQ(r.p_MaterialContext2, &ma_Second[1]);
    } else {
      // A capsule-only hit: no triangle, and the records of id 0.
      EXPECT_EQ(r.i32_Element, -1);
      EXPECT_EQ(r.i32_Triangle, -1);
      EXPECT_EQ(r.i32_MaterialId, -1);
      EXPECT_EQ(r.p_MaterialContext, &ma_First[0]);
      EXPECT_EQ(r.p_MaterialContext2, &ma_Second[0]);
    }
  }
}

TEST_F(ColCastLib, CapsuleHitWithoutRecordsGivesTheDefault) {
  COB* map = MapWithCapsule(1);
  // Only the primary library loses id 0; the secondary still has it, so the second context is not
  // checked here.
  ma_First[0].u32_Id = 3;  // id 0 absent now
  const V3 o{10, 0, 10}, d{0, 0, -1};
  ViD_tt_RayCast r = Record();
  ASSERT_EQ(map->b_RayCast(&o, &d, &r), 1u);
  EXPECT_EQ(r.p_MaterialContext, &COB::mt_DefaultGMAT);
}

TEST_F(ColCast, TypeFilterSensitivityAndAnotherMapsCache) {
  OBJ* owner = Owner({0, 0, 0});
  COB* plain = Map(owner, Box(1));
  COB* nav = Map(owner, Box(1));
  nav->mu16_CobType = COB_kTypeNavigation;
  const V3 o{0, 0, 5}, d{0, 0, -1};
  // The filter is static and thus shared by both maps. The same ray would hit either box, so only
  // the type separates the two results.
  COB::mu16_RayCastType = COB_kTypeNavigation;
  ViD_tt_RayCast r = Record();
  EXPECT_EQ(plain->b_RayCast(&o, &d, &r), 0u);
  EXPECT_EQ(nav->b_RayCast(&o, &d, &r), 1u);
  COB::mu16_RayCastType = 0;
  plain->mu32_Control |= COB_kControlRayCastOff;
  r = Record();
  EXPECT_EQ(plain->b_RayCast(&o, &d, &r), 0u);
  // The off bit is cleared together with the apply bit, so this refusal comes from the missing
  // apply bit alone.
  plain->mu32_Control &= ~(COB_kControlRayCastOff | MDF_kControlApply);
  EXPECT_EQ(plain->b_RayCast(&o, &d, &r), 0u);
  plain->mu32_Control |= COB_kControlRayCastOn;
  // A record whose cache names another map: cleared even on a miss.
  r = Record();
  r.po_CachedModifier = nav;
  r.i32_CachedElement = 0;
  r.i32_CachedTriangle = 4;
  r.ai32_SpareCache[0] = 9;
  // Straight down at x = y = 50 passes far outside the box of half size 1.
  const V3 away{50, 50, 5};
  EXPECT_EQ(plain->b_RayCast(&away, &d, &r), 0u);
  EXPECT_EQ(r.po_CachedModifier, nullptr);
  EXPECT_EQ(r.i32_CachedTriangle, -1);
  EXPECT_EQ(r.ai32_SpareCache[0], -1);
}

TEST_F(ColCast, ShapeTestsUseTheMeshInTheMapsFrame) {
  COB* map = Map(Owner({0, 0, 0}), Box(1));
  MTH_tt_TrMatrix at;
  MTH_TrMatrixSetIdentity(&at);
  const V3 shift{10, 0, 0};
  MTH_TrMatrixSetTranslation(&at, &shift);
  // With the box moved to x = 10, the near sphere sits 0.2 above its top face, within the radius
  // of 0.3. The far one has the same offset from the unmoved box, so it would hit if the matrix
  // were ignored.
  V3 near{10.5f, 0, 1.2f}, far{0.5f, 0, 1.2f};
  EXPECT_EQ(map->b_CollisionAgainstSphere(&near, 0.3f, &at), 1u);
  EXPECT_EQ(map->b_CollisionAgainstSphere(&far, 0.3f, &at), 0u);
  map->mu32_Control |= COB_kControlNoShapeQueries;
  EXPECT_EQ(map->b_CollisionAgainstSphere(&near, 0.3f, &at), 0u);
}

}  // namespace
}  // namespace coltest

namespace coltest {
namespace {

TEST(TriangleMask, GrowsPastAnyEarlierMeshAndStartsClear) {
  COB_TriangleMask mask;
  mask.Reset(10);
  EXPECT_EQ(mask.b_TestAndSet(3), 0u);
  EXPECT_EQ(mask.b_TestAndSet(3), 1u);
  EXPECT_EQ(mask.b_TestAndSet(70000), 0u);  // a larger mesh than the reset one
  EXPECT_EQ(mask.b_TestAndSet(70000), 1u);
  mask.Reset(5);
  // All three indices must read as clear: 3 and 70000 were set before the reset, 64 never was, and
  // the last two lie beyond the new size of 5, so growing again must not bring back old bits.
  for (u32 i : {3u, 64u, 70000u}) EXPECT_EQ(mask.b_TestAndSet(i), 0u) << i;
}

}  // namespace
}  // namespace coltest
