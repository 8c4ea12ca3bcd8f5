// The script sound natives, run through their registered rows and adapters
// as a script node runs them.

#include <gtest/gtest.h>

#include "modifiers/anim/skl_skeleton.h"
#include "script/native_call.h"
#include "script/scr_lib.h"
#include "script/scr_module.h"
#include "script/scr_nodes.h"
#include "script/scr_stack.h"
#include "snk_test_support.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"

namespace snktest {
namespace {

using scripttest::NativeCall;

// The tests reach each native through this key; only the id changes, while the second part stays
// 22.
u32 Key(u32 id) { return SCR_u32_Key(id, 22); }

class Natives : public SnkTest {
 protected:
  // The bank's rows must be registered between the begin and end calls, after the script system is
  // up. The prototype lives only for this function, so the tests call the rows after it is gone.
  void SetUp() override {
    SnkTest::SetUp();
    ASSERT_EQ(SCR_b_Init(), 1u);
    SCR_SetDefaultReceivers(nullptr, nullptr);
    SCR_BeginRegistration();
    SNK prototype;
    prototype.RegisterScript();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
  void TearDown() override {
    SCR_Destroy();
    SnkTest::TearDown();
  }
  // Plays through the modifier receiver, as a script's SND_Play_C does.
  i32 Play(SNK* snk, OBJ* object, u32 flags) {
    // The native takes its bank from this context field, not from an argument, so it is set before
    // each call.
    SCR_gst_Context.po_CurModifier = snk;
    return NativeCall<i32>(Key(1), i32{0}, sys::ToU32(object), flags);
  }
  // Brings the placement up to date before reading it, so the position reflects where the owner
  // stands now. A handle without an instance fails the test and gives a zero vector instead of a
  // null access.
  MTH_tt_Vector3 Heard(i32 handle) {
    SLib_instance* instance = SLib_po_GetInstance(static_cast<SLib_Handle>(handle));
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr) return {};
    instance->UpdatePlacement(mpo_Lib.get());
    return instance->mt_Position;
  }
};

void ExpectAt(const MTH_tt_Vector3& v, f32 x, f32 y, f32 z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST_F(Natives, PlayPlacesTheSoundOnTheObjectOrItsBoneAndNotWithApplyOff) {
  OBJ* owner = Obj({3, 4, 5});
  SNK* snk = Bank(owner);
  const i32 handle = Play(snk, owner, 0);
  ASSERT_NE(handle, 0);
  ExpectAt(Heard(handle), 3, 4, 5);

  // Bits 24-31 hold the bone channel + 1.
  OBJ* bone = Obj({7, 8, 9});
  SKL* skl = SKL::spo_GetNewSKLInstance(owner, nullptr);
  // Only channel 2 differs from the owner: flags 0x03000000 hold 3 in the top byte, so channel 3 -
  // 1 = 2 gives the bone at (7, 8, 9). The later 0x09000000 asks for channel 8, beyond the count
  // of 3.
  skl->mu16_ChannelCount = 3;
  skl->mapo_BonesByChannel = {owner, owner, bone};
  owner->b_AddModifier(skl);
  const i32 onBone = Play(snk, owner, 0x03000000);
  ASSERT_NE(onBone, 0);
  ExpectAt(Heard(onBone), 7, 8, 9);
  EXPECT_EQ(SLib_po_GetInstance(static_cast<SLib_Handle>(onBone))->mpo_Owner, bone);
  // A channel past the skeleton's leaves the object.
  ExpectAt(Heard(Play(snk, owner, 0x09000000)), 3, 4, 5);

  // The count is compared as well as the handle, so a refused play must not leave a sound behind.
  const u32 before = Sounds();
  snk->mu32_Control &= ~MDF_kControlApply;
  EXPECT_EQ(Play(snk, owner, 0), 0);
  EXPECT_EQ(Sounds(), before);
  // The count drops to 0 before the list is emptied, so it never exceeds the entries present.
  skl->mu16_ChannelCount = 0;
  std::vector<OBJ*>().swap(skl->mapo_BonesByChannel);
}

TEST_F(Natives, ParameterCodesWithAndWithoutInstance) {
  // Code 155 addresses global variable 155 - 150 = 5; it is cleared first and afterwards so that
  // no value leaks between tests.
  SLib_gaf32_GlobalSoundVariables[5] = 0.0f;
  // Codes 150 to 181 need no instance.
  EXPECT_EQ(NativeCall<i32>(Key(30), i32{155}, i32{0}, 2.5f), 0);
  EXPECT_EQ(SLib_gaf32_GlobalSoundVariables[5], 2.5f);
  EXPECT_EQ(NativeCall<f32>(Key(40), i32{155}, i32{0}), 2.5f);
  SLib_gaf32_GlobalSoundVariables[5] = 0.0f;
  // Handle 0 names no instance: the setter answers 0x80000001, the integer getter 0x80000002, and
  // the float getter 2^31, which a float holds exactly.
  EXPECT_EQ(NativeCall<i32>(Key(30), i32{112}, i32{0}, 1.0f), static_cast<i32>(0x80000001u));
  EXPECT_EQ(NativeCall<f32>(Key(40), i32{45}, i32{0}), 2147483648.0f);
  EXPECT_EQ(NativeCall<i32>(Key(20), i32{45}, i32{0}), static_cast<i32>(0x80000002u));

  SLib_instance* looping = mpo_Lib->po_CreateInstance(&mo_Sample, SLib_kCreateLoop, nullptr, nullptr, nullptr);
  const i32 handle = static_cast<i32>(SLib_h_AllocHandle(looping));
  EXPECT_EQ(NativeCall<f32>(Key(40), i32{45}, handle), -1.0f);
  // Both values are read back divided by 100: -250 gives -2.5 and 22050 gives 220.5.
  looping->mi32_FrameVolume = -250;
  looping->mu32_Frequency = 22050;
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(40), i32{84}, handle), -2.5f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(40), i32{100}, handle), 220.5f);
  // An unknown code on a live instance gives the same 2^31 as a missing instance.
  EXPECT_EQ(NativeCall<f32>(Key(40), i32{7}, handle), 2147483648.0f);
  EXPECT_EQ(NativeCall<i32>(Key(30), i32{113}, handle, 0.75f), 0);
  // This getter takes the handle first and the code second, the reverse of native 40.
  EXPECT_EQ(NativeCall<f32>(Key(66), handle, i32{113}), 0.75f);
  // Vector codes: position set back, an unknown code refused.
  const MTH_tt_Vector3 at{1, 2, 3};
  EXPECT_EQ(NativeCall<i32>(Key(50), i32{50}, handle, at), 0);
  ExpectAt(NativeCall<MTH_tt_Vector3>(Key(60), i32{50}, handle), 1, 2, 3);
  EXPECT_EQ(NativeCall<i32>(Key(50), i32{51}, handle, at), static_cast<i32>(0x80000002u));
}

TEST_F(Natives, StopPastTheTableGroupOffsetsAndMicrophoneDefaults) {
  OBJ* owner = Obj({0, 0, 0});
  SNK* snk = Bank(owner);
  snk->mpo_Sound = nullptr;
  snk->mpt_FileTable = pt_Table(1);
  SCR_gst_Context.po_CurModifier = snk;
  // The table has one entry, so index 1 is past its end and answers 1, while index 0 answers 0.
  EXPECT_EQ(NativeCall<i32>(Key(2), i32{1}, sys::ToU32(owner), u32{0}), 1);
  SCR_gst_Context.po_CurModifier = snk;
  EXPECT_EQ(NativeCall<i32>(Key(2), i32{0}, sys::ToU32(owner), u32{0}), 0);

  // Offsets are kept in hundredths and capped: 10.0 would be 1000 but is stored as 600, read back
  // as 6.0.
  NativeCall(Key(180), i32{4}, 10.0f);
  EXPECT_EQ(mpo_Lib->mpo_Mix->i32_GetUserVolume(4), 600);
  EXPECT_EQ(NativeCall<f32>(Key(181), i32{4}), 6.0f);
  // -2.004 scales to -200.4; the expected -199 matches adding 0.5 and cutting toward zero, not
  // rounding to -200.
  NativeCall(Key(180), i32{4}, -2.004f);
  EXPECT_EQ(mpo_Lib->mpo_Mix->i32_GetUserVolume(4), -199);
  EXPECT_EQ(NativeCall<f32>(Key(181), i32{64}), 0.0f);

  // With no microphone set up here, these indices give fixed vectors: two unit axes and the
  // origin.
  ExpectAt(NativeCall<MTH_tt_Vector3>(Key(106), i32{16}), 0, 1, 0);
  ExpectAt(NativeCall<MTH_tt_Vector3>(Key(104), i32{-1}), 1, 0, 0);
  ExpectAt(NativeCall<MTH_tt_Vector3>(Key(102), i32{16}), 0, 0, 0);
}

}  // namespace
}  // namespace snktest
