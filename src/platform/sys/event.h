// Events: a signalled flag that threads wait for, with the two reset modes of
// the system the engine was designed on.
//
// A manual-reset event stays signalled until it is reset: every waiter passes.
// An auto-reset event lets one waiter pass and is reset by that pass; setting
// it again before anyone waited changes nothing (it does not count).
//
// An event is an eventfd descriptor, so a thread can wait on it together with
// sockets and pipes (poll the descriptor for reading): a manual-reset event is
// signalled while its counter is not 0; a waiter of an auto-reset event takes
// the counter with a non-blocking read, and a waiter that finds it already
// taken goes back to waiting.
#pragma once

#include <atomic>

#include "platform/sys/types.h"

namespace sys {

// Results of a wait, with the values of the system the engine was designed on.
constexpr u32 kWaitSignalled = 0;
constexpr u32 kWaitTimedOut = 258;
constexpr u32 kWaitFailed = 0xFFFFFFFFu;
constexpr u32 kWaitForever = 0xFFFFFFFFu;

class Event {
 public:
  Event() = default;
  ~Event() { Close(); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Makes the event (closing one held before). False when the system has no
  // descriptor to give.
  bool b_Create(bool manualReset, bool initiallySignalled);
  void Close();
  bool b_Valid() const { return mi32_Fd >= 0; }
  bool b_ManualReset() const { return mb_ManualReset; }

  // False when there is no event.
  bool b_Set();
  bool b_Reset();
  // Set, then reset: a waiter already blocked may pass; nothing is left set.
  bool b_Pulse();

  // Waits at most timeoutMs milliseconds (kWaitForever: no limit; 0: only
  // tests). kWaitSignalled, kWaitTimedOut, or kWaitFailed without an event.
  u32 u32_Wait(u32 timeoutMs);

  // The descriptor to poll for reading together with others; -1 without an
  // event. After poll reports it, an auto-reset event is only passed through
  // u32_Wait(0), which takes the signal.
  i32 i32_Descriptor() const { return mi32_Fd; }

 private:
  i32 mi32_Fd = -1;
  bool mb_ManualReset = false;
  // Counts sets: a passed wait reads it, which orders the setter's earlier
  // writes before the waiter's later reads also for tools that do not see
  // the descriptor's own ordering.
  std::atomic<u32> m_Sets{0};
};

}  // namespace sys
