// The base of the library's global objects (the engine, the factory, the
// client's render objects, the library services): one class-wide pointer,
// published once and read through S.
#pragma once

#include "velum/memory.h"

namespace velum {

template <class T>
class Singleton {
 public:
  Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;
  virtual ~Singleton() {
    if (ms_singleton == this) ms_singleton = nullptr;
  }
  virtual bool Init() { return true; }

  // Publishes the object (once: a second publication is reported and
  // ignored until the first is withdrawn).
  static void SetSingleton(T* object) {
    if (!VELUM_CHECK(ms_singleton == 0)) return;
    ms_singleton = object;
  }
  // Withdraws the published object (its owner destroys it).
  static void ClearSingleton() { ms_singleton = nullptr; }
  static T& S() {
    VELUM_ASSERT(ms_singleton != 0);
    return *ms_singleton;
  }
  static bool IsAvailable() { return ms_singleton != nullptr; }
  static T* GetSingleton() { return ms_singleton; }

 private:
  static inline T* ms_singleton = nullptr;
};

}  // namespace velum
