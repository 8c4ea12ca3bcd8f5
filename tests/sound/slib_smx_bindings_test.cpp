// A scene mix's effect bindings (its modulators driving the instance's own
// copy of an effect, switched by id), its stop leaving the aux slots, and
// the transition curve a slot reads at elapsed time x curve length /
// transition time.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "math/stored/math_curves.h"
#include "slib_test_support.h"
#include "sound/slib_aux.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_modulator.h"
#include "sound/slib_parts.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_smx_instance.h"
#include "sound_fixtures.h"

namespace {

using sndtest::LinearCurve;

// ---- Transition curves.

class QuietSlot : public SLib_aux_slot {
 public:
  void SetVolume(i32) override {}
  void SetEffectType(i32) override {}
  void SetParameters(const SLib_aux&, const SLib_aux&, f32) override {}
};

TEST(SoundAuxSlotCurve, TheCurveIsReadAtElapsedTimeTimesLengthOverTransitionTime) {
  // y = x / 2 over [0, 2]: a fade-in whole at x = 2.
  LinearCurve curve(0.0f, 2.0f, 0.0f, 1.0f);
  struct Case {
    const char* what;
    f32 time;        // the file's transition time (0: the curve's length)
    bool fromBase;   // the curve comes from the base mix, the offer has no source
    u32 frames;      // frames until the fade reads 0.5
    f32 scale;
  };
  // Frame n reads the curve at (n - 1) / 60 s x scale (the time starts at 0).
  const Case cases[] = {
      {"4 s over a curve of 2", 4.0f, false, 121, 0.5f},
      {"the curve's own length", 0.0f, false, 61, 1.0f},
      {"the base mix's curve", 4.0f, true, 121, 0.5f},
  };
  std::unique_ptr<SLib_aux> reverb(SLib_aux_pt_Create(SLib_kAuxReverb));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SLib_smx smx;
    smx.mpt_Transition = &curve.curve;
    smx.mf32_TransitionTime = c.time;
    QuietSlot slot;
    ASSERT_EQ(slot.b_Init(nullptr, 0), 1u);
    if (c.fromBase) slot.mpo_BaseMixOverride = &smx;
    for (u32 n = 0; n < c.frames; ++n) {
      slot.BeginFrame();
      slot.AddEffect(10, 1.0f, reverb.get(), c.fromBase ? nullptr : &smx);
      slot.Update(nullptr);
    }
    ASSERT_NE(slot.mpt_Curve, nullptr);
    EXPECT_NE(slot.mpt_Curve, &curve.curve);  // the slot's own copy
    EXPECT_FLOAT_EQ(slot.mf32_CurveScale, c.scale);
    EXPECT_NEAR(slot.mf32_Fade, 0.5f, 1e-4f);
    EXPECT_EQ(slot.me_Step, SLib_aux_slot::kStepFadeIn);
    slot.mpo_BaseMixOverride = nullptr;
  }
}

// ---- Bindings and stop.

// A registered curve y = x over [0, 10], shared by reference like a loaded
// one.
MTH_tt_Curve* pt_SharedCurve() {
  LinearCurve linear(0.0f, 10.0f, 0.0f, 10.0f);
  MTH_tt_Curve* curve = MTH_pt_CurveDuplicate(&linear.curve);
  LOA_AddAddress(0x5E0B1D01u, curve);
  return curve;
}

class SoundSceneMixBindings : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    SLib_gpfn_InstanceFactory = [](SLib_file* file) { return SLib_instance_po_Create(file->mu16_Kind); };
    mf32_SavedDT = TIM_gf_DT;
    ASSERT_EQ(b_Start(), 1u);
    SLib_gpo_Main = mpo_Lib.get();
  }
  void TearDown() override {
    mpo_Lib->ShutdownDevice();
    mb_Started = false;
    mo_Smx.reset();
    LOA_Destroy();
    TIM_gf_DT = mf32_SavedDT;
    SoundLibraryTest::TearDown();
  }
  void Frame(f32 seconds) {
    TIM_gf_DT = seconds;
    mpo_Lib->BeginFrame(1);
    mpo_Lib->OneFrame(1);
  }
  // Slot 1 an echo whose delay a time-driven modulator (id 7) sets; slot 3
  // a plain reverb.
  SLib_smx* po_SceneMix() {
    mo_Smx = std::make_unique<SLib_smx>();
    mo_Smx->mu16_Kind = SLib_kFileSceneMix;
    std::unique_ptr<SLib_aux> echo(SLib_aux_pt_Create(SLib_kAuxEcho));
    auto modulator = std::make_unique<SLib_tt_Modulator>();
    modulator->u32_Id = 7;
    modulator->u32_Flags = SLib_kModSourceTime | SLib_kModRunnable | 0x3000 | SLib_kModRestartOnStart | SLib_kModClamp;
    modulator->u32_Destination = static_cast<u32>(offsetof(SLib_tt_AuxEcho, f32_Delay));
    modulator->f32_SourceScale = 10.0f;  // x = seconds / 10: the delay grows by 0.1 a second
    modulator->pt_Curve = pt_SharedCurve();
    echo->AddModulator(std::move(modulator));
    // A modulator that is not runnable gets no binding.
    auto idle = std::make_unique<SLib_tt_Modulator>();
    idle->u32_Id = 8;
    echo->AddModulator(std::move(idle));
    mo_Smx->mapt_Effects[1] = std::move(echo);
    mo_Smx->mapt_Effects[3].reset(SLib_aux_pt_Create(SLib_kAuxReverb));
    return mo_Smx.get();
  }
  f32 f32_Delay(const SLib_aux* effect) const {
    return static_cast<const SLib_tt_AuxEcho*>(effect->pt_GetParameters())->f32_Delay;
  }

  std::unique_ptr<SLib_smx> mo_Smx;
  f32 mf32_SavedDT = 0.0f;
};

TEST_F(SoundSceneMixBindings, ModulatorsDriveTheInstancesOwnCopyAndAreSwitchedById) {
  SLib_smx* smx = po_SceneMix();
  const f32 stored = f32_Delay(smx->mapt_Effects[1].get());
  auto* instance = static_cast<SLib_smx_instance*>(po_PlayAny(smx, SLib_kCreateKeep));
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(instance->mat_Bindings[1].at_States.size(), 1u);
  EXPECT_TRUE(instance->mat_Bindings[3].at_States.empty());
  const SLib_aux* own = instance->pt_GetEffect(1);
  EXPECT_NE(own, smx->mapt_Effects[1].get());
  EXPECT_EQ(instance->pt_GetEffect(3), smx->mapt_Effects[3].get());
  EXPECT_EQ(instance->pt_GetEffect(0), nullptr);

  for (int n = 0; n < 10; ++n) Frame(0.25f);
  // Started at play and evaluated every frame: 2.5 s of time (the first
  // frame may count before the instance plays).
  const f32 running = f32_Delay(own);
  EXPECT_NEAR(running, 0.25f, 0.03f);
  EXPECT_EQ(f32_Delay(smx->mapt_Effects[1].get()), stored);  // the file's effect is untouched
  // The slot's target is the modulated copy.
  ASSERT_NE(mpo_Lib->mapo_AuxSlots[1]->mpt_Current, nullptr);

  // Id 7 off: the delay holds; another id changes nothing; on again: it moves.
  instance->NoOperation(7, 0);
  instance->NoOperation(8, 1);
  for (int n = 0; n < 4; ++n) Frame(0.25f);
  EXPECT_EQ(f32_Delay(own), running);
  instance->NoOperation(7, 1);
  for (int n = 0; n < 4; ++n) Frame(0.25f);
  EXPECT_NEAR(f32_Delay(own), running + 0.1f, 0.01f);
}

TEST_F(SoundSceneMixBindings, StoppingLeavesTheSlotsItIsTheSourceOf) {
  SLib_smx* smx = po_SceneMix();
  LinearCurve curve(0.0f, 1.0f, 0.0f, 1.0f);
  smx->mpt_Transition = &curve.curve;
  auto* instance = static_cast<SLib_smx_instance*>(po_PlayAny(smx, SLib_kCreateKeep));
  ASSERT_NE(instance, nullptr);
  Frame(0.1f);
  SLib_aux_slot_S* echoSlot = mpo_Lib->mapo_AuxSlots[1];
  SLib_aux_slot_S* reverbSlot = mpo_Lib->mapo_AuxSlots[3];
  EXPECT_EQ(echoSlot->mapo_Source[SLib_kAuxEcho], smx);
  EXPECT_EQ(reverbSlot->mpo_TargetSource, smx);
  instance->Stop();
  for (SLib_aux_slot_S* slot : mpo_Lib->mapo_AuxSlots) {
    for (const SLib_smx* source : slot->mapo_Source) EXPECT_EQ(source, nullptr);
    EXPECT_EQ(slot->mpo_TargetSource, nullptr);
  }
  // Without a fade-out curve the instance has ended; a second stop does nothing.
  EXPECT_FALSE(instance->b_IsPlaying());
  instance->Stop();
}

}  // namespace
