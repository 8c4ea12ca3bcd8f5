// The actions modifier's script functions, run through the dispatch table as
// a script runs them: every id is registered with its name and stack effect,
// the functions answer from the kit and the layers, and script arguments
// that name nothing answer 0, -1, 0.0 or (0, 0, 0).

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "act_test_support.h"
#include "math/math_transforms.h"
#include "modifiers/anim/act_natives.h"
#include "modifiers/anim/morph_context.h"
#include "script/native_call.h"
#include "script/scr_exec.h"
#include "script/scr_module.h"
#include "script/scr_natives_act.h"
#include "script/scr_stack.h"

namespace animtest {
namespace {

using scripttest::At;
using scripttest::NativeCall;
using scripttest::NativeRunKey;

u32 Key(u32 id) { return SCR_u32_Key(id, ACT::kEngineType); }

// Every function: id, name, arguments (i integer, f float, o object, m
// modifier, i[] integer array, i& f& written back), result (- none, i, f,
// v vector) and what a new ACT without kit answers to zero arguments.
struct NativeEntry {
  u32 u32_Id;
  const char* pz_Name;
  const char* pz_Args;
  char c_Result;
  f32 f32_Empty;
  MTH_tt_Vector3 st_EmptyVec;
};
// clang-format off
const NativeEntry kNatives[] = {
    {70, "ACT_KitMerge_C", "m i", '-', 0, {}},
    {71, "ACT_KitMergeByRank_C", "o i i", '-', 0, {}},
    {72, "ACT_ForceBlend_C", "i", '-', 0, {}},
    {73, "ACT_BlendArrayFlash_C", "", '-', 0, {}},
    {74, "ACT_FlashAnim_C", "", '-', 0, {}},
    {75, "ACT_FlashMorph_C", "", '-', 0, {}},
    {104, "ACT_HasKit_C", "", 'i', 0, {}},
    {105, "ACT_ActionCustomBitGet_C", "i i", 'i', 0, {}},
    {106, "ACT_ActionCustomBitTest_C", "i i i", 'i', 0, {}},
    {109, "ACT_ActionKeyGet_C", "i i", 'i', 0, {}},
    {110, "ACT_DefaultTransitionSet_C", "i i", '-', 0, {}},
    {114, "ACT_ActionFreqMultiplyGet_C", "i i", 'f', 0, {}},
    {120, "ACT_ActionFramesNbGet_C", "i i", 'i', 0, {}},
    {121, "ACT_ActionItemsNbGet_C", "i", 'i', 0, {}},
    {122, "ACT_ActionDurationGet_C", "i i", 'f', 0, {}},
    {123, "ACT_LoopItemGet_C", "i", 'i', -1, {}},
    {124, "ACT_PelvisOffsetGet_C", "i i", 'v', 0, {}},
    {125, "ACT_MoveActorToFitBone_C", "i i o i", '-', 0, {}},
    {126, "ACT_IsBoneAnimated_C", "i", 'i', 0, {}},
    {128, "ACT_ActionExists_C", "i", 'i', 0, {}},
    {129, "ACT_CurSet_C", "i i", '-', 0, {}},
    {130, "ACT_CurGet_C", "", 'i', -1, {}},
    {131, "ACT_ItemCurGet_C", "", 'i', -1, {}},
    {132, "ACT_LODLevelSet_C", "i", '-', 0, {}},
    {200, "ACT_CurDurationGet_C", "", 'f', 0, {}},
    {201, "ACT_CurIsBlended_C", "", 'i', 0, {}},
    {202, "ACT_CurIsFlashed_C", "", 'i', 0, {}},
    {203, "ACT_CurSignalGet_C", "i", 'i', -1, {}},
    {211, "ACT_CurSignalIntervalGet_C", "i i& i& f&", 'i', 0, {}},
    {212, "ACT_CurHasSignalIdOnRange_C", "i i i i", 'i', 0, {}},
    {213, "ACT_CurHasSignalsOnRange_C", "i i i", 'i', 0, {}},
    {214, "ACT_CurTransDestGet_C", "", 'i', 0xFFFF, {}},
    {215, "ACT_CurBlendDurationGet_C", "", 'i', 0, {}},
    {216, "ACT_CurBlendFrameGet_C", "", 'i', 0, {}},
    {217, "ACT_CurPlaySpeedSet_C", "f", '-', 0, {}},
    {218, "ACT_CurPlaySpeedGet_C", "", 'f', 1, {}},
    {219, "ACT_CurFinished_C", "", 'i', 0, {}},
    {220, "ACT_CurIsTransition_C", "", 'i', 0, {}},
    {222, "ACT_CurHasSignal_C", "i i", 'i', 0, {}},
    {223, "ACT_ItemCurDurationGet_C", "", 'f', 0, {}},
    {224, "ACT_ItemCurTimeSet_C", "f i", '-', 0, {}},
    {225, "ACT_ItemCurTimeGet_C", "", 'f', 0, {}},
    {226, "ACT_ItemCurTimeRatioSet_C", "f i", '-', 0, {}},
    {227, "ACT_ItemCurTimeRatioGet_C", "", 'f', 0, {}},
    {228, "ACT_ItemCurFrameSet_C", "i i", '-', 0, {}},
    {229, "ACT_ItemCurFrameGet_C", "", 'i', 0, {}},
    {230, "ACT_ItemCurCustomBitGet_C", "", 'i', 0, {}},
    {231, "ACT_ItemCurFramesNbGet_C", "", 'i', 0, {}},
    {232, "ACT_CurSignalsGet_C", "i i[] i", 'i', 0, {}},
    {233, "ACT_CurAnimIsFlashed_C", "", 'i', 0, {}},
    {234, "ACT_CurMorphIsFlashed_C", "", 'i', 0, {}},
    {237, "ACT_CurSignalsOnRangeGet_C", "i i i i[] i", 'i', 0, {}},
    {238, "ACT_IsAnimationTicked_C", "", 'i', 1, {}},
    {250, "ACT_CBContextGet_C", "", 'i', 0, {}},
    {251, "ACT_CBStartFrameGet_C", "", 'i', -1, {}},
    {252, "ACT_CBEndFrameGet_C", "", 'i', -1, {}},
    {253, "ACT_CBStartTimeGet_C", "", 'f', 0, {}},
    {254, "ACT_CBEndTimeGet_C", "", 'f', 0, {}},
    {255, "ACT_CBElapsedDurationGet_C", "", 'f', 0, {}},
    {256, "ACT_CBTotalDurationGet_C", "", 'f', 0, {}},
    {300, "ACT_MixAdd_C", "i i f i i", 'i', -1, {}},
    {301, "ACT_MixOff_C", "i", '-', 0, {}},
    {302, "ACT_MixChannelAdd_C", "i i", '-', 0, {}},
    {303, "ACT_MixChannelRemove_C", "i i", '-', 0, {}},
    {304, "ACT_MixAddAtPlace_C", "i i f i i i", 'i', -1, {}},
    {305, "ACT_MixFinished_C", "i", 'i', 0, {}},
    {306, "ACT_MixSet_C", "i i f i i", 'i', -1, {}},
    {308, "ACT_MixValueSet_C", "i f", '-', 0, {}},
    {309, "ACT_MixValueGet_C", "i", 'f', 0, {}},
    {318, "ACT_MixPlaySpeedSet_C", "i f", '-', 0, {}},
    {319, "ACT_MixPlaySpeedGet_C", "i", 'f', 1, {}},
    {320, "ACT_ItemMixTimeSet_C", "i f", '-', 0, {}},
    {321, "ACT_ItemMixTimeGet_C", "i", 'f', 0, {}},
    {322, "ACT_ItemMixTimeRatioSet_C", "i f", '-', 0, {}},
    {323, "ACT_ItemMixTimeRatioGet_C", "i", 'f', 0, {}},
    {324, "ACT_ItemMixFrameSet_C", "i i", '-', 0, {}},
    {325, "ACT_ItemMixFrameGet_C", "i", 'i', 0, {}},
    {326, "ACT_ItemMixCustomBitGet_C", "i", 'i', 0, {}},
    {327, "ACT_ItemMixCustomBitTest_C", "i i", 'i', 0, {}},
    {328, "ACT_MixGet_C", "i", 'i', -1, {}},
    {329, "ACT_ItemMixGet_C", "i", 'i', -1, {}},
    {330, "ACT_MixFlagsSet_C", "i i i", '-', 0, {}},
    {400, "ACT_AllCustomBitGet_C", "", 'i', 0, {}},
    {401, "ACT_AllCustomBitTest_C", "i", 'i', 0, {}},
    {500, "ACT_MBMoveGet_C", "", 'v', 0, {0, 0, 0}},
    {501, "ACT_MBRotGet_C", "", 'v', 0, {0, 1, 0}},
    {502, "ACT_MBFinalPosGet_C", "i i", 'v', 0, {}},
    {503, "ACT_MBSpeedGet_C", "i i", 'f', 0, {}},
    {504, "ACT_MBHorizonGet_C", "", 'v', 0, {1, 0, 0}},
    {505, "ACT_MBSightGet_C", "", 'v', 0, {0, 1, 0}},
    {506, "ACT_MBBankingGet_C", "", 'v', 0, {0, 0, 1}},
    {600, "ACT_MorphReset_C", "", '-', 0, {}},
    {601, "ACT_MorphExpressionAdd_C", "i f", '-', 0, {}},
    {602, "ACT_MorphExpressionBlendSet_C", "i", '-', 0, {}},
    {603, "ACT_MorphFinished_C", "", 'i', 0, {}},
    {604, "ACT_MorphDurationGet_C", "i", 'f', 0, {}},
    {605, "ACT_MorphPlaySpeedSet_C", "f", '-', 0, {}},
    {606, "ACT_MorphPlaySpeedGet_C", "", 'f', 1, {}},
    {607, "ACT_MorphTimeRatioSet_C", "f i", '-', 0, {}},
    {608, "ACT_MorphForceBlend_C", "i", '-', 0, {}},
    {609, "ACT_MorphAIExprFactorGet_C", "i", 'f', 0, {}},
    {610, "ACT_MorphAnimExprFactorGet_C", "i", 'f', 0, {}},
};
// clang-format on

// The argument kinds of a table entry, first to last.
std::vector<std::string> Tokens(const char* args) {
  std::istringstream in(args);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Storage the by-reference and array operands point at.
alignas(16) u8 gau8_Out[4][64];

class ActNatives : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
    ACT_InstallScript();
    SCR_BeginRegistration();
    ACT prototype;
    prototype.RegisterScript();  // through the registration installed above
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    ACT::mpfn_SendActionSet = nullptr;
    ACT::mpfn_ScriptArrayRoom = &SCR_u32_ArrayRoom;
    ACT::mi32_CBCallContext = 0;
    ACT::mi32_CBStartFrame = ACT::mi32_CBEndFrame = -1;
    ACT::mf32_CBStartTime = ACT::mf32_CBEndTime = ACT::mf32_CBCurTime = 0.0f;
    SCR_Destroy();
    ActTest::TearDown();
  }
  // Runs function `id` on `act` as a script does, reading a result of type R.
  template <class R = void, class... A>
  static R Call(ACT* act, u32 id, const A&... args) {
    SCR_gst_Context.po_CurModifier = act;
    if constexpr (std::is_void_v<R>)
      NativeCall(Key(id), args...);
    else
      return NativeCall<R>(Key(id), args...);
  }
  // Runs the function with zero operands of its kinds on `receiver`; the
  // result bytes into `result`.
  static void RunZeroed(const NativeEntry& n, MDF* receiver, u8* result) {
    std::memset(gau8_Out, 0, sizeof gau8_Out);
    u32 outs = 0;
    for (const std::string& k : Tokens(n.pz_Args)) {
      if (k.size() > 1) {
        ASSERT_NE(SCR_PushValue(4), nullptr);
        ASSERT_EQ(SCR_PushRef(gau8_Out[outs++]), 1u);
      } else {
        u8* p = SCR_PushResult(4);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0, 4);
      }
    }
    SCR_gst_Context.po_CurModifier = receiver;
    const scripttest::NativeRun run = NativeRunKey(Key(n.u32_Id));
    ASSERT_EQ(run.u32_Code, 0xFFFFFFFFu) << n.pz_Name;
    if (n.c_Result != '-') std::memcpy(result, run.pu8_Top, n.c_Result == 'v' ? 12 : 4);
    SCR_ResetOperands();
  }
};

// Every id of the table is registered under (id << 16) | 15 with its name
// and the stack effect of its arguments and result; it takes and resets an
// ACT receiver, and on an ACT without kit or action it answers the
// "nothing" value of its kind. A receiver of another type runs nothing.
TEST_F(ActNatives, EveryFunctionIsRegisteredWithItsNameArgumentsAndResult) {
  for (const NativeEntry& n : kNatives) {
    Kit none;
    ACT* act = NewAct(none);
    act->mpst_Kit = nullptr;  // each runs on a new ACT: the setters before it leave no trace
    const SCR_tt_NodeRow* row = SCR_pst_RowOf(Key(n.u32_Id));
    ASSERT_NE(row, nullptr) << n.u32_Id;
    EXPECT_STREQ(row->pz_Name, n.pz_Name);
    const u32 entries = static_cast<u32>(Tokens(n.pz_Args).size());
    const u32 result = n.c_Result == '-' ? 0 : n.c_Result == 'v' ? 12 : 4;
    EXPECT_EQ(row->st_Effect.u16_PopEntries, entries) << n.pz_Name;
    EXPECT_EQ(row->st_Effect.u16_PopBytes, entries * 4) << n.pz_Name;
    EXPECT_EQ(row->st_Effect.u16_PushBytes, result) << n.pz_Name;

    u8 out[12] = {};
    RunZeroed(n, act, out);
    EXPECT_EQ(SCR_gst_Context.po_CurModifier, nullptr) << n.pz_Name << ": the receiver is reset";
    if (n.c_Result == 'i') {
      i32 v;
      std::memcpy(&v, out, 4);
      EXPECT_EQ(v, static_cast<i32>(n.f32_Empty)) << n.pz_Name;
    } else if (n.c_Result == 'f') {
      f32 v;
      std::memcpy(&v, out, 4);
      EXPECT_EQ(v, n.f32_Empty) << n.pz_Name;
    } else if (n.c_Result == 'v') {
      MTH_tt_Vector3 v;
      std::memcpy(&v, out, 12);
      EXPECT_TRUE(v.x == n.st_EmptyVec.x && v.y == n.st_EmptyVec.y && v.z == n.st_EmptyVec.z) << n.pz_Name;
    }
  }
  // A receiver of another engine type: nothing runs, a zero result.
  const NativeEntry& ticked =
      *std::find_if(std::begin(kNatives), std::end(kNatives), [](const NativeEntry& n) { return n.u32_Id == 238; });
  u8 out[4] = {1, 1, 1, 1};
  RunZeroed(ticked, mpo_Skl, out);
  EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
}

// The kit's actions and items as scripts see them; ids that name no action
// (out of range, negative, an empty slot) and items past the action's answer
// the function's "nothing" value.
TEST_F(ActNatives, KitQueriesAnswerFromTheItemsAndCheckIds) {
  Clip a(6, 2.0f, 1.0f), b(12, 0, 3.0f);
  Kit kit;
  ACT_tt_Item first = Item(a, 2);
  first.u16_Custom = 0x35;
  first.f32_Frequency = 2.0f;
  ACT_tt_Item second = Item(b);
  second.u16_Custom = 0x40;
  kit.Add(3, {first, second}, 1);
  kit.Add(4, {Item(a)});
  ACT* act = NewAct(kit);

  EXPECT_EQ(Call<i32>(act, 104), 1);
  EXPECT_EQ(Call<i32>(act, 128, i32{3}), 1);
  EXPECT_EQ(Call<i32>(act, 121, i32{3}), 2);
  EXPECT_EQ(Call<i32>(act, 123, i32{3}), 1);
  EXPECT_EQ(Call<i32>(act, 123, i32{4}), -1) << "loop item 255";
  EXPECT_EQ(Call<i32>(act, 105, i32{3}, i32{0}), 0x35);
  EXPECT_EQ(Call<i32>(act, 106, i32{3}, i32{0}, i32{0x0F}), 0x05);
  EXPECT_EQ(Call<f32>(act, 114, i32{3}, i32{0}), 2.0f);
  EXPECT_EQ(Call<i32>(act, 120, i32{3}, i32{1}), 12);
  EXPECT_NEAR(Call<f32>(act, 122, i32{3}, i32{0}), 0.1f, 1e-5f) << "0.1 s twice at double frequency";
  EXPECT_NEAR(Call<f32>(act, 122, i32{3}, i32{-1}), 0.3f, 1e-5f) << "item -1: the whole action";
  const MTH_tt_Vector3 pelvis = Call<MTH_tt_Vector3>(act, 124, i32{3}, i32{0});
  EXPECT_EQ(pelvis.x, 1.0f) << "bone 1's first translation key";
  const MTH_tt_Vector3 final = Call<MTH_tt_Vector3>(act, 502, i32{3}, i32{0});
  EXPECT_EQ(final.x, 2.0f) << "the second-last key of the first translation track";

  struct Case {
    i32 action;
    i32 item;
  };
  for (const Case& c : {Case{512, 0}, Case{-1, 0}, Case{0x10003, 0}, Case{5, 0}, Case{3, 2}, Case{3, -2}}) {
    SCOPED_TRACE(testing::Message() << "action " << c.action << " item " << c.item);
    EXPECT_EQ(Call<i32>(act, 105, c.action, c.item), 0);
    EXPECT_EQ(Call<f32>(act, 114, c.action, c.item), 0.0f);
    EXPECT_EQ(Call<i32>(act, 120, c.action, c.item), 0);
    EXPECT_EQ(Call<f32>(act, 122, c.action, c.item), 0.0f);
    EXPECT_EQ(Call<f32>(act, 503, c.action, c.item), 0.0f);
    const MTH_tt_Vector3 v = Call<MTH_tt_Vector3>(act, 502, c.action, c.item);
    EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f);
    if (c.item == 0) {
      EXPECT_EQ(Call<i32>(act, 128, c.action), 0);
      EXPECT_EQ(Call<i32>(act, 121, c.action), 0);
      EXPECT_EQ(Call<i32>(act, 123, c.action), -1);
      Call(act, 129, c.action, i32{0});
      EXPECT_EQ(Call<i32>(act, 130), -1) << "nothing was set";
      EXPECT_EQ(Call<i32>(act, 300, c.action, i32{0}, 1.0f, i32{0}, i32{0}), -1);
    }
  }
}

// The current action: set by a script, read back with its item, time,
// frame and bits; the last item once finished.
TEST_F(ActNatives, TheCurrentActionPlaysAndReadsBack) {
  Clip a(6, 0, 1.0f), b(12, 0, 3.0f);
  Kit kit;
  ACT_tt_Item first = Item(a);
  first.u16_Custom = 0x3;
  ACT_tt_Item second = Item(b);
  second.u16_Custom = 0xC;
  kit.Add(2, {first, second});
  ACT* act = NewAct(kit);

  Call(act, 129, i32{2}, i32{0});
  EXPECT_EQ(Call<i32>(act, 130), 2);
  EXPECT_EQ(Call<i32>(act, 131), 0);
  EXPECT_NEAR(Call<f32>(act, 200), 0.3f, 1e-5f);
  EXPECT_EQ(Call<i32>(act, 230), 0x3);
  EXPECT_EQ(Call<i32>(act, 231), 6);
  EXPECT_EQ(Call<i32>(act, 126, i32{1}), 1) << "a track aims at bone 1";
  EXPECT_EQ(Call<i32>(act, 126, i32{2}), 0);
  Call(act, 224, 0.05f, i32{1});
  EXPECT_NEAR(Call<f32>(act, 225), 0.05f, 1e-4f);
  EXPECT_NEAR(Call<f32>(act, 227), 0.5f, 1e-3f);
  EXPECT_EQ(Call<i32>(act, 229), 3);
  Call(act, 217, 2.0f);
  EXPECT_EQ(Call<f32>(act, 218), 2.0f);
  Frames(act, 20, 1.0f / 60.0f);  // at double speed: past both items
  EXPECT_EQ(Call<i32>(act, 219), 1);
  EXPECT_EQ(Call<i32>(act, 131), 1) << "finished: the last item";
  EXPECT_EQ(Call<i32>(act, 231), 12);
  EXPECT_EQ(Call<i32>(act, 400), 0xC);
}

// The owner moves so that bone 1, posed at the start of the item's list,
// stands on the object: mode 0 takes the object's axes, other modes keep the
// owner's.
TEST_F(ActNatives, MoveActorToFitBonePlacesBoneOneOnTheObject) {
  Clip a(6, 0, 1.0f);  // bone 1 starts at x = 1 in the root's axes
  Kit kit;
  kit.Add(2, {Item(a)});
  ACT* act = NewAct(kit);
  OBJ* target = Obj({5, 2, 0});
  MTH_tt_Matrix44 quarter{};  // a quarter turn about z
  quarter.m01 = 1;
  quarter.m10 = -1;
  quarter.m22 = quarter.m33 = 1;
  static const MTH_tt_Vector3 bone{1, 0, 0};
  for (i32 mode : {0, 1}) {
    SCOPED_TRACE(mode);
    MTH_tt_TrMatrix turned = *mo_Owner->pt_GetMatrix(0, 1);
    MTH_TrMatrixSetRotation(&turned, &quarter);
    mo_Owner->SetMatrix(&turned, 1, 1);
    Call(act, 125, i32{2}, i32{0}, sys::ToU32(target), mode);
    const MTH_tt_TrMatrix* owner = mo_Owner->pt_GetMatrix(0, 1);
    MTH_tt_Vector3 at{};
    MTH_TrMatrixVertex3Transform(&at, owner, &bone);
    EXPECT_NEAR(at.x, 5.0f, 1e-5f);
    EXPECT_NEAR(at.y, 2.0f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0f, 1e-5f);
    EXPECT_NEAR(owner->t_Rotation.m01, mode == 0 ? 0.0f : 1.0f, 1e-5f) << "the object's axes, or the owner's kept";
  }
  // An item that names nothing leaves the owner where it stands.
  const MTH_tt_Vector3 before = mo_Owner->pt_GetMatrix(0, 1)->t_Translation;
  Call(act, 125, i32{3}, i32{0}, sys::ToU32(target), i32{0});
  Call(act, 125, i32{2}, i32{1}, sys::ToU32(target), i32{0});
  EXPECT_EQ(mo_Owner->pt_GetMatrix(0, 1)->t_Translation.x, before.x);
}

// The level of detail is held to 1..3 (0 would make a zero frame period).
TEST_F(ActNatives, LODLevelIsHeldToOneToThree) {
  Kit kit;
  ACT* act = NewAct(kit);
  struct Case {
    i32 level;
    u32 u32_Held;
  };
  for (const Case& c : {Case{0, 1}, Case{-7, 1}, Case{2, 2}, Case{3, 3}, Case{9, 3}, Case{1, 1}}) {
    Call(act, 132, c.level);
    EXPECT_EQ(act->mu32_LODLevel, c.u32_Held) << c.level;
    EXPECT_EQ(act->mu32_SkipRate, c.u32_Held - 1) << c.level;
  }
}

// The signals crossed this frame: ids written at most max and never past
// the room the script array has; ranges meet a signal's span of frames.
u32 g_Room = 0xFFFFFFFF;
u32 RoomOf(const void*, u32) { return g_Room; }

TEST_F(ActNatives, SignalsCrossedThisFrameFitTheScriptArray) {
  Kit kit;
  ACT* act = NewAct(kit);
  static const EVE_tt_Signal signals[] = {{7, 10, 5, 0}, {8, 20, 1, 0}, {9, 30, 3, 0}};
  act->mt_Signals[4] = {&signals[0], &signals[1], &signals[2]};
  ACT::mpfn_ScriptArrayRoom = &RoomOf;
  static i32 array[4];

  struct Case {
    i32 max;
    u32 u32_Room;
    std::vector<i32> written;
  };
  for (const Case& c : {Case{8, 0xFFFFFFFF, {7, 8, 9}}, Case{2, 0xFFFFFFFF, {7, 8}}, Case{8, 1, {7}}, Case{0, 4, {}},
                        Case{-3, 4, {}}}) {
    SCOPED_TRACE(testing::Message() << "max " << c.max << " room " << c.u32_Room);
    std::fill(std::begin(array), std::end(array), -5);
    g_Room = c.u32_Room;
    EXPECT_EQ(Call<i32>(act, 232, i32{4}, At(array, 4), c.max), static_cast<i32>(c.written.size()));
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(array[i], i < c.written.size() ? c.written[i] : -5) << i;
  }
  g_Room = 0xFFFFFFFF;
  EXPECT_EQ(Call<i32>(act, 232, i32{5}, At(array, 4), i32{4}), 0) << "another track crossed nothing";

  // [14, 20] meets 7 (frames 10-14) and 8 (frame 20), not 9.
  std::fill(std::begin(array), std::end(array), -5);
  EXPECT_EQ(Call<i32>(act, 237, i32{4}, i32{14}, i32{20}, At(array, 4), i32{4}), 2);
  EXPECT_EQ(array[0], 7);
  EXPECT_EQ(array[1], 8);
  EXPECT_EQ(Call<i32>(act, 212, i32{4}, i32{9}, i32{15}, i32{29}), 0);
  EXPECT_EQ(Call<i32>(act, 212, i32{4}, i32{9}, i32{15}, i32{30}), 1);
  EXPECT_EQ(Call<i32>(act, 222, i32{4}, i32{8}), 1);
  EXPECT_EQ(Call<i32>(act, 222, i32{4}, i32{6}), 0);
}

// The signal tracks of layer 0's list around its current frame: the signal
// under the frame, and the ratio of the time between the frames of the
// signal before and the boundary after.
TEST_F(ActNatives, SignalTracksAroundTheCurrentFrame) {
  Clip a(60, 0, 1.0f);
  EVE_tt_Signal signals[] = {{1, 10, 5, 0}, {2, 30, 5, 0}};
  EVE_tt_SignalTrack track{};
  track.u32_Id = 3;
  track.u32_SignalCount = 2;
  track.pst_Signals = signals;
  EVE_tt_ListSignalTracks tracks{};
  tracks.u32_Count = 1;
  tracks.pst_Tracks = &track;
  a.list.pst_SignalTracks = &tracks;
  Kit kit;
  kit.Add(1, {Item(a)}, 0);
  ACT* act = NewAct(kit);
  Call(act, 129, i32{1}, i32{0});
  static i32 previous, next;
  static f32 ratio;

  Call(act, 224, 12.0f / 60.0f, i32{1});
  EXPECT_EQ(Call<i32>(act, 229), 12);
  EXPECT_EQ(Call<i32>(act, 203, i32{3}), 1);
  EXPECT_EQ(Call<i32>(act, 211, i32{3}, At(&previous, 4), At(&next, 4), At(&ratio, 4)), 1);
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(next, 1) << "the boundary after is the end of the same signal";
  EXPECT_NEAR(ratio, 0.5f, 1e-4f) << "frame 12 of 10..14";
  EXPECT_EQ(Call<i32>(act, 213, i32{3}, i32{0}, i32{59}), 1);

  Call(act, 224, 20.0f / 60.0f, i32{1});
  EXPECT_EQ(Call<i32>(act, 203, i32{3}), -1) << "between the signals";
  EXPECT_EQ(Call<i32>(act, 211, i32{3}, At(&previous, 4), At(&next, 4), At(&ratio, 4)), 0);
  EXPECT_EQ(previous, -1);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(ratio, 1.0f);

  // A track the list does not have.
  EXPECT_EQ(Call<i32>(act, 203, i32{4}), -1);
  EXPECT_EQ(Call<i32>(act, 211, i32{4}, At(&previous, 4), At(&next, 4), At(&ratio, 4)), 0);
  EXPECT_EQ(Call<i32>(act, 213, i32{4}, i32{0}, i32{59}), 0);
  a.list.pst_SignalTracks = nullptr;
}

// A copy-cat slave's layer reads the time and frame of its master's layer
// when the master is an ACT layer (kind 0), and 0 otherwise.
TEST_F(ActNatives, ACopyCatSlaveReadsItsMastersTime) {
  Clip a(60, 0, 1.0f);
  Kit kit;
  kit.Add(1, {Item(a)}, 0);
  ACT* master = NewAct(kit);
  ACT* slave = NewAct(kit);
  Call(master, 129, i32{1}, i32{0});
  Call(master, 224, 0.25f, i32{1});
  ACT_tt_Layer* l = slave->mapst_Layers[0];
  l->pst_List = master->mapst_Layers[0]->pst_List;
  l->u32_CopyCatFlags |= ACT_kCopyCatSlave;
  l->st_Master = {0, 0, master};
  EXPECT_NEAR(Call<f32>(slave, 225), 0.25f, 1e-4f);
  EXPECT_EQ(Call<i32>(slave, 229), 15);
  EXPECT_NEAR(Call<f32>(slave, 321, i32{0}), 0.25f, 1e-4f);
  l->st_Master.u16_Kind = 1;
  EXPECT_EQ(Call<f32>(slave, 225), 0.0f);
  EXPECT_EQ(Call<i32>(slave, 325, i32{0}), 0);
  // Left as it was before the test made it a slave.
  l->st_Master = ACT_tt_CopyCatUser{};
  l->u32_CopyCatFlags &= ~ACT_kCopyCatSlave;
  l->pst_List = nullptr;
}

// Mix layers through the scripts: the first free layer, its action, value
// and flags (low four bits only); layers outside 0..4 answer -1 or 0.
TEST_F(ActNatives, MixLayersStartAndReadBack) {
  Clip a(12, 0, 1.0f);
  Kit kit;
  ACT_tt_Item item = Item(a);
  item.u16_Custom = 0x30;
  kit.Add(6, {item}, 0);
  ACT* act = NewAct(kit);
  EXPECT_EQ(Call<i32>(act, 300, i32{6}, i32{0}, 0.75f, i32{0}, i32{0}), 1);
  EXPECT_EQ(Call<i32>(act, 328, i32{1}), 6);
  EXPECT_EQ(Call<i32>(act, 329, i32{1}), 0);
  EXPECT_EQ(Call<f32>(act, 309, i32{1}), 0.75f);
  EXPECT_EQ(Call<i32>(act, 326, i32{1}), 0x30);
  EXPECT_EQ(Call<i32>(act, 400), 0x30) << "a rising mix adds its bits";
  const u8 before = act->mapst_Layers[1]->st_Mix.u8_Flags;
  Call(act, 330, i32{1}, i32{0xF8}, i32{0xF1});
  EXPECT_EQ(act->mapst_Layers[1]->st_Mix.u8_Flags, static_cast<u8>((before | 0x8) & ~0x1));
  for (i32 layer : {5, 6, -1}) {
    EXPECT_EQ(Call<i32>(act, 328, layer), -1) << layer;
    EXPECT_EQ(Call<i32>(act, 329, layer), -1) << layer;
    EXPECT_EQ(Call<f32>(act, 309, layer), 0.0f) << layer;
  }
  EXPECT_EQ(Call<f32>(act, 319, i32{6}), 0.0f);
  EXPECT_EQ(Call<i32>(act, 326, i32{9}), 0);
}

// The AI expressions of the morph context, and the signal being run.
TEST_F(ActNatives, MorphExpressionsAndTheRunningSignal) {
  Kit kit;
  ACT* act = NewAct(kit);
  act->mpo_MorphContext = std::make_unique<MorphContext>(act);
  Call(act, 601, i32{12}, 0.25f);
  Call(act, 601, i32{14}, 0.5f);
  EXPECT_EQ(Call<f32>(act, 609, i32{14}), 0.5f);
  EXPECT_EQ(Call<f32>(act, 609, i32{13}), 0.0f);
  EXPECT_EQ(Call<f32>(act, 610, i32{14}), 0.0f) << "the animation channel holds none";
  Call(act, 600);
  EXPECT_EQ(Call<f32>(act, 609, i32{12}), 0.0f);
  EXPECT_EQ(act->mpo_MorphContext->mu32_Dirty, 1u);

  ACT::mi32_CBCallContext = 2;
  ACT::mf32_CBStartTime = 0.5f;
  ACT::mf32_CBCurTime = 0.75f;
  ACT::mf32_CBEndTime = 1.5f;
  EXPECT_EQ(Call<i32>(act, 250), 2);
  EXPECT_EQ(Call<f32>(act, 255), 0.25f);
  EXPECT_EQ(Call<f32>(act, 256), 1.0f);
}

// A script's action change is handed to the replication with the action
// and flags; an id that names no action sets and sends nothing.
struct Sent {
  ACT* act;
  u32 action;
  u32 flags;
};
std::vector<Sent> g_Sent;
void RecordSent(ACT* act, u32 action, u32 flags) { g_Sent.push_back({act, action, flags}); }

TEST_F(ActNatives, ASetActionIsHandedToTheReplication) {
  Clip a(6, 0, 1.0f);
  Kit kit;
  kit.Add(9, {Item(a)});
  ACT* act = NewAct(kit);
  g_Sent.clear();
  ACT::mpfn_SendActionSet = &RecordSent;
  Call(act, 129, i32{9}, i32{1});
  Call(act, 129, i32{10}, i32{1});
  ASSERT_EQ(g_Sent.size(), 1u);
  EXPECT_EQ(g_Sent[0].act, act);
  EXPECT_EQ(g_Sent[0].action, 9u);
  EXPECT_EQ(g_Sent[0].flags, 1u);
}

}  // namespace
}  // namespace animtest
