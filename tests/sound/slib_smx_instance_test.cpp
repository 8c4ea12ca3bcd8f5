// Scene-mix, microphone, hole and sample-container instances on a library of
// their own: fades checked by the levels and factors each frame gives the
// scene mix, and the members the containers start (probe instances record
// their creation).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "slib_test_support.h"
#include "platform/sys/random.h"
#include "sound/slib_file_kinds.h"
#include "sound/slib_mix.h"
#include "sound/slib_parts.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_smp_instance.h"
#include "sound/slib_smx_instance.h"
#include "sound_fixtures.h"

namespace {

using slibtest::SoundProbe;
using sndtest::LinearCurve;

// Raw pointers into the fixture's mapo_Files, only compared, not owned. Made() empties the list,
// so each reading covers the plays since the one before.
std::vector<const SLib_file*> g_Made;  // the member files instances were made of, in order

// Kinds from SLib_kFileSet to SLib_kFileSampleParams get their real instance and leave no record.
// Other kinds are logged and get a probe, so a test sees which members a container started without
// playing a sound.
SLib_instance* po_Factory(SLib_file* file) {
  if (file->mu16_Kind >= SLib_kFileSet && file->mu16_Kind <= SLib_kFileSampleParams)
    return SLib_instance_po_Create(file->mu16_Kind);
  g_Made.push_back(file);
  return new SoundProbe;
}

// The fixture owns the files its helpers build and drives the library by hand, one Frame() at a
// time, so every expected level can be worked out from the frame count.
class SoundMixInstances : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    SLib_gpfn_InstanceFactory = po_Factory;
    g_Made.clear();
    mf32_SavedDT = TIM_gf_DT;
    // A fixed seed makes the containers' random choices the same in every run.
    sys::SeedRand(11);
    ASSERT_EQ(b_Start(), 1u);
  }
  void TearDown() override {
    mpo_Lib->ShutdownDevice();
    mb_Started = false;
    // The curves are locals of the test bodies and are gone by now, while the files live until the
    // fixture is destroyed. Clearing the pointers keeps the files' destructors from meeting them.
    for (auto& smx : mapo_Smx) smx->mpt_FadeIn = smx->mpt_FadeOut = smx->mpt_MixCurve = nullptr;
    for (auto& mic : mapo_Mic) mic->mpt_FadeIn = mic->mpt_FadeOut = nullptr;
    // mapo_Files is declared after mapo_Smp and is therefore destroyed first. Without this the
    // containers would still point at destroyed members when their own turn comes.
    for (auto& smp : mapo_Smp) smp->mapo_Members.clear();
    TIM_gf_DT = mf32_SavedDT;
    SoundLibraryTest::TearDown();
  }
  void Frame(f32 seconds) {
    // The step is a global that the library reads during the frame, so it has to be set before the
    // two calls. TearDown puts the old value back.
    TIM_gf_DT = seconds;
    mpo_Lib->BeginFrame(1);
    mpo_Lib->OneFrame(1);
  }
  // A scene mix with one overriding category (id 3, -1200).
  SLib_smx* po_SceneMix(f32 duration = 0.0f) {
    auto smx = std::make_unique<SLib_smx>();
    smx->mu16_Kind = SLib_kFileSceneMix;
    smx->mu32_Priority = 300;  // clamped to 256 for the instance
    smx->mf32_Duration = duration;
    auto category = std::make_unique<SLib_tt_Category>();
    // Contribution() reads the mix at index 3, so this id and that index must change together.
    category->u32_Id = 3;
    category->i32_Volume = -1200;
    category->u32_Flags = SLib_kCategoryOverride;
    smx->mt_Mix.apt_Categories.push_back(std::move(category));
    mapo_Smx.push_back(std::move(smx));
    return mapo_Smx.back().get();
  }
  SLib_file* po_Member() {
    auto file = std::make_unique<SLib_file>();
    // This kind falls outside the range po_Factory passes on, so each member becomes a recorded
    // probe.
    file->mu16_Kind = SLib_kFileMemory;
    mapo_Files.push_back(std::move(file));
    return mapo_Files.back().get();
  }
  // A container of a kind over n members; weights are stored as running sums.
  SLib_smp* po_Container(u32 kind, u32 n, std::vector<u16> weights = {}, u8 mode = 0) {
    auto smp = std::make_unique<SLib_smp>();
    smp->mu16_Kind = SLib_kFileSampleParams;
    smp->mu32_Kind = kind;
    smp->mu8_SelectionMode = mode;
    for (u32 i = 0; i < n; ++i) smp->mapo_Members.push_back(po_Member());
    smp->mu32_MemberCount = n;
    u16 sum = 0;
    // Weights 1, 1, 1 are stored as 1, 2, 3 and weights 2, 0 as 2, 2: a member whose sum equals
    // the one before it has no share. The sum is 16 bits wide and wraps above 65535.
    for (u16 w : weights) smp->mau16_Weights.push_back(sum = static_cast<u16>(sum + w));
    mapo_Smp.push_back(std::move(smp));
    return mapo_Smp.back().get();
  }
  // Turns the recorded files into member indices of this container, in the order they were made.
  // Files of other containers are skipped, but the whole record is cleared, so read one container
  // before playing the next.
  std::vector<int> Made(const SLib_smp* smp) {
    std::vector<int> out;
    for (const SLib_file* f : g_Made)
      for (u32 i = 0; i < smp->mapo_Members.size(); ++i)
        if (smp->mapo_Members[i] == f) out.push_back(static_cast<int>(i));
    g_Made.clear();
    return out;
  }
  const SLib_tt_CategoryContribution& Contribution() const { return mpo_Lib->mpo_Mix->mat_Contributions[3]; }

  std::vector<std::unique_ptr<SLib_smx>> mapo_Smx;
  std::vector<std::unique_ptr<SLib_mic>> mapo_Mic;
  std::vector<std::unique_ptr<SLib_smp>> mapo_Smp;
  std::vector<std::unique_ptr<SLib_file>> mapo_Files;
  f32 mf32_SavedDT = 0.0f;
};

TEST_F(SoundMixInstances, SceneMixWithoutCurvesPlaysAtFullGainAndStopsAtOnce) {
  SLib_smx* smx = po_SceneMix();
  auto* instance = static_cast<SLib_smx_instance*>(po_PlayAny(smx, SLib_kCreateKeep));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->mi16_Priority, 256 | 0x2000);
  // A file duration of 0 means no end of its own, reported as -1.
  EXPECT_EQ(instance->f32_GetDuration(), -1.0f);
  Frame(0.1f);
  EXPECT_EQ(instance->mu32_FadeState, SLib_kFadeOn);
  EXPECT_EQ(instance->mi32_Level, 0);
  EXPECT_EQ(instance->mf32_Gain, 1.0f);
  EXPECT_EQ(Contribution().po_Instance, instance);
  EXPECT_EQ(Contribution().f32_Factor, 1.0f);
  // The mix gets the file's own 300; only the instance's priority is clamped.
  EXPECT_EQ(Contribution().u32_Priority, 300u);
  instance->Stop();
  EXPECT_FALSE(instance->b_IsPlaying());
  EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayStopped);
  Frame(0.1f);
  EXPECT_EQ(Contribution().pt_Entry, nullptr);  // nothing pushed once stopped
}

TEST_F(SoundMixInstances, SceneMixDurationGivesItselfAStop) {
  SLib_smx* smx = po_SceneMix(5.0f);
  auto* instance = static_cast<SLib_smx_instance*>(po_PlayAny(smx, SLib_kCreateKeep));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->f32_GetDuration(), 5.0f);
  // Nine frames of 0.5 s come to 4.5 s, half a second short of the duration.
  for (int n = 0; n < 9; ++n) Frame(0.5f);
  EXPECT_TRUE(instance->b_IsPlaying());
  Frame(0.5f);  // 5 s: the stop command runs in the same list update
  EXPECT_FALSE(instance->b_IsPlaying());
  EXPECT_EQ(instance->mf32_Remaining, 5.0f);  // set again by the stop
}

TEST_F(SoundMixInstances, SnapshotFadesTheCategoryAlongItsCurves) {
  // Fade in from -10 dB over 1 s; fade out to -20 dB over 1 s; the mix curve
  // gives the override's factor over the fades.
  LinearCurve fadeIn(0.0f, 1.0f, -10.0f, 0.0f), fadeOut(0.0f, 1.0f, 0.0f, -20.0f), mix(0.0f, 1.0f, 0.0f, 1.0f);
  SLib_smx* smx = po_SceneMix();
  smx->mpt_FadeIn = &fadeIn.curve;
  smx->mpt_FadeOut = &fadeOut.curve;
  smx->mpt_MixCurve = &mix.curve;
  auto* instance = static_cast<SLib_smx_instance*>(po_PlayAny(smx, SLib_kCreateKeep));
  ASSERT_NE(instance, nullptr);
  // Levels are hundredths of a decibel. The first frame reads the curves at 0 s, the second at
  // 0.25 s: -10 dB + 0.25 x 10 dB = -7.5 dB, or -750. The fourth frame still shows -250 but is
  // already in the on state, as four steps make up the curve's 1 s.
  const struct {
    i32 level;
    f32 gain;
    u32 state;
  } in[] = {{-1000, 0.0f, SLib_kFadeIn}, {-750, 0.25f, SLib_kFadeIn}, {-500, 0.5f, SLib_kFadeIn},
            {-250, 0.75f, SLib_kFadeOn}, {0, 1.0f, SLib_kFadeOn}};
  for (const auto& f : in) {
    Frame(0.25f);
    EXPECT_EQ(instance->mi32_Level, f.level);
    EXPECT_FLOAT_EQ(instance->mf32_Gain, f.gain);
    EXPECT_EQ(instance->mu32_FadeState, f.state);
    // The category's factor follows the fade level, while mf32_Gain follows the mix curve; the two
    // differ during the fade.
    EXPECT_FLOAT_EQ(Contribution().f32_Factor, SLib_f32_LevelToGain(f.level));
  }
  instance->Stop();
  EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayOther);  // stopping
  // The fade-out also starts reading at 0 s. The fourth frame applies -1500 and completes the 1 s,
  // so the instance stops there and the curve's last value, -2000, is not seen.
  const i32 out[] = {0, -500, -1000, -1500};
  for (i32 level : out) {
    Frame(0.25f);
    EXPECT_EQ(instance->mi32_Level, level);
    EXPECT_FLOAT_EQ(Contribution().f32_Factor, SLib_f32_LevelToGain(level));
  }
  EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayStopped);
  EXPECT_FALSE(instance->b_IsPlaying());
}

TEST_F(SoundMixInstances, MicrophoneWithoutFadeOutStopsAtOnceAndAppliesNothingMore) {
  auto mic = std::make_unique<SLib_mic>();
  mic->mu16_Kind = SLib_kFileMicrophone;
  mic->mu32_Priority = 7;
  mic->mt_Config.at_Entries.push_back(SLib_tt_MicroEntry{2, -300, {1, 1, 1, 1}, {0, 0}});
  LinearCurve fadeIn(0.0f, 0.5f, -20.0f, 0.0f);
  mic->mpt_FadeIn = &fadeIn.curve;
  auto* instance = static_cast<SLib_mic_instance*>(po_PlayAny(mic.get(), SLib_kCreateKeep));
  // Moving the pointer leaves the file at the same address, so the instance's file stays valid.
  // From here TearDown can clear its curve.
  mapo_Mic.push_back(std::move(mic));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->f32_GetDuration(), -1.0f);
  SLib_mix* mix = mpo_Lib->mpo_Mix;
  // Unlike the scene mix, the first frame here already reads the curve one step in: 0.25 s of 0.5
  // s gives -10 dB, or -1000, and the second frame reaches 0 dB.
  const f32 gains[] = {SLib_f32_LevelToGain(-1000), 1.0f, 1.0f};
  for (f32 gain : gains) {
    // Cleared before each frame so that finding 7 afterwards proves this frame applied the entry,
    // not an earlier one.
    mix->mat_Slots[2].u32_Priority = 0;
    Frame(0.25f);
    EXPECT_FLOAT_EQ(instance->mf32_Gain, gain);
    // The weight is the fade gain alone; the entry's own volume of -300 is not part of it.
    EXPECT_FLOAT_EQ(mix->maf32_Weight[2], gain);
    EXPECT_EQ(mix->mat_Slots[2].u32_Priority, 7u);
  }
  instance->Stop();
  EXPECT_FALSE(instance->b_IsPlaying());
  // Both values are zeroed by hand, so any change after the next frame could only come from the
  // stopped instance.
  mix->mat_Slots[2].u32_Priority = 0;
  mix->maf32_Weight[2] = 0.0f;
  Frame(0.25f);
  EXPECT_EQ(mix->mat_Slots[2].u32_Priority, 0u);
  EXPECT_EQ(mix->maf32_Weight[2], 0.0f);
}

TEST_F(SoundMixInstances, HoleEndsWhenItsTimeRunsOut) {
  auto* hole = static_cast<SLib_hole_instance*>(po_PlayAny(SLib_gpo_HoleFile, SLib_kCreateKeep));
  ASSERT_NE(hole, nullptr);
  // The time is set on the instance after it starts. 0.25 and 0.125 are exact in binary, so two
  // frames bring it to exactly 0.
  hole->mf32_Remaining = 0.25f;
  EXPECT_EQ(hole->f32_GetDuration(), 0.25f);
  Frame(0.125f);
  EXPECT_TRUE(hole->b_IsPlaying());
  Frame(0.125f);
  EXPECT_FALSE(hole->b_IsPlaying());
  EXPECT_EQ(hole->f32_GetDuration(), 0.0f);
}

TEST_F(SoundMixInstances, ContainersChooseTheirMembers) {
  // Weights 2, 0: always member 0.
  SLib_smp* weighted = po_Container(SLib_kSmpWeighted, 2, {2, 0});
  SLib_instance* w = po_PlayAny(weighted, SLib_kCreateKeep);
  ASSERT_NE(w, nullptr);
  // po_PlayAny has already played once, so ten more plays make eleven records.
  for (int n = 0; n < 10; ++n) w->Play(0);
  EXPECT_EQ(Made(weighted), std::vector<int>(11, 0));

  // Selection mode 1 with weights 1, 1: the members alternate.
  SLib_smp* alternate = po_Container(SLib_kSmpWeighted, 2, {1, 1}, 1);
  SLib_instance* a = po_PlayAny(alternate, SLib_kCreateKeep);
  for (int n = 0; n < 10; ++n) a->Play(0);
  const std::vector<int> seq = Made(alternate);
  ASSERT_EQ(seq.size(), 11u);
  for (size_t i = 1; i < seq.size(); ++i) EXPECT_NE(seq[i], seq[i - 1]) << i;

  // Selection mode 2 with weights 1, 1, 1: each member once in every three.
  SLib_smp* cycle = po_Container(SLib_kSmpWeighted, 3, {1, 1, 1}, 2);
  SLib_instance* c = po_PlayAny(cycle, SLib_kCreateKeep);
  for (int n = 0; n < 2; ++n) c->Play(0);
  std::vector<int> three = Made(cycle);
  // The order within a round is left to chance, so only the set of members is compared.
  std::sort(three.begin(), three.end());
  EXPECT_EQ(three, (std::vector<int>{0, 1, 2}));

  // A switch whose variable (0 without a variables file) matches no member.
  SLib_smp* sw = po_Container(SLib_kSmpSwitch, 2);
  sw->mau8_Values = {1, 2};
  auto* s = static_cast<SLib_smp_instance*>(po_PlayAny(sw, SLib_kCreateKeep));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(Made(sw).empty());
  EXPECT_FALSE(s->b_IsPlaying());
  // The value 0 now stands at index 1, so the same variable picks member 1 on the next play.
  sw->mau8_Values = {2, 0};
  s->Play(0);
  EXPECT_EQ(Made(sw), std::vector<int>{1});

  // In order: the cursor moves on before each play.
  SLib_smp* ordered = po_Container(SLib_kSmpInOrder, 3);
  SLib_instance* o = po_PlayAny(ordered, SLib_kCreateKeep);
  // The first play has already moved the cursor from 0 to member 1; these two give member 2 and
  // then wrap to member 0.
  o->Play(0);
  o->Play(0);
  EXPECT_EQ(Made(ordered), (std::vector<int>{1, 2, 0}));

  // Kind 0: every member at once; a second play replaces them.
  SLib_smp* all = po_Container(SLib_kSmpAll, 3);
  auto* k0 = static_cast<SLib_smp_instance*>(po_PlayAny(all, SLib_kCreateKeep));
  ASSERT_NE(k0, nullptr);
  EXPECT_EQ(Made(all), (std::vector<int>{0, 1, 2}));
  for (SLib_instance* member : k0->mapo_Places) {
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(member->b_IsPlaying());
    EXPECT_EQ(member->mpo_Parent, k0);
    // Members know their container through mpo_Parent, yet do not carry the child flag.
    EXPECT_EQ(member->mu32_Flags & SLib_kInstChild, 0u);
  }
  // Kept for its address only; the next play replaces this member, so it must not be dereferenced
  // afterwards.
  const SLib_instance* first = k0->mapo_Places[0];
  k0->Play(0);
  EXPECT_EQ(Made(all).size(), 3u);
  EXPECT_NE(k0->mapo_Places[0], first);
}

TEST_F(SoundMixInstances, ContainerEndsWithItsMemberAndStopsItsMembers) {
  SLib_smp* smp = po_Container(SLib_kSmpWeighted, 1, {1});
  auto* one = static_cast<SLib_smp_instance*>(po_PlayAny(smp, SLib_kCreateKeep));
  ASSERT_NE(one, nullptr);
  Frame(0.1f);
  ASSERT_TRUE(one->b_IsPlaying());
  // The probe is stopped directly, behind the container's back; the container finds out during the
  // following frames.
  one->mapo_Places[0]->Stop();  // the member ends
  Frame(0.1f);
  Frame(0.1f);
  EXPECT_EQ(one->mu32_PlayState, SLib_kPlayStopped);

  SLib_smp* all = po_Container(SLib_kSmpAll, 2);
  auto* both = static_cast<SLib_smp_instance*>(po_PlayAny(all, SLib_kCreateKeep));
  ASSERT_NE(both, nullptr);
  both->Stop();
  // Stopping the container only begins the end: it stays in this state until its members have
  // stopped.
  EXPECT_EQ(both->mu32_PlayState, SLib_kPlayOther);
  Frame(0.1f);  // the members' stop commands run, then the container ends
  Frame(0.1f);
  // The places still hold their members after the end, so their state can be read.
  for (SLib_instance* member : both->mapo_Places) {
    ASSERT_NE(member, nullptr);
    EXPECT_FALSE(member->b_IsPlaying());
  }
  EXPECT_EQ(both->mu32_PlayState, SLib_kPlayStopped);
}

}  // namespace

namespace {

TEST_F(SoundMixInstances, PlayingSceneMixOffersItsEffectToItsSlot) {
  SLib_smx* smx = po_SceneMix();
  // The index in mapt_Effects is the number of the aux slot the effect is offered to.
  smx->mapt_Effects[2].reset(SLib_aux_pt_Create(SLib_kAuxEcho));
  auto* instance = static_cast<SLib_smx_instance*>(po_PlayAny(smx, SLib_kCreateKeep));
  ASSERT_NE(instance, nullptr);
  // The slot record is read through this pointer below, so a null one has to end the test here.
  ASSERT_NE(mpo_Lib->po_Eax(), nullptr);
  Frame(0.1f);
  SLib_aux_slot_S* slot = mpo_Lib->mapo_AuxSlots[2];
  ASSERT_NE(slot->mpt_Current, nullptr);
  // A closed back end keeps what the slot loaded in its slot record.
  EXPECT_TRUE(mpo_Lib->po_Eax()->t_Slot(2).t_Block.t_Effect == SLib_t_EaxEffectId(SLib_kAuxEcho));
  EXPECT_EQ(mpo_Lib->mapo_AuxSlots[0]->mpt_Current, nullptr);  // the file holds no effect for slot 0
}

}  // namespace
