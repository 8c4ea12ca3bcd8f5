// The TLS manager: records per thread, value slots, attaching a thread's own
// record, purging records of ended threads, and its listeners.

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sys/locks.h"
#include "platform/sys/thread.h"
#include "wisp/thread/tls.h"

namespace {

using Wisp::ThreadRecord;
using Wisp::TlsManager;

struct Heard {
  std::vector<std::pair<u32, u32>> events;  // (event, thread id)
};

u32 Hear(u32 event, ThreadRecord* record, void* user) {
  static_cast<Heard*>(user)->events.emplace_back(event, record->GetThreadId());
  return 1;
}

class ObjectListener : public TlsManager::Listener {
 public:
  u32 OnRecordEvent(u32, ThreadRecord*) override {
    ++calls;
    return 4;
  }
  int calls = 0;
};

void WaitUntilGone(u32 id) {
  for (int i = 0; i < 5000 && sys::b_ThreadAlive(id); ++i) sched_yield();
}

TEST(WispTls, OwnRecordTakesOverTheValuesOfThePooledOne) {
  TlsManager tls;
  ASSERT_TRUE(tls.IsValid());
  Heard heard;
  ObjectListener object;
  ASSERT_TRUE(tls.AddListener(TlsManager::kRecordCreated, &Hear, &heard));
  ASSERT_TRUE(tls.AddListener(TlsManager::kRecordCreated, &object));
  const i32 slot = tls.AllocValueSlot();
  ASSERT_EQ(slot, 0);

  ThreadRecord* pooled = tls.GetRecord();
  EXPECT_EQ(tls.GetRecord(), pooled);  // the same record from then on
  EXPECT_EQ(pooled->GetThreadId(), sys::u32_CurrentThreadId());
  EXPECT_EQ(tls.GetFreePoolCount(), TlsManager::kPoolSize - 1);
  tls.SetOwnValue(slot, 42);

  ThreadRecord own;
  tls.AttachThread(&own);
  EXPECT_EQ(tls.GetRecord(), &own);
  EXPECT_EQ(tls.GetOwnValue(slot), 42u);
  EXPECT_EQ(tls.GetValue(slot, sys::u32_CurrentThreadId()), 42u);
  EXPECT_EQ(tls.GetRecordCount(), 1u);
  EXPECT_EQ(tls.GetFreePoolCount(), TlsManager::kPoolSize);  // the pooled one went back
  // Created once: taking over is no new record.
  ASSERT_EQ(heard.events.size(), 1u);
  EXPECT_EQ(object.calls, 1);

  // Detaching gives the record back and tells the release listeners.
  Heard released;
  ASSERT_TRUE(tls.AddListener(TlsManager::kRecordReleased, &Hear, &released));
  tls.DetachThread(sys::u32_CurrentThreadId());
  EXPECT_EQ(tls.GetRecordCount(), 0u);
  ASSERT_EQ(released.events.size(), 1u);
  EXPECT_EQ(released.events[0].second, sys::u32_CurrentThreadId());
  EXPECT_EQ(tls.GetValue(slot, sys::u32_CurrentThreadId()), 0u);
  EXPECT_TRUE(tls.RemoveListener(TlsManager::kRecordCreated, &object));
  EXPECT_FALSE(tls.RemoveListener(TlsManager::kRecordCreated, &object));
}

TEST(WispTls, EightValueSlotsAndAFreedSlotComesBackCleared) {
  TlsManager tls;
  for (i32 i = 0; i < 8; ++i) EXPECT_EQ(tls.AllocValueSlot(), i);
  EXPECT_EQ(tls.AllocValueSlot(), -1);  // the ninth
  EXPECT_EQ(tls.GetSlotMask(), 0xFFu);
  tls.SetOwnValue(3, 77);
  tls.FreeValueSlot(3);
  EXPECT_EQ(tls.AllocValueSlot(), 3);
  EXPECT_EQ(tls.GetOwnValue(3), 0u);  // cleared in every record
  // Slots out of range neither read nor write.
  tls.SetOwnValue(8, 1);
  tls.SetOwnValue(-1, 1);
  EXPECT_EQ(tls.GetOwnValue(8), 0u);
  EXPECT_EQ(tls.GetValue(-1, sys::u32_CurrentThreadId()), 0u);
}

TEST(WispTls, RecordsOfEndedThreadsArePurged) {
  TlsManager tls;
  Heard released;
  ASSERT_TRUE(tls.AddListener(TlsManager::kRecordReleased, &Hear, &released));
  const i32 slot = tls.AllocValueSlot();
  tls.GetRecord();
  std::atomic<u32> id{0};
  // A thread that takes a record and ends without detaching.
  std::thread t([&] {
    tls.SetOwnValue(slot, 7);
    id = sys::u32_CurrentThreadId();
  });
  t.join();
  EXPECT_EQ(tls.GetRecordCount(), 2u);
  EXPECT_EQ(tls.GetValue(slot, id.load()), 7u);  // another thread's value
  WaitUntilGone(id.load());
  tls.PurgeDeadThreads();
  EXPECT_EQ(tls.GetRecordCount(), 1u);  // the living thread keeps its own
  EXPECT_EQ(tls.GetValue(slot, id.load()), 0u);
  ASSERT_EQ(released.events.size(), 1u);
  EXPECT_EQ(released.events[0], (std::pair<u32, u32>{TlsManager::kRecordReleased, id.load()}));
  EXPECT_EQ(tls.GetFreePoolCount(), TlsManager::kPoolSize - 1);
}

TEST(WispTls, AnEmptyPoolNeverFailsARequest) {
  TlsManager tls;
  const i32 slot = tls.AllocValueSlot();
  constexpr int kThreads = 20;  // more than the pool holds, all alive at once
  std::atomic<int> ready{0};
  std::atomic<int> release{0};
  std::atomic<int> distinct{0};
  std::vector<std::thread> threads;
  std::vector<u32> ids(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ThreadRecord* record = tls.GetRecord();
      tls.SetOwnValue(slot, static_cast<std::uintptr_t>(i + 1));
      ids[i] = sys::u32_CurrentThreadId();
      if (record != nullptr && record->GetThreadId() == ids[i]) ++distinct;
      ++ready;
      while (release.load() == 0) std::this_thread::yield();
      if (tls.GetOwnValue(slot) != static_cast<std::uintptr_t>(i + 1)) --distinct;
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  EXPECT_EQ(tls.GetRecordCount(), static_cast<u32>(kThreads));
  EXPECT_EQ(tls.GetFreePoolCount(), 0u);
  release = 1;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(distinct.load(), kThreads);
  for (u32 id : ids) WaitUntilGone(id);
  // The next request with the pool empty purges first.
  tls.GetRecord();
  EXPECT_EQ(tls.GetRecordCount(), 1u);
  EXPECT_EQ(tls.GetFreePoolCount(), TlsManager::kPoolSize - 1);
}

}  // namespace
