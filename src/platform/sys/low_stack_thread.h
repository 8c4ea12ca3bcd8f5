// Threads whose stack lies below 4 GiB.
//
// The engine thread and the loading thread hand addresses of their stack
// variables to scripts and records that keep addresses in 32-bit words, so
// their stacks are mapped low (low_memory.h) instead of by the C library.
#pragma once

#include <pthread.h>

#include <cstddef>

#include "platform/sys/types.h"

namespace sys {

class LowStackThread {
 public:
  using Routine = u32 (*)(void* user);
  static constexpr std::size_t kDefaultStackBytes = 8u << 20;

  LowStackThread() = default;
  // A thread still running is joined.
  ~LowStackThread();
  LowStackThread(const LowStackThread&) = delete;
  LowStackThread& operator=(const LowStackThread&) = delete;

  // Starts routine(user) on a new thread with a low stack of at least
  // `stackBytes` (0 for the default). Returns false when the stack cannot be
  // mapped or the thread cannot be created; false also when already started.
  bool b_Start(Routine routine, void* user, std::size_t stackBytes = 0);

  // Waits for the routine to end, releases the stack and returns the
  // routine's result. Returns 0 when no thread was started.
  u32 u32_Join();

  bool b_Started() const { return mb_Started; }

  // The usable stack range (for tests and diagnostics).
  const void* p_StackLow() const { return mp_Stack; }
  std::size_t StackBytes() const { return m_StackBytes; }

 private:
  static void* Entry(void* self);

  pthread_t m_Thread{};
  void* mp_Mapping = nullptr;
  std::size_t m_MappingBytes = 0;
  void* mp_Stack = nullptr;
  std::size_t m_StackBytes = 0;
  Routine mpfn_Routine = nullptr;
  void* mp_User = nullptr;
  u32 mu32_Result = 0;
  bool mb_Started = false;
};

// Runs routine(user) on a low-stack thread and waits for it; the calling
// thread does nothing meanwhile. Returns false when the thread could not be
// started; otherwise stores the routine's result in *result (when not null).
bool b_RunOnLowStack(LowStackThread::Routine routine, void* user, u32* result, std::size_t stackBytes = 0);

}  // namespace sys
