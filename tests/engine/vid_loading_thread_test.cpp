// The loading thread and the engine mutex: how the main thread and the
// loading thread hand the mutex over (start, blocking reads, the present,
// yields), the assertion redirect, and the state left once the thread ended.
// Every step waits on a hand-shake, never on time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "base/assert/bas_assert.h"
#include "base/files/std_file.h"
#include "base/threads/std_threads.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "engine/vid_loading_thread.h"
#include "engine_test_support.h"
#include "platform/sys/locks.h"
#include "visual/k3d_display.h"

namespace {

using enginetest::EngineTest;

// What the function run on the loading thread does; set by each test.
void (*g_Work)() = nullptr;
void (*g_InnerWork)() = nullptr;

class LoadingEngine : public ViD_S {
 public:
  void Work() { g_Work(); }
  void InnerWork() { g_InnerWork(); }
};

const ViD_tdpfn_ThreadFunction kWork = static_cast<ViD_tdpfn_ThreadFunction>(&LoadingEngine::Work);
const ViD_tdpfn_ThreadFunction kInnerWork = static_cast<ViD_tdpfn_ThreadFunction>(&LoadingEngine::InnerWork);

std::atomic<u32> g_Sleeps{0};
std::atomic<u32> g_SleptMs{0};
void CountingSleep(u32 milliseconds) {
  g_Sleeps.fetch_add(1);
  g_SleptMs = milliseconds;
}

std::atomic<u32> g_HookCalls{0};
eAssertChoice CountingHook(eAssertType, const char*, const char*, u32, const char*) {
  g_HookCalls.fetch_add(1);
  return eAssertChoice_Continue;
}

void PreviousIdle(u32) {}

u32 Held() { return ViD_b_EngineMutexHeldByCaller(); }

void SpinUntil(const std::atomic<u32>& flag) {
  while (flag.load() == 0) std::this_thread::yield();
}

// Whatever the loading thread saw, and the hand-shakes of the test.
struct Shared {
  std::atomic<u32> heldAtStart{0}, onLoadingId{0}, lowStack{0}, assertAnswer{0}, readOk{0}, heldAfterRead{0},
      ranInPresent{0}, heldAfterYield{0}, waitingForGo{0}, go{0}, heldAfterGo{0}, heldAtEnd{0}, innerOnSameThread{0},
      presentHeld{2};
  std::string fifo;
};
Shared* g_Shared = nullptr;

// A display whose present waits until the loading thread has run.
class WaitingDisplay : public K3D_S {
 public:
  u32 b_PrepareFrame(u32) override { return 1; }
  void Render_Flip() override {
    g_Shared->presentHeld = Held();
    SpinUntil(g_Shared->ranInPresent);
  }
};

class LoadingThread : public EngineTest {
 protected:
  ViD_S* NewEngine() override { return new LoadingEngine; }
  void SetUp() override {
    EngineTest::SetUp();
    mpfn_SavedSleep = ViD_SetYieldSleep(CountingSleep);
    mpfn_SavedHook = BAS_pfn_DisplayAssertionDialogBox;
    BAS_pfn_DisplayAssertionDialogBox = CountingHook;
    mpfn_SavedIdle = STD_IOSetIdleCallback(PreviousIdle);
    mi32_SavedVSync = ViD_gt_CommandLine.i32_VSync;
    ViD_gt_CommandLine.i32_VSync = 0;
    g_Sleeps = 0;
    g_HookCalls = 0;
    g_Shared = &mo_Shared;
  }
  void TearDown() override {
    JoinLoadingThread();
    ViD_gt_CommandLine.i32_VSync = mi32_SavedVSync;
    STD_IOSetIdleCallback(mpfn_SavedIdle);
    BAS_pfn_DisplayAssertionDialogBox = mpfn_SavedHook;
    ViD_SetYieldSleep(mpfn_SavedSleep);
    g_Shared = nullptr;
    EngineTest::TearDown();
  }
  void JoinLoadingThread() {
    if (STD_Thread* t = mpo_Engine->mp_LoadingThread) {
      t->u32_WaitExit();
      t->Close();
      delete t;
      mpo_Engine->mp_LoadingThread = nullptr;
    }
  }

  Shared mo_Shared;
  ViD_tdpfn_YieldSleep mpfn_SavedSleep = nullptr;
  BAS_tdpfn_DisplayAssertionDialogBox mpfn_SavedHook = nullptr;
  STD_tdpfn_IdleCallback mpfn_SavedIdle = nullptr;
  i32 mi32_SavedVSync = 0;
};

constexpr u32 kToken = 0xABCD1234u;

void HandOverWork() {
  Shared& s = *g_Shared;
  ViD* engine = ViD_gpo_Engine;
  s.heldAtStart = Held();
  s.onLoadingId = ViD_u32_LoadingThreadId() == sys::u32_CurrentThreadId();
  {
    // Far more stack than the 0x4000 bytes the thread is asked with.
    volatile char deep[256 << 10];
    deep[0] = 1;
    deep[sizeof deep - 1] = deep[0];
  }
  int local = 0;
  s.lowStack = reinterpret_cast<std::uintptr_t>(&local) < (std::uintptr_t{1} << 32);
  s.assertAnswer = static_cast<u32>(BAS_pfn_DisplayAssertionDialogBox(eAssertType_Assert, "f.cpp", "F", 1, "x"));

  // A blocking read through the file layer: the main thread runs meanwhile.
  // (The file layer opens regular files only; the FIFO that makes the read
  // block is opened directly.)
  const STD_tt_FileHandle h = ::open(s.fifo.c_str(), O_RDONLY | O_CLOEXEC);
  u32 value = 0;
  s.readOk = h != STD_kInvalidFileHandle && STD_b_IOReadFile(h, &value, 4) == 1 && value == kToken;
  if (h != STD_kInvalidFileHandle) STD_IOCloseFile(h);
  s.heldAfterRead = Held();
  s.ranInPresent = 1;

  engine->Yield();  // vsync 0: sleeps
  s.heldAfterYield = Held();

  // Waits for the main thread's go without the mutex.
  engine->Unlock();
  s.waitingForGo = 1;
  SpinUntil(s.go);
  engine->Lock();
  s.heldAfterGo = Held();
  engine->Yield();  // vsync 1 now: no sleep
  s.heldAtEnd = Held();
}

TEST_F(LoadingThread, HandsTheMutexOverAtReadsPresentAndYields) {
  mo_Shared.fifo = ::testing::TempDir() + "zem_loading_fifo_" + std::to_string(getpid());
  unlink(mo_Shared.fifo.c_str());
  ASSERT_EQ(mkfifo(mo_Shared.fifo.c_str(), 0600), 0);
  const int writer = open(mo_Shared.fifo.c_str(), O_RDWR);  // the reader's open then does not block
  ASSERT_GE(writer, 0);
  WaitingDisplay display;
  K3D_S* savedDisplay = K3D_gpo_Display;
  K3D_gpo_Display = &display;

  g_Work = HandOverWork;
  mpo_Engine->StartLoadingThread(kWork);
  // Start returns once the loading thread blocks in its read, with the main
  // thread holding the mutex.
  EXPECT_EQ(Held(), 1u);
  EXPECT_EQ(ViD_b_EngineMutexExists(), 1u);
  EXPECT_EQ(ViD_u32_InBlockingRead(), 1u);
  EXPECT_NE(ViD_u32_LoadingThreadId(), ViD_kNoLoadingThread);
  EXPECT_EQ(mo_Shared.heldAtStart.load(), 1u);
  EXPECT_EQ(mo_Shared.onLoadingId.load(), 1u);
  EXPECT_EQ(mo_Shared.assertAnswer.load(), 3u);  // answered without the hook
  EXPECT_EQ(g_HookCalls.load(), 0u);

  // A blocking read on the main thread does not hand the mutex over: the
  // file layer's idle callback ignores every thread but the loading one.
  const STD_tdpfn_IdleCallback idle = STD_IOSetIdleCallback(nullptr);
  STD_IOSetIdleCallback(idle);
  ASSERT_NE(idle, nullptr);
  idle(1);
  EXPECT_EQ(Held(), 1u);
  EXPECT_EQ(ViD_u32_InBlockingRead(), 1u);
  idle(0);
  // An assertion on the main thread goes to the hook in place before.
  EXPECT_EQ(BAS_pfn_DisplayAssertionDialogBox(eAssertType_Verify, "f.cpp", "F", 2, "y"), eAssertChoice_Continue);
  EXPECT_EQ(g_HookCalls.load(), 1u);

  // The read ends; the loading thread then waits for the mutex, which the
  // main thread gives up only around the present.
  ASSERT_EQ(write(writer, &kToken, 4), 4);
  mpo_Engine->OneFrame();
  EXPECT_EQ(mo_Shared.presentHeld.load(), 0u);
  EXPECT_EQ(mo_Shared.readOk.load(), 1u);
  EXPECT_EQ(mo_Shared.heldAfterRead.load(), 1u);
  EXPECT_EQ(Held(), 1u);  // locked again after the present
  EXPECT_EQ(ViD_u32_InBlockingRead(), 0u);

  // Let the loading thread wait for the go, then turn vsync on.
  mpo_Engine->Unlock();
  SpinUntil(mo_Shared.waitingForGo);
  mpo_Engine->Lock();
  EXPECT_EQ(mo_Shared.heldAfterYield.load(), 1u);
  ViD_gt_CommandLine.i32_VSync = 1;
  mo_Shared.go = 1;
  mpo_Engine->Unlock();
  JoinLoadingThread();
  EXPECT_EQ(mo_Shared.heldAfterGo.load(), 1u);
  EXPECT_EQ(mo_Shared.heldAtEnd.load(), 1u);
  EXPECT_EQ(mo_Shared.lowStack.load(), 1u);
  EXPECT_EQ(g_Sleeps.load(), 1u);  // the yield with vsync off only
  EXPECT_EQ(g_SleptMs.load(), 1u);

  // Ended: hooks and ids restored, and lock, unlock and yields do nothing.
  EXPECT_EQ(ViD_b_EngineMutexExists(), 0u);
  EXPECT_EQ(ViD_u32_LoadingThreadId(), ViD_kNoLoadingThread);
  EXPECT_EQ(BAS_pfn_DisplayAssertionDialogBox, CountingHook);
  EXPECT_EQ(STD_IOSetIdleCallback(PreviousIdle), PreviousIdle);
  ViD_gt_CommandLine.i32_VSync = 0;
  mpo_Engine->Lock();
  EXPECT_EQ(Held(), 0u);
  mpo_Engine->Yield();
  mpo_Engine->YieldNoSleep();
  mpo_Engine->Unlock();
  EXPECT_EQ(Held(), 0u);
  EXPECT_EQ(g_Sleeps.load(), 1u);

  K3D_gpo_Display = savedDisplay;
  close(writer);
  unlink(mo_Shared.fifo.c_str());
}

TEST_F(LoadingThread, StackIsNotCutToTheRequestedSize) {
  g_Work = [] {};
  mpo_Engine->StartLoadingThread(kWork);
  ASSERT_NE(mpo_Engine->mp_LoadingThread, nullptr);
  mpo_Engine->mp_LoadingThread->u32_WaitExit();
  // The 0x4000 bytes asked for are a lower bound: the thread gets at least
  // the system's default stack, which sanitizer builds need.
  EXPECT_GE(mpo_Engine->mp_LoadingThread->mh_Thread->StackBytes(), std::size_t{1} << 20);
}

TEST_F(LoadingThread, EndingWithAnExtraHoldStillFreesTheMutex) {
  // The function locks once more than it unlocks; the thread's end drops
  // every hold, so the waiting main thread gets in.
  g_Work = [] { ViD_gpo_Engine->Lock(); };
  mpo_Engine->StartLoadingThread(kWork);
  JoinLoadingThread();
  EXPECT_EQ(ViD_b_EngineMutexExists(), 0u);

  // A second thread after the first one ended starts as the first did; a
  // start made while it runs runs the function on the calling thread.
  g_Work = [] {
    g_Shared->heldAtStart = Held();
    ViD_gpo_Engine->StartLoadingThread(kInnerWork);
  };
  g_InnerWork = [] { g_Shared->innerOnSameThread = ViD_u32_LoadingThreadId() == sys::u32_CurrentThreadId(); };
  mpo_Engine->StartLoadingThread(kWork);
  JoinLoadingThread();
  EXPECT_EQ(mo_Shared.heldAtStart.load(), 1u);
  EXPECT_EQ(mo_Shared.innerOnSameThread.load(), 1u);
  EXPECT_EQ(ViD_u32_LoadingThreadId(), ViD_kNoLoadingThread);
}

}  // namespace
