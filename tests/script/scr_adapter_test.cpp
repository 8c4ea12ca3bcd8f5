// The native adapter template, by a table of synthetic natives: receivers
// (object, typed and untyped modifier, descriptors, null and mismatched),
// argument and result kinds, results written over aliased arguments, stack
// bounds, and natives that do nothing.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>

#include "native_call.h"
#include "script/modifier_ref.h"
#include "script/scr_adapter.h"
#include "script_test_support.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

using scripttest::Stream;

// What the natives saw.
struct Seen {
  u32 u32_Calls = 0;
  OBJ* po_Object = nullptr;
  MDF* po_Modifier = nullptr;
  i32 i32_Long = 0;
  f32 f32_Real = 0;
  MTH_tt_Vector3* pst_Vector = nullptr;
  MTH_tt_Vector3 st_Vector = {};
  OBJ* po_Ref = nullptr;
  MDF* po_MdfArg = nullptr;
  ViD_tt_Stock_* pst_Stock = nullptr;
};
Seen g_Seen;

void N_LongVec(OBJ* o, i32 l, MTH_tt_Vector3* v) {
  ++g_Seen.u32_Calls;
  g_Seen.po_Object = o;
  g_Seen.i32_Long = l;
  g_Seen.pst_Vector = v;
  g_Seen.st_Vector = *v;
}
i32 N_ObjCount(OBJ* o) {
  ++g_Seen.u32_Calls;
  g_Seen.po_Object = o;
  return 41;
}
f32 N_Half(f32 x) { return x / 2; }
u32 N_ModifierType(MDF* m) {
  ++g_Seen.u32_Calls;
  g_Seen.po_Modifier = m;
  return 1000u + m->u16_GetType();
}
i32 N_Typed(enginetest::RecordingMdf* m) {
  ++g_Seen.u32_Calls;
  g_Seen.po_Modifier = m;
  return 7;
}
OBJ* N_Same(OBJ* o) {
  g_Seen.po_Ref = o;
  return o;
}
void N_MdfArg(MDF* m) {
  ++g_Seen.u32_Calls;
  g_Seen.po_MdfArg = m;
}
// The result is written while the arguments are read: a result written in
// place would overwrite the first argument before the second is read.
void N_Sum(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* out) {
  out->x = a->x + b->x;
  out->y = a->y + b->y;
  out->z = a->z + b->z;
}
void N_Stock(OBJ*, ViD_tt_Stock_* s, MTH_tt_Matrix44* m, i32* out) {
  g_Seen.pst_Stock = s;
  *out = static_cast<i32>(s->au32_Words[0] + static_cast<u32>(m->m00));
}

constexpr u16 kTestType = 100;  // the recording modifiers' engine type

// A modifier class with its own engine type, for receivers of one class
// whatever the row's owner.
class ProbeMdf : public enginetest::RecordingMdf {
 public:
  static constexpr u16 kEngineType = 101;
  ProbeMdf() : RecordingMdf("probe", kEngineType) {}
};
i32 N_Probe(ProbeMdf* m) {
  ++g_Seen.u32_Calls;
  g_Seen.po_Modifier = m;
  return 5;
}
// 8-byte identifiers by address, as arguments and results.
void N_NextLink(SCR_tt_ComLinkID_* id, SCR_tt_ComLinkID_* out) {
  *out = *id;
  out->u16_Index = static_cast<u16>(id->u16_Index + 1);
}
i32 N_SameString(SCR_tt_StringID_* a, SCR_tt_StringID_* b) {
  return a->au32_Words[0] == b->au32_Words[0] && a->au32_Words[1] == b->au32_Words[1] ? 1 : 0;
}
void N_StringOf(i32 v, SCR_tt_StringID_* out) { *out = {{static_cast<u32>(v), ~static_cast<u32>(v)}}; }
// A custom handler whose row claims a result it does not push.
u32* LyingHandler(u32* node) { return node + 1; }

const SCR_tt_NodeRow kRows[] = {
    SCR_NATIVE(0x01, GLOBAL, Obj, N_LongVec, None, I32, Vec),
    SCR_NATIVE(0x02, GLOBAL, Obj, N_ObjCount, I32),
    SCR_NATIVE(0x03, GLOBAL, None, N_Half, F32, F32),
    SCR_NATIVE(0x04, GLOBAL, MdfAny, N_ModifierType, U32),
    SCR_NATIVE(0x05, kTestType, Mdf, N_Typed, I32),
    SCR_NATIVE(0x06, GLOBAL, None, N_Same, Ref, Ref<OBJ>),
    SCR_NATIVE(0x07, GLOBAL, None, N_MdfArg, None, Mdf),
    SCR_NATIVE(0x08, GLOBAL, None, N_Sum, Vec, Vec, Vec),
    SCR_NATIVE(0x09, GLOBAL, Obj, N_Stock, None, Stock, M44, Out<i32>),
    SCR_NATIVE_NOOP(0x0A, GLOBAL, "DBG_Noop_C", None, I32, Vec),
    SCR_NATIVE_NOOP(0x0B, GLOBAL, "DBG_Zero_C", F32, I32),
    SCR_NATIVE_AS(0x0C, GLOBAL, "N_Half2_C", None, N_Half, F32, F32),
    SCR_NATIVE(0x0D, GLOBAL, MdfOf<ProbeMdf>, N_Probe, I32),
    SCR_NATIVE(0x0E, GLOBAL, None, N_NextLink, ComId, ComId),
    SCR_NATIVE(0x0F, GLOBAL, None, N_SameString, I32, StrId, StrId),
    SCR_NATIVE(0x10, GLOBAL, None, N_StringOf, StrId, I32),
    SCR_NATIVE_CUSTOM(0x11, GLOBAL, "N_Lying_C", LyingHandler, (SCR_tt_Effect{0, 0, 4, 1})),
};

class Adapters : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    g_Seen = {};
    SCR_BeginRegistration();
    ASSERT_EQ(SCR_RegisterRows(kRows), 1u);
    ASSERT_EQ(SCR_EndRegistration(), 1u);
    SCR_ResetOperands();
    mpu8_Scratch = static_cast<u8*>(MEM_gpo_Main->p_Alloc(1024));
  }
  void TearDown() override {
    MEM_gpo_Main->Free(mpu8_Scratch);
    ScriptTest::TearDown();
  }

  // Pushes an operand whose value is `bytes` of `value`, computed on the
  // value stack (its address is the value top).
  u8* PushComputed(const void* value, u32 bytes) {
    u8* p = SCR_PushResult(bytes);
    std::memcpy(p, value, bytes);
    return p;
  }
  template <class T>
  u8* Push(const T& v) {
    return PushComputed(&v, sizeof v);
  }
  // Runs the native with that id (global owner unless given).
  u32* Call(u32 id, u16 owner = SCR_kOwnerGlobal) {
    mu32_Node[0] = SCR_u32_GetRankID(SCR_u32_Key(id, owner));
    return SCR_pfn_HandlerAt(mu32_Node[0])(mu32_Node);
  }
  template <class T>
  T Top() {
    T v;
    std::memcpy(&v, SCR_TopRef(), sizeof v);
    return v;
  }

  u32 mu32_Node[2] = {};
  u8* mpu8_Scratch = nullptr;
};

// (long, vector): 16 value bytes and 2 entries popped, the long the lower
// entry; the vector passed by address; the object reset to the default.
TEST_F(Adapters, LongAndVectorPopSixteenBytesAndTwoEntries) {
  OBJ* owner = NewObject("owner", 1);
  OBJ* other = NewObject("other", 1);
  SCR_SetDefaultReceivers(owner, nullptr);
  SCR_gst_Context.po_CurObject = other;
  Push(i32{-5});
  const u8* vector = Push(MTH_tt_Vector3{1, 2, 3});
  EXPECT_EQ(Call(0x01), mu32_Node + 1);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 0u);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 0u);
  EXPECT_EQ(g_Seen.po_Object, other);
  EXPECT_EQ(g_Seen.i32_Long, -5);
  EXPECT_EQ(static_cast<const void*>(g_Seen.pst_Vector), static_cast<const void*>(vector));
  EXPECT_EQ(g_Seen.st_Vector.z, 3.0f);
  EXPECT_EQ(SCR_gst_Context.po_CurObject, owner);
}

TEST_F(Adapters, AResultIsTheNewTopOperand) {
  Push(f32{5});
  Call(0x03);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 1u);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 4u);
  EXPECT_EQ(Top<f32>(), 2.5f);
  Call(0x0C);  // the same native under another id pops that result
  EXPECT_EQ(Top<f32>(), 1.25f);
  EXPECT_STREQ(SCR_pst_RowOf(SCR_u32_Key(0x0C, SCR_kOwnerGlobal))->pz_Name, "N_Half2_C");
  EXPECT_STREQ(SCR_pst_RowOf(SCR_u32_Key(0x03, SCR_kOwnerGlobal))->pz_Name, "N_Half");
}

TEST_F(Adapters, ANullObjectReceiverSkipsTheCallAndPushesZero) {
  SCR_SetDefaultReceivers(nullptr, nullptr);
  Call(0x02);
  EXPECT_EQ(g_Seen.u32_Calls, 0u);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 4u);
  EXPECT_EQ(Top<i32>(), 0);
  OBJ* o = NewObject("o", 1);
  SCR_SetDefaultReceivers(o, nullptr);
  Call(0x02);
  EXPECT_EQ(Top<i32>(), 41);
}

// The modifier receiver: a plain pointer is used as it is; a descriptor is
// resolved in the current object's or the current world's list; a null or
// mismatched receiver skips the call; the default comes back every time.
TEST_F(Adapters, ModifierReceivers) {
  OBJ* o = NewObject("o", 1);  // its first modifier is a recording one (type 100)
  MDF* script = NewModifier("script", o, 0);
  o->b_AddModifier(script);
  MDF* byDefault = NewModifier("default", nullptr, 0);
  SCR_SetDefaultReceivers(o, byDefault);
  WOR world;
  world.mst_Modifiers.b_Create(8, 4, 0);
  std::vector<MDF*> scripts;
  for (const char* name : {"w0", "w1", "w2"}) {
    scripts.push_back(NewModifier(name, nullptr, 0));
    ASSERT_EQ(world.b_AddModifier(NewModifier("other", nullptr, 5)), 1u);
    ASSERT_EQ(world.b_AddModifier(scripts.back()), 1u);
  }
  mpo_Engine->mpo_CurrentWorld = &world;

  struct Case {
    const char* what;
    MDF* pointer;
    u32 descriptor;
    u32 id;
    u32 result;  // pushed
    MDF* receiver;
  };
  const std::vector<Case> cases = {
      {"pointer", script, 0, 0x04, 1000, script},
      {"object descriptor", nullptr, SCR_u32_ModifierRef(0, 0, 0), 0x04, 1000, script},
      {"world descriptor rank 2", nullptr, SCR_u32_ModifierRef(0, 2, 1), 0x04, 1000, scripts[2]},
      {"world descriptor rank 3: none", nullptr, SCR_u32_ModifierRef(0, 3, 1), 0x04, 0, nullptr},
      {"typed receiver", nullptr, SCR_u32_ModifierRef(kTestType, 0, 0), 0x05, 7, ModifierOf(o)},
      {"typed receiver of another type", script, 0, 0x05, 0, nullptr},
      {"null receiver", nullptr, 0, 0x04, 0, nullptr},
  };
  for (const Case& c : cases) {
    g_Seen = {};
    SCR_ResetOperands();
    SCR_gst_Context.po_CurModifier = c.pointer;
    SCR_gst_Context.u32_CurModifierRef = c.descriptor;
    Call(c.id, c.id == 0x05 ? kTestType : SCR_kOwnerGlobal);
    EXPECT_EQ(Top<u32>(), c.result) << c.what;
    EXPECT_EQ(g_Seen.po_Modifier, c.receiver) << c.what;
    EXPECT_EQ(SCR_gst_Context.po_CurModifier, byDefault) << c.what;
    EXPECT_EQ(SCR_gst_Context.u32_CurModifierRef, 0u) << c.what;
  }
  mpo_Engine->mpo_CurrentWorld = nullptr;
}

TEST_F(Adapters, ReferenceAndModifierArguments) {
  OBJ* o = NewObject("o", 1);
  Push(sys::ToU32(o));
  Call(0x06);
  EXPECT_EQ(g_Seen.po_Ref, o);
  EXPECT_EQ(Top<u32>(), sys::ToU32(o));
  // A designator is no address: the native sees null.
  SCR_ResetOperands();
  Push(u32{3});
  Call(0x06);
  EXPECT_EQ(g_Seen.po_Ref, nullptr);
  EXPECT_EQ(Top<u32>(), 0u);

  SCR_SetDefaultReceivers(o, nullptr);
  for (u32 word : {sys::ToU32(ModifierOf(o)), SCR_u32_ModifierRef(kTestType, 0, 0)}) {
    SCR_ResetOperands();
    g_Seen = {};
    Push(word);
    Call(0x07);
    EXPECT_EQ(g_Seen.po_MdfArg, ModifierOf(o)) << word;
    EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 0u);
  }
}

TEST_F(Adapters, ARecordResultIsWrittenOverItsAliasedArguments) {
  const u8* first = Push(MTH_tt_Vector3{1, 2, 3});
  Push(MTH_tt_Vector3{10, 20, 30});
  Call(0x08);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 12u);
  EXPECT_EQ(SCR_TopRef(), first);
  const MTH_tt_Vector3 sum = Top<MTH_tt_Vector3>();
  EXPECT_EQ(sum.x, 11.0f);
  EXPECT_EQ(sum.y, 22.0f);
  EXPECT_EQ(sum.z, 33.0f);
}

TEST_F(Adapters, RecordArgumentsArePassedByAddressWithTheirSizes) {
  OBJ* o = NewObject("o", 1);
  SCR_SetDefaultReceivers(o, nullptr);
  // The stock lives in a stream, the result variable elsewhere: operands
  // reserve their sizes whatever their addresses.
  auto* stock = reinterpret_cast<ViD_tt_Stock_*>(mpu8_Scratch);
  stock->au32_Words[0] = 40;
  auto* matrix = reinterpret_cast<MTH_tt_Matrix44*>(mpu8_Scratch + 256);
  matrix->m00 = 2;
  auto* out = reinterpret_cast<i32*>(mpu8_Scratch + 512);
  for (const void* p : {static_cast<const void*>(stock), static_cast<const void*>(matrix),
                        static_cast<const void*>(out)}) {
    ASSERT_EQ(SCR_PushRef(p), 1u);
  }
  SCR_gu32_NumGlobalStack_Val = 140 + 64 + 4;
  Call(0x09);
  EXPECT_EQ(g_Seen.pst_Stock, stock);
  EXPECT_EQ(*out, 42);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 0u);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 0u);
}

TEST_F(Adapters, NativesThatDoNothingPopAndPushZero) {
  Push(i32{1});
  Push(MTH_tt_Vector3{});
  Call(0x0A);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 0u);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 0u);
  Push(i32{9});
  Call(0x0B);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Addr, 1u);
  EXPECT_EQ(Top<f32>(), 0.0f);
  const SCR_tt_Effect& effect = SCR_pst_RowOf(SCR_u32_Key(0x0A, SCR_kOwnerGlobal))->st_Effect;
  EXPECT_EQ(effect.u16_PopBytes, 16u);
  EXPECT_EQ(effect.u16_PopEntries, 2u);
  EXPECT_EQ(effect.u16_PushBytes, 0u);
}

// A receiver of one modifier class: that class's engine type, whatever the
// row's owner; any other modifier is left alone.
TEST_F(Adapters, AClassReceiverTakesOnlyModifiersOfItsType) {
  using scripttest::NativeCall;
  ProbeMdf probe;
  MDF* other = NewModifier("other", nullptr, 0);
  MDF* byDefault = NewModifier("default", nullptr, 0);
  SCR_SetDefaultReceivers(nullptr, byDefault);
  const u32 key = SCR_u32_Key(0x0D, SCR_kOwnerGlobal);
  SCR_gst_Context.po_CurModifier = &probe;
  EXPECT_EQ(NativeCall<i32>(key), 5);
  EXPECT_EQ(g_Seen.po_Modifier, &probe);
  EXPECT_EQ(SCR_gst_Context.po_CurModifier, byDefault);
  g_Seen = {};
  SCR_gst_Context.po_CurModifier = other;
  EXPECT_EQ(NativeCall<i32>(key), 0);
  EXPECT_EQ(g_Seen.u32_Calls, 0u);
  EXPECT_EQ(SCR_gst_Context.po_CurModifier, byDefault);
}

// Link and string identifiers: 8 bytes each, by address; a result is written
// over its aliased argument.
TEST_F(Adapters, IdentifiersAreEightByteRecords) {
  using scripttest::NativeCall;
  const SCR_tt_ComLinkID_ next =
      NativeCall<SCR_tt_ComLinkID_>(SCR_u32_Key(0x0E, SCR_kOwnerGlobal), SCR_tt_ComLinkID_{3, 9, 0x80000004});
  EXPECT_EQ(next.u16_Channel, 3u);
  EXPECT_EQ(next.u16_Index, 10u);
  EXPECT_EQ(next.u32_Stamp, 0x80000004u);
  EXPECT_EQ(SCR_gu32_NumGlobalStack_Val, 8u);
  SCR_ResetOperands();
  const SCR_tt_StringID_ a = {{1, 2}}, b = {{1, 3}};
  EXPECT_EQ(NativeCall<i32>(SCR_u32_Key(0x0F, SCR_kOwnerGlobal), a, a), 1);
  SCR_ResetOperands();
  EXPECT_EQ(NativeCall<i32>(SCR_u32_Key(0x0F, SCR_kOwnerGlobal), a, b), 0);
  SCR_ResetOperands();
  const SCR_tt_StringID_ s = NativeCall<SCR_tt_StringID_>(SCR_u32_Key(0x10, SCR_kOwnerGlobal), i32{7});
  EXPECT_EQ(s.au32_Words[0], 7u);
  EXPECT_EQ(s.au32_Words[1], ~7u);
}

// NativeCall holds every run to its row's stack effect; an operand kept
// elsewhere is pushed by address.
TEST_F(Adapters, NativeCallChecksTheRowsStackEffect) {
  using scripttest::At;
  using scripttest::NativeCall;
  OBJ* o = NewObject("o", 1);
  SCR_SetDefaultReceivers(o, nullptr);
  auto* stock = reinterpret_cast<ViD_tt_Stock_*>(mpu8_Scratch);
  stock->au32_Words[0] = 40;
  auto* out = reinterpret_cast<i32*>(mpu8_Scratch + 512);
  MTH_tt_Matrix44 matrix = {};
  matrix.m00 = 2;
  NativeCall(SCR_u32_Key(0x09, SCR_kOwnerGlobal), At{stock, 140}, matrix, At{out, 4});
  EXPECT_EQ(*out, 42);
  EXPECT_NONFATAL_FAILURE(NativeCall(SCR_u32_Key(0x11, SCR_kOwnerGlobal)), "the stacks moved otherwise than the row says");
}

TEST_F(Adapters, TooFewOperandsEndTheRunWithCode3) {
  Push(MTH_tt_Vector3{});
  EXPECT_EQ(Call(0x01), SCR_pu32_Code(SCR_kCodeEnd));  // the long is missing
  EXPECT_EQ(SCR_gu32_StackFault, 1u);
  EXPECT_EQ(g_Seen.u32_Calls, 0u);
  // A full address stack leaves no room for a result.
  SCR_ResetOperands();
  Push(f32{1});
  SCR_gu32_NumGlobalStack_Addr = SCR_kAddrStackEntries;
  SCR_gpapu8_GlobalStack_Addr[SCR_kAddrStackEntries - 1] = SCR_gpau8_GlobalStack_Val;
  SCR_gu32_NumGlobalStack_Val = SCR_kValStackBytes;
  EXPECT_EQ(Call(0x03), mu32_Node + 1);  // pops one, pushes one
  SCR_gu32_NumGlobalStack_Val = SCR_kValStackBytes;
  EXPECT_EQ(Call(0x02), SCR_pu32_Code(SCR_kCodeEnd));
  EXPECT_EQ(scripttest::CountReports("[SCR]ERR0001"), 2u);  // once per run
}

}  // namespace
