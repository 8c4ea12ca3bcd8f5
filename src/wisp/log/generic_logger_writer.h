// The generic logger writer: a library thread that performs the writes of
// the log outputs in the background.
//
// Least form for now: start-up builds and starts it; its thread waits until
// shutdown stops it. Queued writes come with the log outputs.
#pragma once

#include "platform/sys/types.h"
#include "wisp/thread/sync.h"
#include "wisp/thread/thread.h"

namespace Wisp {

class GenericLoggerWriter : public Thread {
 public:
  // Name "Wisp::GenericLoggerWriter", priority 1, no affinity; publishes
  // itself.
  GenericLoggerWriter();
  // Stops the thread when it runs; withdraws the publication.
  ~GenericLoggerWriter() override;

  // Signals the thread to end and waits for it; true once it has ended (or
  // never ran).
  bool Stop();
  void Run() override;

 private:
  Event m_Stop{false, false};
};

// The writer built by start-up (null before it and after shutdown).
GenericLoggerWriter* GetGenericLoggerWriter();

}  // namespace Wisp
