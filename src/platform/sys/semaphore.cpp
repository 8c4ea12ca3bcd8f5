/*
 * Implements counting semaphores, optionally shared by name within the process. Waiting and
 * releasing work on a count guarded by the semaphore's own mutex, with a condition variable to
 * wake waiters. Named semaphores also sit in a linked list under g_RegistryLock and live until
 * their last handle is closed.
 */
#include "platform/sys/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/sys/locks.h"

namespace sys {

class Semaphore {
 public:
  Semaphore(i32 initial, i32 maximum) : mi32_Count(initial), mi32_Maximum(maximum) {}

  // A timeout of 0 tests the count and returns without waiting for a release. The count is taken
  // under the same lock that saw it positive, so it cannot drop below 0.
  bool b_Wait(u32 timeoutMs) {
    std::unique_lock<std::mutex> hold(m_Lock);
    const auto ready = [this] { return mi32_Count > 0; };
    if (timeoutMs == kWaitInfinite) {
      m_Changed.wait(hold, ready);
    } else if (!m_Changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready)) {
      return false;
    }
    --mi32_Count;
    return true;
  }

  bool b_Release(i32 count, i32* previous) {
    std::lock_guard<std::mutex> hold(m_Lock);
    // Subtracting avoids the overflow that adding `count` could cause. With 3 of 5 in use as the
    // count, releasing 3 fails and changes nothing.
    if (count <= 0 || count > mi32_Maximum - mi32_Count) return false;
    if (previous != nullptr) *previous = mi32_Count;
    mi32_Count += count;
    // One new unit can satisfy one waiter; several may satisfy several, so all are woken to check.
    if (count == 1) {
      m_Changed.notify_one();
    } else {
      m_Changed.notify_all();
    }
    return true;
  }

  // Other threads may change the count as soon as this returns.
  i32 i32_Count() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return mi32_Count;
  }

  // Handles open on this semaphore; changed under the registry lock.
  u32 mu32_Handles = 1;
  std::string m_Name;  // empty for an unnamed semaphore
  Semaphore* mp_NextNamed = nullptr;

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  i32 mi32_Count;
  const i32 mi32_Maximum;
};

namespace {

// The named semaphores of the process, in a short list: a program has a
// handful of them.
Mutex g_RegistryLock;
Semaphore* g_pNamedHead = nullptr;

}  // namespace

Semaphore* p_CreateSemaphore(const char* name, i32 initialCount, i32 maximumCount, bool* existed) {
  if (existed != nullptr) *existed = false;
  if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount) return nullptr;
  if (name == nullptr || name[0] == 0) return new (std::nothrow) Semaphore(initialCount, maximumCount);

  // Held across both search and insertion, so two threads asking for one new name get the same
  // semaphore.
  ScopedLock<Mutex> hold(g_RegistryLock);
  for (Semaphore* s = g_pNamedHead; s != nullptr; s = s->mp_NextNamed) {
    if (s->m_Name == name) {
      // An existing semaphore keeps its own count and maximum; the arguments passed now are not
      // applied.
      ++s->mu32_Handles;
      if (existed != nullptr) *existed = true;
      return s;
    }
  }
  Semaphore* s = new (std::nothrow) Semaphore(initialCount, maximumCount);
  if (s == nullptr) return nullptr;
  s->m_Name = name;
  s->mp_NextNamed = g_pNamedHead;
  g_pNamedHead = s;
  return s;
}

// No thread may still be using the semaphore when its last handle is closed. An unnamed one has a
// single handle and is deleted at once.
bool b_CloseSemaphore(Semaphore* semaphore) {
  if (semaphore == nullptr) return false;
  if (semaphore->m_Name.empty()) {
    delete semaphore;
    return true;
  }
  ScopedLock<Mutex> hold(g_RegistryLock);
  if (--semaphore->mu32_Handles != 0) return true;
  // Walking the links rather than the nodes lets the head be removed like any other entry.
  for (Semaphore** link = &g_pNamedHead; *link != nullptr; link = &(*link)->mp_NextNamed) {
    if (*link == semaphore) {
      *link = semaphore->mp_NextNamed;
      break;
    }
  }
  delete semaphore;
  return true;
}

bool b_WaitSemaphore(Semaphore* semaphore, u32 timeoutMs) {
  return semaphore != nullptr && semaphore->b_Wait(timeoutMs);
}

bool b_ReleaseSemaphore(Semaphore* semaphore, i32 count, i32* previous) {
  return semaphore != nullptr && semaphore->b_Release(count, previous);
}

i32 i32_SemaphoreCount(Semaphore* semaphore) { return semaphore != nullptr ? semaphore->i32_Count() : 0; }

}  // namespace sys
