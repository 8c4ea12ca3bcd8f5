// Sound set instances on a library of their own: the members each play mode
// chooses (probe instances record their creation), weighted picks, stop
// continuations, limits, virtual sets, priority spread, durations and the
// fade-out insert that ends a stop.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "platform/sys/clock.h"
#include "platform/sys/random.h"
#include "slib_test_support.h"
#include "sound/slib_file_groups.h"
#include "sound/slib_file_set.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_smp_instance.h"
#include "sound/slib_wave.h"
#include "sound_fixtures.h"

namespace {

using slibtest::SoundProbe;

std::vector<const SLib_file*> g_Created;  // the files of the members made, in order
u64 g_Ticks = 0;
u64 u64_Ticks() { return g_Ticks; }

SLib_instance* po_RecordingFactory(SLib_file* file) {
  if (file->mu16_Kind == SLib_kFileSet || file->mu16_Kind == SLib_kFileHole)
    return SLib_instance_po_Create(file->mu16_Kind);
  g_Created.push_back(file);
  return new SoundProbe;
}

class SoundSetInstances : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    SLib_gpfn_InstanceFactory = po_RecordingFactory;
    g_Created.clear();
    g_Ticks = sys::kPerformanceFrequency;
    mpfn_Counter = sys::SetPerformanceCounterSource(&u64_Ticks);
    sys::SeedRand(7);
    ASSERT_EQ(b_Start(), 1u);
  }
  void TearDown() override {
    mpo_Lib->ShutdownDevice();
    mb_Started = false;
    for (auto& set : mapo_Sets) set->mapo_Members.clear();
    mapo_Sets.clear();
    sys::SetPerformanceCounterSource(mpfn_Counter);
    SoundLibraryTest::TearDown();
  }
  // One second of mono 48 kHz data per member.
  SLib_file* po_Member() {
    auto file = std::make_unique<SLib_file>();
    file->mu16_Kind = SLib_kFileMemory;
    file->mpt_Data = std::make_unique<SLib_wave_data>();
    file->mpt_Data->mu16_Channels = 1;
    file->mpt_Data->mu32_SamplesPerSecond = 48000;
    file->mpt_Data->mu32_SampleCount = 48000;
    mapo_Files.push_back(std::move(file));
    return mapo_Files.back().get();
  }
  SLib_set* po_Set(u32 mode, std::vector<f32> weights, u32 first = 0, u32 last = 0, i32 loops = 0) {
    auto set = std::make_unique<SLib_set>();
    set->mu32_PlayMode = mode;
    set->mu32_MemberCount = static_cast<u32>(weights.size());
    for (f32 w : weights) {
      set->mapo_Members.push_back(po_Member());
      SLib_tt_MemberParams p;
      p.f32_Weight = w;
      set->mat_Params.push_back(p);
    }
    if (set->b_HasCurrentWeights()) set->maf32_Weights = weights;
    set->mu32_LoopFirst = first;
    set->mu32_LoopLast = last;
    set->mi32_LoopCount = loops;
    mapo_Sets.push_back(std::move(set));
    return mapo_Sets.back().get();
  }
  SLib_set_instance* po_PlaySet(SLib_set* set, u32 flags = 0) {
    return static_cast<SLib_set_instance*>(mpo_Lib->po_CreateInstance(set, flags, nullptr, nullptr, nullptr));
  }
  void Frame(f32 seconds = 1.0f / 60.0f) {
    g_Ticks += static_cast<u64>(seconds * static_cast<f32>(sys::kPerformanceFrequency));
    mpo_Lib->BeginFrame(1);
    mpo_Lib->OneFrame(1);
  }
  // Member indexes of the files created since the last call.
  std::vector<int> Played(const SLib_set* set) {
    std::vector<int> out;
    for (const SLib_file* f : g_Created)
      for (u32 i = 0; i < set->mapo_Members.size(); ++i)
        if (set->mapo_Members[i] == f) out.push_back(static_cast<int>(i));
    g_Created.clear();
    return out;
  }
  // Ends the member playing and runs frames until the chain has moved on,
  // count times or until the instance is released.
  void EndMembers(SLib_set_instance* instance, int count) {
    const SLib_Handle handle = SLib_h_AllocHandle(instance);
    for (int n = 0; n < count; ++n) {
      auto* alive = static_cast<SLib_set_instance*>(SLib_po_GetInstance(handle));
      if (alive == nullptr) return;
      if (alive->mpo_Member != nullptr) alive->mpo_Member->Stop();
      Frame();
      Frame();
    }
    if (SLib_instance* alive = SLib_po_GetInstance(handle)) SLib_FreeHandle(alive);
  }

  std::vector<std::unique_ptr<SLib_file>> mapo_Files;
  std::vector<std::unique_ptr<SLib_set>> mapo_Sets;
  sys::CounterSource mpfn_Counter = nullptr;
};

TEST(SoundSetPick, WeightedPickTable) {
  sys::SeedRand(3);
  const struct {
    std::vector<f32> weights;
    u32 first, end;
    std::vector<i32> allowed;
  } cases[] = {
      {{0.0f, 0.0f}, 0, 2, {-1}},
      {{0.05f, 0.05f}, 0, 2, {-1}},  // a sum not above 0.1
      {{0.0f, 5.0f}, 0, 2, {1}},
      {{3.0f, 0.0f, 2.0f}, 1, 2, {-1}},
      {{3.0f, 0.0f, 2.0f}, 1, 3, {2}},
      {{1.0f, 1.0f, 1.0f}, 0, 3, {0, 1, 2}},
      {{1.0f}, 1, 1, {-1}},
  };
  for (const auto& c : cases) {
    std::map<i32, int> seen;
    for (int n = 0; n < 300; ++n) ++seen[SLib_set_instance::i32_PickWeighted(c.weights.data(), c.first, c.end)];
    for (const auto& [index, times] : seen)
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), index), c.allowed.end()) << index;
    EXPECT_EQ(seen.size(), c.allowed.size());  // every allowed answer comes up
  }
}

TEST_F(SoundSetInstances, FactoryMakesTheInstanceOfEachFileType) {
  std::unique_ptr<SLib_instance> made[8];
  for (u32 type = 0; type < 8; ++type) made[type].reset(SLib_instance_po_Create(type));
  EXPECT_EQ(made[0], nullptr);
  EXPECT_NE(dynamic_cast<SLib_buffer_S*>(made[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<SLib_stream_S*>(made[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<SLib_set_instance*>(made[3].get()), nullptr);
  auto* hole = dynamic_cast<SLib_hole_instance*>(made[4].get());
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(hole->f32_GetDuration(), 1.0f);
  EXPECT_NE(dynamic_cast<SLib_smx_instance*>(made[5].get()), nullptr);
  EXPECT_NE(dynamic_cast<SLib_mic_instance*>(made[6].get()), nullptr);
  EXPECT_NE(dynamic_cast<SLib_smp_instance*>(made[7].get()), nullptr);
}

TEST_F(SoundSetInstances, SinglePickModesChooseTheirMembers) {
  // Mode 0: the set's cursor, whichever instance plays.
  SLib_set* inOrder = po_Set(0, {1, 1, 1});
  SLib_set_instance* a = po_PlaySet(inOrder, SLib_kCreateKeep);
  SLib_set_instance* b = po_PlaySet(inOrder, SLib_kCreateKeep);
  a->Play(0);
  b->Play(0);
  EXPECT_EQ(Played(inOrder), (std::vector<int>{0, 1, 2, 0}));

  // Mode 1: weights 1, 0 always give member 0.
  SLib_set* weighted = po_Set(1, {1, 0});
  SLib_set_instance* w = po_PlaySet(weighted, SLib_kCreateKeep);
  for (int n = 0; n < 20; ++n) w->Play(0);
  EXPECT_EQ(Played(weighted), std::vector<int>(21, 0));

  // Mode 1 with flag 0x2 and weights 1, 1: never the same member twice in a
  // row, and the weights are whole again after each play.
  SLib_set* noRepeat = po_Set(1, {1, 1});
  noRepeat->mu32_SetFlags |= SLib_kSetNoRepeat;
  SLib_set_instance* r = po_PlaySet(noRepeat, SLib_kCreateKeep);
  for (int n = 0; n < 20; ++n) r->Play(0);
  const std::vector<int> seq = Played(noRepeat);
  ASSERT_EQ(seq.size(), 21u);
  for (size_t i = 1; i < seq.size(); ++i) EXPECT_NE(seq[i], seq[i - 1]) << i;
  EXPECT_EQ(noRepeat->maf32_Weights, (std::vector<f32>{1, 1}));

  // Mode 4: weight 100 always starts, a negative weight never, 50 about half
  // the time.
  SLib_set* atOnce = po_Set(4, {100, -1, 50});
  SLib_set_instance* all = po_PlaySet(atOnce, SLib_kCreateKeep);
  for (int n = 0; n < 40; ++n) all->Play(0);
  std::map<int, int> count;
  for (int index : Played(atOnce)) ++count[index];
  EXPECT_EQ(count[0], 41);
  EXPECT_EQ(count[1], 0);
  EXPECT_GT(count[2], 5);
  EXPECT_LT(count[2], 36);
  ASSERT_EQ(all->mapo_Members.size(), 3u);
  EXPECT_EQ(all->mapo_Members[1], nullptr);

  // Mode 7: member 0.
  SLib_set* language = po_Set(7, {1, 1});
  po_PlaySet(language);
  EXPECT_EQ(Played(language), std::vector<int>{0});
}

TEST_F(SoundSetInstances, ChainedSequencePlaysIntroLoopsAndOutroThenEnds) {
  SLib_set* set = po_Set(5, {1, 1, 1, 1}, 1, 2, 1);
  SLib_set_instance* chain = po_PlaySet(set);
  EndMembers(chain, 8);
  EXPECT_EQ(Played(set), (std::vector<int>{0, 1, 2, 1, 2, 3}));
  EXPECT_EQ(mpo_Lib->b_IsInstanceValid(chain), 0u);  // ended and released

  // Endless: the loop section comes back round until a stop.
  SLib_set* endless = po_Set(5, {1, 1, 1, 1}, 1, 2, -1);
  SLib_set_instance* e = po_PlaySet(endless, SLib_kCreateKeep);
  EndMembers(e, 6);
  EXPECT_EQ(Played(endless), (std::vector<int>{0, 1, 2, 1, 2, 1, 2}));
  EXPECT_EQ(e->f32_GetDuration(), -1.0f);
}

TEST_F(SoundSetInstances, ChainedRandomIsFixedForASeedAndKeepsItsSections) {
  // Intro 0-1, loop 2-3 played twice, outro 4-5.
  auto run = [&](u32 seed) {
    sys::SeedRand(seed);
    SLib_set* set = po_Set(6, {1, 1, 1, 1, 1, 1}, 2, 3, 2);
    set->mu32_SetFlags |= SLib_kSetNoRepeat;
    SLib_set_instance* chain = po_PlaySet(set, SLib_kCreateKeep);
    EndMembers(chain, 8);
    EXPECT_EQ(chain->mu32_PlayState, SLib_kPlayStopped);
    return Played(set);
  };
  const std::vector<int> first = run(11);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_LT(first[0], 2);
  EXPECT_GE(first[1], 2);
  EXPECT_LE(first[1], 3);
  EXPECT_GE(first[2], 2);
  EXPECT_LE(first[2], 3);
  EXPECT_NE(first[1], first[2]);  // flag 0x2: the loop member just played waits
  EXPECT_GE(first[3], 4);
  EXPECT_EQ(run(11), first);
}

TEST_F(SoundSetInstances, StopContinuationsFollowTheSetFlags) {
  // Four members: intro 0, loop 1-2, outro 3; endless loop.
  const struct {
    u32 mode, flags;
    int endsAfter;  // members played before the stop
    std::vector<int> played;
  } cases[] = {
      {5, 0, 1, {0}},
      {5, SLib_kSetStopToOutro, 1, {0, 3}},
      {5, SLib_kSetStopToLoop, 1, {0, 1, 2}},
      {5, SLib_kSetStopToLoop | SLib_kSetStopToOutro, 1, {0, 1, 2, 3}},
      {5, SLib_kSetStopToOutro, 2, {0, 1, 3}},  // stopped in the loop section
      {5, SLib_kSetStopNextIntro | SLib_kSetStopToOutro, 2, {0, 1, 2, 3}},
      {6, SLib_kSetStopToOutro, 1, {0, 3}},
      {6, 0, 1, {0}},
  };
  for (const auto& c : cases) {
    SLib_set* set = po_Set(c.mode, {1, 1, 1, 1}, 1, 2, -1);
    set->mu32_SetFlags |= c.flags | SLib_kSetStopByFinishing;
    SLib_set_instance* chain = po_PlaySet(set);
    EndMembers(chain, c.endsAfter - 1);
    chain->Stop();
    EXPECT_EQ(chain->u32_GetState() & 1, 1u);  // still sounding
    EndMembers(chain, 6);
    EXPECT_EQ(Played(set), c.played) << c.mode << " " << c.flags << " " << c.endsAfter;
  }
}

TEST_F(SoundSetInstances, LimitModesStopOrRefuse) {
  auto limited = [&](u32 mode, u16 maximum) {
    SLib_set* set = po_Set(0, {1});
    set->mu16_MaxInstances = maximum;
    set->mu32_LimitMode = mode;
    return set;
  };
  // Mode 2: the older instance goes.
  SLib_set* oldest = limited(2, 1);
  SLib_set_instance* a = po_PlaySet(oldest);
  SLib_set_instance* b = po_PlaySet(oldest);
  EXPECT_EQ(a->mu32_Command, SLib_kCmdRelease);
  EXPECT_EQ(b->mu32_PlayState, SLib_kPlayPlaying);
  EXPECT_EQ(oldest->mu16_Active, 1u);
  // Mode 1: the second is refused and released at the frame.
  SLib_set* refuse = limited(1, 1);
  SLib_set_instance* c = po_PlaySet(refuse);
  SLib_set_instance* d = po_PlaySet(refuse);
  EXPECT_EQ(c->mu32_PlayState, SLib_kPlayPlaying);
  EXPECT_EQ(d->mu32_PlayState, SLib_kPlayIdle);
  EXPECT_EQ(d->mu16_Serial, 0u);
  EXPECT_EQ(refuse->mu16_Active, 1u);
  // Mode 3: the quietest; mode 4: the lowest priority; the new one refused
  // when it is that one.
  SLib_set* quiet = limited(3, 2);
  SLib_set_instance* loud = po_PlaySet(quiet);
  SLib_set_instance* soft = po_PlaySet(quiet);
  loud->mi32_LastVolume = -100;
  soft->mi32_LastVolume = -3000;
  SLib_set_instance* third = po_PlaySet(quiet);
  EXPECT_EQ(soft->mu32_Command, SLib_kCmdRelease);
  EXPECT_NE(loud->mu32_Command, SLib_kCmdRelease);
  EXPECT_EQ(third->mu32_PlayState, SLib_kPlayPlaying);
  SLib_set* priority = limited(4, 1);
  SLib_set_instance* high = po_PlaySet(priority);
  high->mi16_Priority = 200;
  SLib_set_instance* low = po_PlaySet(priority);
  EXPECT_EQ(low->mu32_PlayState, SLib_kPlayIdle);
  EXPECT_EQ(high->mu32_PlayState, SLib_kPlayPlaying);
  Frame();
  EXPECT_EQ(mpo_Lib->b_IsInstanceValid(low), 0u);
  // The counts go once per serial: stop, end and release give one back.
  high->Stop();
  Frame();
  Frame();
  EXPECT_EQ(priority->mu16_Active, 0u);
}

TEST_F(SoundSetInstances, GroupLimitsCountGroupsAndParents) {
  // Group 1 (maximum 3) with child 10 (maximum 1).
  auto* table = new SLib_tt_GroupTable;
  SLib_tt_LimitGroup group;
  group.u32_Id = 1;
  group.u32_Maximum = 3;
  SLib_tt_LimitGroup child;
  child.u32_Id = 10;
  child.u32_Maximum = 1;
  group.at_Children.push_back(child);
  table->at_Groups.push_back(group);
  SLib_BuildGroupIndex(table);
  SLib_gpt_GroupTable = table;
  SLib_set* set = po_Set(0, {1});
  set->mu16_MaxInstances = 8;
  set->mu32_LimitMode = 5;
  set->mu32_LimitGroup = 10;
  SLib_tt_GroupCounters& counts = SLib_set_instance::t_GroupCounters();
  SLib_set_instance* a = po_PlaySet(set);
  EXPECT_EQ(counts.mt_ByGroup[10], 1u);
  EXPECT_EQ(counts.mt_ByParent[1], 1u);
  // Beyond the child's maximum: the older one (smaller serial) gives way.
  SLib_set_instance* b = po_PlaySet(set);
  EXPECT_EQ(a->mu32_Command, SLib_kCmdRelease);
  EXPECT_EQ(b->mu32_PlayState, SLib_kPlayPlaying);
  EXPECT_EQ(counts.mt_ByGroup[10], 1u);
  // A set of the parent group itself: counted there too, within both maxima.
  SLib_set* sibling = po_Set(0, {1});
  sibling->mu16_MaxInstances = 8;
  sibling->mu32_LimitMode = 5;
  sibling->mu32_LimitGroup = 1;
  SLib_set_instance* c = po_PlaySet(sibling);
  EXPECT_EQ(c->mu32_PlayState, SLib_kPlayPlaying);
  EXPECT_EQ(counts.mt_ByGroup[1], 1u);
  EXPECT_EQ(counts.mt_ByParent[1], 2u);
  EXPECT_NE(b->mu32_Command, SLib_kCmdRelease);
  // Counts go once per serial.
  b->Release();
  b->Release();
  c->Release();
  EXPECT_EQ(counts.mt_ByGroup.count(10), 0u);
  EXPECT_EQ(counts.mt_ByParent.count(1), 0u);
  // Beyond the maximum with no live instance to stop (the one counted has
  // ended, its frame not run yet): the new one is refused.
  SLib_set_instance* e = po_PlaySet(set);
  e->mpo_Member->Stop();
  SLib_set_instance* f = po_PlaySet(set);
  EXPECT_EQ(f->mu32_PlayState, SLib_kPlayIdle);
  EXPECT_EQ(f->mu16_Serial, 0u);
  EXPECT_EQ(counts.mt_ByGroup[10], 1u);
  e->Release();
  EXPECT_EQ(counts.mt_ByGroup.count(10), 0u);
  EXPECT_EQ(counts.mt_ByParent.count(1), 0u);
}

TEST_F(SoundSetInstances, QuietSetsTurnVirtualAfterASecondAndComeBack) {
  mpo_Lib->mu32_ProjectOptions = SLib_kOptionVirtualSets;
  SLib_set* set = po_Set(0, {1});
  set->mi32_BaseVolume = -9500;
  SLib_set_instance* quiet = po_PlaySet(set, SLib_kCreateKeep);
  for (int n = 0; n < 5; ++n) Frame(0.25f);
  EXPECT_FALSE(quiet->mu32_Flags & SLib_kInstVirtual);
  Frame(0.25f);
  EXPECT_TRUE(quiet->mu32_Flags & SLib_kInstVirtual);
  quiet->mi32_VolumeOffset = -9000;
  Frame();
  EXPECT_FALSE(quiet->mu32_Flags & SLib_kInstVirtual);
  // Without the option nothing turns virtual.
  mpo_Lib->mu32_ProjectOptions = 0;
  quiet->mi32_VolumeOffset = -9500;
  for (int n = 0; n < 10; ++n) Frame(0.25f);
  EXPECT_FALSE(quiet->mu32_Flags & SLib_kInstVirtual);
}

TEST_F(SoundSetInstances, MembersTakeTheSetsLevelsAndPrioritySpread) {
  SLib_set* set = po_Set(0, {1});
  set->mat_Params[0].f32_Volume = -6.0f;
  set->mi32_BaseVolume = -300;
  set->mf32_PrioritySpread = 1.0f;
  set->mu16_Priority = 200;
  SLib_set_instance* instance = po_PlaySet(set, SLib_kCreateKeep);
  Frame();
  SLib_instance* member = instance->mpo_Member;
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->mi32_VolumeOffset, -900);
  EXPECT_TRUE(member->mu32_Flags & SLib_kInstAccumulated);
  // The spread by the measured level: -3 dB gives 0.708 x 200; near silence
  // 0. The member takes it without the set bit.
  Frame();
  Frame();
  EXPECT_EQ(instance->mi16_Priority, 142 | 0x1000);
  EXPECT_EQ(member->mi16_Priority, 142);
  instance->mi32_LastVolume = -10000;
  instance->AccumulateFrame(mpo_Lib.get());
  EXPECT_EQ(instance->mi16_PendingPriority, static_cast<i16>(0x1000));
}

TEST_F(SoundSetInstances, DurationsByMode) {
  SLib_set* chain = po_Set(5, {1, 1, 1, 1}, 1, 2, 2);
  chain->mapo_Members[3] = nullptr;  // plays 0.25 s of silence
  chain->mat_Params[3].f32_Length = 0.25f;
  SLib_set_instance* a = po_PlaySet(chain, SLib_kCreateKeep);
  EXPECT_FLOAT_EQ(a->f32_GetDuration(), 1.0f + 2.0f * 3.0f + 0.25f);
  chain->mu32_PlayMode = 6;  // random modes count the loop section L times
  EXPECT_FLOAT_EQ(a->f32_GetDuration(), 1.0f + 2.0f * 2.0f + 0.25f);
  chain->mi32_LoopCount = 0;
  EXPECT_FLOAT_EQ(a->f32_GetDuration(), 3.25f);
  chain->mi32_LoopCount = -1;
  EXPECT_EQ(a->f32_GetDuration(), -1.0f);
  SLib_set* single = po_Set(0, {1, 1});
  single->mapo_Members[1] = nullptr;
  single->mat_Params[1].f32_Length = 0.5f;
  SLib_set_instance* s = po_PlaySet(single, SLib_kCreateKeep);
  s->mpo_Member->mu32_Loop = 0;
  EXPECT_FLOAT_EQ(s->f32_GetDuration(), 1.0f);
  s->Play(0);  // the hole of member 1
  auto* hole = dynamic_cast<SLib_hole_instance*>(s->mpo_Member);
  ASSERT_NE(hole, nullptr);
  EXPECT_FLOAT_EQ(s->f32_GetDuration(), 0.5f);
  // The hole ends after its time in frames.
  mpo_Lib->mf32_FrameTime = 0.1f;
  for (int n = 0; n < 4; ++n) s->AccumulateFrame(mpo_Lib.get());
  EXPECT_TRUE(hole->b_IsPlaying());
  s->AccumulateFrame(mpo_Lib.get());
  s->AccumulateFrame(mpo_Lib.get());
  EXPECT_FALSE(hole->b_IsPlaying());
}

TEST_F(SoundSetInstances, FadeOutEndingAtSilenceFinishesTheStop) {
  TIM_gf_DT = 1.0f / 60.0f;
  sndtest::LinearCurve curve(0.0f, 1.0f, 0.0f, -100.0f);
  SLib_set* set = po_Set(0, {1});
  auto fade = std::make_unique<SLib_insert_fadeout>();
  fade->mpt_Curve = &curve.curve;
  fade->mf32_Duration = 0.05f;
  set->mapt_Inserts[0] = std::move(fade);
  SLib_set_instance* instance = po_PlaySet(set);
  const SLib_Handle handle = SLib_h_AllocHandle(instance);
  Frame();
  SLib_instance* member = instance->mpo_Member;
  ASSERT_NE(member, nullptr);
  instance->Stop();
  EXPECT_EQ(member->mu32_Command, 3u);  // kept playing while the fade runs
  Frame();
  EXPECT_EQ(member->mu32_PlayState, SLib_kPlayPlaying);
  EXPECT_NE(SLib_po_GetInstance(handle), nullptr);
  for (int n = 0; n < 5; ++n) Frame();
  EXPECT_EQ(SLib_po_GetInstance(handle), nullptr);
  static_cast<SLib_insert_fadeout*>(set->mapt_Inserts[0].get())->mpt_Curve = nullptr;
}

}  // namespace
