// Threads with the controls engine code expects of a system thread: creation
// suspended, a priority level, an ideal processor, waiting with a time limit
// and an exit code that stays readable after the end.
//
// A thread runs routine(argument); the routine's result is the exit code.
// Created suspended, it exists (it has an id and accepts a priority) but does
// not call the routine before b_Resume.
//
// Priority levels map to the thread's nice value, relative to the nice value
// of the creating thread: raising the priority above it needs a privilege
// that ordinary users lack, and then the level is refused and the thread
// keeps its priority. The ideal processor is a preference the scheduler is
// free to ignore; Linux has no soft preference and a hard affinity would keep
// the thread off idle processors, so it is recorded and not imposed.
//
// A handle is released with Close, whether the thread still runs or not; a
// running thread goes on and its resources go when it has ended.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/sys/types.h"

namespace sys {

enum class ThreadPriority : i32 {
  kIdle,
  kLowest,
  kBelowNormal,
  kNormal,
  kAboveNormal,
  kHighest,
  kTimeCritical,
};

struct ThreadOptions {
  // Lower bound of the stack size; 0 or anything below the system's default
  // stack gives the default (small requests never shrink the stack).
  std::size_t stackBytes = 0;
  // Run on a stack mapped below 4 GiB (low_memory.h), for threads whose stack
  // addresses may go into 32-bit words.
  bool b_LowStack = false;
  // Do not call the routine before b_Resume.
  bool b_Suspended = false;
  // Shown by debuggers and system tools (cut to 15 characters); may be null.
  const char* name = nullptr;
};

class Thread {
 public:
  using Routine = u32 (*)(void* argument);
  static constexpr u32 kStillActive = 259;  // exit code read while running
  static constexpr u32 kWaitInfinite = 0xFFFFFFFFu;

  // A new thread, or null when it cannot be created.
  static Thread* p_Create(Routine routine, void* argument, const ThreadOptions& options);
  // Releases the handle (see above). Null is ignored.
  static void Close(Thread* thread);

  // Lets a suspended thread run. False when it was not suspended.
  bool b_Resume();
  // False when the level cannot be given (see above) or the thread has ended.
  bool b_SetPriority(ThreadPriority priority);
  ThreadPriority e_Priority() const { return me_Priority; }
  // False for a processor number the machine does not have.
  bool b_SetIdealProcessor(u32 processor);
  u32 u32_IdealProcessor() const { return mu32_IdealProcessor; }
  // Restricts the thread to the processors of the mask: bit n stands for
  // processor n (the first 64 processors). False when the system refuses
  // (no processor of the mask is available to the process) or the thread
  // has ended.
  bool b_SetAffinity(u64 mask);
  // Kernel thread id.
  u32 u32_Id() const { return mu32_Id; }
  // The usable stack size.
  std::size_t StackBytes() const { return m_StackBytes; }

  // Waits for the routine to return, at most timeoutMs milliseconds. True
  // when it has returned.
  bool b_Wait(u32 timeoutMs = kWaitInfinite);
  bool b_Ended() const { return mu32_Ended.load(std::memory_order_acquire) != 0; }
  // The routine's result, or kStillActive while it runs.
  u32 u32_ExitCode() const;

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

 private:
  Thread() = default;
  ~Thread();
  static void* Entry(void* self);
  static void ReapClosed();

  Routine mpfn_Routine = nullptr;
  void* mp_Argument = nullptr;
  unsigned long m_PThread = 0;  // the C library's thread handle (pthread_t)
  void* mp_StackMapping = nullptr;
  std::size_t m_StackMappingBytes = 0;
  std::size_t m_StackBytes = 0;
  std::atomic<u32> mu32_Id{0};
  std::atomic<u32> mu32_Resumed{0};
  std::atomic<u32> mu32_Ended{0};
  u32 mu32_ExitCode = kStillActive;
  i32 mi32_BaseNice = 0;
  ThreadPriority me_Priority = ThreadPriority::kNormal;
  u32 mu32_IdealProcessor = 0;
  Thread* mp_NextClosed = nullptr;
};

// A thread not made by Thread (the program's main thread, say): its C
// library handle, valid while it runs.
using NativeThread = unsigned long;
NativeThread CurrentNativeThread();
// b_SetAffinity for such a thread.
bool b_SetNativeThreadAffinity(NativeThread thread, u64 mask);

// Whether the thread of this process with the kernel id still runs (false
// once it has ended, even before anyone joined it).
bool b_ThreadAlive(u32 threadId);

}  // namespace sys
