// Gapless and queued sound sets rendered on a manual device: the voice's
// output is the members' data one after the other (delays as silence),
// endless loops keep going across many list refills, stops append, restart
// from or replace with the tail, and the queue mode plays what was queued.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <vector>

#include "base/loader/loa_loader.h"
#include "platform/audio/audio_debug.h"
#include "platform/audio/mixer.h"
#include "platform/sys/clock.h"
#include "platform/sys/random.h"
#include "slib_test_support.h"
#include "sound/slib_file_set.h"
#include "sound/slib_set_instance.h"
#include "sound/slib_wave.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

std::atomic<u64> g_Clock{0};
u64 u64_Clock() { return g_Clock.load(); }

constexpr u32 kRate = 48000;
constexpr u32 kStep = 240;  // 5 ms

// Samples that never repeat within a member and are never 0.
std::vector<int16_t> Piece(size_t n, int seed) {
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(((i * 37 + seed * 1013) % 20000) + 100);
  return out;
}

class SoundGaplessSets : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    SLib_gpfn_InstanceFactory = SLib_po_CreateVoiceInstance;
    ASSERT_EQ(LOA_b_Init(), 1u);
    g_Clock.store(sys::kPerformanceFrequency);
    mpfn_Counter = sys::SetPerformanceCounterSource(&u64_Clock);
    sys::SeedRand(5);
    if (mb_TimerThread) {
      mpo_ThreadClock = std::make_unique<audio::TimerClock>(audio::TimerClock::Mode::Threaded);
      mpo_Lib->UseTimerClock(mpo_ThreadClock.get());
    }
    ASSERT_EQ(b_Start(), 1u);
  }
  void TearDown() override {
    mpo_Lib->ShutdownDevice();
    mb_Started = false;
    for (auto& set : mapo_Sets) set->mapo_Members.clear();
    mapo_Sets.clear();
    for (SLib_file* file : mapo_Files) mpo_Lib->ReleaseFile(file);
    LOA_Destroy();
    sys::SetPerformanceCounterSource(mpfn_Counter);
    SoundLibraryTest::TearDown();
  }
  // Members of the given lengths (samples), loaded as memory files.
  void Members(std::vector<size_t> lengths) {
    for (size_t i = 0; i < lengths.size(); ++i) {
      mapi16_Pieces.push_back(Piece(lengths[i], static_cast<int>(i) + 1));
      const u32 key = 0x500 + static_cast<u32>(i);
      mo_Big.Add(key, Riff({Chunk("fmt ", Fmt(1, 1, kRate)), Chunk("data", Samples16(mapi16_Pieces.back()))}));
    }
    for (size_t i = 0; i < lengths.size(); ++i) {
      LOA_tt_Ref ref{};
      ref.p_Big = mo_Big.get() != nullptr ? mo_Big.get() : mo_Big.Open();
      ref.h_Key = 0x500 + static_cast<u32>(i);
      ref.u32_Param = SLib_kFileMemory;
      SLib_file* file = static_cast<SLib_file*>(SLib_p_Callback_LoadFile(&ref));
      ASSERT_NE(file, nullptr);
      file->b_LoadData();
      mapo_Files.push_back(file);
    }
  }
  SLib_set* po_Set(u32 mode, u32 first, u32 last, i32 loops, u32 flags = 0) {
    auto set = std::make_unique<SLib_set>();
    set->mu32_PlayMode = mode;
    set->mu32_MemberCount = static_cast<u32>(mapo_Files.size());
    set->mapo_Members = mapo_Files;
    set->mat_Params.resize(mapo_Files.size());
    if (set->b_HasCurrentWeights()) set->maf32_Weights.assign(mapo_Files.size(), 1.0f);
    set->mu32_LoopFirst = first;
    set->mu32_LoopLast = last;
    set->mi32_LoopCount = loops;
    set->mu32_SetFlags |= flags;
    mapo_Sets.push_back(std::move(set));
    return mapo_Sets.back().get();
  }
  // Plays the set; the first frame sets the voice's level (centre pan).
  SLib_set_instance* po_Start(SLib_set* set) {
    auto* instance = static_cast<SLib_set_instance*>(
        mpo_Lib->po_CreateInstance(set, SLib_kCreateKeep, nullptr, nullptr, nullptr));
    EXPECT_NE(instance, nullptr);
    Frame();
    mu32_From = static_cast<u32>(Output().size() / 2);
    return instance;
  }
  void Frame() {
    mpo_Lib->BeginFrame(1);
    mpo_Lib->OneFrame(1);
  }
  // Renders with a frame every 20 ms.
  void Play(u32 ms) {
    audio::ManualSink* sink = audio::po_ManualSink(mpo_Lib->po_Device());
    for (u32 t = 0; t < ms; t += 20) {
      for (u32 i = 0; i < 4; ++i) {
        sink->Render(kStep);
        g_Clock.fetch_add(sys::kPerformanceFrequency / 200);
        mo_Clock.u32_Tick();
      }
      Frame();
    }
  }
  const std::vector<f32>& Output() { return audio::po_ManualSink(mpo_Lib->po_Device())->Output(); }
  // The left channel from the start of the set, back in samples (the
  // centre pan's gain taken off); the trailing silence dropped.
  std::vector<int16_t> Heard() {
    const f32 g = audio::f32_LevelToGain(-301);
    std::vector<int16_t> out;
    for (size_t i = mu32_From; i < Output().size() / 2; ++i)
      out.push_back(static_cast<int16_t>(std::lround(Output()[2 * i] / g * 32768.0f)));
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }
  // Splits the heard samples into members (-1 for a silence run); fails on
  // samples that start no member.
  std::vector<int> Pieces(const std::vector<int16_t>& heard, size_t* matched = nullptr) {
    std::vector<int> out;
    size_t at = 0;
    while (at < heard.size()) {
      if (heard[at] == 0) {
        while (at < heard.size() && heard[at] == 0) ++at;
        out.push_back(-1);
        continue;
      }
      int found = -1;
      for (size_t m = 0; m < mapi16_Pieces.size() && found < 0; ++m) {
        const auto& p = mapi16_Pieces[m];
        if (at + p.size() <= heard.size() && std::equal(p.begin(), p.end(), heard.begin() + at)) found = static_cast<int>(m);
      }
      if (found < 0) break;
      out.push_back(found);
      at += mapi16_Pieces[found].size();
    }
    if (matched != nullptr) *matched = at;
    return out;
  }

  SoundBig mo_Big;
  std::vector<SLib_file*> mapo_Files;
  std::vector<std::vector<int16_t>> mapi16_Pieces;
  std::vector<std::unique_ptr<SLib_set>> mapo_Sets;
  sys::CounterSource mpfn_Counter = nullptr;
  u32 mu32_From = 0;
  bool mb_TimerThread = false;
  std::unique_ptr<audio::TimerClock> mpo_ThreadClock;  // goes after the library's shutdown
};

// The voice refilled by the library's timer thread while the frames change
// its region lists.
class SoundSetThread : public SoundGaplessSets {
 protected:
  SoundSetThread() { mb_TimerThread = true; }
};

TEST_F(SoundGaplessSets, SequenceRendersIntroLoopsOutroAndDelays) {
  Members({4800, 2400, 3840});
  SLib_set* set = po_Set(2, 1, 1, 2);
  set->mat_Params[2].f32_Delay = 0.05f;
  SLib_set_instance* instance = po_Start(set);
  EXPECT_FLOAT_EQ(instance->f32_GetDuration(), 0.1f + 3 * 0.05f + 0.08f);
  Play(1500);
  std::vector<int16_t> expected;
  for (int m : {0, 1, 1, 1}) expected.insert(expected.end(), mapi16_Pieces[m].begin(), mapi16_Pieces[m].end());
  expected.resize(expected.size() + kRate / 20, 0);
  expected.insert(expected.end(), mapi16_Pieces[2].begin(), mapi16_Pieces[2].end());
  EXPECT_EQ(Heard(), expected);
  EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayStopped);
  EXPECT_EQ(instance->mpt_Schedule, nullptr);  // every node went back
  EXPECT_GE(SLib_set_instance::u32_FreeNodes(), 5u);
}

TEST_F(SoundGaplessSets, RandomPicksKeepTheirSectionsWithoutGaps) {
  Members({2400, 1920, 2880, 3360});
  SLib_set* set = po_Set(3, 1, 2, 3, SLib_kSetNoRepeat);
  SLib_set_instance* instance = po_Start(set);
  Play(1500);
  size_t matched = 0;
  const std::vector<int16_t> heard = Heard();
  const std::vector<int> pieces = Pieces(heard, &matched);
  EXPECT_EQ(matched, heard.size());
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], 0);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(pieces[i] == 1 || pieces[i] == 2) << i;
  EXPECT_NE(pieces[1], pieces[2]);
  EXPECT_NE(pieces[2], pieces[3]);
  EXPECT_EQ(pieces[4], 3);
  EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayStopped);
}

TEST_F(SoundGaplessSets, EndlessLoopsRefillTheSpentListsAndStopsPlayTheTail) {
  // Intro 0, loop 1-2, outro 3; short members, many list swaps.
  const struct {
    u32 flags;
    u32 atBoundary;  // the tail starts where a whole member ended
  } cases[] = {
      {SLib_kSetStopToOutro | SLib_kSetStopByFinishing, 1},
      {SLib_kSetStopToOutro, 0},
  };
  Members({1440, 960, 1200, 2000});
  for (const auto& c : cases) {
    SLib_set* set = po_Set(2, 1, 2, -1, c.flags);
    SLib_set_instance* instance = po_Start(set);
    EXPECT_EQ(instance->f32_GetDuration(), -1.0f);
    Play(6000);
    EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayPlaying);
    // Intro, then the loop section over and over with nothing left out.
    std::vector<int16_t> heard = Heard();
    size_t matched = 0;
    std::vector<int> pieces = Pieces(heard, &matched);
    EXPECT_GE(matched + 12000, heard.size());  // all but the part member at the end
    ASSERT_GT(pieces.size(), 200u);
    EXPECT_EQ(pieces[0], 0);
    for (size_t i = 1; i < pieces.size(); ++i) ASSERT_EQ(pieces[i], i % 2 == 1 ? 1 : 2) << i;
    instance->Stop();
    Play(3000);
    EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayStopped);
    heard = Heard();
    const auto& outro = mapi16_Pieces[3];
    ASSERT_GT(heard.size(), outro.size());
    EXPECT_TRUE(std::equal(outro.begin(), outro.end(), heard.end() - static_cast<long>(outro.size())));
    const std::vector<int16_t> before(heard.begin(), heard.end() - static_cast<long>(outro.size()));
    pieces = Pieces(before, &matched);
    if (c.atBoundary) {
      EXPECT_EQ(matched, before.size());
    } else {
      // Cut inside a member: what is heard up to there is still the loop.
      EXPECT_GE(matched + 1200, before.size());
    }
    mpo_Lib->StopAll();
    Frame();
  }
}

TEST_F(SoundGaplessSets, StopAtOnceRestartsFromTheTail) {
  Members({1440, 960, 1200, 2000});
  SLib_set* set = po_Set(2, 1, 2, -1, SLib_kSetStopToOutro | SLib_kSetStopAtOnce);
  SLib_set_instance* instance = po_Start(set);
  Play(500);
  const size_t stoppedAt = Output().size() / 2;
  instance->Stop();
  Play(500);
  EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayStopped);
  const auto& outro = mapi16_Pieces[3];
  const std::vector<int16_t> heard = Heard();
  ASSERT_EQ(heard.size(), stoppedAt - mu32_From + outro.size());
  EXPECT_TRUE(std::equal(outro.begin(), outro.end(), heard.begin() + static_cast<long>(stoppedAt - mu32_From)));
}

TEST_F(SoundGaplessSets, QueueModePlaysTheQueuedMembersBetweenItsIdleMember) {
  Members({4800, 2400, 3360});
  SLib_set* set = po_Set(8, 0, 0, 0);
  SLib_set_instance* instance = po_Start(set);
  const u16 queued[] = {1, 2};
  const u16 wrong[] = {3};
  EXPECT_EQ(instance->b_QueueMembers(wrong, 1), 0u);
  Play(300);
  EXPECT_EQ(instance->b_QueueMembers(queued, 2), 1u);
  std::vector<u32> states{instance->mu32_QueueState};
  for (int n = 0; n < 400; ++n) {
    Play(20);
    if (instance->mu32_QueueState != states.back()) states.push_back(instance->mu32_QueueState);
  }
  EXPECT_EQ(states, (std::vector<u32>{1, 2, 3, 0}));
  const std::vector<int16_t> heard = Heard();
  size_t matched = 0;
  std::vector<int> pieces = Pieces(heard, &matched);
  EXPECT_GE(matched + 4800, heard.size());
  // Member 0 over and over, members 1 and 2 once, in order, between.
  std::vector<int> others;
  for (size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i] != 0) others.push_back(pieces[i]);
  EXPECT_EQ(others, (std::vector<int>{1, 2}));
  instance->Stop();
  Frame();
  EXPECT_EQ(instance->b_QueueMembers(queued, 2), 0u);
}

TEST_F(SoundSetThread, EndlessListsRefilledAndStoppedWhileTheTimerReadsThem) {
  Members({1440, 960, 1200, 2000});
  SLib_set* set = po_Set(2, 1, 2, -1, SLib_kSetStopToOutro | SLib_kSetStopByFinishing);
  SLib_set_instance* instance = po_Start(set);
  const u32 listsBefore = instance->u32_FreeNodes();
  for (int n = 0; n < 150; ++n) {
    Play(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(instance->u32_FreeNodes(), listsBefore);  // members were passed
  instance->Stop();
  for (int n = 0; n < 500 && instance->mu32_PlayState != SLib_kPlayStopped; ++n) {
    Play(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(instance->mu32_PlayState, SLib_kPlayStopped);
}

}  // namespace
