// The game object: the modifier type cache, able flags and the engine lists
// they decide (bones handing theirs to the skeleton owner), inherited apply
// state, apply ticks, filtering and the default boxes.

#include <gtest/gtest.h>

#include <vector>

#include "world/world_test_support.h"

namespace {

using enginetest::RecordingMdf;

// A modifier whose able flags the test sets.
class AbleMdf : public MDF {
 public:
  // The base constructor leaves the type at 0, so a distinct id has to be written here for lookups
  // by type to find the modifier.
  explicit AbleMdf(u16 type = 100) { SetType(type); }
  u32 u32_GetAbleFlags() override { return mu32_Able; }
  // Read afresh at each query: a test that changes it sees the effect on the object after the next
  // RecomputeAbleFlags.
  u32 mu32_Able = 0;
};

class Object : public worldtest::WorldTest {
 protected:
  OBJ* Bare() {
    OBJ* o = new OBJ;
    o->AllocMatrix(nullptr);
    return o;
  }
  AbleMdf* AddAble(OBJ* o, u32 able, u16 type = 100) {
    auto* m = new AbleMdf(type);
    // The flags and the owner are set before the modifier joins the object, so whatever reads them
    // during or after the insertion finds the final values.
    m->mu32_Able = able;
    m->mpo_Owner = o;
    mo_Modifiers.push_back(m);
    o->b_AddModifier(m);
    return m;
  }
  // Apply objects are searched under a rank, so the object's own current rank is passed;
  // kTOO_BadIndex means it is not listed there.
  bool b_InApplyList(OBJ* o) const {
    return mpo_Engine->u32_SearchApplyAbleObject(o, o->u8_GetApplyPrio()) != kTOO_BadIndex;
  }
  bool b_InApplyAlwaysList(OBJ* o) const {
    return mpo_Engine->u32_SearchApplyAlwaysAbleObject(o, o->u8_GetApplyAlwaysPrio()) != kTOO_BadIndex;
  }
  bool b_InRenderVPList(OBJ* o) const { return mpo_Engine->u32_SearchRenderVPAbleObject(o) != kTOO_BadIndex; }
};

TEST_F(Object, ConstructionDefaults) {
  OBJ* o = new OBJ;
  EXPECT_EQ(o->mu32_Control, 0xC7Cu);
  EXPECT_EQ(o->u8_GetApplyPrio(), 32);
  EXPECT_EQ(o->u8_GetApplyAlwaysPrio(), 32);
  EXPECT_EQ(o->mu8_SectorMask, 0xFF);
  EXPECT_EQ(o->mu32_TypeCacheCount, 0u);
  // Not yet applied in either pass.
  EXPECT_EQ(o->b_SameTickApply(), 0u);
  EXPECT_EQ(o->b_SameTickApplyAlways(), 0u);
  delete o;
}

// The cache holds the first four types looked up (a missing type too); a
// fifth is searched each time; every insertion or removal empties it.
TEST_F(Object, TypeCacheFillsOnceAndEmptiesOnRemoval) {
  OBJ* o = Bare();
  std::vector<AbleMdf*> m;
  // Types 1 to 5 land at indices 0 to 4, so the first modifier of type t is at t - 1; the second
  // type 2 is at index 5.
  for (u16 type : {1, 2, 3, 4, 5, 2}) m.push_back(AddAble(o, 0, type));
  // The missing type goes first and takes one of the four cache entries. Types 1, 2 and 3 fill the
  // rest, which makes type 5 the fifth type looked up.
  EXPECT_EQ(o->u32_ModifierFindByType(9, kTOO_BadIndex), kTOO_BadIndex);
  for (u16 type : {1, 2, 3}) EXPECT_EQ(o->u32_ModifierFindByType(type, kTOO_BadIndex), type - 1u);
  ASSERT_EQ(o->mu32_TypeCacheCount, 4u);
  EXPECT_EQ(o->u32_ModifierFindByType(5, kTOO_BadIndex), 4u);
  EXPECT_EQ(o->mu32_TypeCacheCount, 4u);
  for (const OBJ_tt_TypeCacheEntry& e : o->mast_TypeCache) EXPECT_NE(e.i16_Type, 5);
  // The search starts after the given index: from 1, the place of the first type 2, it reaches the
  // second one at 5.
  EXPECT_EQ(o->u32_ModifierFindByType(2, 1), 5u);  // a start index bypasses the cache
  EXPECT_EQ(o->u32_ModifierGetCountByType(2), 2u);

  // Removal shifts the others down, so type 2 moves from index 1 to 0; a cached index would now be
  // stale.
  o->ModifierListRemove(m[0]);
  EXPECT_EQ(o->mu32_TypeCacheCount, 0u);
  EXPECT_EQ(o->u32_ModifierFindByType(2, kTOO_BadIndex), 0u);
  EXPECT_EQ(o->u32_ModifierFindByType(1, kTOO_BadIndex), kTOO_BadIndex);
  // The two lookups above have refilled the cache, with type 1 recorded as missing. Unless
  // insertion empties it, the modifier put back here would not be found.
  o->ModifierListInsert(m[0]);
  EXPECT_EQ(o->mu32_TypeCacheCount, 0u);
  EXPECT_EQ(o->po_ModifierGetAt(o->u32_ModifierFindByType(1, kTOO_BadIndex)), m[0]);
  EXPECT_EQ(o->po_ModifierGetByType(2, 1), m[5]);
}

TEST_F(Object, AbleFlagsMoveTheObjectBetweenEngineLists) {
  OBJ* o = Bare();
  // Overwrites the whole control word, so the default bits cannot satisfy the check of the joined
  // bits below.
  o->mu32_Control = OBJ_kControlIgnoreSectors;
  AbleMdf* m = AddAble(o, MDF_kAbleApply | MDF_kAbleApplyAlways | MDF_kAbleRenderVP | MDF_kAbleRender);
  EXPECT_EQ(o->RecomputeAbleFlags(), m->mu32_Able);
  EXPECT_TRUE(b_InApplyList(o));
  EXPECT_TRUE(b_InApplyAlwaysList(o));
  EXPECT_TRUE(b_InRenderVPList(o));
  const u32 joined = OBJ_kControlApplyAble | OBJ_kControlApplyInit | OBJ_kControlApply | OBJ_kControlApplyEnabled |
                     OBJ_kControlRenderAble | OBJ_kControlApplyAlwaysAble | OBJ_kControlRenderVPAble;
  // Comparing with the full mask requires every bit; a test for nonzero would pass with just one.
  EXPECT_EQ(o->mu32_Control & joined, joined);

  o->RecomputeAbleFlags();  // nothing changes: listed once
  EXPECT_EQ(mpo_Engine->u32_SearchApplyAbleObject(o, 32), 0u);

  // Apply, render and render-VP go while apply-always stays: one pass has to leave two lists and
  // keep its place in the third.
  m->mu32_Able = MDF_kAbleApplyAlways | MDF_kAbleDirtyPos;
  o->RecomputeAbleFlags();
  EXPECT_FALSE(b_InApplyList(o));
  EXPECT_TRUE(b_InApplyAlwaysList(o));
  EXPECT_FALSE(b_InRenderVPList(o));
  EXPECT_EQ(o->mu32_Control & (OBJ_kControlApplyAble | OBJ_kControlRenderAble | OBJ_kControlRenderVPAble), 0u);
  EXPECT_NE(o->mu32_Control & OBJ_kControlDirtyPosAble, 0u);

  m->mu32_Able = 0;
  o->RecomputeAbleFlags();
  EXPECT_FALSE(b_InApplyAlwaysList(o));
  EXPECT_EQ(o->mu32_Control & OBJ_kControlApplyAlwaysAble, 0u);
}

TEST_F(Object, BonesMirrorTheirBitsAndFlagTheirOwner) {
  OBJ* owner = Bare();
  OBJ* bone = Bare();
  OBJ_tt_SkeletonLink link{owner, 0};
  bone->mpst_SkeletonLink = &link;
  bone->mu32_Control = 0;
  AddAble(bone, MDF_kAbleApply | MDF_kAbleRender);
  AddAble(owner, MDF_kAbleApplyAlways);
  // The result holds neither the apply nor the render flag of the bone's own modifier; it equals
  // the flag of the owner's.
  EXPECT_EQ(bone->RecomputeAbleFlags(), u32{MDF_kAbleApplyAlways});
  EXPECT_EQ(bone->mu32_Control & (OBJ_kControlApplyAble | OBJ_kControlRenderAble),
            OBJ_kControlApplyAble | OBJ_kControlRenderAble);
  // For a bone, an able bit in the control word does not imply membership of an engine list.
  EXPECT_FALSE(b_InApplyList(bone));
  EXPECT_FALSE(b_InApplyAlwaysList(bone));
  EXPECT_NE(owner->mu32_Status & OBJ_kStatusBonesApplyAlways, 0u);
  EXPECT_TRUE(b_InApplyAlwaysList(owner));
  owner->ApplyAlways();  // the owner's apply-always clears the mark
  EXPECT_EQ(owner->mu32_Status & OBJ_kStatusBonesApplyAlways, 0u);
  // The link is a local variable, so the bone must let go of it before the body ends.
  bone->mpst_SkeletonLink = nullptr;
}

// The effective apply bit follows the group chain: a member is on only while
// its group modifier is on and the group's owner is effectively on; each
// change tells the modifiers.
TEST_F(Object, EffectiveApplyFollowsTheGroupChain) {
  OBJ* leader = Bare();
  OBJ* member = Bare();
  GRP* group = NewGroup(leader);
  member->mpo_Group = group;
  EXPECT_EQ(member->po_GetLinkLeader(), leader);
  // Both bits start on, so the first check shows the update clearing the member's effective bit,
  // not one that was never set.
  for (OBJ* o : {leader, member}) o->mu32_Control |= OBJ_kControlApply | OBJ_kControlApplyEnabled;
  group->mu32_Control |= MDF_kControlApply;

  leader->mu32_Control &= ~OBJ_kControlApplyEnabled;
  member->UpdateInheritApplyFlag();
  EXPECT_EQ(member->mu32_Control & OBJ_kControlApplyEnabled, 0u);
  // Only one condition is off at a time: first the leader, now the group. Either alone must switch
  // the member off.
  leader->mu32_Control |= OBJ_kControlApplyEnabled;
  group->mu32_Control &= ~MDF_kControlApply;
  member->UpdateInheritApplyFlag();
  EXPECT_EQ(member->mu32_Control & OBJ_kControlApplyEnabled, 0u);
  group->mu32_Control |= MDF_kControlApply;
  member->UpdateInheritApplyFlag();
  EXPECT_NE(member->mu32_Control & OBJ_kControlApplyEnabled, 0u);
  member->mpo_Group = nullptr;
}

TEST_F(Object, ApplyTicksFollowTheEngineParity) {
  OBJ* o = Bare();
  for (u32 parity : {0u, 1u}) {
    mpo_Engine->mu32_ApplyParity = parity;
    o->ResetTickApply();
    EXPECT_EQ(o->b_SameTickApply(), 0u);
    o->SetTickApply();
    EXPECT_EQ(o->b_SameTickApply(), 1u);
    // A forced apply makes an object already applied in this tick count as not applied. The next
    // SetTickApply ends that, or the last check would still read 0.
    o->mu32_Status |= OBJ_kStatusForcedApply;
    EXPECT_EQ(o->b_SameTickApply(), 0u);
    o->SetTickApply();
    EXPECT_EQ(o->b_SameTickApply(), 1u);
  }
  // The loop leaves the parity at 1.
  mpo_Engine->mu32_ApplyParity = 0;
}

TEST_F(Object, FilterArrayMovesTheLastIntoARefusedPlace) {
  OBJ* a = Bare();
  OBJ* b = Bare();
  OBJ* c = Bare();
  // Refuse objects whose control word has the ray-cast exclusion bit.
  b->mu32_Control |= OBJ_kControlNoRayCast;
  mpo_Engine->AddFilter(ViD_kFilterObjects | 0x80000, 0xFFFFFFFFu, OBJ_kControlNoRayCast, 0, 0);
  OBJ* objects[] = {a, b, c, nullptr};
  // The null entry is refused like b. A place filled from the end is examined again: b's place
  // first receives null, then c, leaving two entries.
  EXPECT_EQ(OBJ::u32_FilterArray(objects, 4), 2u);
  EXPECT_EQ(objects[0], a);
  EXPECT_EQ(objects[1], c);
  mpo_Engine->ClearFilter();
}

TEST_F(Object, DefaultBoxesWithoutAnsweringModifiers) {
  OBJ* o = Bare();
  const MTH_tt_Vector3 p{1.0f, 2.0f, 3.0f};
  o->SetMatrixTranslation(&p, 0, 1);
  MTH_tt_Box box{};
  // A marker value: GetOOBox must write the corners and leave the centre alone.
  box.t_Center = {9.0f, 9.0f, 9.0f};
  o->GetOOBox(&box);
  // The default object box ignores the translation and reaches 0.2 to each side of the origin.
  EXPECT_EQ(box.t_Min.x, -0.2f);
  EXPECT_EQ(box.t_Max.z, 0.2f);
  EXPECT_EQ(box.t_Center.x, 9.0f);
  o->GetAABox(&box, 0);
  // The axis-aligned box follows the position with a smaller reach of 0.1: 1.0 - 0.1 = 0.9 in x
  // and 3.0 + 0.1 = 3.1 in z.
  EXPECT_FLOAT_EQ(box.t_Min.x, 0.9f);
  EXPECT_FLOAT_EQ(box.t_Max.z, 3.1f);
}

}  // namespace
