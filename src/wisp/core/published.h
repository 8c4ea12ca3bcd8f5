// A service's process-wide pointer: published when the service is built,
// withdrawn when it goes (only by the object that is published), read from
// any thread.
#pragma once

#include <atomic>

namespace Wisp {

template <class T>
class Published {
 public:
  constexpr Published() = default;
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  void Publish(T* service) { mp_Service.store(service, std::memory_order_release); }
  void Withdraw(T* service) { mp_Service.compare_exchange_strong(service, nullptr, std::memory_order_acq_rel); }
  T* Get() const { return mp_Service.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> mp_Service{nullptr};
};

}  // namespace Wisp
