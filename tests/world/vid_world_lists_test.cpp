// The engine's object lists: insertion and removal, the script lists, the
// rebuild after a load, deferred destruction, dynamic-key shells and the
// teardown of every world.

#include <gtest/gtest.h>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "world/grp_group.h"
#include "world/wor_world.h"
#include "world_load_support.h"

namespace worldtest {
namespace {

// A modifier with chosen able flags.
class AbleMdf : public MDF {
 public:
  explicit AbleMdf(u32 able) : mu32_Able(able) { SetType(kLoadingType); }
  u32 u32_GetAbleFlags() override { return mu32_Able; }
  u32 mu32_Able;
};

class WorldLists : public LoadTest {
 protected:
  OBJ* Make(u32 able, u32 scriptLists = 0) {
    OBJ* o = new OBJ;
    EXPECT_EQ(o->b_Create(0, "object"), 1u);
    o->mu32_Control |= OBJ_kControlNoRayCast;
    auto* m = new AbleMdf(able);
    m->mpo_Owner = o;
    o->b_AddModifier(m);
    o->mu16_ScriptListsInit = static_cast<u16>(scriptLists);
    return o;
  }
  static u32 Count(const TOOarray& list, const OBJ* o) {
    u32 n = 0;
    for (u32 i = 0; i < list.u32_GetCount(); ++i) n += list.p_GetPointerAt(i) == static_cast<const void*>(o) ? 1 : 0;
    return n;
  }
  u32 InScript(u32 k, OBJ* o) const {
    const TOOvector<OBJ*>& list = mpo_Engine->mao_ScriptLists[k];
    u32 n = 0;
    for (u32 i = 0; i < list.u32_GetCount(); ++i) n += list[i] == o ? 1 : 0;
    return n;
  }
  // Where the object is listed: object, static, apply, apply-always, render
  // viewpoint, script list 3.
  std::vector<u32> Memberships(OBJ* o) const {
    return {Count(mpo_Engine->mst_OBJList, o),
            Count(mpo_Engine->mst_OBJBoneList, o),
            Count(mpo_Engine->mast_ApplyLists[o->mu8_ApplyPrio], o),
            Count(mpo_Engine->mast_ApplyAlwaysLists[o->mu8_ApplyAlwaysPrio], o),
            Count(mpo_Engine->mst_RenderVPList, o),
            InScript(3, o)};
  }
};

TEST_F(WorldLists, InsertionFollowsTheAbleFlagsOnceAndRemovalUndoesIt) {
  OBJ* o = Make(MDF_kAbleApply | MDF_kAbleApplyAlways | MDF_kAbleRenderVP, 0x8);
  o->mu32_Control |= OBJ_kControlApplyAble;  // stale bits are recomputed
  ViD::OBJListInsert(o);
  ViD::OBJListInsert(o);
  EXPECT_EQ(Memberships(o), (std::vector<u32>{1, 0, 1, 1, 1, 1}));
  EXPECT_EQ(o->mu16_ScriptLists, 0x8);
  EXPECT_NE(o->mu32_Status & OBJ_kStatusInEngineLists, 0u);

  ViD::OBJListRemove(o);
  EXPECT_EQ(Memberships(o), (std::vector<u32>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(o->mu32_Control & (OBJ_kControlApplyAble | OBJ_kControlApplyAlwaysAble | OBJ_kControlRenderVPAble), 0u);
  EXPECT_NE(o->mu32_Status & OBJ_kStatusInEngineLists, 0u);  // stays set
  // Removing again changes nothing.
  OBJ* other = Make(MDF_kAbleApply);
  o->mu32_Status &= ~OBJ_kStatusInEngineLists;
  ViD::OBJListInsert(other);
  ViD::OBJListRemove(o);
  EXPECT_EQ(Memberships(other), (std::vector<u32>{1, 0, 1, 0, 0, 0}));

  // A static object goes only into the static-object list.
  OBJ* bone = Make(MDF_kAbleApply | MDF_kAbleRenderVP, 0x8);
  bone->mu32_Status |= OBJ_kStatusStatic;
  ViD::OBJListInsert(bone);
  EXPECT_EQ(Memberships(bone), (std::vector<u32>{0, 1, 0, 0, 0, 0}));
  ViD::OBJListRemove(bone);
  EXPECT_EQ(Memberships(bone), (std::vector<u32>{0, 0, 0, 0, 0, 0}));
}

TEST_F(WorldLists, ScriptListsFollowTheMask) {
  OBJ* a = Make(0);
  OBJ* b = Make(0);
  ViD::OBJScriptListSet(a, 0x10005);  // bit 16 is past the lists
  ViD::OBJScriptListSet(b, 0x0004);
  EXPECT_EQ(a->mu16_ScriptLists, 0x0005);
  EXPECT_EQ(InScript(0, a) + InScript(2, a) + InScript(2, b), 3u);
  ViD::OBJScriptListSet(a, 0x0006);
  EXPECT_EQ(InScript(0, a), 0u);
  EXPECT_EQ(InScript(1, a), 1u);
  EXPECT_EQ(InScript(2, a), 1u);
  ViD::OBJScriptListSet(a, 0);
  for (u32 k = 0; k < ViD_kScriptObjectLists; ++k) EXPECT_EQ(InScript(k, a), 0u) << k;
  EXPECT_EQ(a->mu16_ScriptLists, 0u);
  EXPECT_EQ(InScript(2, b), 1u);
  // The update repairs a list that holds the object twice and takes the
  // current mask again.
  mpo_Engine->mao_ScriptLists[5].x_Add(b);
  mpo_Engine->mao_ScriptLists[5].x_Add(b);
  ViD::OBJScriptListUpdate(b);
  EXPECT_EQ(InScript(5, b), 0u);
  EXPECT_EQ(InScript(2, b), 1u);
}

TEST_F(WorldLists, FillListsRebuildsFromTheWorldsAndSparesKeptObjectsWhenThreaded) {
  WOR* world = new WOR;
  ASSERT_TRUE(mpo_Engine->b_AddWorld(world));
  OBJ* kept = Make(MDF_kAbleApply);
  OBJ* fresh = Make(MDF_kAbleApply);
  world->OBJListInsert(kept);
  world->OBJListInsert(fresh);
  ViD::OBJListInsert(kept);
  ViD::OBJListInsert(fresh);
  kept->mu32_Status |= OBJ_kStatusKept;
  mpo_Engine->FillLists(1, 0);
  EXPECT_EQ(Memberships(kept), (std::vector<u32>{1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Memberships(fresh), (std::vector<u32>{1, 0, 1, 0, 0, 0}));
  kept->mu32_Status &= ~OBJ_kStatusKept;  // as an unthreaded load's flush leaves it
  mpo_Engine->FillLists(0, 0);
  EXPECT_EQ(Memberships(kept), (std::vector<u32>{1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(mpo_Engine->u32_OBJGetCount(), 2u);
  mpo_Engine->mst_Worlds.Clear();
  mpo_Engine->mpo_CurrentWorld = nullptr;
  delete world;
}

TEST_F(WorldLists, FlushAsyncDestroyDestroysEachListedObjectOnce) {
  OBJ* a = Make(0);
  OBJ* b = Make(0);
  a->mu32_Status |= OBJ_kStatusDuplicate;
  a->mu32_Key = 0x02000007;  // a dynamic key of a duplicate is cleared: freed, no shell
  a->mu32_Control |= OBJ_kControlDeferredDestroy;
  a->Destroy(1, 0);
  a->Destroy(1, 0);
  mpo_Engine->mst_AsyncDestroyList.x_Add4(b);
  ASSERT_EQ(mpo_Engine->mst_AsyncDestroyList.u32_GetCount(), 3u);
  mpo_Engine->mast_DestroyList[1].x_Add4(nullptr);
  mpo_Engine->FlushAsyncDestroy();
  EXPECT_EQ(mpo_Engine->mst_AsyncDestroyList.u32_GetCount(), 0u);
  EXPECT_EQ(mpo_Engine->mast_DestroyList[1].u32_GetCount(), 0u);
  EXPECT_EQ(mpo_Engine->mst_DynKeyObjects.u32_GetCount(), 0u);
}

TEST_F(WorldLists, DestroyWorldLeavesNoDuplicateWithoutAGroup) {
  OBJ* source = Make(0);
  OBJ* grouped = nullptr;
  std::vector<OBJ*> duplicates;
  for (u32 i = 0; i < 4; ++i) {
    OBJ* d = source->po_Duplicate(1, nullptr, 1, i == 0 ? 0x02000010 : 0);
    ASSERT_NE(d, nullptr);
    duplicates.push_back(d);
  }
  // One duplicate hangs in a group and stays.
  GRP* group = NewGroup(source);
  grouped = duplicates[3];
  grouped->mpo_Group = group;
  OBJ::ReinitPass();
  ASSERT_EQ(mpo_Engine->u32_OBJGetCount(), 4u);
  mpo_Engine->DestroyWorld();
  EXPECT_EQ(mpo_Engine->mst_DynKeyObjects.u32_GetCount(), 0u);
  EXPECT_EQ(LOA_pt_KeySearchRealAddress(0x02000010, 0), nullptr);  // freed, not kept as a shell
  EXPECT_EQ(mpo_Engine->u32_GetWorldCount(), 0u);
  EXPECT_EQ(mpo_Engine->mpo_CurrentWorld, nullptr);
  grouped->mpo_Group = nullptr;
}

}  // namespace
}  // namespace worldtest
