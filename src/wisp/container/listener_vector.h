// A vector of callback records (delegate.h): "call all" walks the records in
// order and calls each one in use with the call's arguments.
#pragma once

#include "wisp/container/delegate.h"
#include "wisp/container/sac_vector.h"

namespace Wisp {

template <class... Args>
class ListenerVector {
 public:
  using Listener = Delegate<void(Args...)>;

  explicit ListenerVector(Allocator* heap = nullptr) : m_Records(heap) {}

  bool Add(const Listener& listener) { return m_Records.Append(listener); }
  // Removes the first record with the same target; false when none.
  bool Remove(const Listener& listener) {
    for (u32 i = 0; i < m_Records.Count(); ++i)
      if (m_Records[i].SameTarget(listener)) {
        m_Records.Erase(i);
        return true;
      }
    return false;
  }
  void CallAll(Args... args) const {
    for (const Listener& record : m_Records)
      if (record.IsInUse()) record(args...);
  }
  u32 Count() const { return m_Records.Count(); }
  SacVector<Listener>& Records() { return m_Records; }

 private:
  SacVector<Listener> m_Records;
};

}  // namespace Wisp
