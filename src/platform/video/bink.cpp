/*
 * Plays video files through the Bink calling interface, with zvid doing the reading and decoding.
 * Opening builds one object per video; the caller registers plane buffers, starts a decode job for
 * the current frame, waits for it, and steps to the next frame. A job has two parts, which run on
 * up to two shared worker threads or on the caller, and a counter under the video's mutex tells
 * when both are done. Pacing is separate from decoding: it compares the clock with a due time
 * worked out from a start time and a start frame.
 */
#include "platform/video/bink.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/video/zvid.h"

// One block holds the public BINK and the private state. Callers get a pointer to t_Public, and
// its p_Impl leads back here.
struct BinkImpl {
  BINK t_Public;
  zvid::FileSource o_Source;
  zvid::Reader o_Reader;
  u32 u32_Flags = 0;
  BinkFrameBuffers t_Buffers;

  // Pacing (caller's thread only).
  f64 f64_Start = 0.0;  // counter seconds when frame u32_StartFrame was due
  u32 u32_StartFrame = 1;
  bool b_Paused = false;
  f64 f64_PausedAt = 0.0;

  // The decode job. The caller writes the job's frame and target only while
  // no job is pending; the decode threads read them and report through
  // u32_Pending under the mutex.
  bool b_JobActive = false;  // started, not yet collected (caller only)
  u32 u32_JobFrame = 0;      // 0-based
  BinkPlaneSet t_JobTarget;
  // One buffer for each part, since both parts may decode at the same time.
  std::vector<u8> aau8_Scratch[2];
  std::mutex o_Mutex;
  std::condition_variable o_Done;
  u32 u32_Pending = 0;
  std::string o_JobError;
};

namespace {

constexpr u32 kSetsPerVideo = 2;
// Longest single wait for a job, in milliseconds; waits without a limit repeat it.
constexpr i32 kForeverMs = 5000;

// Guards the two memory functions and the pending frame rate.
std::mutex g_BinkGlobals;
BinkAllocFn g_BinkAlloc = nullptr;
BinkFreeFn g_BinkFree = nullptr;
u32 g_BinkRateNumerator = 0;
u32 g_BinkRateDivisor = 0;
// Kept per thread, so a decode fault on a worker travels through o_JobError and reaches this text
// on the thread that collects the job.
thread_local std::string g_BinkError;

struct BinkJob {
  BinkImpl* po_Impl;
  u32 u32_Part;
};

struct BinkThread {
  std::mutex o_Mutex;
  std::condition_variable o_Wake;
  std::deque<BinkJob> o_Jobs;
  // Stays true from the start until the stopped thread has been joined, so b_Running with b_Stop
  // means stopping.
  bool b_Running = false;
  bool b_Stop = false;
  std::thread o_Thread;
};
BinkThread g_BinkThreads[2];

f64 f64_Now() {
  return static_cast<f64>(sys::u64_PerformanceCounter()) / static_cast<f64>(sys::u64_PerformanceFrequency());
}

// The decode work is split in two halves: half 0 decodes Y and A, half 1 Cr and Cb.
void RunPart(BinkImpl* impl, u32 part) {
  static constexpr u32 planes[2][2] = {{zvid::kPlaneY, zvid::kPlaneA}, {zvid::kPlaneCr, zvid::kPlaneCb}};
  std::string error;
  for (u32 plane : planes[part & 1]) {
    const BinkPlane& target = impl->t_JobTarget.at_Planes[plane];
    // Skips planes the file does not carry and planes the caller gave no buffer for.
    if (plane >= impl->o_Reader.u32_PlanesPerFrame() || target.u32_Allocate == 0 || target.p_Buffer == nullptr)
      continue;
    std::string fault;
    // A fault does not end the part: the remaining plane is still decoded, and the first fault is
    // the one kept.
    if (!impl->o_Reader.b_DecodePlane(impl->u32_JobFrame, plane, static_cast<u8*>(target.p_Buffer),
                                      target.u32_Pitch, &impl->aau8_Scratch[part & 1], &fault) &&
        error.empty())
      error = fault;
  }
  std::lock_guard<std::mutex> lock(impl->o_Mutex);
  if (!error.empty() && impl->o_JobError.empty()) impl->o_JobError = error;
  // Notifies with the mutex held, so the waiter cannot see 0 and destroy the object before the
  // notify is done.
  if (--impl->u32_Pending == 0) impl->o_Done.notify_all();
}

void ThreadMain(BinkThread* t) {
  for (;;) {
    BinkJob job;
    {
      std::unique_lock<std::mutex> lock(t->o_Mutex);
      t->o_Wake.wait(lock, [t] { return t->b_Stop || !t->o_Jobs.empty(); });
      // An empty queue here means a stop was asked for. Jobs still queued at that time are run
      // first, so no video waits for a part that never comes.
      if (t->o_Jobs.empty()) return;
      job = t->o_Jobs.front();
      t->o_Jobs.pop_front();
    }
    RunPart(job.po_Impl, job.u32_Part);
  }
}

// A thread index other than 0 and 1, or a thread that does not run, does the
// part on the caller.
void Submit(u32 thread, BinkImpl* impl, u32 part) {
  if (thread > 1) return RunPart(impl, part);
  BinkThread& t = g_BinkThreads[thread];
  {
    std::lock_guard<std::mutex> lock(t.o_Mutex);
    // The test and the push share one lock. The worker leaves only after seeing the stop and an
    // empty queue under it, so a job queued here is sure to run.
    if (t.b_Running && !t.b_Stop) {
      t.o_Jobs.push_back(BinkJob{impl, part});
      t.o_Wake.notify_one();
      return;
    }
  }
  RunPart(impl, part);
}

// Y, Cr and Cb need their buffers; alpha is written when it has one.
bool b_BuffersReady(const BinkPlaneSet& set) {
  if (set.at_Planes[zvid::kPlaneY].p_Buffer == nullptr) return false;
  for (u32 plane = 0; plane < 3; ++plane)
    if (set.at_Planes[plane].u32_Allocate != 0 && set.at_Planes[plane].p_Buffer == nullptr) return false;
  return true;
}

void StartJob(BinkImpl* impl, u32 thread0, u32 thread1) {
  // The buffer set is copied, so registering other buffers later does not redirect a running job.
  impl->t_JobTarget = impl->t_Buffers.at_Frames[impl->t_Buffers.u32_FrameNum % kSetsPerVideo];
  // Public frame numbers start at 1 and the reader's at 0: frame 1 is job frame 0. The copy also
  // lets the caller step to the next frame while this one decodes.
  impl->u32_JobFrame = impl->t_Public.u32_FrameNum - 1;
  impl->o_JobError.clear();
  // Must be 2 before the first Submit, which may finish its part at once; counting up per part
  // could reach 0 with half the frame missing.
  impl->u32_Pending = 2;
  impl->b_JobActive = true;
  Submit(thread0, impl, 0);
  Submit(thread1, impl, 1);
}

// Waits for the started job; true when it finished (and is collected).
bool b_Collect(BinkImpl* impl, i32 ms) {
  // With no job started there is nothing to wait for, which counts as success.
  if (!impl->b_JobActive) return true;
  std::unique_lock<std::mutex> lock(impl->o_Mutex);
  if (!impl->o_Done.wait_for(lock, std::chrono::milliseconds(ms), [impl] { return impl->u32_Pending == 0; }))
    return false;
  // Reached only when both parts are done; after a timeout the job stays active and can be
  // collected later. A frame with a fault still counts as decoded, and only the error text tells.
  impl->b_JobActive = false;
  if (!impl->o_JobError.empty()) g_BinkError = impl->o_JobError;
  impl->t_Public.u32_LastFrameNum = impl->u32_JobFrame + 1;
  ++impl->t_Public.u32_Decoded;
  return true;
}

// A job must end before its handle goes: its parts always run to their end.
void CollectUnbounded(BinkImpl* impl) {
  while (!b_Collect(impl, kForeverMs)) {
  }
}

f64 f64_Period(const BinkImpl* impl) {
  // Seconds per frame: a rate of 30000 with divisor 1001 gives about 0.0334.
  return static_cast<f64>(impl->t_Public.u32_FrameRateDiv) / static_cast<f64>(impl->t_Public.u32_FrameRate);
}

f64 f64_Due(const BinkImpl* impl, u32 frame) {
  // With a start of 10.0 s at frame 1 and 25 frames per second, frame 6 is due at 10.0 + 5 * 0.04
  // = 10.2 s.
  return impl->f64_Start + (static_cast<f64>(frame) - static_cast<f64>(impl->u32_StartFrame)) * f64_Period(impl);
}

void RestartPacing(BinkImpl* impl, u32 frame) {
  impl->f64_Start = f64_Now();
  impl->u32_StartFrame = frame;
  // While paused, the pause must count from the new start too, or resuming would add time from
  // before the restart.
  if (impl->b_Paused) impl->f64_PausedAt = impl->f64_Start;
}

}  // namespace

void BinkSetMemory(BinkAllocFn alloc, BinkFreeFn free) {
  std::lock_guard<std::mutex> lock(g_BinkGlobals);
  // The functions are taken only as a pair; if either is null, both fall back to malloc and free.
  g_BinkAlloc = alloc != nullptr && free != nullptr ? alloc : nullptr;
  g_BinkFree = alloc != nullptr && free != nullptr ? free : nullptr;
}

u32 BinkStartAsyncThread(u32 index, void*) {
  if (index > 1) return 0;
  BinkThread& t = g_BinkThreads[index];
  std::lock_guard<std::mutex> lock(t.o_Mutex);
  // A thread that is stopping cannot be started again until BinkWaitStopAsyncThread has joined it.
  if (t.b_Running) return t.b_Stop ? 0 : 1;
  t.b_Stop = false;
  t.b_Running = true;
  t.o_Thread = std::thread(ThreadMain, &t);
  return 1;
}

u32 BinkRequestStopAsyncThread(u32 index) {
  if (index > 1) return 0;
  BinkThread& t = g_BinkThreads[index];
  std::lock_guard<std::mutex> lock(t.o_Mutex);
  if (!t.b_Running) return 0;
  // Only asks: the thread ends after emptying its queue, and from now on Submit runs new parts on
  // the caller.
  t.b_Stop = true;
  t.o_Wake.notify_all();
  return 1;
}

u32 BinkWaitStopAsyncThread(u32 index) {
  if (index > 1) return 0;
  BinkThread& t = g_BinkThreads[index];
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(t.o_Mutex);
    if (!t.b_Running || !t.b_Stop) return 0;
    // Taken out so that the join happens without the mutex, which the worker needs in order to
    // finish.
    thread = std::move(t.o_Thread);
  }
  thread.join();
  std::lock_guard<std::mutex> lock(t.o_Mutex);
  t.b_Running = false;
  t.b_Stop = false;
  return 1;
}

u32 BinkOpenDirectSound(void*) { return 1; }
u32 BinkSetSoundSystem(BinkSoundOpenFn open, void* device) { return open != nullptr ? open(device) : 0; }
void BinkSetSoundTrack(u32, const u32*) {}

void BinkSetFrameRate(u32 numerator, u32 divisor) {
  std::lock_guard<std::mutex> lock(g_BinkGlobals);
  g_BinkRateNumerator = numerator;
  g_BinkRateDivisor = divisor;
}

const char* BinkGetError() { return g_BinkError.c_str(); }

HBINK BinkOpen(sys::FileHandle file, u32 flags, u64 bytes) {
  BinkAllocFn alloc;
  BinkFreeFn free;
  u32 rateNumerator, rateDivisor;
  {
    std::lock_guard<std::mutex> lock(g_BinkGlobals);
    alloc = g_BinkAlloc;
    free = g_BinkFree;
    rateNumerator = g_BinkRateNumerator;
    rateDivisor = g_BinkRateDivisor;
    // The rate set by BinkSetFrameRate serves one open only, and is used up even if that open
    // fails.
    g_BinkRateNumerator = g_BinkRateDivisor = 0;
  }
  void* block = alloc != nullptr ? alloc(sizeof(BinkImpl)) : std::malloc(sizeof(BinkImpl));
  if (block == nullptr) return g_BinkError = "out of memory", nullptr;
  auto* impl = new (block) BinkImpl;
  std::string error;
  if (!impl->o_Source.b_Attach(file, bytes)) {
    error = "file: cannot read its position or size";
  } else if (!impl->o_Reader.b_Open(&impl->o_Source, &error)) {
  }
  if (!error.empty()) {
    // The object was built in place in a raw block, so it is destroyed by hand and the block is
    // then given back.
    impl->~BinkImpl();
    free != nullptr ? free(block) : std::free(block);
    g_BinkError = error;
    return nullptr;
  }
  const zvid::Header& h = impl->o_Reader.rt_Header();
  BINK& bink = impl->t_Public;
  bink.u32_Width = h.u32_Width;
  bink.u32_Height = h.u32_Height;
  bink.u32_Frames = h.u32_Frames;
  bink.u32_FrameNum = 1;
  // The override counts only when both of its numbers are nonzero; otherwise the file's own rate
  // is used.
  bink.u32_FrameRate = rateNumerator != 0 && rateDivisor != 0 ? rateNumerator : h.u32_RateNumerator;
  bink.u32_FrameRateDiv = rateNumerator != 0 && rateDivisor != 0 ? rateDivisor : h.u32_RateDivisor;
  bink.p_Impl = impl;
  impl->u32_Flags = flags;
  RestartPacing(impl, 1);
  g_BinkError.clear();
  return &bink;
}

void BinkClose(HBINK bink) {
  if (bink == nullptr) return;
  BinkImpl* impl = bink->p_Impl;
  CollectUnbounded(impl);
  BinkFreeFn free;
  {
    std::lock_guard<std::mutex> lock(g_BinkGlobals);
    // Read at closing time, so the memory functions must still match the ones the video was opened
    // with.
    free = g_BinkFree;
  }
  impl->~BinkImpl();
  free != nullptr ? free(impl) : std::free(impl);
}

void BinkGetFrameBuffersInfo(HBINK bink, BinkFrameBuffers* out) {
  const BinkImpl* impl = bink->p_Impl;
  *out = impl->t_Buffers;
  out->u32_TotalFrames = kSetsPerVideo;
  out->u32_YABufferWidth = bink->u32_Width;
  out->u32_YABufferHeight = bink->u32_Height;
  out->u32_cRcBBufferWidth = zvid::u32_PlaneWidth(zvid::kPlaneCr, bink->u32_Width);
  out->u32_cRcBBufferHeight = zvid::u32_PlaneHeight(zvid::kPlaneCr, bink->u32_Height);
  // Alpha needs both an alpha plane in the file and the flag at opening; otherwise the caller is
  // told not to allocate it.
  const bool alpha = impl->o_Reader.rt_Header().u32_Alpha != 0 && (impl->u32_Flags & BINK_OPEN_ALPHA) != 0;
  for (BinkPlaneSet& set : out->at_Frames) {
    for (u32 plane = 0; plane < 4; ++plane) set.at_Planes[plane].u32_Allocate = plane < 3 || alpha ? 1 : 0;
  }
}

void BinkRegisterFrameBuffers(HBINK bink, const BinkFrameBuffers* buffers) {
  BinkImpl* impl = bink->p_Impl;
  impl->t_Buffers = *buffers;
  impl->t_Buffers.u32_TotalFrames = kSetsPerVideo;
  // Keeps the set index at 0 or 1, so 3 becomes 1; later calls index at_Frames with it directly.
  impl->t_Buffers.u32_FrameNum %= kSetsPerVideo;
}

u32 BinkDoFrameAsync(HBINK bink, u32 thread0, u32 thread1) {
  BinkImpl* impl = bink->p_Impl;
  // One job at a time: the earlier one must be collected with BinkDoFrameAsyncWait first.
  if (impl->b_JobActive) return 0;
  if (!b_BuffersReady(impl->t_Buffers.at_Frames[impl->t_Buffers.u32_FrameNum])) {
    g_BinkError = "frame buffers not registered";
    return 0;
  }
  StartJob(impl, thread0, thread1);
  return 1;
}

u32 BinkDoFrameAsyncWait(HBINK bink, i32 ms) {
  // A negative time, or one above 5000 ms, waits 5000 ms, so a 0 result can still mean that the
  // job is running.
  return b_Collect(bink->p_Impl, ms < 0 || ms > kForeverMs ? kForeverMs : ms) ? 1 : 0;
}

u32 BinkWait(HBINK bink) {
  const BinkImpl* impl = bink->p_Impl;
  if (impl->b_Paused) return 1;
  return f64_Now() < f64_Due(impl, bink->u32_FrameNum) ? 1 : 0;
}

u32 BinkShouldSkip(HBINK bink) {
  const BinkImpl* impl = bink->p_Impl;
  // The last frame is not skipped, as no later one could take its place.
  if (impl->b_Paused || bink->u32_FrameNum >= bink->u32_Frames) return 0;
  // Late means the next frame is already due: at 25 frames per second from 10.0 s, frame 3 may be
  // skipped from 10.12 s on.
  return f64_Now() >= f64_Due(impl, bink->u32_FrameNum + 1) ? 1 : 0;
}

void BinkNextFrame(HBINK bink) {
  BinkImpl* impl = bink->p_Impl;
  if (bink->u32_FrameNum < bink->u32_Frames) {
    ++bink->u32_FrameNum;
    return;
  }
  // Past the last frame: frame 1, due one period after the last.
  impl->f64_Start = f64_Due(impl, bink->u32_FrameNum + 1);
  // Changed only after the new start was worked out from the old pair. With 100 frames at 25 per
  // second from 10.0 s, frame 1 is due again at 14.0 s.
  impl->u32_StartFrame = 1;
  bink->u32_FrameNum = 1;
}

void BinkGoto(HBINK bink, u32 frame, u32) {
  BinkImpl* impl = bink->p_Impl;
  // The running job must end first, since StartJob overwrites its frame, target and counter.
  CollectUnbounded(impl);
  bink->u32_FrameNum = frame < 1 ? 1 : frame > bink->u32_Frames ? bink->u32_Frames : frame;
  if (b_BuffersReady(impl->t_Buffers.at_Frames[impl->t_Buffers.u32_FrameNum])) {
    StartJob(impl, 2, 2);  // no such thread: both parts run here
    CollectUnbounded(impl);
  }
  // Restarted after the decode, so the time it took does not make the frame late.
  RestartPacing(impl, bink->u32_FrameNum);
}

u32 BinkPause(HBINK bink, u32 pause) {
  BinkImpl* impl = bink->p_Impl;
  const f64 now = f64_Now();
  if (pause != 0 && !impl->b_Paused) {
    impl->b_Paused = true;
    impl->f64_PausedAt = now;
  } else if (pause == 0 && impl->b_Paused) {
    impl->b_Paused = false;
    // Moves all due times by the length of the pause: paused from 10.5 to 12.5 s, a start of 10.0
    // becomes 12.0.
    impl->f64_Start += now - impl->f64_PausedAt;
  }
  return impl->b_Paused ? 1 : 0;
}

void BinkGetRealtime(HBINK bink, BinkRealtime* out, u32) {
  out->u32_FrameNum = bink->u32_FrameNum;
  out->u32_FrameRate = bink->u32_FrameRate;
  out->u32_FrameRateDiv = bink->u32_FrameRateDiv;
  out->u32_Frames = bink->u32_Frames;
}
