// The sound bank's activation state machine: repeat limits, conditions,
// retrigger caps, tables, one-shot and re-arming starts, and the switch-off
// loop.

#include <gtest/gtest.h>

#include "modifiers/collision/collision_modifiers.h"
#include "snk_test_support.h"
#include "sound/slib_modulator.h"

namespace snktest {
namespace {

using Activation = SnkTest;

// Runs frames, ending every sound as soon as it started, until the state is
// `until` or the frame budget is spent; the launches counted on the way.
u32 RunUntil(SnkTest* t, SNK* snk, u32 until, u32 frames = 200) {
  u32 launches = 0;
  for (u32 i = 0; i < frames && snk->mpt_Activation->u32_State != until; ++i) {
    const u16 before = snk->mpt_Activation->u16_PlayCount;
    t->mpo_Lib->mf32_FrameTime = 1.0f / 60.0f;
    snk->Apply();
    t->mpo_Lib->OneFrame(1);
    launches += snk->mpt_Activation->u16_PlayCount - before;
    SnkTest::EndAll(snk);
    t->mpo_Lib->OneFrame(1);
  }
  return launches;
}

TEST_F(Activation, RepeatLimitsStopAtTheMaximumAndModeThreeStartsAgainAfterAReinit) {
  struct Case {
    u8 mode;
    u32 stateAfterReinit;
  };
  for (const Case c : {Case{1, SNK_kStateExhausted}, Case{3, SNK_kStateInitial}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SNK* snk = Bank(Obj({0, 0, 0}), 4);
    snk->mpt_Activation->u8_RepeatMode = c.mode;
    snk->mpt_Activation->u16_MaxPlayCount = 3;
    EXPECT_EQ(RunUntil(this, snk, SNK_kStateExhausted), 3u);
    EXPECT_EQ(snk->mpt_Activation->u32_State, SNK_kStateExhausted);
    snk->Reinit();
    EXPECT_EQ(snk->mpt_Activation->u32_State, c.stateAfterReinit);
    EXPECT_EQ(RunUntil(this, snk, SNK_kStateExhausted), c.mode == 3 ? 3u : 0u);
  }
}

TEST_F(Activation, SharedPlayCountCountsEachLaunchOnce) {
  // Two banks stored under one key share five launches; the stored count
  // grows by one per launch.
  SNK* a = Bank(Obj({0, 0, 0}), 4);
  SNK* b = Bank(Obj({0, 0, 0}), 4);
  for (SNK* snk : {a, b}) {
    snk->mpt_Activation->u8_RepeatMode = 2;
    snk->mpt_Activation->u16_MaxPlayCount = 5;
    snk->mpt_Activation->u32_BankKey = 0x0C00BA4C;
  }
  EXPECT_EQ(RunUntil(this, a, SNK_kStateExhausted), 5u);
  EXPECT_EQ(SNK_u32_SharedPlayCount(0x0C00BA4C), 5u);
  EXPECT_EQ(RunUntil(this, b, SNK_kStateExhausted), 0u);
  EXPECT_EQ(SNK_u32_SharedPlayCount(0x0C00BA4C), 5u);
}

TEST_F(Activation, ZoneConditionWithNegateHoldsOutsideAndNeedsBothZoneAndSource) {
  OBJ* owner = Obj({10, 0, 0});
  // A zone answers only while its owner can apply.
  owner->mu32_Status |= OBJ_kStatusAfterLoadingDone;
  owner->mu32_Control |= OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
  ZDE* zone = new ZDE;
  zone->mpo_Owner = owner;
  owner->b_AddModifier(zone);
  OBJ* inside = Obj({10.5f, 0, 0});
  OBJ* outside = Obj({20, 0, 0});
  SNK* snk = Bank(owner, 1);
  snk->mpt_Activation->u8_StartNegate = 1;
  struct Case {
    u32 zone;
    u32 source;
    u32 expected;
  };
  const Case cases[] = {
      {0, sys::ToU32(outside), 1},
      {0, sys::ToU32(inside), 0},
      {1, sys::ToU32(outside), 0},       // no second zone
      {0, SNK_kSourceNone, 0},           // no source
      {0, 50, 0},                        // a source value that names nothing
  };
  for (const Case& c : cases) {
    snk->mpt_Activation->u32_StartParameter = c.zone;
    snk->mpt_Activation->u32_StartSource = c.source;
    EXPECT_EQ(snk->b_Condition(1), c.expected) << c.zone << " " << c.source;
  }
  snk->mpt_Activation->u8_StartNegate = 0;
  snk->mpt_Activation->u32_StartParameter = 0;
  snk->mpt_Activation->u32_StartSource = sys::ToU32(inside);
  EXPECT_EQ(snk->b_Condition(1), 1u);
  delete zone;
}

TEST_F(Activation, RetriggerRespectsTheCapAndATableStartsEveryEntryInOneLaunch) {
  SNK* snk = Bank(Obj({0, 0, 0}), 4);
  snk->mpt_Activation->u8_Retrigger = 1;
  for (int i = 0; i < 4; ++i) Step(snk);
  EXPECT_EQ(snk->mpt_Activation->u32_State, SNK_kStatePlaying);
  EXPECT_EQ(snk->mpt_Activation->u32_LiveCount, 1u);
  EXPECT_EQ(Sounds(), 1u);

  SNK* bank = Bank(Obj({0, 0, 0}), 4);
  bank->mpo_Sound = nullptr;
  bank->mpt_FileTable = pt_Table(4);
  bank->mpt_Activation->u32_MaxSimultaneous = 2;  // tested once, before the three
  Step(bank);
  Step(bank);
  EXPECT_EQ(bank->mpt_Activation->u32_LiveCount, 3u);
  EXPECT_EQ(Sounds(), 4u);
  EXPECT_EQ(bank->IFVGeti(211), 4);
  EXPECT_EQ(snk->IFVGeti(211), 0);
  bank->DestroyPlayList();
}

TEST_F(Activation, OnceEndsFinishedAndAlwaysRearmsAtOnce) {
  SNK* once = Bank(Obj({0, 0, 0}), 3);
  RunUntil(this, once, SNK_kStateFinished);
  EXPECT_EQ(once->mpt_Activation->u32_State, SNK_kStateFinished);
  EXPECT_EQ(once->mpt_Activation->u16_PlayCount, 1u);

  SNK* always = Bank(Obj({0, 0, 0}), 4);
  Step(always);  // armed
  Step(always);  // playing
  EndAll(always);
  mpo_Lib->OneFrame(1);
  Step(always);  // ended
  Step(always);  // waiting
  EXPECT_EQ(always->mpt_Activation->u32_State, SNK_kStateWaiting);
  Step(always);
  EXPECT_EQ(always->mpt_Activation->u32_State, SNK_kStateArmed);
}

TEST_F(Activation, SwitchingApplyOffStopsOnDeactivationAndEndsWithAZeroFrameStep) {
  struct Case {
    f32 step;
    f32 delay;
    u32 state;
  };
  // A zero step with a positive delay would never reach the delay: the loop
  // ends after the frame that made no progress.
  for (const Case c : {Case{1.0f / 60.0f, 0.05f, SNK_kStateArmed}, Case{0.0f, 0.0f, SNK_kStateArmed},
                       Case{0.0f, 1.0f, SNK_kStateWatched}}) {
    SNK* snk = Bank(Obj({0, 0, 0}), 5);
    snk->mpt_Activation->u8_StopKind = 5;
    snk->mpt_Activation->f32_StopDelay = c.delay;
    Step(snk);
    Step(snk);
    ASSERT_EQ(snk->mpt_Activation->u32_State, SNK_kStateWatched);
    mpo_Lib->mf32_FrameTime = c.step;
    snk->ChangeControlApply(0, 0);
    EXPECT_EQ(snk->mpt_Activation->u32_State, c.state) << c.step << " " << c.delay;
    EXPECT_EQ(snk->mpt_Activation->u32_DeactivationFlag, 0u);
    EXPECT_EQ(snk->mpt_Activation->u32_ActivationFlag, 0u);
    mpo_Lib->mf32_FrameTime = 1.0f / 60.0f;
  }
}

TEST_F(Activation, IFVSetfWithoutALiveSoundSetsNothing) {
  SLib_gaf32_GlobalSoundVariables[5] = 0.0f;
  SNK* snk = Bank(Obj({0, 0, 0}), 4);
  snk->IFVSetf(155, 3.0f);
  EXPECT_EQ(SLib_gaf32_GlobalSoundVariables[5], 0.0f);
  Step(snk);
  Step(snk);
  snk->IFVSetf(155, 3.0f);
  EXPECT_EQ(SLib_gaf32_GlobalSoundVariables[5], 3.0f);
  snk->IFVSetf(112, 0.25f);
  EXPECT_EQ(snk->IFVGetf(112), 0.25f);
  SLib_gaf32_GlobalSoundVariables[5] = 0.0f;
}

}  // namespace
}  // namespace snktest
