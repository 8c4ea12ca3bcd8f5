// The Bink calls over a container in a file: opening at the file's position,
// frame buffers, decoding, pacing on an injected clock, goto, pause, the
// decode threads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "platform/sys/clock.h"
#include "platform/sys/file.h"
#include "platform/video/bink.h"
#include "zvid_fixture.h"

namespace {

// 32 frames a second: a period of 31,250,000 ns, exact in binary.
constexpr u64 kPeriod = 31250000;
// The clock the library reads during a test, in nanoseconds. It moves only when a test assigns it,
// so due times can be checked to the nanosecond.
u64 g_Now = 0;
u64 u64_TestNow() { return g_Now; }

constexpr u32 kOpenFlags = 0x900400;

// Swaps in the test clock and owns the one open file. Tests close their HBINK themselves, while
// the handle passed to BinkOpen stays with the fixture.
class BinkFile : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Now = 0;
    // The former source is kept so that TearDown can put it back for other tests; the threaded
    // test uses it too.
    previous_ = sys::SetPerformanceCounterSource(&u64_TestNow);
  }
  void TearDown() override {
    if (file_ != sys::kInvalidFileHandle) sys::CloseFile(file_);
    sys::SetPerformanceCounterSource(previous_);
  }
  // Writes 32 bytes of something else, then the container; the handle is
  // left at the container.
  sys::FileHandle Open(const std::string& container) {
    // Closes the handle of the previous call, so a video opened from it must be closed before Open
    // is called again.
    if (file_ != sys::kInvalidFileHandle) sys::CloseFile(file_);
    folder_.Write("video.bin", std::string(32, '\x5A') + container);
    file_ = sys::h_OpenFile(folder_.File("video.bin").c_str(), sys::kFileRead, sys::kFileOpenExisting, 0);
    // Skips the 32 filler bytes. A reader that started at offset 0 would find 0x5A bytes where the
    // magic belongs.
    EXPECT_TRUE(sys::b_SeekFile(file_, 32, sys::kSeekBegin, nullptr));
    return file_;
  }

  zemtest::TempFolder folder_{"zem-bink"};
  sys::FileHandle file_ = sys::kInvalidFileHandle;
  sys::CounterSource previous_ = nullptr;
};

// Buffers for both sets of a description, pitch = width + 3.
struct Buffers {
  // Indexed by set, then plane (Y, Cr, Cb, A). The library writes through pointers into these
  // vectors, so the object must outlive every decode. Registering again reassigns the storage, so
  // close the earlier video first.
  std::vector<u8> planes[2][4];
  void Register(HBINK bink) {
    BinkFrameBuffers d;
    BinkGetFrameBuffersInfo(bink, &d);
    for (u32 set = 0; set < 2; ++set)
      for (u32 p = 0; p < 4; ++p) {
        BinkPlane& plane = d.at_Frames[set].at_Planes[p];
        // Planes the video does not have, such as alpha, keep an empty vector and get no pointer.
        if (plane.u32_Allocate == 0) continue;
        const bool chroma = p == 1 || p == 2;
        const u32 w = chroma ? d.u32_cRcBBufferWidth : d.u32_YABufferWidth;
        const u32 h = chroma ? d.u32_cRcBBufferHeight : d.u32_YABufferHeight;
        // The three spare bytes per row make a decoder that ignores the pitch fail: a 4 x 4 plane
        // takes 7 * 4 = 28 bytes, with row 1 starting at 7 rather than 4.
        planes[set][p].assign((w + 3) * h, 0);
        plane.p_Buffer = planes[set][p].data();
        plane.u32_Pitch = w + 3;
      }
    BinkRegisterFrameBuffers(bink, &d);
  }
  // True when set 0 holds frame `frame` (0-based) of a w x h video.
  bool b_Holds(u32 frame, u32 w, u32 h, u32 planeCount) const {
    for (u32 p = 0; p < planeCount; ++p) {
      const bool chroma = p == 1 || p == 2;
      const u32 pw = chroma ? w / 2 : w, ph = chroma ? h / 2 : h;
      for (u32 y = 0; y < ph; ++y)
        for (u32 x = 0; x < pw; ++x)
          if (planes[0][p][y * (pw + 3) + x] != zvidtest::u8_Mark(frame, p, y * pw + x)) return false;
    }
    return true;
  }
};

TEST_F(BinkFile, DecodesFramesAtTheirPaceWithPauseGotoAndWrap) {
  // Three 4 x 4 frames with alpha at 32/1 frames a second, which gives the period kPeriod.
  HBINK bink = BinkOpen(Open(zvidtest::Video(4, 4, 3, true, 32, 1)), kOpenFlags);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  EXPECT_EQ(bink->u32_Width, 4u);
  EXPECT_EQ(bink->u32_Height, 4u);
  EXPECT_EQ(bink->u32_Frames, 3u);
  EXPECT_EQ(bink->u32_FrameNum, 1u);
  // No frame has been decoded yet; the field takes a frame number after the first decode.
  EXPECT_EQ(bink->u32_LastFrameNum, 0xFFFFFFFFu);
  EXPECT_EQ(bink->u32_FrameRate, 32u);
  EXPECT_EQ(bink->u32_FrameRateDiv, 1u);

  BinkFrameBuffers d;
  BinkGetFrameBuffersInfo(bink, &d);
  EXPECT_EQ(d.u32_TotalFrames, 2u);
  EXPECT_EQ(d.u32_YABufferWidth, 4u);
  EXPECT_EQ(d.u32_cRcBBufferHeight, 2u);
  EXPECT_EQ(d.at_Frames[1].at_Planes[3].u32_Allocate, 1u);
  EXPECT_EQ(BinkDoFrameAsync(bink, 0, 1), 0u) << "no buffers registered yet";
  Buffers buffers;
  buffers.Register(bink);

  EXPECT_EQ(BinkWait(bink), 0u) << "frame 1 is due at the open";
  ASSERT_EQ(BinkDoFrameAsync(bink, 0, 1), 1u);
  EXPECT_EQ(BinkDoFrameAsync(bink, 0, 1), 0u) << "one decode at a time";
  ASSERT_EQ(BinkDoFrameAsyncWait(bink, 1000), 1u);
  EXPECT_EQ(bink->u32_LastFrameNum, 1u);
  // b_Holds counts frames from 0 while the HBINK counts from 1, so frame 1 is mark 0.
  EXPECT_TRUE(buffers.b_Holds(0, 4, 4, 4));

  BinkNextFrame(bink);
  EXPECT_EQ(bink->u32_FrameNum, 2u);
  EXPECT_EQ(BinkWait(bink), 1u);
  // One nanosecond early must still mean waiting; the frame falls due exactly at the full period.
  g_Now = kPeriod - 1;
  EXPECT_EQ(BinkWait(bink), 1u);
  g_Now = kPeriod;
  EXPECT_EQ(BinkWait(bink), 0u);
  EXPECT_EQ(BinkShouldSkip(bink), 0u);
  g_Now = 2 * kPeriod;
  EXPECT_EQ(BinkShouldSkip(bink), 1u) << "frame 3 is due while frame 2 is current";

  // Paused time does not count.
  g_Now = kPeriod / 2;
  // Frame 2 is halfway to its due time when the pause starts, so half a period is left to wait.
  EXPECT_EQ(BinkPause(bink, 1), 1u);
  EXPECT_EQ(BinkWait(bink), 1u);
  // Ten periods pass during the pause. If they counted, the frame would be due right after
  // resuming; instead the remaining half period still has to go by.
  g_Now += 10 * kPeriod;
  EXPECT_EQ(BinkPause(bink, 0), 0u);
  EXPECT_EQ(BinkWait(bink), 1u);
  g_Now += kPeriod / 2;
  EXPECT_EQ(BinkWait(bink), 0u);

  // Goto decodes at once and restarts the pacing; out-of-range frames clamp.
  BinkGoto(bink, 3, 0);
  EXPECT_EQ(bink->u32_FrameNum, 3u);
  EXPECT_EQ(bink->u32_LastFrameNum, 3u);
  // Goto filled the registered buffers itself, with no separate decode call: frame 3 is mark 2.
  EXPECT_TRUE(buffers.b_Holds(2, 4, 4, 4));
  EXPECT_EQ(BinkWait(bink), 0u);
  EXPECT_EQ(BinkShouldSkip(bink), 0u) << "no frame after the last";
  // Frame 0 clamps to 1, and 9 below clamps to the last frame, 3.
  BinkGoto(bink, 0, 0);
  EXPECT_EQ(bink->u32_FrameNum, 1u);
  BinkGoto(bink, 9, 0);
  EXPECT_EQ(bink->u32_FrameNum, 3u);
  // One asynchronous decode plus the three gotos to 3, 1 and 3.
  EXPECT_EQ(bink->u32_Decoded, 4u);

  // After the last frame comes frame 1, a period later.
  BinkNextFrame(bink);
  EXPECT_EQ(bink->u32_FrameNum, 1u);
  EXPECT_EQ(BinkWait(bink), 1u);
  g_Now += kPeriod;
  EXPECT_EQ(BinkWait(bink), 0u);

  BinkRealtime realtime;
  BinkGetRealtime(bink, &realtime, 0);
  EXPECT_EQ(realtime.u32_FrameNum, 1u);
  BinkClose(bink);
}

// Count the calls made through the hooks set with BinkSetMemory, to show that allocations and
// frees balance.
u32 g_Allocs = 0, g_Frees = 0;
void* CountingAlloc(u32 bytes) { return ++g_Allocs, ::operator new(bytes); }
void CountingFree(void* p) { ++g_Frees, ::operator delete(p); }

TEST_F(BinkFile, OpenRefusesBadDataAndTakesTheNextRateAndMemory) {
  EXPECT_EQ(BinkOpen(Open(zvidtest::Header(0, 4, 1, 25, 1, 0).s), kOpenFlags), nullptr);
  EXPECT_STREQ(BinkGetError(), "width: 0 outside 1..8192");
  // The file then holds just the 32 filler bytes and the handle stands at its end, so 0 bytes of
  // the header can be read. The 28 bytes are the 4 of the magic plus six 32-bit fields.
  EXPECT_EQ(BinkOpen(Open(""), kOpenFlags), nullptr);
  EXPECT_STREQ(BinkGetError(), "header: cut short (0 of 28 bytes)");
  EXPECT_EQ(BinkOpen(sys::kInvalidFileHandle, kOpenFlags), nullptr);
  EXPECT_NE(std::string(BinkGetError()).find("file"), std::string::npos);

  BinkSetMemory(&CountingAlloc, &CountingFree);
  // Overrides the 25/1 stored in the container, for the next open only: the second video below
  // reports 25 again.
  BinkSetFrameRate(50, 2);
  HBINK bink = BinkOpen(Open(zvidtest::Video(2, 2, 1, false)), kOpenFlags & ~0x100000u);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  EXPECT_EQ(bink->u32_FrameRate, 50u);
  EXPECT_EQ(bink->u32_FrameRateDiv, 2u);
  BinkFrameBuffers d;
  BinkGetFrameBuffersInfo(bink, &d);
  EXPECT_EQ(d.at_Frames[0].at_Planes[3].u32_Allocate, 0u) << "no alpha in the container";
  BinkClose(bink);
  bink = BinkOpen(Open(zvidtest::Video(2, 2, 1, true)), kOpenFlags);
  ASSERT_NE(bink, nullptr);
  EXPECT_EQ(bink->u32_FrameRate, 25u) << "the rate applies to one open";
  BinkClose(bink);
  // Back to the default memory functions, since the hooks would otherwise stay set for later
  // tests.
  BinkSetMemory(nullptr, nullptr);
  // Two successful opens and two closes went through the hooks.
  EXPECT_EQ(g_Allocs, 2u);
  EXPECT_EQ(g_Frees, 2u);
}

TEST_F(BinkFile, CorruptFrameIsReportedAndPlayingGoesOn) {
  zvidtest::Bytes b = zvidtest::Header(2, 2, 2, 25, 1, 0);
  // In a 2 x 2 video Y takes 4 bytes and each chroma plane 1. Frame 1 declares its Y plane
  // deflated (encoding 1, 4 stored bytes) but the bytes are no valid stream; frame 2 is raw and
  // intact.
  b.U32(1).U32(4).U32(0xDEADBEEF).Raw({1}).Raw({2});
  b.Raw({5, 6, 7, 8}).Raw({9}).Raw({10});
  HBINK bink = BinkOpen(Open(b.s), kOpenFlags);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  Buffers buffers;
  buffers.Register(bink);
  ASSERT_EQ(BinkDoFrameAsync(bink, 0, 1), 1u);
  // The wait reports a finished decode even though the data was bad. Only BinkGetError tells, and
  // the frame counts as the last one shown, so a player carries on.
  EXPECT_EQ(BinkDoFrameAsyncWait(bink, -1), 1u);
  EXPECT_NE(std::string(BinkGetError()).find("frame 1 plane Y: deflated data corrupt"), std::string::npos);
  EXPECT_EQ(bink->u32_LastFrameNum, 1u);
  BinkNextFrame(bink);
  ASSERT_EQ(BinkDoFrameAsync(bink, 0, 1), 1u);
  EXPECT_EQ(BinkDoFrameAsyncWait(bink, -1), 1u);
  // Values from frame 2: its first Y byte and its Cb byte.
  EXPECT_EQ(buffers.planes[0][0][0], 5u);
  EXPECT_EQ(buffers.planes[0][2][0], 10u);
  BinkClose(bink);
}

// Decodes run on the two threads while the caller waits, closes with a
// decode pending, and stops and joins the threads (run under tsan too).
using VideoThreads = BinkFile;

TEST_F(VideoThreads, DecodeOnTheThreadsThenStopAndJoin) {
  sys::SetPerformanceCounterSource(previous_);  // real time: nothing here waits on pacing
  ASSERT_EQ(BinkStartAsyncThread(0, nullptr), 1u);
  ASSERT_EQ(BinkStartAsyncThread(1, nullptr), 1u);
  EXPECT_EQ(BinkStartAsyncThread(1, nullptr), 1u) << "already running";
  constexpr u32 kFrames = 7;
  HBINK bink = BinkOpen(Open(zvidtest::Video(8, 6, kFrames, true)), kOpenFlags);
  ASSERT_NE(bink, nullptr) << BinkGetError();
  Buffers buffers;
  buffers.Register(bink);
  // Three passes over the 7 frames. BinkNextFrame wraps to frame 1 after the last, so i % kFrames
  // is the 0-based frame in the buffers.
  for (u32 i = 0; i < 3 * kFrames; ++i) {
    ASSERT_EQ(BinkDoFrameAsync(bink, 0, 1), 1u);
    ASSERT_EQ(BinkDoFrameAsyncWait(bink, -1), 1u);
    ASSERT_TRUE(buffers.b_Holds(i % kFrames, 8, 6, 4)) << "frame " << i % kFrames;
    BinkNextFrame(bink);
  }
  EXPECT_EQ(bink->u32_Decoded, 3 * kFrames);
  ASSERT_EQ(BinkDoFrameAsync(bink, 1, 0), 1u);
  BinkClose(bink);  // waits for the pending decode

  // Both threads are asked to stop before either is joined, so they can wind down at the same
  // time.
  for (u32 t = 0; t < 2; ++t) EXPECT_EQ(BinkRequestStopAsyncThread(t), 1u);
  for (u32 t = 0; t < 2; ++t) EXPECT_EQ(BinkWaitStopAsyncThread(t), 1u);
  EXPECT_EQ(BinkWaitStopAsyncThread(0), 0u) << "already joined";

  // Without threads the caller decodes.
  bink = BinkOpen(Open(zvidtest::Video(8, 6, kFrames, true)), kOpenFlags);
  ASSERT_NE(bink, nullptr);
  buffers.Register(bink);
  // Goto already decodes frame 4; the asynchronous call then decodes the same frame again, so the
  // buffers hold mark 3.
  BinkGoto(bink, 4, 0);
  ASSERT_EQ(BinkDoFrameAsync(bink, 0, 1), 1u);
  EXPECT_EQ(BinkDoFrameAsyncWait(bink, 0), 1u);
  EXPECT_TRUE(buffers.b_Holds(3, 8, 6, 4));
  BinkClose(bink);
}

}  // namespace
