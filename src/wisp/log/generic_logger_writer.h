// The generic logger writer: a library thread that performs the writes of
// the log outputs (stream writers) in the background. A thread that logs
// queues its write and goes on; the writer writes each request through the
// device the output names, in queue order.
#pragma once

#include <atomic>
#include <deque>
#include <list>

#include "platform/sys/types.h"
#include "wisp/log/stream.h"
#include "wisp/thread/sync.h"
#include "wisp/thread/thread.h"

namespace Wisp {

class DeviceManager;
class File;

class GenericLoggerWriter : public Thread {
 public:
  // What the writer keeps of each attached output.
  struct InternalData {
    Stream* p_Output = nullptr;
    Event o_Done{false, false};  // manual reset
    File* p_Device = nullptr;
    const u8* p_Data = nullptr;
    u32 u32_Length = 0;
    u32 u32_LastError = 0;  // code of the last request (0 written)
  };

  // Name "Wisp::GenericLoggerWriter", priority 1, no affinity; publishes
  // itself. `devices` defaults to the library's device manager.
  explicit GenericLoggerWriter(DeviceManager* devices = nullptr);
  // Stops the thread when it runs; withdraws the publication.
  ~GenericLoggerWriter() override;

  // Starts the thread and waits until its body runs.
  bool Start() override;
  // Detaches everything, ends the thread and waits for it; true once it has
  // ended (or never ran).
  bool Stop();
  void Run() override;

  // Takes the output on: its flushes become queued writes to the device
  // named by its device name (opened now when it can be).
  void Attach(Stream* output);
  // Flushes the output, waits for its pending write and lets it go.
  void Detach(Stream* output);
  void DetachAll();
  // Queues one write of the output (waiting first for its pending one).
  void QueueWrite(Stream* output, const u8* data, u32 length);
  // Waits for the output's pending write.
  void WaitWrite(Stream* output);
  // Opens the device of every output that has none yet (on device events).
  void ReopenDevices();
  // Releases the output's device.
  void CloseDevice(Stream* output);

  i32 GetWriterThreadId() const { return mi32_Thread; }
  u32 GetAttachedCount();

 private:
  static u32 OnDeviceEvent(u32 event, void* argument, void* user);
  void OpenDevice(InternalData* data);

  DeviceManager* mp_Devices;
  std::list<InternalData*> m_Attached;
  std::deque<InternalData*> m_Queue;
  Event m_Work{false, true};
  Event m_Started{false, false};
  Lock m_AttachLock;
  Lock m_QueueLock;
  std::atomic<bool> mb_Quit{false};
  std::atomic<i32> mi32_Thread{-1};
  bool mb_Listening = false;
};

// The writer built by start-up (null before it and after shutdown).
GenericLoggerWriter* GetGenericLoggerWriter();

}  // namespace Wisp
