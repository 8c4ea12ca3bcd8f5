// Locks of the platform layer.
//
// Mutex: a small non-recursive lock (one atomic operation to take it and one
// to release it when nobody waits; waiters sleep in the kernel). Used where a
// lock is taken on every call, such as the memory arena.
// RecursiveLock: the same lock, re-entrant for the thread that holds it, the
// behaviour of a Windows critical section.
// Both can be constructed at compile time, so static instances are usable
// before any constructor has run.
#pragma once

#include <atomic>

#include "platform/sys/types.h"

namespace sys {

// Kernel thread id of the calling thread (never 0).
u32 u32_CurrentThreadId();

class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() {
    u32 expected = 0;
    if (!m_State.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
      LockSlow();
  }
  bool b_TryLock() {
    u32 expected = 0;
    return m_State.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void Unlock() {
    if (m_State.fetch_sub(1, std::memory_order_release) != 1) UnlockSlow();
  }

 private:
  void LockSlow();
  void UnlockSlow();

  // 0 free, 1 held, 2 held with possible waiters.
  std::atomic<u32> m_State{0};
};

class RecursiveLock {
 public:
  constexpr RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void Enter();
  bool b_TryEnter();
  // Releases one level; the lock is free when every Enter has been matched.
  void Leave();
  // True when the calling thread holds the lock.
  bool b_HeldByCaller() const;

 private:
  Mutex m_Mutex;
  std::atomic<u32> mu32_Owner{0};
  u32 mu32_Depth = 0;
};

// Holds a lock for a scope.
template <class L>
class ScopedLock;

template <>
class ScopedLock<Mutex> {
 public:
  explicit ScopedLock(Mutex& m) : m_Mutex(m) { m_Mutex.Lock(); }
  ~ScopedLock() { m_Mutex.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Mutex& m_Mutex;
};

template <>
class ScopedLock<RecursiveLock> {
 public:
  explicit ScopedLock(RecursiveLock& m) : m_Lock(m) { m_Lock.Enter(); }
  ~ScopedLock() { m_Lock.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  RecursiveLock& m_Lock;
};

}  // namespace sys
