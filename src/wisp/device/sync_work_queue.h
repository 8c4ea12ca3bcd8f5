// A work queue with its own thread for synchronous reads.
//
// A caller queues an item naming a handler, a position and a size, and waits
// for the item's completion event; the queue's thread serves the items one by
// one in the order they came. A handler serves items only when its flags
// carry kServesSync; an item with a zero position or size is refused with
// BadParameter, one whose handler cannot serve it with Unsupported. Every
// item's event is set once it has been looked at, also when it failed.
#pragma once

#include <atomic>

#include "platform/sys/types.h"
#include "wisp/thread/sync.h"
#include "wisp/thread/thread.h"

namespace Wisp {

class SyncWorkHandler;

struct SyncWorkItem {
  SyncWorkItem* p_Next = nullptr;
  SyncWorkHandler* p_Handler = nullptr;
  u64 u64_Position = 0;
  u32 u32_Size = 0;
  u32 u32_Error = 0;           // 0, or the code the item failed with
  u32 u32_Result = 0;          // the handler's answer
  Event o_Done{false, false};  // manual reset
};

class SyncWorkHandler {
 public:
  static constexpr u32 kServesSync = 0x2;
  SyncWorkHandler() = default;
  virtual ~SyncWorkHandler() = default;
  SyncWorkHandler(const SyncWorkHandler&) = delete;
  SyncWorkHandler& operator=(const SyncWorkHandler&) = delete;

  virtual u32 GetSyncFlags() const = 0;
  // Serves the item on the queue's thread: its result. A failure stores
  // its code in the item's u32_Error.
  virtual u32 ServeSync(SyncWorkItem& item) = 0;
};

class SyncWorkQueue {
 public:
  explicit SyncWorkQueue(const char* threadName = "Wisp::SyncWorkQueue");
  // Stops and joins the thread; items still queued end with
  // OperationAborted.
  ~SyncWorkQueue();
  SyncWorkQueue(const SyncWorkQueue&) = delete;
  SyncWorkQueue& operator=(const SyncWorkQueue&) = delete;

  bool Start();
  // True when the thread has started within the time.
  bool WaitStarted(u32 milliseconds) { return m_Started.WaitFor(milliseconds); }
  // The id of the queue's thread once it runs, else 0.
  u32 GetThreadId() const { return mu32_ThreadId.load(); }

  // Resets the item's event, stores the request and appends the item; the
  // item must stay alive until its event is set.
  void Queue(SyncWorkItem* item, SyncWorkHandler* handler, u64 position, u32 size);
  // Waits without limit for the item's event.
  static void Wait(SyncWorkItem* item) { item->o_Done.Wait(); }

 private:
  class Worker : public Thread {
   public:
    explicit Worker(SyncWorkQueue* queue) : mp_Queue(queue) {}
    void Run() override { mp_Queue->Loop(); }

   private:
    SyncWorkQueue* mp_Queue;
  };

  void Loop();
  SyncWorkItem* Take();
  static void Serve(SyncWorkItem* item);

  Lock m_Lock;
  Event m_Wake{false, true};
  Event m_Started{false, false};
  std::atomic<bool> mb_Stop{false};
  std::atomic<u32> mu32_ThreadId{0};
  SyncWorkItem* mp_Head = nullptr;
  SyncWorkItem* mp_Tail = nullptr;
  bool mb_Running = false;
  Worker m_Worker;
};

}  // namespace Wisp
