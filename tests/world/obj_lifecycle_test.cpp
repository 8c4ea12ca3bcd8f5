// The object life cycle: creation, duplication (dynamic keys and shells),
// the reference-change and reinit passes, merged modifiers, dying with its
// countdown, destruction and the watched variables.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "script/scr_main_actors.h"
#include "world/dst_data_store.h"
#include "world/grp_group.h"
#include "world/mssg_message_queue.h"
#include "world/wor_world.h"
#include "world_load_support.h"

namespace worldtest {
namespace {

constexpr u32 kDynamicKey = 0x02000042;

class Lifecycle : public LoadTest {
 protected:
  // An empty object with matrix storage and `n` recording modifiers.
  OBJ* Make(u32 n) {
    OBJ* o = new OBJ;
    EXPECT_EQ(o->b_Create(0, "object"), 1u);
    for (u32 i = 0; i < n; ++i) {
      auto* m = new RecordingMdf;
      m->mpo_Owner = o;
      o->b_AddModifier(m);
    }
    return o;
  }
  // One frame's visit of the dying list (as the frame loop does).
  void Frame() { mpo_Engine->UpdateDestroyList(); }
};

TEST_F(Lifecycle, ADynamicKeyReusesItsObjectAndThenItsShell) {
  OBJ* source = Make(1);
  OBJ* first = source->po_Duplicate(1, nullptr, 0, kDynamicKey);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mu32_Key, kDynamicKey);
  EXPECT_EQ(first->u32_ModifierGetCount(), 1u);
  EXPECT_NE(first->mu32_Status & OBJ_kStatusDuplicate, 0u);
  EXPECT_NE(first->mu32_Status & OBJ_kStatusReinitQueued, 0u);
  // A live object under the key is returned as it is.
  EXPECT_EQ(source->po_Duplicate(1, nullptr, 0, kDynamicKey), first);
  // Destroyed, it stays a shell under its key, and the next duplicate with
  // the key reuses the same record.
  first->Destroy(0, 0);
  EXPECT_EQ(first->mpst_GlobalMatrix, nullptr);
  EXPECT_EQ(LOA_pt_KeySearchRealAddress(kDynamicKey, 0), first);
  ASSERT_EQ(mpo_Engine->mst_DynKeyObjects.u32_GetCount(), 1u);
  OBJ* again = source->po_Duplicate(1, nullptr, 0, kDynamicKey);
  EXPECT_EQ(again, first);
  EXPECT_NE(again->mpst_GlobalMatrix, nullptr);
  EXPECT_EQ(mpo_Engine->mst_DynKeyObjects.u32_GetCount(), 0u);
  OBJ::ReinitPass();
}

// Two objects duplicated together refer to each other's copies after the
// reinit pass (here through the hierarchy).
TEST_F(Lifecycle, CopiesMadeTogetherReferToEachOther) {
  OBJ* father = Make(0);
  OBJ* child = Make(0);
  child->HieCreate(father, father, 1);
  ASSERT_EQ(child->po_HieGetFather(), father);
  OBJ* fatherCopy = father->po_Duplicate(1, nullptr, 0, 0);
  OBJ* childCopy = child->po_Duplicate(1, nullptr, 0, 0);
  EXPECT_EQ(childCopy->po_HieGetFather(), father);
  OBJ::ReinitPass();
  EXPECT_EQ(childCopy->po_HieGetFather(), fatherCopy);
  EXPECT_EQ(childCopy->po_HieGetFatherInit(), fatherCopy);
  EXPECT_EQ(child->po_HieGetFather(), father);  // the sources are untouched
  EXPECT_EQ(mpo_Engine->mst_ChangeRefPassList.u32_GetCount(), 0u);
  EXPECT_EQ(mpo_Engine->mst_ReinitPassList.u32_GetCount(), 0u);
  EXPECT_EQ(childCopy->mu32_Status & OBJ_kStatusReinitQueued, 0u);
}

// A dying object goes no sooner than 8 frames after it was asked to, and
// never while a modifier refuses; its modifiers were told once and the
// variables watching it are cleared.
TEST_F(Lifecycle, ADyingObjectWaitsItsCountdownAndItsModifiers) {
  OBJ* o = Make(1);
  LOA_AddAddress(0x0B000001, o);  // held by the loader once: it dies
  auto* m = static_cast<RecordingMdf*>(o->po_ModifierGetAt(0));
  m->mu32_Refuse = 1;
  static u32 watch = 0;
  watch = 0x1234;
  ASSERT_EQ(mpo_Engine->b_RegVariableAdd(0, sys::ToU32(&watch), ViD_kWatchDies, sys::ToU32(o)), 1u);
  o->Destroy(1, 0);
  EXPECT_EQ(watch, 0u);
  EXPECT_NE(o->mu32_Status & OBJ_kStatusDying, 0u);
  EXPECT_EQ(m->mu32_Dying, 1u);
  o->SetDying();  // once only
  EXPECT_EQ(m->mu32_Dying, 1u);
  ASSERT_EQ(mpo_Engine->mast_DestroyList[0].u32_GetCount(), 1u);
  EXPECT_EQ(o->mu16_DestroyCountdown, OBJ_kDyingFrames);
  for (int frame = 0; frame < 8; ++frame) Frame();
  EXPECT_EQ(o->mu16_DestroyCountdown, 0u);
  ASSERT_EQ(mpo_Engine->mast_DestroyList[0].u32_GetCount(), 1u);
  for (int frame = 0; frame < 5; ++frame) Frame();  // the modifier refuses
  ASSERT_EQ(mpo_Engine->mast_DestroyList[0].u32_GetCount(), 1u);
  m->mu32_Refuse = 0;
  Frame();
  EXPECT_EQ(mpo_Engine->mast_DestroyList[0].u32_GetCount(), 0u);
}

// A destroyed object leaves its world's list.
TEST_F(Lifecycle, ADestroyedObjectLeavesItsWorld) {
  WOR world;
  OBJ* kept = Make(0);
  OBJ* dying = Make(0);
  OBJ* freed = Make(0);
  for (OBJ* o : {kept, dying, freed}) {
    o->mpo_World = &world;
    world.OBJListInsert(o);
  }
  dying->Destroy(1, 0);
  freed->Destroy(0, 0);
  ASSERT_EQ(world.u32_OBJGetCount(), 1u);
  EXPECT_EQ(world.po_OBJGetAt(0), kept);
  EXPECT_EQ(dying->mpo_World, nullptr);
  mpo_Engine->mast_DestroyList[0].Clear();
}

TEST_F(Lifecycle, ADeferredObjectWaitsInTheAsynchronousList) {
  OBJ* o = Make(0);
  o->mu32_Control |= OBJ_kControlDeferredDestroy;
  o->Destroy(1, 0);
  ASSERT_EQ(mpo_Engine->mst_AsyncDestroyList.u32_GetCount(), 1u);
  EXPECT_EQ(o->mu32_Status & OBJ_kStatusDying, 0u);
  o->Destroy(0, 0);
  mpo_Engine->mst_AsyncDestroyList.Clear();
}

// An object the loader still shares survives a destruction.
TEST_F(Lifecycle, ASharedObjectSurvives) {
  OBJ* o = Make(0);
  LOA_AddAddress(0x0B000001, o);
  LOA_AddRefToAddress(o, 1);
  o->Destroy(0, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(o), 1u);
  EXPECT_NE(o->mpst_GlobalMatrix, nullptr);
  o->Destroy(0, 0);
}

TEST_F(Lifecycle, MergedModifiersComeAndGo) {
  OBJ* target = Make(1);
  OBJ* from = Make(2);
  from->po_ModifierGetAt(1)->mu32_Control |= MDF_kControlNotMergeable;
  target->MergeModifiers(from, 1);
  ASSERT_EQ(target->u32_ModifierGetCount(), 2u);
  EXPECT_NE(target->po_ModifierGetAt(1)->mu32_Control & MDF_kControlMerged, 0u);
  EXPECT_EQ(target->po_ModifierGetAt(1)->mpo_Owner, target);
  target->DelMergeModifiers();
  EXPECT_EQ(target->u32_ModifierGetCount(), 1u);
}

// A modifier that records how its graphic instances are rebuilt.
class GraphicMdf : public RecordingMdf {
 public:
  void UpdateRenderState(u8 mode) override {
    ++mu32_RenderStates;
    mu8_RenderMode = mode;
    mpo_OwnerAtUpdate = mpo_Owner;
  }
  void UpdateDisplayMatrix() override { ++mu32_DisplayMatrix; }
  MDF* po_Duplicate(OBJ* owner, u32, MDF*) override {
    auto* copy = new GraphicMdf;
    copy->mpo_Owner = owner;
    return copy;
  }
  u32 mu32_RenderStates = 0;
  u8 mu8_RenderMode = 0;
  u32 mu32_DisplayMatrix = 0;
  void* mpo_OwnerAtUpdate = nullptr;
};

// A merged copy gets its graphic instances rebuilt in full for its new
// owner: render state 2, then the display matrix.
TEST_F(Lifecycle, AMergedCopyRebuildsItsGraphicInstances) {
  OBJ* target = Make(0);
  OBJ* from = Make(0);
  auto* source = new GraphicMdf;
  source->mpo_Owner = from;
  from->b_AddModifier(source);
  target->MergeModifiers(from, 0);
  ASSERT_EQ(target->u32_ModifierGetCount(), 1u);
  auto* copy = static_cast<GraphicMdf*>(target->po_ModifierGetAt(0));
  EXPECT_EQ(copy->mu32_RenderStates, 1u);
  EXPECT_EQ(copy->mu8_RenderMode, 2);
  EXPECT_EQ(copy->mu32_DisplayMatrix, 1u);
  EXPECT_EQ(copy->mpo_OwnerAtUpdate, target);
  EXPECT_EQ(source->mu32_RenderStates, 0u);
  target->DelMergeModifiers();
}

// Dying frees the registry slot of every modifier, also of those whose own
// Destroy returns early while their owner dies (data store, message queue).
TEST_F(Lifecycle, DyingFreesEveryModifiersRegistrySlot) {
  OBJ* o = Make(1);
  auto* store = new DST;
  auto* queue = new MSSG;
  for (MDF* m : {static_cast<MDF*>(store), static_cast<MDF*>(queue)}) {
    m->mpo_Owner = o;
    o->b_AddModifier(m);
  }
  std::vector<u32> handles;
  for (u32 i = 0; i < o->u32_ModifierGetCount(); ++i) {
    MDF* m = o->po_ModifierGetAt(i);
    mpo_Engine->RegRefAdd(m);
    ASSERT_NE(m->mu32_RefHandle, 0u);
    ASSERT_EQ(mpo_Engine->RegRefGetMdf(m->mu32_RefHandle), m);
    handles.push_back(m->mu32_RefHandle);
  }
  o->SetDying();
  for (u32 i = 0; i < o->u32_ModifierGetCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mpo_Engine->RegRefGetMdf(handles[i]), nullptr);
    EXPECT_EQ(o->po_ModifierGetAt(i)->mu32_RefHandle, 0u);
  }
  EXPECT_EQ(static_cast<RecordingMdf*>(o->po_ModifierGetAt(0))->mu32_Dying, 1u);
  o->mu32_Status &= ~OBJ_kStatusDying;
  o->Destroy(0, 0);
}

// Reinit: control and custom bits back to their initial values, run-time
// modifiers dropped, the matrix restored.
TEST_F(Lifecycle, ReinitRestoresTheLoadedState) {
  OBJ* o = Make(2);
  o->po_ModifierGetAt(0)->mu32_Control |= MDF_kControlRunTime;
  o->mu32_Control &= ~(OBJ_kControlApply | OBJ_kControlApplyInit);
  o->mu32_Control |= OBJ_kControlApplyInit | OBJ_kControlRenderSuppressed;
  o->mu32_CustomBitsInit = 7;
  o->mu32_CustomBits = 9;
  o->mu32_Status |= OBJ_kStatusBlocked;
  o->AskForReinit();
  OBJ::ReinitPass();
  EXPECT_NE(o->mu32_Control & OBJ_kControlApply, 0u);
  EXPECT_EQ(o->mu32_Control & OBJ_kControlRenderSuppressed, 0u);
  EXPECT_EQ(o->mu32_CustomBits, 7u);
  EXPECT_EQ(o->mu32_Status & OBJ_kStatusBlocked, 0u);
  EXPECT_EQ(o->u32_ModifierGetCount(), 1u);
}

// Leaving the game (destroyed, asked to die, or detached) clears the main-
// actor slots that name the object and no other; a destruction that is only
// queued leaves them.
TEST_F(Lifecycle, LeavingTheGameClearsItsMainActorSlots) {
  struct Case {
    const char* name;
    u32 deferred;
    void (*leave)(OBJ*);
    u32 cleared;
  };
  const Case cases[] = {
      {"destroyed at once", 0, [](OBJ* o) { o->Destroy(0, 0); }, 1},
      {"asked to die", 0, [](OBJ* o) { o->Destroy(1, 0); }, 1},
      {"detached", 0, [](OBJ* o) { o->Detach(); }, 1},
      {"destruction deferred", 1, [](OBJ* o) { o->Destroy(1, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OBJ* actor = Make(1);
    OBJ* other = Make(0);
    if (c.deferred != 0) actor->mu32_Control |= OBJ_kControlDeferredDestroy;
    SCR_gapo_MainActors[0] = actor;
    SCR_gapo_MainActors[1] = other;
    SCR_gapo_MainActors[3] = actor;
    c.leave(actor);
    EXPECT_EQ(SCR_gapo_MainActors[0], c.cleared != 0 ? nullptr : actor);
    EXPECT_EQ(SCR_gapo_MainActors[3], c.cleared != 0 ? nullptr : actor);
    EXPECT_EQ(SCR_gapo_MainActors[1], other);
    EXPECT_EQ(SCR_gapo_MainActors[2], nullptr);
    SCR_MainActorsClear();
    mpo_Engine->mast_DestroyList[0].Clear();
    mpo_Engine->mst_AsyncDestroyList.Clear();
  }
}

// A leader carrying a group; member b carries a group of its own (member c).
class GroupQueue : public Lifecycle {
 protected:
  void SetUp() override {
    Lifecycle::SetUp();
    leader = Make(0);
    a = Make(0);
    b = Make(0);
    c = Make(0);
    Group(leader, {a, nullptr, b});
    Group(b, {c});
  }
  void Group(OBJ* owner, std::initializer_list<OBJ*> members) {
    auto* g = new GRP;
    g->SetLeader(owner);
    for (OBJ* m : members) {
      g->mst_Members.x_Add4(m);
      if (m != nullptr) m->mpo_Group = g;
    }
    owner->b_AddModifier(g);
  }
  OBJ* leader = nullptr;
  OBJ* a = nullptr;
  OBJ* b = nullptr;
  OBJ* c = nullptr;
};

// Asking a group's leader for a reinit queues the members of its groups,
// nested ones too, each once, and the pass reinitialises them all.
TEST_F(GroupQueue, AskForReinitQueuesTheGroupContentOnce) {
  b->AskForReinit();  // already queued: not listed again through the leader
  leader->AskForReinit();
  leader->AskForReinit();
  const TOOarray& list = mpo_Engine->mst_ReinitPassList;
  std::vector<void*> queued;
  for (u32 i = 0; i < list.u32_GetCount(); ++i) queued.push_back(list.p_GetPointerAt(i));
  EXPECT_EQ(queued, (std::vector<void*>{b, c, leader, a}));
  for (OBJ* o : {leader, a, b, c}) EXPECT_NE(o->mu32_Status & OBJ_kStatusReinitQueued, 0u);
  OBJ::ReinitPass();
  for (OBJ* o : {leader, a, b, c}) EXPECT_EQ(o->mu32_Status & OBJ_kStatusReinitQueued, 0u);
}

// A caller's list takes the leader and its group content with the same
// flags; flag 0x1 marks each of them queued, flag 0 marks none.
TEST_F(GroupQueue, AddAllObjListHandsTheListToTheGroups) {
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    TOOarray list;
    ASSERT_EQ(list.b_Create(static_cast<u32>(sizeof(OBJ_tt_ListEntry)), 4, 0), 1u);
    leader->AddAllObjList(&list, flags);
    ASSERT_EQ(list.u32_GetCount(), 4u);
    const OBJ* expected[] = {leader, a, b, c};
    for (u32 i = 0; i < 4; ++i) {
      const auto* entry = static_cast<const OBJ_tt_ListEntry*>(list.p_GetValAt(i));
      EXPECT_EQ(entry->po_Object, expected[i]);
      EXPECT_EQ(entry->u32_Flags, flags);
      EXPECT_EQ(expected[i]->mu32_Status & OBJ_kStatusReinitQueued, flags != 0 ? OBJ_kStatusReinitQueued : 0u);
    }
    list.Destroy();
  }
  leader->AddAllObjList(nullptr, 1);  // a null list does nothing
}

}  // namespace
}  // namespace worldtest
