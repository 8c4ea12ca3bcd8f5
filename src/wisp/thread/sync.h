// The library's synchronisation objects: a re-entrant lock, events, a
// counting semaphore and a one-shot reply slot. They never record library
// errors: each operation returns what the system call beneath it returns.
// Any thread may use them; no operation takes more than one of them.
#pragma once

#include "platform/sys/event.h"
#include "platform/sys/locks.h"
#include "platform/sys/types.h"

namespace sys {
class Semaphore;
}

namespace Wisp {

// Results of Wait, as the system gives them.
constexpr u32 kWaitSignalled = sys::kWaitSignalled;
constexpr u32 kWaitTimedOut = sys::kWaitTimedOut;
constexpr u32 kWaitFailed = sys::kWaitFailed;

// A lock that the thread holding it may enter again; it is free when every
// Enter has been matched by a Leave. Operations go through a pointer to the
// embedded lock.
class Lock {
 public:
  Lock() : mp_Section(&m_Section) {}
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  // The embedded lock holds no system resource: nothing to give back.
  void Destroy() {}
  void Enter() { mp_Section->Enter(); }
  void Leave() { mp_Section->Leave(); }
  // True when the lock was entered without waiting (always for its holder).
  bool TryEnter() { return mp_Section->b_TryEnter(); }

 private:
  sys::RecursiveLock* mp_Section;
  sys::RecursiveLock m_Section;
};

// Holds a lock for the life of the scope.
class LockScope {
 public:
  explicit LockScope(Lock* lock) : mp_Lock(lock) { mp_Lock->Enter(); }
  ~LockScope() { mp_Lock->Leave(); }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  Lock* mp_Lock;
};

// An event, manual or automatic reset (platform/sys/event.h).
class Event {
 public:
  Event(bool initiallySignalled, bool autoReset) { m_Event.b_Create(!autoReset, initiallySignalled); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Close() { m_Event.Close(); }
  bool Set() { return m_Event.b_Set(); }
  bool Reset() { return m_Event.b_Reset(); }
  // Set, then reset.
  bool Pulse() { return m_Event.b_Pulse(); }
  // Waits without limit; the wait result.
  u32 Wait() { return m_Event.u32_Wait(sys::kWaitForever); }
  // True only when the event was signalled within the time.
  bool WaitFor(u32 milliseconds) { return m_Event.u32_Wait(milliseconds) == kWaitSignalled; }
  // A wait of 0 ms: an automatic event is reset by a test that finds it set.
  bool IsSignalled() { return WaitFor(0); }

  // The platform event, to wait on it together with sockets and pipes.
  sys::Event& Platform() { return m_Event; }

 private:
  sys::Event m_Event;
};

// A counting semaphore between 0 and its maximum.
class Semaphore {
 public:
  Semaphore(i32 initialCount, i32 maximumCount);
  ~Semaphore() { Close(); }
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Close();
  // Takes one unit, waiting without limit; the wait result.
  u32 Wait();
  // Adds one unit; false when the count is at its maximum.
  bool Release();
  // A wait of 0 ms: true (one unit taken) unless it would have to wait.
  bool TryWait();

 private:
  sys::Semaphore* mp_Semaphore;
};

// One request's reply: a thread posts a result and a value once, another
// waits for them. A post made before the wait is not lost.
class ReplySlot {
 public:
  ReplySlot() : m_Semaphore(0, 1) {}

  void Post(u32 result, u32 value);
  // Waits for the post; stores its value through value (when not null) and
  // returns its result.
  u32 WaitReply(u32* value);

 private:
  u32 mu32_Result = 0;
  u32 mu32_Value = 0;
  Semaphore m_Semaphore;
};

// Post in the shape of the library's asynchronous completion callback
// (result, user data = the slot, the file, which it ignores, value).
void ReplySlotCallback(u32 result, void* slot, void* ignored, u32 value);

}  // namespace Wisp
