// The synchronous work queue: items served in order on the queue's own
// thread, the refusals, and items left when the queue goes.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/sys/locks.h"
#include "wisp/core/error.h"
#include "wisp/device/sync_work_queue.h"

namespace {

// Answers position + size and notes the thread and order of its calls.
class RecordingHandler : public Wisp::SyncWorkHandler {
 public:
  explicit RecordingHandler(u32 flags) : mu32_Flags(flags) {}
  u32 GetSyncFlags() const override { return mu32_Flags; }
  u32 ServeSync(Wisp::SyncWorkItem& item) override {
    u32_Thread = sys::u32_CurrentThreadId();
    a_Order.push_back(static_cast<u32>(item.u64_Position));
    return static_cast<u32>(item.u64_Position) + item.u32_Size;
  }
  std::atomic<u32> u32_Thread{0};
  std::vector<u32> a_Order;  // touched by the queue's thread only

 private:
  u32 mu32_Flags;
};

TEST(WispSyncWorkQueue, ServesItemsInOrderOnItsOwnThreadAndRefusesTheRest) {
  RecordingHandler serving(0x3);
  RecordingHandler refusing(0x1);
  Wisp::SyncWorkItem items[5];
  Wisp::SyncWorkQueue queue;
  ASSERT_TRUE(queue.Start());
  ASSERT_TRUE(queue.WaitStarted(10000));
  EXPECT_NE(queue.GetThreadId(), 0u);
  EXPECT_NE(queue.GetThreadId(), sys::u32_CurrentThreadId());

  struct Case {
    Wisp::SyncWorkHandler* handler;
    u64 position;
    u32 size;
    u32 result;
    u32 error;
  };
  const Case cases[] = {
      {&serving, 10, 5, 15, 0},
      {&serving, 0, 5, 0, Wisp::Error::BadParameter},
      {&serving, 20, 0, 0, Wisp::Error::BadParameter},
      {&refusing, 30, 5, 0, Wisp::Error::Unsupported},
      {&serving, 40, 2, 42, 0},
  };
  for (size_t i = 0; i < 5; ++i) queue.Queue(&items[i], cases[i].handler, cases[i].position, cases[i].size);
  for (size_t i = 0; i < 5; ++i) {
    Wisp::SyncWorkQueue::Wait(&items[i]);
    EXPECT_EQ(items[i].u32_Result, cases[i].result) << i;
    EXPECT_EQ(items[i].u32_Error, cases[i].error) << i;
  }
  EXPECT_EQ(serving.u32_Thread.load(), queue.GetThreadId());
  EXPECT_EQ(serving.a_Order, (std::vector<u32>{10, 40}));
  EXPECT_TRUE(refusing.a_Order.empty());

  // An item can be queued again once it has ended.
  queue.Queue(&items[0], &serving, 7, 1);
  Wisp::SyncWorkQueue::Wait(&items[0]);
  EXPECT_EQ(items[0].u32_Result, 8u);
}

TEST(WispSyncWorkQueue, ItemsLeftWhenTheQueueGoesEndAborted) {
  RecordingHandler serving(0x2);
  Wisp::SyncWorkItem item;
  {
    Wisp::SyncWorkQueue queue;  // never started
    queue.Queue(&item, &serving, 1, 1);
  }
  EXPECT_TRUE(item.o_Done.IsSignalled());
  EXPECT_EQ(item.u32_Error, Wisp::Error::OperationAborted);
  EXPECT_TRUE(serving.a_Order.empty());
}

}  // namespace
