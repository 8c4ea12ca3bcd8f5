// The log output registry: the list of the library's stream writers (the
// memory logger and the other log outputs). Writers join it when they are
// made and leave it when they are destroyed; the list raises its added and
// removed notifications. Unregistering them all takes them out one by one,
// clears their registered flag and calls each one's close operation.
#pragma once

#include <functional>

#include "platform/sys/types.h"
#include "wisp/container/sac_vector.h"
#include "wisp/thread/sync.h"

namespace Wisp {

class Stream;

class LogOutputRegistry {
 public:
  // Empty list; publishes itself.
  LogOutputRegistry();
  // Empties it (without closing anything) and withdraws the publication.
  ~LogOutputRegistry();
  LogOutputRegistry(const LogOutputRegistry&) = delete;
  LogOutputRegistry& operator=(const LogOutputRegistry&) = delete;

  // Appends the writer and sets its registered flag (false when it already
  // is registered or no memory is left), then the added notification.
  bool Add(Stream* writer);
  // Takes the writer out (nothing when it is not in the list), clears its
  // flag, then the removed notification.
  void Remove(Stream* writer);
  // Takes every writer out, one by one, and closes each.
  void DetachAll();
  u32 GetOutputCount() const;
  bool Contains(const Stream* writer) const;

  std::function<void(Stream*)> m_Added;
  std::function<void(Stream*)> m_Removed;

 private:
  // The writer taken out under the lock; null when the list is empty.
  Stream* TakeFirst();

  mutable Lock m_Lock;
  SacVector<Stream*> m_Writers;
};

// The registry built by start-up (null before it and after shutdown).
LogOutputRegistry* GetLogOutputRegistry();

}  // namespace Wisp
