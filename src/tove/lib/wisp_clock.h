// The movie library's clock and mutex.
#pragma once

#include <mutex>

#include "platform/sys/types.h"

namespace ToveWisp {

// Microseconds of the performance counter; 0 when the machine has none.
u64 u64_GetMicroseconds();

// A mutex that the thread holding it may enter again (the library's locks
// are re-entered: a log listener may log).
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock() { m_Mutex.lock(); }
  u32 Unlock() {
    m_Mutex.unlock();
    return 0;
  }

 private:
  std::recursive_mutex m_Mutex;
};

// Holds a mutex for a scope.
class MutexScope {
 public:
  explicit MutexScope(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
  ~MutexScope() { m_Mutex.Unlock(); }
  MutexScope(const MutexScope&) = delete;
  MutexScope& operator=(const MutexScope&) = delete;

 private:
  Mutex& m_Mutex;
};

}  // namespace ToveWisp
