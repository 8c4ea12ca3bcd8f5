/*
 * Takes a thread object from start to end and keeps its state, id and suspend count. Start creates
 * the system thread suspended, applies the stored settings and calls Resume, which opens the gate;
 * the new thread then passes through Entry, which attaches its record, runs the body and detaches
 * again. The object's lock guards the suspend count and the gate flag, while state and id are
 * atomics, since Entry marks the end without that lock. An adopted thread has no handle, so Join
 * and ApplyAffinity have a separate path for it.
 */
#include "wisp/thread/thread.h"

#include <sched.h>
#include <time.h>

#include <cstring>

#include "platform/sys/locks.h"
#include "wisp/system/system_info.h"

namespace Wisp {

Thread::Thread() = default;

Thread::~Thread() {
  if (mp_Handle != nullptr) sys::Thread::Close(mp_Handle);
  mp_Handle = nullptr;
  ResetIdentity();
  m_Started.Close();
  m_Finished.Close();
}

u64 Thread::ProcessorMaskFor(u32 processorCount) {
  // A 64-bit shift by 64 is undefined, hence the separate case; 8 processors give 256 - 1 = 255.
  return processorCount >= 64 ? ~u64{0} : (u64{1} << processorCount) - 1;
}

sys::ThreadPriority Thread::ToSystemPriority(i32 priority) {
  if (priority <= kPriorityIdle) return sys::ThreadPriority::kIdle;
  // Takes in everything from -14 to -2, so -7 becomes lowest; on the other side 2 to 14 become
  // highest.
  if (priority <= kPriorityLowest) return sys::ThreadPriority::kLowest;
  if (priority == kPriorityBelowNormal) return sys::ThreadPriority::kBelowNormal;
  if (priority == kPriorityNormal) return sys::ThreadPriority::kNormal;
  if (priority == kPriorityAboveNormal) return sys::ThreadPriority::kAboveNormal;
  if (priority < kPriorityTimeCritical) return sys::ThreadPriority::kHighest;
  return sys::ThreadPriority::kTimeCritical;
}

void Thread::SetName(const char* name) {
  std::strncpy(mac_Name, name != nullptr ? name : "", kNameSize - 1);
  // strncpy writes no terminator when the name fills its 63 characters; longer names are cut.
  mac_Name[kNameSize - 1] = 0;
}

void Thread::ResetIdentity() {
  mu32_State.store(kNotStarted, std::memory_order_release);
  mu32_Id.store(0, std::memory_order_release);
  mb_Adopted = false;
  m_Native = 0;
}

u32 Thread::GetSuspendCount() {
  LockScope hold(&m_Lock);
  return mu32_SuspendCount;
}

u64 Thread::GetAllProcessorsMask() { return ProcessorMaskFor(GetSystemInfo().u32_ProcessorCount); }

// --- Suspend and resume ---

void Thread::Suspend() {
  if (GetId() == sys::u32_CurrentThreadId()) return;
  LockScope hold(&m_Lock);
  const u32 state = GetState();
  if (state != kRunning && state != kSuspended) return;
  ++mu32_SuspendCount;
  mu32_State.store(kSuspended, std::memory_order_release);
}

u32 Thread::ResumeOnce() {
  const u32 before = mu32_SuspendCount;
  if (before != 0) --mu32_SuspendCount;
  return before;
}

bool Thread::Resume(bool all) {
  LockScope hold(&m_Lock);
  if (GetState() != kSuspended) return false;
  // With a count of 3, one plain call leaves 2 and returns false, while `all` takes it down to 0.
  u32 before = ResumeOnce();
  if (all) {
    while (before > 1) before = ResumeOnce();
  } else if (before >= 2) {
    return false;
  }
  // The thread may have ended meanwhile: it keeps state 1 then.
  u32 state = kSuspended;
  // A failed exchange loads the current state, so a thread that has marked itself finished ends
  // the loop and is not set back to running.
  while (state != kFinished && !mu32_State.compare_exchange_weak(state, kRunning, std::memory_order_acq_rel)) {
  }
  // A new thread passes its gate only now, so that it never sees its own
  // start unfinished.
  if (mu32_SuspendCount == 0 && !mb_GateOpen && mp_Handle != nullptr) {
    mb_GateOpen = true;
    mp_Handle->b_Resume();
  }
  return true;
}

// --- Waits ---

bool Thread::WaitStarted(u32 milliseconds) { return m_Started.WaitFor(milliseconds); }

bool Thread::Join(u32 milliseconds) {
  if (mp_Handle != nullptr) return mp_Handle->b_Wait(milliseconds == 0 ? sys::Thread::kWaitInfinite : milliseconds);
  if (!mb_Adopted) return true;
  // An adopted thread has no handle to wait on: watch it until it is gone.
  const u32 id = GetId();
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (sys::b_ThreadAlive(id)) {
    if (milliseconds != 0) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      // The nanosecond difference may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
      const i64 elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (elapsed >= milliseconds) return false;
    }
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

// --- Start ---

u32 Thread::Entry(void* self) {
  auto* thread = static_cast<Thread*>(self);
  thread->ApplyName();
  TlsManager* tls = GetTlsManager();
  if (tls != nullptr) {
    // Attached before the current thread is stored, so that the value goes straight into this
    // object's record and no pooled one is used up.
    tls->AttachThread(&thread->m_Record);
    SetCurrentThread(thread);
  }
  thread->m_Started.Set();
  thread->Run();
  thread->mu32_State.exchange(kFinished, std::memory_order_acq_rel);
  if (tls != nullptr) tls->DetachThread(sys::u32_CurrentThreadId());
  thread->m_Finished.Set();
  return 0;
}

bool Thread::Start() {
  LockScope hold(&m_Lock);
  const u32 state = GetState();
  if (state != kNotStarted && state != kFinished) return false;
  if (mp_Handle != nullptr) {
    sys::Thread::Close(mp_Handle);  // the previous run's thread
    mp_Handle = nullptr;
  }
  // A new run: the previous run's signals would answer for this one.
  m_Started.Reset();
  m_Finished.Reset();
  sys::ThreadOptions options;
  options.stackBytes = mu32_StackSize;
  options.b_Suspended = true;
  mp_Handle = sys::Thread::p_Create(&Entry, this, options);
  if (mp_Handle == nullptr) {
    ResetIdentity();
    return false;
  }
  mu32_Id.store(mp_Handle->u32_Id(), std::memory_order_release);
  // Matches the suspended creation: Resume(true) below takes this 1 to 0 and so opens the gate.
  mu32_SuspendCount = 1;
  mb_GateOpen = false;
  mu32_State.store(kSuspended, std::memory_order_release);
  // The settings go in while the thread is held at its gate; a refused one does not stop the
  // start.
  ApplyAffinity();
  ApplyPriority();
  ApplyPriorityBoost();
  ApplyName();
  // Enters m_Lock a second time, which only a re-entrant lock permits.
  Resume(true);
  return true;
}

// --- Settings ---

void Thread::ApplyPriority() {
  if (mp_Handle != nullptr) mp_Handle->b_SetPriority(ToSystemPriority(mi32_Priority));
}

bool Thread::ApplyAffinity() {
  if (mu64_Affinity == kNoAffinity) return false;
  if (mp_Handle != nullptr) return mp_Handle->b_SetAffinity(mu64_Affinity);
  if (mb_Adopted) return sys::b_SetNativeThreadAffinity(m_Native, mu64_Affinity);
  return true;
}

// --- Adopted threads ---

void Thread::Adopt() {
  mu32_State.store(kRunning, std::memory_order_release);
  mu32_Id.store(sys::u32_CurrentThreadId(), std::memory_order_release);
  m_Native = sys::CurrentNativeThread();
  mb_Adopted = true;
}

void Thread::Abandon() {
  if (TlsManager* tls = GetTlsManager()) tls->DetachThread(GetId());
  ResetIdentity();
}

LeechThread::LeechThread() {
  // Comes first because ApplyAffinity goes by the adopted flag and the native handle set here.
  Adopt();
  if (GetAllProcessorsMask() & 1) {
    SetAffinityMask(1);
    ApplyAffinity();
  }
  if (TlsManager* tls = GetTlsManager()) {
    tls->AttachThread(&GetRecord());
    SetCurrentThread(this);
  }
  SetName("Wisp::LeechThread");
  ApplyName();
}

// Runs before the base destructor takes m_Record away, since the manager's tree points at that
// record.
LeechThread::~LeechThread() { Abandon(); }

}  // namespace Wisp
