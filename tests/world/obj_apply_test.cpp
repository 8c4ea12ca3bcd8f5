// The object's sectors (lookup, exceptions, change notices), its render
// state, its merged bounding volume, gizmos and the ray-cast cache, and the
// apply state of a world's sector record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/records/vid_raycast.h"
#include "engine/core/vid_engine.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_boxes.h"
#include "math/bv/bv_infinite.h"
#include "visual/k3d_display.h"
#include "world/wor_world.h"
#include "world_test_support.h"

namespace worldtest {
namespace {

// A modifier that answers a chosen volume and ray-cast result and logs what
// it is asked.
class ProbeMdf : public MDF {
 public:
  // Every probe of a fixture writes to the same log, so the order of its entries is the order of
  // the calls across modifiers.
  ProbeMdf(std::string name, std::vector<std::string>* log) : ms_Name(std::move(name)), mp_Log(log) { SetType(100); }
  // The volume passed in is ignored. While mpo_Volume is null, the probe adds nothing to its
  // object's bounds.
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume*) override { return mpo_Volume; }
  void PropagateSecto(u16*, u8 count) override { mp_Log->push_back(ms_Name + ".secto" + std::to_string(count)); }
  void SetGizmo(K3D_GizmosArray*) override { mp_Log->push_back(ms_Name + ".gizmo"); }
  u32 b_RayCast(MTH_tt_Vector3*, MTH_tt_Vector3*, ViD_tt_RayCast* query) override {
    mp_Log->push_back(ms_Name + ".ray");
    if (mb_Hit == 0) return 0;
    query->po_HitModifier = this;
    return 1;
  }
  std::string ms_Name;
  std::vector<std::string>* mp_Log;
  BV_BoundingVolume* mpo_Volume = nullptr;
  u32 mb_Hit = 0;
};

// Puts its own display in the global pointer for the length of a test and keeps lists of the
// objects, probes and volumes made, so that TearDown can drop references in a fixed order.
class ObjApply : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The pools must exist before a test builds a volume, and TearDown releases them only after
    // the last reference is dropped.
    ASSERT_EQ(BV_b_InitPools(), 1u);
    mpo_SavedDisplay = K3D_gpo_Display;
    K3D_gpo_Display = &mo_Display;
  }
  void TearDown() override {
    for (OBJ* o : mo_Objects) {
      // The object's reference goes first, then the fixture's own below. A merged box is not in
      // mo_Volumes, so this is the only place that lets go of it.
      if (o->mpo_BV != nullptr) o->mpo_BV->Release();
      o->mpo_BV = nullptr;
    }
    for (ProbeMdf* m : mo_Probes) delete m;
    for (BV_BoundingVolume* v : mo_Volumes) v->Release();
    K3D_gpo_Display = mpo_SavedDisplay;
    BV_ReleasePools();
    WorldTest::TearDown();
  }
  // An object in the engine lists at a position, with n probe modifiers.
  OBJ* Make(u32 n, MTH_tt_Vector3 at = {0, 0, 0}) {
    OBJ* o = new OBJ;
    EXPECT_EQ(o->b_Create(0, "o"), 1u);
    // Without this bit UpdateSecto does nothing in the main scene, and the sector lists would stay
    // as they were created.
    o->mu32_Status |= OBJ_kStatusInEngineLists;
    o->mpst_GlobalMatrix->t_Translation = at;
    for (u32 i = 0; i < n; ++i) {
      auto* m = new ProbeMdf("m" + std::to_string(i), &mo_Log);
      m->mpo_Owner = o;
      mo_Probes.push_back(m);
      o->b_AddModifier(m);
    }
    mo_Objects.push_back(o);
    return o;
  }
  // The cast holds only because Make adds nothing but ProbeMdf modifiers.
  ProbeMdf* Probe(OBJ* o, u32 i) { return static_cast<ProbeMdf*>(o->po_ModifierGetAt(i)); }
  BV_BoundingVolume* Box(MTH_tt_Vector3 min, MTH_tt_Vector3 max) {
    // The list keeps the creator's reference, so a volume that one object also holds counts 2.
    mo_Volumes.push_back(new BV_OOBox(min, max));
    return mo_Volumes.back();
  }
  // Sectors 1 to 8 of the scene: unit boxes side by side along x, all of
  // them around x = 0.5 as well when `overlapAll` is set.
  void Scene(bool overlapAll) {
    K3D_Scene& scene = mo_Display.mo_Scene;
    // Ten entries, of which the loop fills 1 to 9. Sector 0 gets no box here; it is the answer
    // expected when nothing matches.
    scene.SetNbrSectors(10);
    for (u32 n = 1; n <= 9; ++n) {
      // Side by side, sector 3 spans x from 3 to 4, so a point at 3.5 lies in it alone.
      // Overlapped, all nine boxes contain x = 0.5, one more than the eight entries the tests
      // expect in a full list.
      const f32 x = overlapAll ? 0.0f : static_cast<f32>(n);
      const MTH_tt_Vector3 min{x, 0, 0}, max{x + 1.0f, 1, 1};
      scene.SetSectorBV_AABox(n, &min, &max);
      // An object mask of 0xFF shares this bit and finds the sectors, while 0x2 shares none and
      // falls back to sector 0.
      scene.SetSectorMask(n, 0x1);
    }
  }
  std::vector<u16> Sectors(const OBJ* o) const { return {o->mau16_Sectors, o->mau16_Sectors + o->mu8_SectorCount}; }
  // A positive entry adds that sector and a negative one removes it. A zero has no effect and a
  // repeated sector is listed once, so {0, 7, 7} on an empty lookup gives {7}. The count is stored
  // in a u8, which limits the list to 255 entries.
  static void SetExceptions(OBJ* o, std::vector<i16> entries) {
    o->mpi16_SectorExceptions = static_cast<i16*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(entries.size() * 2)));
    for (size_t i = 0; i < entries.size(); ++i) o->mpi16_SectorExceptions[i] = entries[i];
    o->mu8_SectorExceptionCount = static_cast<u8>(entries.size());
  }

  K3D_S mo_Display;
  K3D_S* mpo_SavedDisplay = nullptr;
  std::vector<std::string> mo_Log;
  std::vector<OBJ*> mo_Objects;
  std::vector<ProbeMdf*> mo_Probes;
  std::vector<BV_BoundingVolume*> mo_Volumes;
};

TEST_F(ObjApply, SectorExceptionsAdjustTheLookedUpList) {
  struct Case {
    const char* what;
    bool overlapAll;
    f32 x;
    u8 mask;
    std::vector<i16> exceptions;
    std::vector<u16> expected;
  };
  // In the full-list case 9 is refused while eight sectors are held. The -2 that follows frees a
  // place, but 9 is not tried again, which leaves seven.
  const std::vector<Case> cases = {
      {"-3 and 5 on {3}: {5}", false, 3.5f, 0xFF, {-3, 5}, {5}},
      {"the list {1..8} is full: +9 is ignored, -2 removes", true, 0.5f, 0xFF, {9, -2}, {1, 3, 4, 5, 6, 7, 8}},
      {"mask 0, no exceptions: sector 0", false, 3.5f, 0, {}, {0}},
      {"mask 0, with exceptions", false, 3.5f, 0, {0, 7, 7}, {7}},
      {"no sector matches the mask", false, 3.5f, 0x2, {}, {0}},
  };
  Scene(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilt for each case, because the overlapping case moves every box.
    Scene(c.overlapAll);
    // With no modifiers and no volume set, the object is looked up by its position.
    OBJ* o = Make(0, {c.x, 0.5f, 0.5f});
    o->mu8_SectorMask = c.mask;
    if (!c.exceptions.empty()) SetExceptions(o, c.exceptions);
    o->UpdateSecto();
    EXPECT_EQ(Sectors(o), c.expected);
  }
}

TEST_F(ObjApply, ExceptionsMinusThreeAndFiveOnThreeAndFourGiveFourAndFive) {
  Scene(false);
  // A volume reaching sectors 3 and 4 (x from 3.5 to 4.5).
  OBJ* o = Make(1, {4.0f, 0.5f, 0.5f});
  // The bounds are relative to the object's position. The extra reference is the object's own,
  // which TearDown releases apart from the one held in mo_Volumes.
  o->mpo_BV = Box({-0.5f, -0.1f, -0.1f}, {0.5f, 0.1f, 0.1f})->po_IncRefCount();
  SetExceptions(o, {-3, 5});
  o->UpdateSecto();
  // The lookup gives {3, 4}, -3 leaves {4}, and 5 is appended at the end.
  EXPECT_EQ(Sectors(o), (std::vector<u16>{4, 5}));
  // The notice comes once, after the exceptions are applied, and carries the final count.
  EXPECT_EQ(mo_Log, std::vector<std::string>{"m0.secto2"});
  // The same result again: the modifiers hear nothing.
  o->UpdateSecto();
  EXPECT_EQ(mo_Log.size(), 1u);
  // Outside the engine lists in the main scene nothing is updated.
  o->mu32_Status &= ~OBJ_kStatusInEngineLists;
  o->mpst_GlobalMatrix->t_Translation.x = 7.0f;
  o->UpdateSecto();
  EXPECT_EQ(Sectors(o), (std::vector<u16>{4, 5}));
  ASSERT_EQ(mo_Display.mo_Visibility.u_CreateNewScene(), 1u);  // a number naming no scene is ignored
  mo_Display.mo_Visibility.SetCurrentScene(1);
  o->UpdateSecto();
  // Outside the main scene the cleared bit no longer blocks the update. Around x = 7 the volume
  // spans 6.5 to 7.5 and reaches 6 and 7; -3 finds nothing to remove and 5 is appended.
  EXPECT_EQ(Sectors(o), (std::vector<u16>{6, 7, 5}));
  mo_Display.mo_Visibility.SetCurrentScene(0);
}

TEST_F(ObjApply, VolumesMergeIntoOneBoxAndAnInfiniteVolumeWinsOverIt) {
  BV_BoundingVolume* a = Box({0, 0, 0}, {1, 1, 1});
  BV_BoundingVolume* b = Box({-1, 0, 0}, {0.5f, 2, 1});
  BV_BoundingVolume* infinite = new BV_Infinite;
  mo_Volumes.push_back(infinite);

  OBJ* one = Make(2);
  Probe(one, 0)->mpo_Volume = a;
  one->UpdateBVChange(nullptr);
  EXPECT_EQ(one->mpo_BV, a);  // a single volume is shared
  // One reference belongs to the fixture and one to the object. The second update below must not
  // add another, as the last check of this test still expects 2.
  EXPECT_EQ(a->u32_GetRefCount(), 2u);
  Probe(one, 1)->mpo_Volume = infinite;
  one->UpdateBVChange(nullptr);
  EXPECT_EQ(one->mpo_BV, a);  // an infinite second volume after a single one: the first stays

  OBJ* three = Make(3);
  Probe(three, 0)->mpo_Volume = a;
  Probe(three, 1)->mpo_Volume = b;
  three->UpdateBVChange(nullptr);
  ASSERT_NE(three->mpo_BV, nullptr);
  EXPECT_EQ(three->mpo_BV->u32_GetType(), BV_BoundingVolume::C_type_OOBox);
  // The inputs are oriented boxes too, so the type alone cannot tell a merged box from a shared
  // one; this flag does.
  EXPECT_EQ(three->mb_BVMerged, 1u);
  MTH_tt_Box box{};
  three->mpo_BV->ToOOBox(box);
  // The merged box takes the lower minimum, -1 from b against 0 from a, and the higher maximum, 2
  // against 1.
  EXPECT_FLOAT_EQ(box.t_Min.x, -1.0f);
  EXPECT_FLOAT_EQ(box.t_Max.y, 2.0f);
  Probe(three, 2)->mpo_Volume = infinite;
  three->UpdateBVChange(nullptr);
  // Unlike the case of a single volume above, an infinite volume that follows a merged box
  // replaces it.
  EXPECT_EQ(three->mpo_BV, infinite);
  EXPECT_EQ(a->u32_GetRefCount(), 2u);  // held by the first object only
}

TEST_F(ObjApply, RenderStateFollowsTheWorldsHideSwitch) {
  WOR world;
  OBJ* o = Make(0);
  o->mpo_World = &world;
  o->mu32_Control |= OBJ_kControlRenderEnabled;
  o->UpdateRenderState(0);
  EXPECT_EQ(o->mu32_Status & (OBJ_kStatusRendered | OBJ_kStatusRendered2),
            OBJ_kStatusRendered | OBJ_kStatusRendered2);
  world.mu32_DisplayFlags |= WOR_kDisplayHidden;
  o->UpdateRenderState(0);
  EXPECT_EQ(o->mu32_Status & (OBJ_kStatusRendered | OBJ_kStatusRendered2), 0u);
  // A bone follows its skeleton owner's world, not its own.
  WOR other;
  OBJ* owner = Make(0);
  owner->mpo_World = &other;
  // The owner is already marked as rendered, so between the next two updates only the hide switch
  // of its world changes.
  owner->mu32_Status |= OBJ_kStatusRendered | OBJ_kStatusRendered2;
  OBJ_tt_SkeletonLink link{owner, 0};
  o->mpst_SkeletonLink = &link;
  o->UpdateRenderState(0);
  // The bone's own world is still hidden here, so the bit can only come back through the owner's
  // world.
  EXPECT_NE(o->mu32_Status & OBJ_kStatusRendered, 0u);
  other.mu32_DisplayFlags |= WOR_kDisplayHidden;
  o->UpdateRenderState(0);
  EXPECT_EQ(o->mu32_Status & OBJ_kStatusRendered, 0u);
  // Suppressed rendering keeps the 2D mark instead.
  o->mpst_SkeletonLink = nullptr;
  // With neither a link nor a world left, no hide switch can clear the rendered bit; the suppress
  // bit alone accounts for it.
  o->mpo_World = nullptr;
  o->mu32_Control |= OBJ_kControlRenderSuppressed;
  o->UpdateRenderState(0);
  EXPECT_EQ(o->mu32_Status & (OBJ_kStatusRendered | OBJ_kStatusRender2D), OBJ_kStatusRender2D);
}

TEST_F(ObjApply, GizmosGoToTheModifiersAfterTheOneGiven) {
  OBJ* o = Make(3);
  // The given modifier is the last one, so none is left to ask. The null array is harmless to the
  // probes, which never read it.
  o->SetGizmo(nullptr, Probe(o, 2));
  EXPECT_TRUE(mo_Log.empty());
  o->SetGizmo(nullptr, Probe(o, 0));
  EXPECT_EQ(mo_Log, (std::vector<std::string>{"m1.gizmo", "m2.gizmo"}));
}

TEST_F(ObjApply, TheRayCastCacheTriesTheLastHitFirst) {
  OBJ* o = Make(3);
  // Only the last probe hits, so the first cast has to ask all three before the cache is filled.
  Probe(o, 2)->mb_Hit = 1;
  ViD_tt_RayCast query{};
  ViD::InitRayCast(&query, ViD_kRayCastFirstHit, nullptr, 1);
  MTH_tt_Vector3 from{0, 0, 0}, to{1, 0, 0};
  EXPECT_EQ(o->b_RayCast(&from, &to, &query), 1u);
  EXPECT_EQ(mo_Log, (std::vector<std::string>{"m0.ray", "m1.ray", "m2.ray"}));
  EXPECT_EQ(query.po_CachedModifier, Probe(o, 2));
  mo_Log.clear();
  // Only the hit is cleared and the cached modifier stays, so the second cast starts at m2. Its
  // hit ends the search before m0 and m1 are asked.
  query.po_HitModifier = nullptr;
  EXPECT_EQ(o->b_RayCast(&from, &to, &query), 1u);
  EXPECT_EQ(mo_Log, std::vector<std::string>{"m2.ray"});
}

TEST_F(ObjApply, SectorRecordsWarnWhenTheirActivityMayFlip) {
  WOR_tt_OneSector sector{0, 0};
  // The stamp belongs to the engine and may already have moved, so the checks compare against this
  // starting value.
  const u32 stamp = mpo_Engine->mu32_SectoStamp;
  EXPECT_EQ(sector.i32_ApplyCountAdd(2), 2);
  EXPECT_EQ(sector.i32_ApplyCountAdd(1), 3);
  // The count goes from 0 to 2 to 3, yet the two calls together raise the stamp by one.
  EXPECT_EQ(mpo_Engine->mu32_SectoStamp, stamp + 1);
  sector.ApplyOffSet(3);
  sector.ApplyOffSet(4);
  EXPECT_EQ(mpo_Engine->mu32_SectoStamp, stamp + 2);
  // With 0 the record is cleared silently. With 1, further down, the stamp rises even though the
  // record is already clear.
  sector.ApplyReset(0);
  EXPECT_EQ(sector.i32_ApplyCount, 0);
  EXPECT_EQ(sector.u8_Invisible, 0);
  EXPECT_EQ(mpo_Engine->mu32_SectoStamp, stamp + 2);
  sector.ApplyReset(1);
  EXPECT_EQ(mpo_Engine->mu32_SectoStamp, stamp + 3);
}

}  // namespace
}  // namespace worldtest
