// The group natives, called through their registered rows.

#include <cmath>

#include "math/math_transforms.h"
#include "native_call.h"
#include "script/scr_natives_group.h"
#include "script_test_support.h"
#include "world/grp_group.h"
#include "world/obj_object.h"
#include "world/vid_engine_types.h"
#include "startup/stu_startup.h"

using scripttest::NativeCall;

namespace {

using V3 = MTH_tt_Vector3;
// Rows are looked up by id and engine type together. This file passes GRP::kEngineType, so an id
// such as 0x02 means the row of the group natives.
u32 Key(u32 id) { return SCR_u32_Key(id, GRP::kEngineType); }

// The natives act on the group or object held in SCR_gst_Context, not on an argument. So each test
// builds placed objects, joins them with GroupOf, selects the context and only then calls a row.
class GroupNatives : public scripttest::SubsystemsTest {
 protected:
  OBJ* Placed(const char* name, V3 at) {
    OBJ* o = NewObject(name, 5);
    MTH_tt_TrMatrix m;
    MTH_TrMatrixSetIdentity(&m);
    m.t_Translation = at;
    o->AllocMatrix(&m);
    return o;
  }
  GRP* GroupOf(OBJ* owner, std::initializer_list<OBJ*> members) {
    GRP* g = GRP::spo_GetNewGRPInstance(owner, nullptr);
    // The group is in the owner's modifier list before the first member is added. Members keep the
    // order of the list, and the rank checks depend on that.
    owner->ModifierListInsert(g);
    for (OBJ* m : members) GRP::AddObj(g, m);
    return g;
  }
  // Selects the group for the next native. The tests repeat this before each native that works on
  // a group, so no test depends on what a call leaves in the context.
  static void On(GRP* g) {
    SCR_gst_Context.po_CurModifier = g;
    SCR_gst_Context.u32_CurModifierRef = 0;
  }
  static void ExpectAt(OBJ* o, V3 want, const char* what) {
    const V3 at = *o->pt_GetTranslation(1);
    EXPECT_NEAR(at.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(at.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(at.z, want.z, 1e-4f) << what;
  }
};

TEST_F(GroupNatives, RanksCountsAndOwner) {
  OBJ* owner = Placed("o", {0, 0, 0});
  OBJ* a = Placed("a", {1, 0, 0});
  OBJ* b = Placed("b", {2, 0, 0});
  GRP* g = GroupOf(owner, {a, b});
  On(g);
  EXPECT_EQ(NativeCall<i32>(Key(0x02)), 2);
  On(g);
  // Ranks start at 0, so rank 1 of {a, b} is b, and rank 2 already equals the count.
  EXPECT_EQ(NativeCall<u32>(Key(0x01), i32{1}), sys::ToU32(b));
  On(g);
  EXPECT_EQ(NativeCall<u32>(Key(0x01), i32{2}), 0u) << "a rank past the count";
  // These two rows answer for the current object: only po_CurObject changes between the two calls,
  // and the answer goes from the owner to 0.
  for (u32 id : {0x0Du, 0x11u}) {
    SCR_gst_Context.po_CurObject = a;
    EXPECT_EQ(NativeCall<u32>(Key(id)), sys::ToU32(owner)) << id;
    SCR_gst_Context.po_CurObject = owner;
    EXPECT_EQ(NativeCall<u32>(Key(id)), 0u) << "no group holds it";
  }
  On(g);
  ExpectAt(owner, NativeCall<V3>(Key(0x06)), "owner position");
}

TEST_F(GroupNatives, OwnerPosSetMovesOnlyTheFatherExplicitly) {
  OBJ* owner = Placed("o", {0, 0, 0});
  OBJ* father = Placed("f", {1, 0, 0});
  OBJ* child = Placed("c", {1, 1, 0});
  // Father and child are both members. Moving each member by the owner's step of 10 would carry
  // the child twice, to x = 21 instead of 11.
  child->HieCreate(father, father, 0);
  // Both objects get the control bit, so the child's clear status bit below can only mean that it
  // was not moved itself.
  father->mu32_Control |= OBJ_kControlMarkScriptMoves;
  child->mu32_Control |= OBJ_kControlMarkScriptMoves;
  GRP* g = GroupOf(owner, {father, child});
  On(g);
  NativeCall(Key(0x05), V3{10, 0, 0});
  ExpectAt(owner, {10, 0, 0}, "owner");
  ExpectAt(father, {11, 0, 0}, "father");
  ExpectAt(child, {11, 1, 0}, "the child follows through its hierarchy");
  EXPECT_NE(father->mu32_Status & OBJ_kStatusScriptMoved, 0u);
  EXPECT_EQ(child->mu32_Status & OBJ_kStatusScriptMoved, 0u) << "not moved explicitly";

  // Turning the owner turns the content around it: the father keeps its
  // place in the owner's frame.
  On(g);
  // Both vectors have length 1 (0.36 + 0.64 = 1) and are perpendicular to each other.
  NativeCall(Key(0x08), V3{0.6f, 0.8f, 0}, V3{0, 0, 1});
  const MTH_tt_TrMatrix* turned = owner->pt_GetMatrix(0, 1);
  // The father's place in the owner's frame is still 11 - 10 = 1 on x. Sending it through the
  // owner's new matrix gives the expected point without assuming an axis convention.
  const V3 local = {1, 0, 0};
  V3 want;
  MTH_TrMatrixVertex3Transform(&want, turned, &local);
  ExpectAt(father, want, "the father turned with the owner");
  // With an unturned owner the check above would hold trivially at (11, 0, 0), so the rotation
  // itself is tested too.
  EXPECT_GT(std::abs(turned->t_Rotation.m01) + std::abs(turned->t_Rotation.m10), 0.1f) << "the owner turned";
}

TEST_F(GroupNatives, RejoinAndMoveToInit) {
  OBJ* owner = Placed("o", {0, 0, 0});
  OBJ* m = Placed("m", {2, 0, 0});
  OBJ* target = Placed("t", {0, 0, 5});
  GRP* g = GroupOf(owner, {m});
  On(g);
  NativeCall(Key(0x10), sys::ToU32(target));
  ExpectAt(owner, {0, 0, 5}, "the owner takes the target's matrix");
  ExpectAt(m, {2, 0, 5}, "the content keeps its offset");
  On(g);
  // An offset taken from the owner's first matrix would give (2, 0, 0), so z = 5 shows that the
  // current one is used.
  NativeCall(Key(0x12));
  ExpectAt(m, {2, 0, 5}, "initial offset (2, 0, 0) from the owner's current matrix");
}

TEST_F(GroupNatives, ExtractAndDuplicateDestroyOnlyForDuplicatedGroups) {
  OBJ* owner = Placed("o", {0, 0, 0});
  OBJ* a = Placed("a", {1, 0, 0});
  OBJ* b = Placed("b", {2, 0, 0});
  OBJ* c = Placed("c", {3, 0, 0});
  GRP* g = GroupOf(owner, {a, b, c});
  // All three carry the duplicate bit from the start, so mu32_Dynamic is the only difference
  // between the two halves of the test.
  for (OBJ* o : {a, b, c}) o->mu32_Status |= OBJ_kStatusDuplicate;
  On(g);
  NativeCall(Key(0x0F), sys::ToU32(a));
  On(g);
  NativeCall(Key(0x0E));
  EXPECT_EQ(g->u32_GetMemberCount(), 3u) << "a loaded group (dynamic 0) is left alone";

  g->mu32_Dynamic = 1;
  On(g);
  NativeCall(Key(0x0F), sys::ToU32(a));
  ASSERT_EQ(g->u32_GetMemberCount(), 2u);
  EXPECT_EQ(g->po_MemberAt(0), b) << "order kept";
  EXPECT_EQ(a->mpo_Group, nullptr);
  On(g);
  NativeCall(Key(0x0E));
  EXPECT_EQ(g->u32_GetMemberCount(), 0u);
  // Destruction is only requested: the status bit is set and the object can still be read. The
  // object a left the group earlier, so the request does not reach it.
  EXPECT_NE(b->mu32_Status & OBJ_kStatusDying, 0u) << "destroy requested";
  EXPECT_EQ(a->mu32_Status & OBJ_kStatusDying, 0u);
}

TEST_F(GroupNatives, ApplyAndRenderSwitches) {
  OBJ* owner = Placed("o", {0, 0, 0});
  OBJ* a = Placed("a", {1, 0, 0});
  GRP* empty = GroupOf(Placed("e", {0, 0, 0}), {});
  GRP* g = GroupOf(owner, {a});
  // The bits are set first, so that a cleared bit afterwards is the work of the native.
  owner->mu32_Control |= OBJ_kControlApply | OBJ_kControlRenderEnabled;
  a->mu32_Control |= OBJ_kControlRenderEnabled;
  On(g);
  NativeCall(Key(0x03), i32{0});
  EXPECT_EQ(owner->mu32_Control & OBJ_kControlApply, 0u);
  On(g);
  NativeCall(Key(0x04), i32{0});
  EXPECT_EQ(owner->mu32_Control & OBJ_kControlRenderEnabled, 0u);
  EXPECT_EQ(a->mu32_Control & OBJ_kControlRenderEnabled, 0u) << "the members' render bit too";
  OBJ* lone = empty->po_GetOwnerObject();
  lone->mu32_Control |= OBJ_kControlApply;
  On(empty);
  NativeCall(Key(0x03), i32{0});
  EXPECT_NE(lone->mu32_Control & OBJ_kControlApply, 0u) << "a group without members switches nothing";
}

}  // namespace
