// Commands and pause groups, pause fades, volumes, routes, speaker modes,
// the stream usage and the frame's time step.

#include <cstring>

#include "math/stored/math_curves.h"
#include "platform/sys/address32.h"
#include "platform/sys/clock.h"
#include "slib_test_support.h"
#include "sound/slib_file_kinds.h"
#include "world/obj_object.h"

namespace {

using slibtest::SoundLibraryTest;
using slibtest::SoundProbe;

using SoundCommands = SoundLibraryTest;

// Each row is a pause code, the resume code one above it and the single group bit they share. The
// mask and the sound are read after both halves of a pair, so a resume that left its bit behind
// would show in the same row.
TEST_F(SoundCommands, PlainGroupsPauseAndResumeTheirInstances) {
  ASSERT_EQ(b_Start(), 1u);
  SoundProbe* sound = po_Play(&mo_Sample, SLib_kCreateLoop);
  const struct {
    u32 pause, resume, group;
  } cases[] = {{6, 7, 0x80}, {8, 9, 0x10}, {10, 11, 0x20}, {12, 13, 0x40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pause);
    mpo_Lib->Command(c.pause, 0);
    EXPECT_EQ(mpo_Lib->mu32_PauseMask, c.group);
    EXPECT_EQ(sound->mu32_PauseGroups, c.group);
    mpo_Lib->Command(c.resume, 0);
    EXPECT_EQ(mpo_Lib->mu32_PauseMask, 0u);
    EXPECT_FALSE(sound->b_IsPaused());
  }
  // Codes outside the known set must be ignored: 14 follows the last resume code, and all ones
  // checks the far end of the unsigned range.
  for (u32 code : {14u, 100u, 0xFFFFFFFFu}) mpo_Lib->Command(code, 0);
  EXPECT_EQ(mpo_Lib->mu32_PauseMask, 0u);
}

// Two groups are held at once because an exemption applies to one of them only. The exempt owner's
// sound escapes group two but still takes 0x10, so exempt does not mean unpaused.
TEST_F(SoundCommands, GroupTwoSparesTheExemptOwnerAlsoForNewInstances) {
  ASSERT_EQ(b_Start(), 1u);
  OBJ* exempt = new OBJ;
  SoundProbe* owned = po_Play(&mo_Sample, SLib_kCreateLoop);
  owned->mpo_Owner = exempt;
  SoundProbe* other = po_Play(&mo_Sample, SLib_kCreateLoop);
  SoundProbe* child = po_Play(&mo_Sample, SLib_kCreateLoop);
  // The child flag has to be set before the commands, since they decide there and then who is
  // paused. A child takes neither group, not even the plain 0x10.
  child->mu32_Flags |= SLib_kInstChild;
  mpo_Lib->Command(8, 0);  // group 0x10 in force as well
  // The owner travels in the command's 32-bit argument, so its address is narrowed here and must
  // come back as the same pointer.
  mpo_Lib->Command(4, sys::ToU32(exempt));
  EXPECT_EQ(mpo_Lib->mpo_ExemptOwner, exempt);
  EXPECT_EQ(mpo_Lib->mu32_PauseMask, SLib_kPauseAllButExempt | SLib_kPauseGroup10);
  EXPECT_EQ(owned->mu32_PauseGroups, SLib_kPauseGroup10);
  EXPECT_EQ(other->mu32_PauseGroups, SLib_kPauseAllButExempt | SLib_kPauseGroup10);
  EXPECT_EQ(child->mu32_PauseGroups, 0u);

  // Groups already in force are applied at creation too. The owner in the context earns the same
  // exemption as an owner on a sound that was playing when the command came.
  SLib_tt_PlayContext context;
  context.po_Owner = exempt;
  SoundProbe* spared = po_Play(&mo_Sample, SLib_kCreateLoop, &context);
  EXPECT_EQ(spared->mu32_PauseGroups, SLib_kPauseGroup10);
  EXPECT_EQ(spared->mu32_Starts, 0u);  // paused: the start waits
  // With this context flag the same exempt owner no longer helps, and the new sound takes both
  // groups.
  context.u32_Flags = SLib_kContextIgnoreExempt;
  EXPECT_EQ(po_Play(&mo_Sample, SLib_kCreateLoop, &context)->mu32_PauseGroups,
            SLib_kPauseAllButExempt | SLib_kPauseGroup10);
  // This creation flag skips the groups in force altogether, so the sound has no reason to wait
  // and starts at once.
  SoundProbe* unpaused = po_Play(&mo_Sample, SLib_kCreateLoop | SLib_kCreateIgnorePause);
  EXPECT_EQ(unpaused->mu32_PauseGroups, 0u);
  EXPECT_EQ(unpaused->mu32_Starts, 1u);

  // Command 5 forgets the owner and lifts its own group only. The other sound stays paused by 0x10
  // until command 9, because a sound runs again only when its last group is gone.
  mpo_Lib->Command(5, 0);
  EXPECT_EQ(mpo_Lib->mpo_ExemptOwner, nullptr);
  EXPECT_EQ(other->mu32_PauseGroups, SLib_kPauseGroup10);
  mpo_Lib->Command(9, 0);
  EXPECT_FALSE(other->b_IsPaused());
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(spared->mu32_Starts, 1u);  // its start ran once it was resumed
  delete exempt;
}

// Volumes are held to -10000 to 0: 700 is stored as 0 and -20000 as -10000, while -300 passes
// unchanged.
TEST_F(SoundCommands, VolumeRoutesAndSpeakerModesAreClampedOnThePc) {
  ASSERT_EQ(b_Start(), 1u);
  const struct {
    i32 set, stored;
  } volumes[] = {{700, 0}, {-20000, -10000}, {-300, -300}, {0, 0}};
  for (const auto& v : volumes) {
    mpo_Lib->SetVolume(v.set);
    EXPECT_EQ(mpo_Lib->i32_GetVolume(), v.stored) << v.set;
  }
  // Values above 7 are cut to 7, so 9 and all ones both store 7 and 4 is kept. The indices 5 and
  // all ones must write nothing, which the comparison of the whole table confirms.
  mpo_Lib->SetXtraReroute(2, 9);
  mpo_Lib->SetXtraReroute(1, 0xFFFFFFFFu);
  mpo_Lib->SetXtraReroute(3, 4);
  mpo_Lib->SetXtraReroute(5, 1);
  mpo_Lib->SetXtraReroute(0xFFFFFFFFu, 1);
  const u32 routes[SLib_kXtraRoutes] = {0, 7, 7, 4, 0};
  for (u32 i = 0; i < SLib_kXtraRoutes; ++i) EXPECT_EQ(mpo_Lib->mau32_XtraRoutes[i], routes[i]) << i;
  // Without EAX level 6: any mode with low bits becomes 1.
  const struct {
    u32 set, stored;
  } modes[] = {{5, 1}, {0, 0}, {2, 1}, {0x80000000u, 0}};
  // The getter is read after each set. 0x80000000 has only its top bit set, so it counts as having
  // no low bits and gives 0.
  for (const auto& m : modes) {
    mpo_Lib->SetSpeakerMode(m.set);
    EXPECT_EQ(mpo_Lib->u32_GetSpeakerMode(), m.stored) << m.set;
  }
}

// Four uses count towards the 50 percent: the playing stream, the one with a pending start, the
// paused one and the waiting prefetch. The stopped stream and the plain sample must add nothing.
TEST_F(SoundCommands, StreamUsageCountsLiveStreamsAndPrefetches) {
  ASSERT_EQ(b_Start(), 1u);
  SLib_file stream;
  stream.mu16_Kind = SLib_kFileStream;
  po_Play(&stream, SLib_kCreateLoop);                           // playing
  po_Play(&stream, SLib_kCreateLoop | SLib_kCreateDeferStart);  // start pending
  po_Play(&stream, SLib_kCreateLoop)->Pause(SLib_kPauseGroup40);
  po_Play(&stream, SLib_kCreateLoop)->Stop();  // stopped: not counted
  po_Play(&mo_Sample, SLib_kCreateLoop);       // not a stream
  // One prefetch request waiting for its read.
  mpo_Lib->mpo_Prefetcher->mu32_Budget = 0x10000;
  mpo_Lib->mpo_Prefetcher->RequestKey(0x999, 1, 0, 0);
  EXPECT_EQ(mpo_Lib->u32_GetStreamUsagePercent(), 50u);
}

using SoundFades = SoundLibraryTest;

// Fading out and fading in are not symmetrical. A fade-out marks its sounds in the command and
// pauses them when a frame finishes the fade, while a fade-in unpauses in the command and leaves
// the level to the next frame.
TEST_F(SoundFades, WithoutCurvesAFadeOutEndsInTheFirstFrameAndAFadeInLiftsIt) {
  ASSERT_EQ(b_Start(), 1u);
  SoundProbe* sound = po_Play(&mo_Sample, SLib_kCreateLoop);
  SoundProbe* immune = po_Play(&mo_Sample, SLib_kCreateLoop);
  // Immunity must be in place before command 0, because that command hands out the marks.
  immune->mu32_Flags |= SLib_kInstImmune0;

  mpo_Lib->Command(0, 0);
  EXPECT_NE(sound->mu32_Flags & SLib_kInstMarkLevel0, 0u);
  EXPECT_EQ(immune->mu32_Flags & SLib_kInstMarkLevel0, 0u);
  EXPECT_NE(mpo_Lib->mu32_State & SLib_kStateFadeOut0, 0u);
  // With no curve to follow, one frame takes the fade to its end: level -10000, time 1, the fading
  // state cleared and the level's pause bit raised.
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(mpo_Lib->mai32_FadeVolume[0], -10000);
  EXPECT_EQ(mpo_Lib->maf32_FadeTime[0], 1.0f);
  EXPECT_EQ(mpo_Lib->mu32_State & SLib_kStateFadeOut0, 0u);
  EXPECT_EQ(mpo_Lib->mu32_PauseMask, SLib_kPauseLevel0);
  EXPECT_EQ(sound->mu32_PauseGroups, SLib_kPauseLevel0);
  EXPECT_FALSE(immune->b_IsPaused());
  EXPECT_EQ(mpo_Lib->i32_GetPauseFadeVolume(sound), -10000);

  // A second fade-out starts again from 0.
  mpo_Lib->Command(0, 0);
  // The time goes back to 0 in the command itself, although the level is already paused. Without
  // that, the new fade would begin at its end.
  EXPECT_EQ(mpo_Lib->maf32_FadeTime[0], 0.0f);
  EXPECT_NE(mpo_Lib->mu32_State & SLib_kStateFadeOut0, 0u);
  mpo_Lib->OneFrame(1);

  // The pause bit goes before any frame runs. The next frame then brings the level to 0, takes the
  // mark off the sound and clears both fading states.
  mpo_Lib->Command(1, 0);
  EXPECT_EQ(mpo_Lib->mu32_PauseMask, 0u);
  EXPECT_FALSE(sound->b_IsPaused());
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(sound->mu32_Flags & SLib_kInstMarkLevel0, 0u);
  EXPECT_EQ(mpo_Lib->mai32_FadeVolume[0], 0);
  EXPECT_EQ(mpo_Lib->mu32_State & (SLib_kStateFadeIn0 | SLib_kStateFadeOut0), 0u);
}

TEST_F(SoundFades, PauseLevelOneMarksWithAFreeFlagSoItsFadeReachesItsInstances) {
  ASSERT_EQ(b_Start(), 1u);
  SoundProbe* sound = po_Play(&mo_Sample, SLib_kCreateLoop);
  SoundProbe* immune = po_Play(&mo_Sample, SLib_kCreateLoop);
  immune->mu32_Flags |= SLib_kInstImmune1;
  mpo_Lib->Command(2, 0);
  // Both flags are masked in so that one comparison proves two things: the mark is set, and
  // setting it did not also turn on keep-alive.
  EXPECT_EQ(sound->mu32_Flags & (SLib_kInstMarkLevel1 | SLib_kInstKeepAlive), SLib_kInstMarkLevel1);
  EXPECT_EQ(immune->mu32_Flags & SLib_kInstMarkLevel1, 0u);
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(mpo_Lib->mu32_PauseMask, SLib_kPauseLevel1);
  EXPECT_EQ(sound->mu32_PauseGroups, SLib_kPauseLevel1);
  EXPECT_EQ(mpo_Lib->i32_GetPauseFadeVolume(sound), -10000);
  // The fade level belongs to marked sounds. The immune one reads 0 although level one's fade
  // stands at -10000.
  EXPECT_EQ(mpo_Lib->i32_GetPauseFadeVolume(immune), 0);
  mpo_Lib->Command(3, 0);
  mpo_Lib->OneFrame(1);
  EXPECT_FALSE(sound->b_IsPaused());
  EXPECT_EQ(sound->mu32_Flags & SLib_kInstMarkLevel1, 0u);
}

TEST_F(SoundFades, AFadeCurveSetsTheLevelEachFrameUntilItsLastKey) {
  ASSERT_EQ(b_Start(), 1u);
  // -40 dB over 0.125 s: one linear segment from (0, 0) to (1, 1) in a
  // range of [0, 0.125] s x [0, -40] dB.
  static f32 keys[10] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  u32 kind = MTH_kCurveKeyLinear;
  // The segment kind is an integer kept in a float's place, so its bits are copied. A plain
  // assignment would convert the number and store a different bit pattern.
  std::memcpy(&keys[4], &kind, sizeof kind);
  MTH_tt_Curve curve{0.0f, 0.125f, 0.0f, -40.0f, 10, keys, 0, nullptr};
  // Entry 1 is the curve that the fade-out of command 0 follows. The library keeps the address of
  // a local variable, so the entry must be cleared before the test returns.
  mpo_Lib->mapt_FadeCurves[1] = &curve;
  SoundProbe* sound = po_Play(&mo_Sample, SLib_kCreateLoop);
  mpo_Lib->Command(0, 0);
  // The frame time is set by hand and the fades are stepped directly, which keeps the measured
  // clock out. 0.03125 is exact in binary and a quarter of 0.125 s, so each step adds -10 dB, or
  // -1000 in stored units.
  mpo_Lib->mf32_FrameTime = 0.03125f;
  const struct {
    i32 level;
    u32 paused;
  } frames[] = {{-1000, 0}, {-2000, 0}, {-3000, 0}, {-4000, 1}};
  // The sound must stay audible through the first three steps and pause on the fourth, when the
  // time reaches the last key at 0.125 s.
  for (const auto& f : frames) {
    mpo_Lib->UpdatePauseFades();
    EXPECT_EQ(mpo_Lib->mai32_FadeVolume[0], f.level);
    EXPECT_EQ(sound->b_IsPaused(), f.paused);
  }
  mpo_Lib->mapt_FadeCurves[1] = nullptr;
}

using SoundFrame = SoundLibraryTest;

TEST_F(SoundFrame, TheFirstStepIsASixtiethThenTheMeasuredTime) {
  // The time is static so that a lambda without captures can read it.
  static u64 s_Now = 5'000'000'000ull;
  // The fake counter goes in before the library starts, so no real time can mix with it. The old
  // source is put back at the end for the tests that follow.
  const sys::CounterSource previous = sys::SetPerformanceCounterSource([] { return s_Now; });
  ASSERT_EQ(b_Start(), 1u);
  // A planted value that no correct frame would give, which shows that the first frame overwrites
  // the step instead of keeping it.
  mpo_Lib->mf32_TimeStep = 0.5f;
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(mpo_Lib->mf32_TimeStep, 0.016666668f);
  s_Now += 20'000'000;  // 20 ms
  // The argument is 0x39, but the low state byte must read 9: bits 4 and 5 are dropped.
  mpo_Lib->OneFrame(9 | 0x30);
  EXPECT_NEAR(mpo_Lib->mf32_TimeStep, 0.02f, 1e-6f);
  EXPECT_EQ(mpo_Lib->mu32_State & 0xFF, 9u);
  sys::SetPerformanceCounterSource(previous);
}

TEST_F(SoundFrame, BeginFramePublishesMicrophonesAndResetsActiveInstances) {
  ASSERT_EQ(b_Start(), 1u);
  // The microphone is bound to this variable's address, so it has to outlive the frames below.
  MTH_tt_Vector3 at{4.0f, 5.0f, 6.0f};
  // Slot 2 is active through the microphone configuration.
  SLib_mic* config = new SLib_mic;
  config->mt_Config.at_Entries.push_back(SLib_tt_MicroEntry{2, 0, {}, {}});
  mpo_Lib->mpo_Mix->SetMicroConfig(config);
  mpo_Lib->mpo_Mix->BindMicrophone(2, nullptr, &at, nullptr);
  mpo_Lib->OneFrame(1);  // the evaluation follows the position pointer
  // Evaluation has already read the position, yet the published copy is still 0. Readers see the
  // new value only after the next BeginFrame.
  EXPECT_EQ(mpo_Lib->mpo_Mix->pt_Slot(2)->t_PublishedPosition.x, 0.0f);
  mpo_Lib->BeginFrame(1);
  EXPECT_EQ(mpo_Lib->mpo_Mix->pt_Slot(2)->t_PublishedPosition.x, 4.0f);
  // Targets 100-199 read the published microphones; 150 names no slot.
  EXPECT_EQ(SLib_pt_GetTargetPosition(102, -1), &mpo_Lib->mpo_Mix->pt_Slot(2)->t_PublishedPosition);
  EXPECT_EQ(SLib_pt_GetTargetMatrix(102, -1), &mpo_Lib->mpo_Mix->pt_Slot(2)->t_PublishedMatrix);
  EXPECT_EQ(SLib_pt_GetTargetPosition(150, -1), nullptr);
  EXPECT_EQ(SLib_pt_GetTargetPosition(-1, -1), nullptr);
  EXPECT_EQ(mpo_Lib->mu32_State & SLib_kStateEngineMask, 1u);
}

TEST(SoundRandom, RandRangeSpansTheRangeInSinglePrecision) {
  // An empty range must give its bound exactly.
  EXPECT_EQ(SLib_f32_RandRange(2.0f, 2.0f), 2.0f);
  for (int i = 0; i < 1000; ++i) {
    const f32 v = SLib_f32_RandRange(-1.0f, 3.0f);
    EXPECT_GE(v, -1.0f);
    // The upper bound is allowed as a result, since rounding in single precision can land on it.
    EXPECT_LE(v, 3.0f);
  }
}

}  // namespace
