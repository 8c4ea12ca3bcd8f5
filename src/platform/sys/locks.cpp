#include "platform/sys/locks.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sys {
namespace {

void FutexWait(std::atomic<u32>* word, u32 value) {
  syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<u32>* word) {
  syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

u32 u32_CurrentThreadId() {
  thread_local const u32 id = static_cast<u32>(syscall(SYS_gettid));
  return id;
}

void Mutex::LockSlow() {
  // Spin a little first, backing off so that waiting threads leave the lock's
  // cache line to its holder: arena operations hold the lock for well under a
  // microsecond.
  u32 backoff = 1;
  for (int round = 0; round < 12; ++round) {
    for (u32 i = 0; i < backoff; ++i) __builtin_ia32_pause();
    u32 expected = 0;
    if (m_State.load(std::memory_order_relaxed) == 0 &&
        m_State.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    if (backoff < 256) backoff <<= 1;
  }
  // Mark the lock contended and sleep until it is released.
  while (m_State.exchange(2, std::memory_order_acquire) != 0) FutexWait(&m_State, 2);
}

void Mutex::UnlockSlow() {
  m_State.store(0, std::memory_order_release);
  FutexWakeOne(&m_State);
}

void RecursiveLock::Enter() {
  const u32 self = u32_CurrentThreadId();
  if (mu32_Owner.load(std::memory_order_relaxed) == self) {
    ++mu32_Depth;
    return;
  }
  m_Mutex.Lock();
  mu32_Owner.store(self, std::memory_order_relaxed);
  mu32_Depth = 1;
}

bool RecursiveLock::b_TryEnter() {
  const u32 self = u32_CurrentThreadId();
  if (mu32_Owner.load(std::memory_order_relaxed) == self) {
    ++mu32_Depth;
    return true;
  }
  if (!m_Mutex.b_TryLock()) return false;
  mu32_Owner.store(self, std::memory_order_relaxed);
  mu32_Depth = 1;
  return true;
}

void RecursiveLock::Leave() {
  if (mu32_Owner.load(std::memory_order_relaxed) != u32_CurrentThreadId()) return;  // not held: nothing to release
  if (--mu32_Depth == 0) {
    mu32_Owner.store(0, std::memory_order_relaxed);
    m_Mutex.Unlock();
  }
}

bool RecursiveLock::b_HeldByCaller() const {
  return mu32_Owner.load(std::memory_order_relaxed) == u32_CurrentThreadId();
}

}  // namespace sys
