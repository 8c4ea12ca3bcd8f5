// The timer's five tasks, the voice service lists they walk, and the
// deferred command queue that carries EAX changes to the timer thread.

#include <chrono>
#include <thread>

#include "platform/audio/audio_debug.h"
#include "slib_test_support.h"
#include "sound/slib_options.h"

namespace {

using slibtest::ManualDevice;
using slibtest::SoundLibraryTest;
using slibtest::SoundProbe;

class SoundTimer : public SoundLibraryTest {
 protected:
  // A listed stream voice and a listed region (refill-list) voice.
  void ListTwoVoices() {
    mpo_Stream = po_Play(&mo_Sample, SLib_kCreateLoop);
    mpo_Region = po_Play(&mo_Sample, SLib_kCreateLoop);
    ASSERT_NE(mpo_Stream, nullptr);
    ASSERT_NE(mpo_Region, nullptr);
    mpo_Stream->UseStreamState();
    mpo_Region->UseStreamState();
    mpo_Region->mu32_Regions = 1;
    ASSERT_EQ(mpo_Stream->b_AddToService(SLib_kServiceStream), 1u);
    ASSERT_EQ(mpo_Region->b_AddToService(SLib_kServiceRefill), 1u);
  }
  SoundProbe* mpo_Stream = nullptr;
  SoundProbe* mpo_Region = nullptr;
};

TEST_F(SoundTimer, EachCycleRunsVoiceServiceThriceThenEaxCommitThenPrefetch) {
  ASSERT_EQ(b_Start(), 1u);
  ListTwoVoices();
  SLib_eax_S* eax = mpo_Lib->po_Eax();
  ASSERT_NE(eax, nullptr);
  struct Step {
    u32 ticks;  // after this many ticks in all
    u32 streamRefills, regionRefills, commits, prefetches, index;
  };
  // Ticks run: refill list, streams, refill list, EAX commit, prefetch.
  const Step steps[] = {
      {1, 0, 1, 0, 0, 1}, {2, 1, 1, 0, 0, 2}, {3, 1, 2, 0, 0, 3}, {4, 1, 2, 1, 0, 4},
      {5, 1, 2, 1, 1, 0}, {10, 2, 4, 2, 2, 0}, {11, 2, 5, 2, 2, 1},
  };
  u32 ticks = 0;
  for (const Step& s : steps) {
    while (ticks < s.ticks) ticks += mo_Clock.u32_Tick();
    SCOPED_TRACE(ticks);
    EXPECT_EQ(mpo_Stream->mu32_Refills.load(), s.streamRefills);
    EXPECT_EQ(mpo_Region->mu32_Refills.load(), s.regionRefills);
    EXPECT_EQ(eax->mu32_Commits.load(), s.commits);
    EXPECT_EQ(mpo_Lib->mpo_Prefetcher->mu32_Services.load(), s.prefetches);
    EXPECT_EQ(mpo_Lib->u32_TimerTaskIndex(), s.index);
  }
}

TEST_F(SoundTimer, AStaleIdOrNoVoicePoolChangesNothing) {
  ASSERT_EQ(b_Start(), 1u);
  ListTwoVoices();
  const u32 id = mpo_Lib->u32_TimerId();
  ASSERT_NE(id, 0u);
  SLib_TimerCallback(id + 1, 0, mpo_Lib.get(), 0, 0);
  SLib_TimerCallback(0, 0, mpo_Lib.get(), 0, 0);
  EXPECT_EQ(mpo_Lib->u32_TimerTaskIndex(), 0u);
  EXPECT_EQ(mpo_Region->mu32_Refills.load(), 0u);
  mpo_Lib->mu32_DeviceReady.store(0);
  SLib_TimerCallback(id, 0, mpo_Lib.get(), 0, 0);
  EXPECT_EQ(mpo_Lib->u32_TimerTaskIndex(), 0u);
  EXPECT_EQ(mpo_Region->mu32_Refills.load(), 0u);
  mpo_Lib->mu32_DeviceReady.store(1);
  SLib_TimerCallback(id, 0, mpo_Lib.get(), 0, 0);
  EXPECT_EQ(mpo_Lib->u32_TimerTaskIndex(), 1u);
  EXPECT_EQ(mpo_Region->mu32_Refills.load(), 1u);
}

TEST_F(SoundTimer, ServiceListsKeepTheirLimitsAndMembership) {
  ASSERT_EQ(b_Start(), 1u);
  SoundProbe* voices[10] = {};
  for (u32 i = 0; i < 10; ++i) {
    voices[i] = po_Play(&mo_Sample, SLib_kCreateLoop);
    voices[i]->UseStreamState();
  }
  // Max streams is 8: the ninth stream is refused a place.
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(voices[i]->b_AddToService(SLib_kServiceStream), 1u);
  EXPECT_EQ(voices[8]->b_AddToService(SLib_kServiceStream), 0u);
  EXPECT_EQ(voices[8]->mpt_Stream->u32_Membership.load(), 0u);
  EXPECT_EQ(mpo_Lib->u32_StreamListCount(), 8u);
  // A listed voice, or one without stream state, answers 1 and stays as it is.
  EXPECT_EQ(voices[0]->b_AddToService(SLib_kServiceRefill), 1u);
  EXPECT_EQ(voices[0]->mpt_Stream->u32_Membership.load(), SLib_kServiceStream);
  // The refill list takes region voices only.
  EXPECT_EQ(voices[9]->b_AddToService(SLib_kServiceRefill), 1u);
  EXPECT_EQ(mpo_Lib->u32_RefillListCount(), 0u);
  voices[9]->mu32_Regions = 1;
  EXPECT_EQ(voices[9]->b_AddToService(SLib_kServiceRefill), 1u);
  EXPECT_EQ(mpo_Lib->u32_RefillListCount(), 1u);
  // Removal moves the last entry into the gap; destruction leaves the list.
  voices[2]->RemoveFromService();
  EXPECT_EQ(voices[2]->mpt_Stream->u32_Membership.load(), 0u);
  EXPECT_EQ(mpo_Lib->u32_StreamListCount(), 7u);
  EXPECT_EQ(voices[8]->b_AddToService(SLib_kServiceStream), 1u);
  mpo_Lib->DestroyInstanceNow(voices[9]);
  mpo_Lib->OneFrame(1);
  EXPECT_EQ(mpo_Lib->u32_RefillListCount(), 0u);
  // Applying a new maximum clears the stream list.
  const SLib_tt_ProjectOptions saved = SLib_gt_ProjectOptions;
  SLib_gt_ProjectOptions.u32_MaxStreams = 2;
  mpo_Lib->ApplyProjectOptions();
  SLib_gt_ProjectOptions = saved;
  EXPECT_EQ(mpo_Lib->mu32_MaxStreamChanged, 0u);
  EXPECT_EQ(mpo_Lib->u32_StreamListCount(), 0u);
  EXPECT_EQ(voices[0]->mpt_Stream->u32_Membership.load(), 0u);
  EXPECT_EQ(voices[0]->b_AddToService(SLib_kServiceStream), 1u);
  EXPECT_EQ(voices[1]->b_AddToService(SLib_kServiceStream), 1u);
  EXPECT_EQ(voices[3]->b_AddToService(SLib_kServiceStream), 0u);
}

TEST_F(SoundTimer, EaxChangesWaitForTheCommitTask) {
  audio::DeviceConfig config = ManualDevice();
  config.has3D = true;
  config.hasEax5 = true;
  ASSERT_EQ(b_Start(config), 1u);
  audio::ClearPropertyLog(mpo_Lib->po_Device());
  const u32 volume = 0xFFFFF830u;  // -2000
  ASSERT_EQ(mpo_Lib->po_Eax()->b_SetProperty(SLib_gat_EaxIds[SLib_kEaxIdSlot0], SLib_kEaxSlotVolume, &volume,
                                             sizeof volume),
            1u);
  for (u32 i = 0; i < 3; ++i) mo_Clock.u32_Tick();
  EXPECT_TRUE(audio::GetPropertyLog(mpo_Lib->po_Device()).empty());
  mo_Clock.u32_Tick();
  const std::vector<audio::PropertyWrite> log = audio::GetPropertyLog(mpo_Lib->po_Device());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].set == SLib_gat_EaxIds[SLib_kEaxIdSlot0]);
  EXPECT_EQ(log[0].id, SLib_kEaxSlotVolume);
  EXPECT_EQ(log[0].data, std::vector<u8>({0x30, 0xF8, 0xFF, 0xFF}));
}

TEST(SoundDeferredQueue, PopsInPushOrderAndAnEmptyPopChangesNothing) {
  for (u32 pool : {0u, 2u}) {
    SCOPED_TRACE(pool);
    SLib_tt_DeferredQueue queue;
    queue.Create(1, pool);
    const u8 a[3] = {1, 2, 3};
    queue.Push(10, 1, 2, a, sizeof a);
    queue.Push(11, 3, 4, nullptr, 0);
    queue.Push(12, 5, 6, a, 1);  // beyond a pool of 2: a node of its own
    std::vector<u8> payload;
    u32 v1 = 0, v2 = 0, id = 0;
    const struct {
      u32 id, v1, v2;
      std::vector<u8> payload;
    } expected[] = {{10, 1, 2, {1, 2, 3}}, {11, 3, 4, {}}, {12, 5, 6, {1}}};
    for (const auto& e : expected) {
      ASSERT_EQ(queue.u32_Pop(&payload, &v1, &v2, &id), 1u);
      EXPECT_EQ(id, e.id);
      EXPECT_EQ(v1, e.v1);
      EXPECT_EQ(v2, e.v2);
      EXPECT_EQ(payload, e.payload);
    }
    payload = {9};
    v1 = v2 = id = 77;
    EXPECT_EQ(queue.u32_Pop(&payload, &v1, &v2, &id), 0u);
    EXPECT_EQ(payload, std::vector<u8>{9});
    EXPECT_EQ(v1 + v2 + id, 3 * 77u);
    // Nodes come back to the pool and serve again.
    queue.Push(13, 0, 0, nullptr, 0);
    queue.Push(14, 0, 0, nullptr, 0);
    EXPECT_EQ(queue.u32_Count(), 2u);
    queue.Clear();
    EXPECT_EQ(queue.u32_Count(), 0u);
  }
}

// On the real timer thread: a voice is destroyed while the timer refills it,
// and shutdown leaves no callback behind.
class SoundTimerThread : public SoundLibraryTest {};

class SlowProbe : public SoundProbe {
 public:
  void Refill() override {
    mb_Inside.store(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    SoundProbe::Refill();
    mb_Inside.store(0);
  }
  std::atomic<u32> mb_Inside{0};
};

TEST_F(SoundTimerThread, DestroyingAVoiceWaitsForItsRefillAndShutdownStopsTheTimer) {
  audio::TimerClock clock(audio::TimerClock::Mode::Threaded);
  mpo_Lib->UseTimerClock(&clock);
  ASSERT_EQ(b_Start(), 1u);
  for (u32 round = 0; round < 5; ++round) {
    SlowProbe* voice = new SlowProbe;
    voice->mpo_Lib = mpo_Lib.get();
    voice->UseStreamState();
    voice->mu32_Regions = 1;
    ASSERT_EQ(voice->b_AddToService(SLib_kServiceRefill), 1u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (voice->mu32_Refills.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(voice->mu32_Refills.load(), 0u);
    // Leaves the list before its destruction begins (as the library's own
    // destruction does): the timer never sees it again.
    voice->LeaveService();
    EXPECT_EQ(voice->mb_Inside.load(), 0u);
    delete voice;
  }
  EXPECT_EQ(mpo_Lib->u32_RefillListCount(), 0u);
  mpo_Lib->ShutdownDevice();
  mb_Started = false;
  EXPECT_EQ(clock.u32_LiveEvents(), 0u);
}

}  // namespace
