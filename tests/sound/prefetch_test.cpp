// The stream prefetcher: which request is read first, head sizes, the
// budget, the timer thread's read and its cancel, reinit, and reads served
// from a prefetched head.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/loader/loa_loader.h"
#include "slib_test_support.h"
#include "sound/slib_files.h"
#include "sound/slib_prefetch.h"
#include "sound/slib_wave.h"
#include "sound_fixtures.h"

using namespace sndtest;

namespace {

// Opens the read state to the test: a read can be shown as running.
class PrefetchProbe : public SLib_prefetch_S {
 public:
  using SLib_prefetch::mu32_ReadState;
};

// Puts a probe in place of the library's prefetcher and drives it by hand through its cycle: a
// request is recorded, Update picks one and reserves its bytes, the timer task reads it, and the
// next Update marks it done and picks another. Tests with real data call po_Stream for every key,
// then LoadStreams once, and find the files in mapo_Loaded in the same order. Tests that need only
// sizes use po_Fake instead.
class SoundPrefetch : public slibtest::SoundLibraryTest {
 protected:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    ASSERT_EQ(b_Start(), 1u);
    delete mpo_Lib->mpo_Prefetcher;
    mpo_Prefetch = new PrefetchProbe;
    mpo_Lib->mpo_Prefetcher = mpo_Prefetch;
    // Has to be above zero before a test makes requests: without a budget they are not even
    // recorded.
    mpo_Prefetch->mu32_Budget = 0x400000;
    SLib_ReadCache_Create(2);
  }
  void TearDown() override {
    // Heads hang on the files' wave data, so they go before the files do.
    mpo_Prefetch->ReleaseAll();
    for (SLib_file* f : mapo_Loaded) mpo_Lib->ReleaseFile(f);
    // The fixture owns these objects and frees them only when it is destroyed, so they leave the
    // library's list while the library is still up.
    for (auto& f : mat_Fake) mpo_Lib->RemoveFile(f.get());
    LOA_Destroy();
    SoundLibraryTest::TearDown();
  }
  // A stream file read from the bigfile: mono 16-bit samples 1, 2, 3, ...
  SLib_file* po_Stream(u32 key, u32 samples) {
    std::vector<int16_t> s(samples);
    // Sample i is key + i, so the first sample tells which file a head came from.
    for (u32 i = 0; i < samples; ++i) s[i] = static_cast<int16_t>(key + i);
    mo_Big.Add(key, Riff({Chunk("fmt ", Fmt(1, 1, 22050)), Chunk("data", Samples16(s))}));
    mau32_Keys.push_back(key);
    // The file object does not exist before LoadStreams runs, so there is nothing to hand back
    // yet.
    return nullptr;
  }
  // Loads the stream files added so far (after the bigfile is written).
  void LoadStreams() {
    BIG* big = mo_Big.Open();
    for (u32 key : mau32_Keys) {
      LOA_tt_Ref ref{};
      ref.p_Big = big;
      ref.h_Key = key;
      ref.u32_Param = SLib_kFileStream;
      auto* file = static_cast<SLib_file*>(SLib_p_Callback_LoadFile(&ref));
      ASSERT_NE(file, nullptr);
      mapo_Loaded.push_back(file);
    }
  }
  // A registered stream file whose data is only described (never read).
  SLib_file* po_Fake(u32 key, u16 channels, u32 dataSize) {
    auto file = std::make_unique<SLib_file>();
    file->mu32_Key = key;
    file->mu16_Kind = SLib_kFileStream;
    file->mpt_Data = std::make_unique<SLib_wave_data>();
    file->mpt_Data->mu16_Channels = channels;
    file->mpt_Data->mu32_DataSize = dataSize;
    mpo_Lib->AddFile(file.get());
    // The vector holds pointers, so the address given to the library and to the test stays valid
    // when the vector grows.
    mat_Fake.push_back(std::move(file));
    return mat_Fake.back().get();
  }
  // The timer's prefetch task on a thread of its own.
  void TimerRead() {
    std::thread timer([this] { SLib_prefetch_TimerTask(mpo_Lib.get()); });
    // Joining at once means the read is over when this returns, though it ran on another thread.
    timer.join();
  }
  // The first samples of a file's prefetched head.
  static std::vector<int16_t> HeadSamples(SLib_file* file, u32 count) {
    SLib_wave_data* data = file->pt_GetData();
    std::vector<int16_t> out(count);
    // Sizes are in bytes, two per sample. After a short read the rest of the result stays zero.
    EXPECT_EQ(data->u32_ReadPrefetched(out.data(), data->mu32_DataOffset, count * 2), count * 2);
    return out;
  }
  // 0 stands for no request; the tests' keys start at 0x200.
  u32 Key(const SLib_tt_PrefetchRequest* r) const { return r != nullptr ? r->u32_Key : 0; }

  PrefetchProbe* mpo_Prefetch = nullptr;
  SoundBig mo_Big;
  std::vector<u32> mau32_Keys;
  std::vector<SLib_file*> mapo_Loaded;
  std::vector<std::unique_ptr<SLib_file>> mat_Fake;
};

TEST_F(SoundPrefetch, HigherPriorityIsReadFirstOnTheTimerThreadAndALowerRequestChangesNothing) {
  po_Stream(0x200, 100);
  po_Stream(0x201, 100);
  LoadStreams();
  mpo_Prefetch->RequestKey(0x200, 128, 0, 0);
  mpo_Prefetch->RequestKey(0x201, 255, 0, 0);
  // A repeated request with a lower priority leaves both the priority and the flags of the first
  // one alone, and adds no second entry.
  mpo_Prefetch->RequestKey(0x200, 100, 0, SLib_kPrefetchSynchronous);
  EXPECT_EQ(mpo_Prefetch->pt_FindRequest(0x200)->u32_Priority, 128u);
  EXPECT_EQ(mpo_Prefetch->pt_FindRequest(0x200)->u32_Flags, 0u);
  EXPECT_EQ(mpo_Prefetch->u32_GetPendingCount(), 2u);

  mpo_Lib->OneFrame(1);  // the library's frame runs the prefetcher's
  EXPECT_EQ(Key(mpo_Prefetch->pt_Current()), 0x201u);
  EXPECT_EQ(mpo_Prefetch->b_IsDone(mapo_Loaded[1]), 0u);
  TimerRead();
  EXPECT_EQ(mpo_Prefetch->u32_ReadState(), SLib_kReadFinished);
  // The finished read becomes visible only here: until Update runs, the file does not count as
  // done.
  mpo_Prefetch->Update();
  EXPECT_EQ(mpo_Prefetch->b_IsDone(mapo_Loaded[1]), 1u);
  EXPECT_EQ(HeadSamples(mapo_Loaded[1], 3), (std::vector<int16_t>{0x201, 0x202, 0x203}));
  // The same frame chose the other one.
  EXPECT_EQ(Key(mpo_Prefetch->pt_Current()), 0x200u);
  TimerRead();
  mpo_Prefetch->Update();
  EXPECT_EQ(mpo_Prefetch->b_IsDone(mapo_Loaded[0]), 1u);
  EXPECT_EQ(mpo_Prefetch->pt_Current(), nullptr);
  EXPECT_EQ(mpo_Prefetch->u32_GetPendingCount(), 0u);
  // Two heads of 100 samples at 2 bytes each.
  EXPECT_EQ(mpo_Prefetch->mu32_Used, 400u);
  // Dropping gives the bytes back and the file reads from the bigfile again.
  mpo_Prefetch->Drop(mapo_Loaded[1]);
  EXPECT_EQ(mpo_Prefetch->mu32_Used, 200u);
  EXPECT_EQ(mpo_Prefetch->b_IsDone(mapo_Loaded[1]), 0u);
  EXPECT_EQ(mapo_Loaded[1]->pt_GetData()->mpt_Prefetch, nullptr);
}

TEST_F(SoundPrefetch, AHeadIsABlockPerChannelAtMostTheData) {
  struct Case {
    u16 channels;
    // The smaller of 24576 bytes per channel and the data size: 2 x 24576 = 49152, while 10000
    // bytes of data stay 10000.
    u32 dataSize;
    u32 reserved;
  } cases[] = {{2, 10u << 20, 49152}, {1, 10000, 10000}, {1, 10u << 20, 24576}};
  u32 key = 0x300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reserved);
    SLib_file* file = po_Fake(key, c.channels, c.dataSize);
    mpo_Prefetch->RequestKey(key++, 10, 0, 0);
    mpo_Prefetch->Update();
    EXPECT_EQ(mpo_Prefetch->pt_Current(), mpo_Prefetch->pt_FindRequest(file->mu32_Key));
    EXPECT_EQ(mpo_Prefetch->mu32_Used, c.reserved);
    EXPECT_EQ(mpo_Prefetch->pt_FindRequest(file->mu32_Key)->u32_Size, c.reserved);
    // Nobody reads it: a cancel before the read takes it back at once.
    mpo_Prefetch->Drop(file);
    EXPECT_EQ(mpo_Prefetch->pt_Current(), nullptr);
    EXPECT_EQ(mpo_Prefetch->u32_ReadState(), SLib_kReadIdle);
    EXPECT_EQ(mpo_Prefetch->mu32_Used, 0u);
  }
}

TEST_F(SoundPrefetch, ARequestOverTheBudgetStaysPendingAndBlocksSmallerOnes) {
  // With the first head's 10000 bytes in use, the large one would need 59152 in total. The third
  // would fit at 20000, but may not overtake it.
  mpo_Prefetch->mu32_Budget = 50000;
  SLib_file* first = po_Fake(0x400, 1, 10000);
  SLib_file* large = po_Fake(0x401, 2, 10u << 20);
  po_Fake(0x402, 1, 10000);
  mpo_Prefetch->RequestKey(0x400, 255, 0, 0);
  mpo_Prefetch->RequestKey(0x401, 200, 0, 0);
  mpo_Prefetch->RequestKey(0x402, 100, 0, 0);
  mpo_Prefetch->Update();
  TimerRead();
  mpo_Prefetch->Update();  // the first is done; the large one does not fit
  EXPECT_EQ(mpo_Prefetch->b_IsDone(first), 1u);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(mpo_Prefetch->pt_Current(), nullptr);
    // The size stays 0 until the bytes are really reserved.
    EXPECT_EQ(mpo_Prefetch->pt_FindRequest(0x401)->u32_Size, 0u);
    EXPECT_EQ(mpo_Prefetch->pt_FindRequest(0x402)->pt_Buffer, nullptr);
    mpo_Prefetch->Update();
  }
  EXPECT_EQ(mpo_Prefetch->u32_GetPendingCount(), 2u);
  EXPECT_EQ(mpo_Lib->u32_GetMemorySize(2), 10000u);
  // Room again: the large one goes first.
  mpo_Prefetch->Drop(first);
  mpo_Prefetch->Update();
  EXPECT_EQ(mpo_Prefetch->pt_Current(), mpo_Prefetch->pt_FindRequest(0x401));
  // 848 bytes are left, so the smallest request goes on waiting.
  EXPECT_EQ(mpo_Prefetch->mu32_Used, 49152u);
  EXPECT_EQ(mpo_Prefetch->b_IsDone(large), 0u);
}

TEST_F(SoundPrefetch, CancellingTheReadInProgressWaitsForItThenTheNextIsRead) {
  po_Stream(0x500, 50);
  po_Stream(0x501, 50);
  LoadStreams();
  mpo_Prefetch->RequestKey(0x500, 200, 0, 0);
  mpo_Prefetch->RequestKey(0x501, 100, 0, 0);
  mpo_Prefetch->Update();
  ASSERT_EQ(Key(mpo_Prefetch->pt_Current()), 0x500u);
  // The timer thread holds the read (state 1) and ends it a little later.
  mpo_Prefetch->mu32_ReadState.store(SLib_kReadRunning);
  std::atomic<bool> ended{false};
  std::thread timer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Stored before the state changes. In the other order Drop could return before the flag is
    // set, and the check below would fail by chance.
    ended.store(true);
    mpo_Prefetch->mu32_ReadState.store(SLib_kReadFinished);
  });
  mpo_Prefetch->Drop(mapo_Loaded[0]);
  EXPECT_TRUE(ended.load());
  timer.join();
  EXPECT_EQ(mpo_Prefetch->pt_FindRequest(0x500), nullptr);
  EXPECT_EQ(mpo_Prefetch->u32_ReadState(), SLib_kReadIdle);
  mpo_Prefetch->Update();
  EXPECT_EQ(Key(mpo_Prefetch->pt_Current()), 0x501u);
  TimerRead();
  mpo_Prefetch->Update();
  EXPECT_EQ(HeadSamples(mapo_Loaded[1], 2), (std::vector<int16_t>{0x501, 0x502}));
}

TEST_F(SoundPrefetch, TheTimerReadsWhileTheMainThreadRequestsAndDrops) {
  for (u32 key = 0x600; key < 0x604; ++key) po_Stream(key, 64);
  LoadStreams();
  std::atomic<bool> stop{false};
  std::thread timer([&] {
    while (!stop.load()) {
      SLib_prefetch_TimerTask(mpo_Lib.get());
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 50; ++round) {
    // Priorities climb with the round, from 10 to 13 in the first to 59 to 62 in the last, so
    // requests still present are asked for again at a higher one.
    for (u32 i = 0; i < 4; ++i) mpo_Prefetch->RequestKey(0x600 + i, 10 + i + round, 0, 0);
    for (int frame = 0; frame < 3; ++frame) mpo_Prefetch->Update();
    mpo_Prefetch->Drop(mapo_Loaded[round % 4]);
  }
  stop.store(true);
  timer.join();
  // The timer thread is gone, so this thread plays both parts. The last round dropped one file (49
  // % 4 = 1), leaving at most three heads; one picked in a pass is done in the next, so four
  // passes are enough.
  for (int frame = 0; frame < 8; ++frame) {
    mpo_Prefetch->Update();
    SLib_prefetch_TimerTask(mpo_Lib.get());
  }
  // Every head left is complete and right.
  for (SLib_file* file : mapo_Loaded) {
    if (mpo_Prefetch->pt_FindRequest(file->mu32_Key) == nullptr) continue;
    ASSERT_EQ(mpo_Prefetch->b_IsDone(file), 1u);
    EXPECT_EQ(HeadSamples(file, 1)[0], static_cast<int16_t>(file->mu32_Key));
  }
}

TEST_F(SoundPrefetch, ReinitKeepsSynchronousRequestsAndFreesTheRest) {
  po_Stream(0x700, 40);  // synchronous
  po_Stream(0x701, 40);  // background, read
  po_Stream(0x702, 40);  // background, pending
  LoadStreams();
  mpo_Prefetch->RequestKey(0x700, 50, 0, SLib_kPrefetchSynchronous);
  mpo_Prefetch->RequestKey(0x701, 40, 0, 0);
  EXPECT_EQ(mpo_Prefetch->LoadWithData(mapo_Loaded[0]), 1u);
  EXPECT_EQ(mpo_Prefetch->LoadWithData(mapo_Loaded[1]), 0u);  // not synchronous
  mpo_Prefetch->Update();
  TimerRead();
  mpo_Prefetch->Update();
  mpo_Prefetch->RequestKey(0x702, 30, 0, 0);
  // Two heads of 80 bytes. 0x702 was requested after the last Update and has reserved nothing yet.
  EXPECT_EQ(mpo_Prefetch->mu32_Used, 160u);

  mpo_Lib->ReinitEngine();
  EXPECT_EQ(mpo_Prefetch->b_IsDone(mapo_Loaded[0]), 1u);
  EXPECT_EQ(HeadSamples(mapo_Loaded[0], 2), (std::vector<int16_t>{0x700, 0x701}));
  EXPECT_EQ(mpo_Prefetch->pt_FindRequest(0x701), nullptr);
  EXPECT_EQ(mapo_Loaded[1]->pt_GetData()->mpt_Prefetch, nullptr);
  EXPECT_EQ(mpo_Prefetch->pt_FindRequest(0x702), nullptr);
  // Only the synchronous head still counts against the budget.
  EXPECT_EQ(mpo_Prefetch->mu32_Used, 80u);
}

TEST_F(SoundPrefetch, APrefetchedStreamStartsWithoutABigfileRead) {
  po_Stream(0x800, 20000);  // 40000 bytes: the head is the first 24576
  LoadStreams();
  SLib_file* file = mapo_Loaded[0];
  mpo_Prefetch->RequestKey(0x800, 128, 0, 0);
  mpo_Prefetch->Update();
  TimerRead();
  mpo_Prefetch->Update();
  ASSERT_EQ(mpo_Prefetch->b_IsDone(file), 1u);
  SLib_wave_data* data = file->pt_GetData();
  BIG* big = data->mpo_Big;
  data->mpo_Big = nullptr;  // no bigfile to read from
  std::vector<int16_t> out(4);
  // The last 8 bytes of the head. It holds 24576 / 2 = 12288 samples, so these are samples 12284
  // to 12287.
  EXPECT_EQ(data->u32_Read(out.data(), data->mu32_DataOffset + 24576 - 8, 8), 8u);
  EXPECT_EQ(out, (std::vector<int16_t>{0x800 + 12284, 0x800 + 12285, 0x800 + 12286, 0x800 + 12287}));
  // Past the head the bigfile is needed: only the head's part comes.
  EXPECT_EQ(data->u32_Read(out.data(), data->mu32_DataOffset + 24576 - 4, 8), 4u);
  // The buffer still held the previous read's samples, so the two zeros were written by this read:
  // the part it could not deliver is cleared.
  EXPECT_EQ(out, (std::vector<int16_t>{0x800 + 12286, 0x800 + 12287, 0, 0}));
  // Put back before TearDown releases the file. The checks above are EXPECTs, which do not leave
  // the test early.
  data->mpo_Big = big;
}

// Unlike a request that is merely too large for the budget, one made with a budget of 0 is not
// kept as pending.
TEST_F(SoundPrefetch, WithoutBudgetNothingIsRequested) {
  mpo_Prefetch->mu32_Budget = 0;
  SLib_file* file = po_Fake(0x900, 1, 1000);
  mpo_Prefetch->Request(file, 200, 0, 0);
  mpo_Prefetch->Update();
  EXPECT_EQ(mpo_Prefetch->pt_FindRequest(0x900), nullptr);
  EXPECT_EQ(mpo_Prefetch->pt_Current(), nullptr);
}

}  // namespace
