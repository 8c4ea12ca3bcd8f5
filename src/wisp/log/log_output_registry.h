// The log output registry: the list of the library's log outputs (the
// stream writers that write log text to devices) and their callbacks.
//
// Least form for now: start-up builds it empty and publishes it, shutdown
// has it detach everything and then empties it. The outputs themselves come
// with the stream writers.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

class LogOutputRegistry {
 public:
  // Empty lists and callbacks; publishes itself.
  LogOutputRegistry();
  // Empties it and withdraws the publication.
  ~LogOutputRegistry();
  LogOutputRegistry(const LogOutputRegistry&) = delete;
  LogOutputRegistry& operator=(const LogOutputRegistry&) = delete;

  // Detaches every output (none yet).
  void DetachAll();
  u32 GetOutputCount() const { return mu32_Outputs; }

 private:
  u32 mu32_Outputs = 0;
};

// The registry built by start-up (null before it and after shutdown).
LogOutputRegistry* GetLogOutputRegistry();

}  // namespace Wisp
