// The loading thread of ViD_S and the engine mutex it shares with the main
// thread (see vid_loading_thread.h).

#include "engine/vid_loading_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/assert/bas_assert.h"
#include "base/bigfile/big_file.h"
#include "base/files/std_file.h"
#include "base/threads/std_threads.h"
#include "engine/core/command_line.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/locks.h"

namespace {

// A mutex that one thread owns, re-entrantly, as a system mutex is owned. It
// "exists" only between CreateOwned and Close; the object itself lives for
// the whole process, so a thread still waiting when the owner closes it
// simply takes it.
class EngineMutex {
 public:
  // Makes the mutex exist, owned once by the calling thread. A hold another
  // thread kept from the previous loading thread is dropped, as closing a
  // system mutex ends every hold on it.
  void CreateOwned() {
    std::lock_guard<std::mutex> guard(m_State);
    mu32_Owner = sys::u32_CurrentThreadId();
    mu32_Depth = 1;
    mb_Exists.store(1, std::memory_order_release);
  }
  // Marks the mutex absent: from now on lock, unlock and the yields skip it.
  void MarkClosed() { mb_Exists.store(0, std::memory_order_release); }
  u32 b_Exists() const { return mb_Exists.load(std::memory_order_acquire); }

  // Waits without time limit; the owner may take it again.
  void Wait() {
    const u32 self = sys::u32_CurrentThreadId();
    std::unique_lock<std::mutex> guard(m_State);
    m_Free.wait(guard, [&] { return mu32_Owner == 0 || mu32_Owner == self; });
    mu32_Owner = self;
    ++mu32_Depth;
  }
  // Releases one level; a thread that does not own it releases nothing.
  void Release() {
    std::lock_guard<std::mutex> guard(m_State);
    if (mu32_Owner != sys::u32_CurrentThreadId()) return;
    if (--mu32_Depth == 0) {
      mu32_Owner = 0;
      m_Free.notify_all();
    }
  }
  // Drops every hold of the calling thread, as the end of the thread that
  // owns a system mutex does: a waiter then takes it even when the thread
  // locked more often than it unlocked.
  void ReleaseAll() {
    std::lock_guard<std::mutex> guard(m_State);
    if (mu32_Owner != sys::u32_CurrentThreadId()) return;
    mu32_Depth = 0;
    mu32_Owner = 0;
    m_Free.notify_all();
  }
  u32 b_HeldByCaller() {
    std::lock_guard<std::mutex> guard(m_State);
    return mu32_Owner == sys::u32_CurrentThreadId() ? 1u : 0u;
  }

 private:
  std::mutex m_State;
  std::condition_variable m_Free;
  u32 mu32_Owner = 0;  // thread id, 0 when free
  u32 mu32_Depth = 0;
  std::atomic<u32> mb_Exists{0};
};

EngineMutex go_EngineMutex;
std::atomic<u32> gu32_InBlockingRead{0};
std::atomic<BAS_tdpfn_DisplayAssertionDialogBox> gpfn_SavedAssertionHook{nullptr};
STD_tdpfn_IdleCallback gpfn_SavedIdleCallback = nullptr;

void SleepMilliseconds(u32 milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
std::atomic<ViD_tdpfn_YieldSleep> gpfn_YieldSleep{SleepMilliseconds};

void LockIfExists() {
  if (go_EngineMutex.b_Exists()) go_EngineMutex.Wait();
}

void UnlockIfExists() {
  if (go_EngineMutex.b_Exists()) go_EngineMutex.Release();
}

bool b_OnLoadingThread() {
  return sys::u32_CurrentThreadId() == ViD_gu32_LoadingThreadId.load(std::memory_order_acquire);
}

// The file layer calls this with 1 before and 0 after every blocking read:
// the loading thread lets the main thread run meanwhile.
void LoadingIdleCallback(u32 blocking) {
  if (!b_OnLoadingThread()) return;
  gu32_InBlockingRead.store(blocking, std::memory_order_release);
  if (blocking != 0)
    UnlockIfExists();
  else
    LockIfExists();
}

// Nothing may stop the loading thread for a dialog: it answers OK (3).
eAssertChoice LoadingAssertionRedirect(eAssertType type, const char* file, const char* function, u32 line,
                                       const char* text) {
  if (b_OnLoadingThread()) return eAssertChoice_Debug;
  const BAS_tdpfn_DisplayAssertionDialogBox saved = gpfn_SavedAssertionHook.load(std::memory_order_acquire);
  return saved != nullptr ? saved(type, file, function, line, text) : eAssertChoice_Debug;
}

// What the starting thread hands the loading thread.
struct StartRecord {
  ViD_tdpfn_ThreadFunction pfn_Function;
};

// Counts the loading threads that have taken over their start record; the
// starting thread sleeps on it until its thread has. It lives for the whole
// process, so signalling it never touches the starter's stack.
std::atomic<u32> gu32_ThreadsStarted{0};

u32 LoadingThreadProc(void* record) {
  auto* thread = static_cast<STD_Thread*>(record);
  auto* start = static_cast<StartRecord*>(thread->mp_UserData);
  const ViD_tdpfn_ThreadFunction function = start->pfn_Function;
  ViD_gu32_LoadingThreadId.store(sys::u32_CurrentThreadId(), std::memory_order_release);

  go_EngineMutex.CreateOwned();
  gpfn_SavedAssertionHook.store(BAS_pfn_DisplayAssertionDialogBox, std::memory_order_release);
  BAS_pfn_DisplayAssertionDialogBox = LoadingAssertionRedirect;
  // `start` is not touched after this.
  gu32_ThreadsStarted.fetch_add(1, std::memory_order_release);
  gu32_ThreadsStarted.notify_all();
  gpfn_SavedIdleCallback = STD_IOSetIdleCallback(LoadingIdleCallback);
  if (ViD_gpo_Project != nullptr) ViD_gpo_Project->RegisterThread();

  (ViD_gpo_Engine->*function)();

  if (ViD_gpo_Project != nullptr) ViD_gpo_Project->UnregisterThread();
  STD_IOSetIdleCallback(gpfn_SavedIdleCallback);
  go_EngineMutex.MarkClosed();
  go_EngineMutex.ReleaseAll();
  BAS_pfn_DisplayAssertionDialogBox = gpfn_SavedAssertionHook.load(std::memory_order_acquire);
  ViD_gu32_LoadingThreadId.store(ViD_kNoLoadingThread, std::memory_order_release);
  return 0;
}

}  // namespace

u32 ViD_b_EngineMutexExists() { return go_EngineMutex.b_Exists(); }
u32 ViD_b_EngineMutexHeldByCaller() { return go_EngineMutex.b_HeldByCaller(); }
u32 ViD_u32_InBlockingRead() { return gu32_InBlockingRead.load(std::memory_order_acquire); }

ViD_tdpfn_YieldSleep ViD_SetYieldSleep(ViD_tdpfn_YieldSleep sleep) {
  return gpfn_YieldSleep.exchange(sleep != nullptr ? sleep : SleepMilliseconds, std::memory_order_acq_rel);
}

void ViD_S::StartLoadingThread(ViD_tdpfn_ThreadFunction function) {
  if (ViD_gu32_LoadingThreadId.load(std::memory_order_acquire) != ViD_kNoLoadingThread) {
    (this->*function)();  // one loading thread at a time
    return;
  }
  // The record of the previous loading thread, which has ended.
  JoinLoadingThread();

  StartRecord start{function};
  const u32 startedBefore = gu32_ThreadsStarted.load(std::memory_order_acquire);
  STD_Thread* thread = new STD_Thread;
  if (thread == nullptr) {
    (this->*function)();
    return;
  }
  if (thread->b_Create(LoadingThreadProc, "loading thread", &start, 1, STD_ThreadPriority_Normal, 0x4000, 1) ==
      nullptr) {
    delete thread;
    (this->*function)();
    return;
  }
  // The thread publishes its own id before anything else (an id stored from
  // here could land after a short-lived thread has already ended).
  mp_LoadingThread = thread;
  gu32_ThreadsStarted.wait(startedBefore, std::memory_order_acquire);
  LockIfExists();
}

void ViD_S::JoinLoadingThread() {
  if (mp_LoadingThread == nullptr) return;
  mp_LoadingThread->u32_WaitExit();
  mp_LoadingThread->Close();
  delete mp_LoadingThread;
  mp_LoadingThread = nullptr;
}

void ViD_S::Lock() { LockIfExists(); }

void ViD_S::Unlock() { UnlockIfExists(); }

void ViD_S::Yield() {
  UnlockIfExists();
  if (ViD_gt_CommandLine.i32_VSync == 0 && go_EngineMutex.b_Exists())
    gpfn_YieldSleep.load(std::memory_order_acquire)(1);
  LockIfExists();
}

void ViD_S::YieldNoSleep() {
  UnlockIfExists();
  LockIfExists();
}
