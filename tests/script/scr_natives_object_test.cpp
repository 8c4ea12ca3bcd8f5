// Object, modifier and world natives, called through their registered rows.

#include <cmath>

#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "native_call.h"
#include "script/modifier_ref.h"
#include "script/scr_natives_modifier.h"
#include "script/scr_natives_modifier_dst.h"
#include "script/scr_natives_object.h"
#include "engine/scr_natives_world.h"
#include "script_test_support.h"
#include "world/dst_data_store.h"
#include "world/vid_engine_types.h"
#include "world/wor_world.h"
#include "startup/stu_startup.h"

using scripttest::At;
using scripttest::NativeCall;
using scripttest::NativeRunKey;

namespace {

using V3 = MTH_tt_Vector3;
// Calls object, modifier, world and data-store natives through their registered rows and checks
// the effect on real engine instances. The fixture fills the script and modifier registries before
// a test and takes the engine modifiers down after it. Object and modifier natives read their
// receiver from SCR_gst_Context, and an object native resets it to the default afterwards, so On
// comes before a call that needs a receiver; world natives go by key or by the engine's state.
// Results are compared with the instance's own fields or read back with a second native.
u32 Key(u32 id) { return SCR_u32_Key(id, SCR_kOwnerGlobal); }
constexpr f32 kPi = 3.14159265f;

class ScriptNativesObj : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Rows are registered between Begin and End, which reports success as 1; a failed ASSERT here
    // keeps the test body from running against a partial registry.
    SCR_BeginRegistration();
    MDF::RegisterScriptBase();
    OBJ::RegisterScript();
    WOR::RegisterScript();
    STU_InstallSubsystems();
    ASSERT_EQ(ViD::RegisterModifiers(), 1u);
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    SCR_SetDefaultReceivers(nullptr, nullptr);
    ViD::DestroyModifiers();
    ScriptTest::TearDown();
  }

  // An object with matrix storage, in the engine's object list.
  OBJ* Placed(const char* name, V3 at = {0, 0, 0}) {
    // The 5 becomes the apply priority that RanksListsAndSectorExceptions reads back.
    OBJ* o = NewObject(name, 5);
    // Comes before the translation is written, since an object without matrix storage has no place
    // to keep one.
    o->AllocMatrix(nullptr);
    o->SetMatrixTranslation(&at, 1, 1);
    mpo_Engine->mst_OBJList.x_Add4(o);
    return o;
  }
  // Makes o the receiver of the next object native.
  static void On(OBJ* o) { SCR_gst_Context.po_CurObject = o; }
  static void On(MDF* m) {
    SCR_gst_Context.po_CurModifier = m;
    SCR_gst_Context.u32_CurModifierRef = 0;
  }
};

void ExpectVec(const V3& got, const V3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

TEST_F(ScriptNativesObj, MoveReadsBackAndMarksScriptMoves) {
  OBJ* o = Placed("a", {1, 2, 3});
  On(o);
  ExpectVec(NativeCall<V3>(Key(0x189C)), {1, 2, 3}, "position");
  o->mu32_Control |= OBJ_kControlMarkScriptMoves;
  On(o);
  NativeCall(Key(0x18A0), V3{4, 5, 6});
  EXPECT_NE(o->mu32_Status & OBJ_kStatusScriptMoved, 0u);
  ExpectVec(*o->pt_GetTranslation(1), {4, 5, 6}, "moved");
  EXPECT_EQ(SCR_gst_Context.po_CurObject, SCR_gst_Context.po_DefaultObject) << "the receiver is reset";

  // A cut also becomes the previous-frame position.
  o->AllocMatrixOld(1);
  On(o);
  NativeCall(Key(0x18A1), V3{7, 8, 9});
  ExpectVec(*o->pt_GetTranslationOld(), {7, 8, 9}, "cut");

  // Object o now stands at 7, 8, 9, so the two differ by 4 along Z alone. The first native gives 4
  // and the second 0, because it leaves Z out.
  OBJ* b = Placed("b", {7, 8, 13});
  On(o);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x18CE), b), 4.0f);
  On(o);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x18D0), b), 0.0f);
}

TEST_F(ScriptNativesObj, AnglesWrapByWholeTurns) {
  struct Case {
    f32 in, want;
  };
  // Results lie from 0 up to one turn: 7 loses one turn and becomes about 0.717, -7 gains two and
  // becomes about 5.566.
  const Case cases[] = {
      {0.0f, 0.0f}, {1.0f, 1.0f}, {7.0f, 7.0f - OBJ_kTurn}, {-1.0f, OBJ_kTurn - 1.0f}, {-7.0f, 2 * OBJ_kTurn - 7.0f}};
  for (const Case& c : cases) EXPECT_NEAR(OBJ_f32_WrapAngle(c.in), c.want, 1e-5f) << c.in;

  // A quarter turn about the local Z axis plus a whole turn is a quarter turn.
  OBJ* o = Placed("a", {1, 1, 1});
  On(o);
  NativeCall(Key(0x1BC4), kPi / 2 + OBJ_kTurn);
  On(o);
  const V3 horizon = NativeCall<V3>(Key(0x18A2));
  EXPECT_NEAR(std::fabs(horizon.y), 1.0f, 1e-4f) << "X now lies along Y";
  ExpectVec(*o->pt_GetTranslation(1), {1, 1, 1}, "turning does not move");
  // A negative turn is the same as its wrapped positive form.
  OBJ* p = Placed("b");
  On(p);
  NativeCall(Key(0x1BC7), -kPi / 2);
  OBJ* q = Placed("c");
  On(q);
  NativeCall(Key(0x1BC7), 3 * kPi / 2);
  On(p);
  const V3 hp = NativeCall<V3>(Key(0x18A2));
  On(q);
  ExpectVec(hp, NativeCall<V3>(Key(0x18A2)), "-pi/2 and 3pi/2");
}

TEST_F(ScriptNativesObj, RotateFromToIgnoresParallelAndOpposite) {
  OBJ* o = Placed("a");
  const MTH_tt_TrMatrix before = *o->pt_GetMatrix(0, 1);
  // Parallel and opposite vectors have a zero cross product, so they name no single rotation axis;
  // the matrix has to stay as it was.
  for (V3 to : {V3{1, 0, 0}, V3{-1, 0, 0}}) {
    On(o);
    NativeCall(Key(0x1BD4), V3{1, 0, 0}, to);
    EXPECT_TRUE(MTH_b_Matrix44Equal(&before.t_Rotation, &o->pt_GetMatrix(0, 1)->t_Rotation, 0, 0));
  }
  On(o);
  // A perpendicular target does have an axis, which shows the native working and not merely doing
  // nothing.
  NativeCall(Key(0x1BD4), V3{1, 0, 0}, V3{0, 1, 0});
  On(o);
  ExpectVec(NativeCall<V3>(Key(0x18A2)), {0, 1, 0}, "X turned onto Y");
}

TEST_F(ScriptNativesObj, ScaleOfOneOnlyRemovesAScale) {
  OBJ* o = Placed("a");
  On(o);
  NativeCall(Key(0x1BC8), 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(o->pt_GetMatrix(0, 1)->hasScale(), 0u);
  On(o);
  NativeCall(Key(0x1BC9), 2.0f);
  EXPECT_NE(o->pt_GetMatrix(0, 1)->hasScale(), 0u);
  On(o);
  const MTH_tt_Matrix44 s = NativeCall<MTH_tt_Matrix44>(Key(0x1BD0));
  EXPECT_NEAR(s.m00, 2.0f, 1e-5f);
  On(o);
  // Sets the scale and does not multiply it: multiplying by 1 would have left the 2 and the scale
  // flag in place.
  NativeCall(Key(0x1BC8), 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(o->pt_GetMatrix(0, 1)->hasScale(), 0u);
}

TEST_F(ScriptNativesObj, DuplicateAndDestroy) {
  OBJ* o = Placed("a", {1, 0, 0});
  On(o);
  const u32 slot = NativeCall<u32>(Key(0x1C23), V3{5, 0, 0});
  OBJ* copy = sys::FromU32<OBJ>(slot);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, o);
  EXPECT_NE(copy->mu32_Status & OBJ_kStatusDuplicate, 0u);
  ExpectVec(*copy->pt_GetTranslation(1), {5, 0, 0}, "duplicate placed");

  // A loaded object is only switched off.
  o->mu16_ScriptLists = 0x3;
  On(o);
  NativeCall(Key(0x19CF));
  EXPECT_EQ(o->mu32_Control & (OBJ_kControlApply | OBJ_kControlRenderEnabled), 0u);
  EXPECT_EQ(o->mu16_ScriptLists, 0u);
  EXPECT_EQ(o->mu32_Status & OBJ_kStatusDying, 0u);
  EXPECT_EQ(mpo_Engine->mast_DestroyList[0].u32_GetCount(), 0u);

  // A duplicate dies with its delay and goes to the dying list.
  On(copy);
  NativeCall(Key(0x19CD), i32{0x10003});
  EXPECT_NE(copy->mu32_Status & OBJ_kStatusDying, 0u);
  EXPECT_EQ(copy->mu16_DestroyCountdown, 3u) << "the low 16 bits of the delay";
  ASSERT_EQ(mpo_Engine->mast_DestroyList[0].u32_GetCount(), 1u);
  On(copy);
  EXPECT_EQ(NativeCall<i32>(Key(0x19CE)), 1);
  mpo_Engine->mast_DestroyList[0].Clear();
}

TEST_F(ScriptNativesObj, DestroyingTheOwnObjectEndsTheRun) {
  OBJ* own = Placed("own");
  OBJ* other = Placed("other");
  struct Case {
    u32 id;
    OBJ* target;
    u32 code;
  };
  // 0x19C9 gives the end code just when its target is the default object. 0x19CF gives 0xFFFFFFFF
  // even for own, since a loaded object is switched off and not destroyed.
  const Case cases[] = {{0x19C9, other, 0xFFFFFFFF}, {0x19C9, own, SCR_kCodeEnd}, {0x19CF, own, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCR_SetDefaultReceivers(own, nullptr);
    On(c.target);
    EXPECT_EQ(NativeRunKey(Key(c.id)).u32_Code, c.code) << std::hex << c.id;
  }
  SCR_SetDefaultReceivers(own, nullptr);
  EXPECT_EQ(NativeRunKey(Key(0x19CD), i32{2}).u32_Code, SCR_kCodeEnd);
}

TEST_F(ScriptNativesObj, NullAndStaleReceiversDoNothing) {
  // No receiver: zero results of the right size, nothing touched.
  On(static_cast<OBJ*>(nullptr));
  ExpectVec(NativeCall<V3>(Key(0x189C)), {0, 0, 0}, "null object");
  // The cast picks the OBJ overload of On; a bare nullptr would be ambiguous between the two.
  On(static_cast<OBJ*>(nullptr));
  EXPECT_EQ(NativeCall<u32>(Key(0x19C8)), 0u);
  On(static_cast<MDF*>(nullptr));
  EXPECT_EQ(NativeCall<i32>(Key(0x3AA4)), 0);

  // A destroyed dynamic shell has no matrix storage.
  OBJ* shell = new OBJ;
  On(shell);
  NativeCall(Key(0x18A0), V3{1, 2, 3});
  On(shell);
  ExpectVec(NativeCall<V3>(Key(0x189C)), {0, 0, 0}, "shell");
  On(shell);
  EXPECT_EQ(NativeCall<i32>(Key(0x1BEB)), 0);
  On(shell);
  EXPECT_EQ(NativeCall<u32>(Key(0x1BEA), i32{7}), 0u);
  delete shell;

  // A small integer where an object is expected reads as null.
  OBJ* o = Placed("a", {1, 1, 1});
  On(o);
  // The value 3 is no object handle and is taken as null, so the distance is 0 rather than a read
  // through address 3.
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x18CE), u32{3}), 0.0f);
  On(o);
  NativeCall(Key(0x1BC0), u32{3});
  ExpectVec(*o->pt_GetTranslation(1), {1, 1, 1}, "rejoin of nothing");
}

TEST_F(ScriptNativesObj, RanksListsAndSectorExceptions) {
  OBJ* o = Placed("a");
  On(o);
  NativeCall(Key(0x1BD6), i32{9});
  EXPECT_EQ(o->mu8_ApplyPrio, 5u) << "the rank waits for the engine's callbacks";
  mpo_Engine->CallCallback(3, nullptr);  // the frame runs the type-3 records once
  EXPECT_EQ(o->mu8_ApplyPrio, 9u);

  On(o);
  // Bits 0 and 2 of the mask put the object in lists 0 and 2. List 2 then has one member, at index
  // 0, and list 1 does not contain it, hence the -1 below.
  NativeCall(Key(0x1BFA), i32{0x5});
  EXPECT_EQ(NativeCall<i32>(Key(0x1BFB), i32{2}), 1);
  EXPECT_EQ(NativeCall<u32>(Key(0x1BFC), i32{2}, i32{0}), sys::ToU32(o));
  EXPECT_EQ(NativeCall<u32>(Key(0x1BFC), i32{2}, i32{1}), 0u) << "past the end";
  EXPECT_EQ(NativeCall<i32>(Key(0x1BFB), i32{16}), 0) << "no list 16";
  On(o);
  EXPECT_EQ(NativeCall<i32>(Key(0x1BFD), i32{1}), -1);

  On(o);
  // Makes two entries, indices 0 and 1. Reading index 5 gives 0 just like an unset entry, so a
  // script cannot tell the two apart.
  NativeCall(Key(0x1C2B), i32{2});
  On(o);
  NativeCall(Key(0x1C2D), i32{1}, i32{-3});
  On(o);
  EXPECT_EQ(NativeCall<i32>(Key(0x1C2C), i32{1}), -3);
  On(o);
  EXPECT_EQ(NativeCall<i32>(Key(0x1C2C), i32{0}), 0) << "new entries start at 0";
  On(o);
  EXPECT_EQ(NativeCall<i32>(Key(0x1C2C), i32{5}), 0) << "outside the array";
}

TEST_F(ScriptNativesObj, ModifierNatives) {
  OBJ* o = Placed("a");
  MDF* m = o->po_ModifierGetAt(0);
  On(m);
  // Kept to 16 bits: 0x12345 loses its top digit.
  NativeCall(Key(0x3AAF), i32{0x12345});
  On(m);
  EXPECT_EQ(NativeCall<i32>(Key(0x3AAC)), 0x2345);
  On(m);
  // 70000 - 65536 = 4464, again cut to 16 bits. The minimum may end up above the maximum; the
  // native does not put them in order.
  NativeCall(Key(0x3AB1), i32{70000}, i32{5});
  EXPECT_EQ(m->mu16_ApplyDistMin, 4464u);
  EXPECT_EQ(m->mu16_ApplyDistMax, 5u);
  On(m);
  const u32 handle = NativeCall<u32>(Key(0x3AB3));
  On(m);
  EXPECT_EQ(NativeCall<u32>(Key(0x3AB3)), handle);
  EXPECT_NE(handle, 0u);
  On(m);
  EXPECT_EQ(NativeCall<i32>(Key(0x3AA5)), 0);
  On(m);
  ExpectVec(NativeCall<V3>(Key(0x3AA1), i32{1}, i32{2}), {0, 0, 0}, "a type without vectors");

  // The apply bit: off the object's effective apply, the bit alone changes.
  o->mu32_Control &= ~OBJ_kControlApplyEnabled;
  On(m);
  NativeCall(Key(0x3A9A), i32{0});
  EXPECT_EQ(m->mu32_Control & MDF_kControlApply, 0u);
  On(m);
  EXPECT_EQ(NativeCall<i32>(Key(0x3AA9)), 0);

  // Finding by type and rank skips empty slots.
  o->b_AddModifier(nullptr);
  // The null entry takes a place in the modifier list but no rank, so among the modifiers of type
  // 100 this one is rank 1.
  MDF* second = NewModifier("b", o);
  o->b_AddModifier(second);
  On(o);
  EXPECT_EQ(NativeCall<u32>(Key(0x3AAD), i32{100}, i32{1}), sys::ToU32(second));
}

TEST_F(ScriptNativesObj, WorldHideAndRenderPause) {
  WOR* w = new WOR;
  w->mh_Key = 0x77;
  ASSERT_EQ(mpo_Engine->b_AddWorld(w), 1u);
  OBJ* a = Placed("a");
  OBJ* b = Placed("b");
  a->mpo_World = w;
  b->mu32_Control |= OBJ_kControlNoHide1;

  NativeCall(Key(0x272B), u32{0x55});
  EXPECT_EQ(w->mu32_DisplayFlags, 0u) << "no world with the key";
  NativeCall(Key(0x272B), u32{0x77});
  EXPECT_EQ(w->mu32_DisplayFlags & WOR_kDisplayHidden, WOR_kDisplayHidden);
  NativeCall(Key(0x272A), u32{0x77});
  EXPECT_EQ(w->mu32_DisplayFlags & WOR_kDisplayHidden, 0u);

  NativeCall(Key(0x2722), i32{1});
  EXPECT_NE(a->mu32_Status & OBJ_kStatusHidden1, 0u);
  EXPECT_EQ(b->mu32_Status & OBJ_kStatusHidden1, 0u) << "exempt from mode 1";
  // Set by hand because the exemption kept it clear; the unhide native then has to clear it on an
  // exempt object too.
  b->mu32_Status |= OBJ_kStatusHidden1;
  NativeCall(Key(0x2723), i32{1});
  EXPECT_EQ((a->mu32_Status | b->mu32_Status) & OBJ_kStatusHidden1, 0u);

  // The stored request is the first argument plus one in both calls (1 gives 2, 0 gives 1), which
  // leaves 0 to mean no request. Unpausing also withdraws the pending pause.
  NativeCall(Key(0x271D), i32{1}, i32{0});
  EXPECT_EQ(mpo_Engine->mi32_PauseRequest, 2);
  EXPECT_EQ(mpo_Engine->mi32_UnPauseRequest, 0);
  NativeCall(Key(0x271E), i32{0}, i32{0});
  EXPECT_EQ(mpo_Engine->mi32_PauseRequest, 0);
  EXPECT_EQ(mpo_Engine->mi32_UnPauseRequest, 1);

  mpo_Engine->mu32_FlushRequested = 0;
  EXPECT_EQ(NativeCall<i32>(Key(0x2729)), 1);
  EXPECT_EQ(mpo_Engine->mu32_FlushRequested, 1u);
  EXPECT_EQ(NativeCall<u32>(Key(0x2712)), 0x77u);
  EXPECT_EQ(NativeCall<i32>(Key(0x2720)), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x273D), i32{9}), 1);

  NativeCall(Key(0x2719), u32{0x123456});
  EXPECT_EQ(NativeCall<u32>(Key(0x271A)), 0x123456u);
  EXPECT_EQ(w->mst_RenderParams.u32_Color1, 0x123456u) << "the current world's parameters";
  mpo_Engine->mst_Worlds.Clear();
  delete w;
}

TEST_F(ScriptNativesObj, FogConstantAndFieldSelector) {
  // fog node, 15 record words, field selector +8, end.
  std::vector<u32> words = {Key(0x2AF8)};
  for (u32 i = 0; i < 15; ++i) words.push_back(100 + i);
  words.push_back(Key(0x2EE0));
  words.push_back(8);
  words.push_back(0);
  scripttest::Stream s(words);
  // Words 0 and 16 are node keys and must be turned into rank ids before the stream can run; the
  // record words and the offset are plain data and are copied unchanged.
  for (u32 i = 0; i < s.u32_Count(); ++i) s.p()[i] = i == 0 || i == 16 ? SCR_u32_GetRankID(words[i]) : words[i];
  EXPECT_EQ(scripttest::Run(s.p()), scripttest::kEnded);
  // Eight bytes into the record is its third word, which holds 102.
  EXPECT_EQ(SCR_TopRef(), reinterpret_cast<u8*>(s.p() + 1) + 8);
}

TEST_F(ScriptNativesObj, DataStoreCells) {
  OBJ* o = Placed("a");
  DST* store = DST::po_New(o);
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(o->b_AddModifier(store), 1u);
  MDF* visual = NewModifier("v", o, 3);
  MDF* visual2 = NewModifier("v2", o, 3);
  o->b_AddModifier(visual);
  o->b_AddModifier(visual2);
  // The key of native id 0 for this type; the calls below OR an id into the upper 16 bits, and the
  // shift binds before the OR.
  const u32 own = SCR_u32_Key(0, DST::kEngineType);

  // A descriptor names the second visual of the current object.
  SCR_SetDefaultReceivers(o, nullptr);
  On(store);
  // Type 3, rank 1: visual was added first and has rank 0, so this names visual2.
  NativeCall(own | 0x19u << 16, SCR_u32_ModifierRef(3, 1, 0));
  EXPECT_EQ(DST_GetMdf1_C(store), visual2);
  On(store);
  EXPECT_EQ(NativeCall<u32>(own | 0x7Du << 16), sys::ToU32(visual2));

  On(store);
  NativeCall(own | 0x16u << 16, V3{1, 2, 3});
  On(store);
  ExpectVec(NativeCall<V3>(own | 0x7Au << 16), {1, 2, 3}, "vector 3");
  On(store);
  NativeCall(own | 0x0Eu << 16, i32{-9});
  EXPECT_EQ(DST_GetInt5_C(store), -9);

  // The whole block, modifier cells included.
  ViD_tt_Stock_ block{};
  // Array index 4 is cell 5 and float index 0 is cell 1, as the cell names count from 1.
  block.apv_Refs[4] = visual;
  block.af32_Floats[0] = 2.5f;
  On(store);
  NativeCall(own | 0x02u << 16, block);
  EXPECT_EQ(DST_GetMdf5_C(store), visual);
  EXPECT_FLOAT_EQ(DST_GetFloat1_C(store), 2.5f);
  // Cell 1 held visual2 before; the block write replaces the cells it leaves empty too.
  EXPECT_EQ(DST_GetMdf1_C(store), nullptr);

  // Another type's modifier is not a data store: nothing happens.
  On(visual);
  EXPECT_EQ(NativeCall<i32>(own | 0x72u << 16), 0);
  // Taken out of the object's list first, so the object keeps no pointer to a destroyed store.
  o->ModifierListRemove(store);
  store->Destroy(1, 0);
}

}  // namespace
