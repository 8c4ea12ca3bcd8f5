// A replaceable function pointer that several threads may read while one
// thread swaps it: reads and writes are atomic, and the holder is used like
// the plain pointer it replaces (called, assigned, compared, copied out).
#pragma once

#include <atomic>
#include <utility>

namespace sys {

template <typename F>
class AtomicHook {
 public:
  constexpr AtomicHook(F function) noexcept : m_Function(function) {}
  AtomicHook(const AtomicHook&) = delete;
  AtomicHook& operator=(const AtomicHook&) = delete;

  AtomicHook& operator=(F function) noexcept {
    m_Function.store(function, std::memory_order_release);
    return *this;
  }
  operator F() const noexcept { return m_Function.load(std::memory_order_acquire); }
  // Installs a function and returns the one it replaces.
  F Exchange(F function) noexcept { return m_Function.exchange(function, std::memory_order_acq_rel); }

  template <typename... Args>
  decltype(auto) operator()(Args&&... args) const {
    return m_Function.load(std::memory_order_acquire)(std::forward<Args>(args)...);
  }

 private:
  std::atomic<F> m_Function;
};

}  // namespace sys
