/*
 * Forwards lock, semaphore and thread requests to the platform layer, adding little beyond
 * argument order and bookkeeping. A thread's start routine receives the STD_Thread record itself,
 * so the record has to stay in place for as long as the routine reads it. Collect the exit code
 * before calling Close: once the handle is gone, u32_WaitExit has nothing to wait on and returns
 * 0.
 */
#include "base/threads/std_threads.h"

#include <iterator>
#include <new>

#include "platform/sys/checked.h"

void STD_InitializeCriticalSection(STD_CriticalSection* section) { new (section) STD_CriticalSection(); }

// Only a hold by the calling thread is reported. The lock's destructor is not run, and the memory
// stays with the caller.
void STD_DeleteCriticalSection(STD_CriticalSection* section) {
  if (section->b_HeldByCaller()) sys::ReportFault("STD_DeleteCriticalSection: the section is still held");
}

void STD_EnterCriticalSection(STD_CriticalSection* section) { section->Enter(); }

i32 STD_LeaveCriticalSection(STD_CriticalSection* section) {
  section->Leave();
  return 0;
}

sys::Semaphore* STD_CreateSemaphore(STD_SemaphoreHolder* holder, const char* name, i32 initialCount,
                                    i32 maximumCount) {
  *holder = sys::p_CreateSemaphore(name, initialCount, maximumCount);
  return *holder;
}

i32 STD_CloseSyncHandle(STD_SemaphoreHolder* holder) {
  // The holder is cleared so that a second close finds no handle instead of a
  // released one.
  sys::Semaphore* handle = *holder;
  *holder = nullptr;
  return sys::b_CloseSemaphore(handle) ? 1 : 0;
}

sys::ThreadPriority STD_ThreadPriorityOfKind(u32 priorityKind) {
  // Indexed by STD_ThreadPriorityKind.
  static constexpr sys::ThreadPriority kByKind[] = {
      sys::ThreadPriority::kIdle,        sys::ThreadPriority::kLowest,      sys::ThreadPriority::kBelowNormal,
      sys::ThreadPriority::kNormal,      sys::ThreadPriority::kAboveNormal, sys::ThreadPriority::kHighest,
      sys::ThreadPriority::kTimeCritical,
  };
  // Kinds past the table, such as 7, become normal instead of reading beyond its end.
  return priorityKind < std::size(kByKind) ? kByKind[priorityKind] : sys::ThreadPriority::kNormal;
}

STD_Thread* STD_Thread::b_Create(Routine routine, const char* name, void* userData, u32 idealProcessor,
                                 u32 priorityKind, u32 stackSize, u32 lowStack) {
  mp_UserData = userData;
  mu32_Unused = 0;
  sys::ThreadOptions options;
  options.stackBytes = stackSize;
  options.b_LowStack = lowStack != 0;
  // Suspended so that the handle, the id and the priority are set before the routine can read the
  // record.
  options.b_Suspended = true;
  options.name = name;
  mh_Thread = sys::Thread::p_Create(routine, this, options);
  if (mh_Thread == nullptr) {
    mu32_ThreadId = 0;
    return nullptr;
  }
  mu32_ThreadId = mh_Thread->u32_Id();
  // Both are requests the system may decline (see platform/sys/thread.h); the
  // thread runs either way.
  mh_Thread->b_SetPriority(STD_ThreadPriorityOfKind(priorityKind));
  mh_Thread->b_SetIdealProcessor(idealProcessor);
  mh_Thread->b_Resume();
  return this;
}

i32 STD_Thread::Close() {
  if (mh_Thread == nullptr) return 0;
  sys::Thread::Close(mh_Thread);
  mh_Thread = nullptr;
  return 1;
}

// The handle stays open, so the call may be repeated and Close is still needed.
u32 STD_Thread::u32_WaitExit() {
  if (mh_Thread == nullptr) return 0;
  mh_Thread->b_Wait();
  return mh_Thread->u32_ExitCode();
}
