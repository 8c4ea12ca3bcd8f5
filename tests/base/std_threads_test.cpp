/*
 * Checks the thread, critical section and semaphore wrappers with real threads. The thread entry
 * Double receives the STD_Thread record itself and finds its Work through mp_UserData; what it
 * writes there is read after u32_WaitExit has returned. The order is create, wait, read results,
 * close, since after Close the exit code reads as 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/threads/std_threads.h"
#include "platform/sys/address32.h"

namespace {

struct Work {
  u32 input = 0;
  std::atomic<u32> seenId{0};
  const STD_Thread* seenRecord = nullptr;
  std::uintptr_t stackAddress = 0;
};

u32 Double(void* record) {
  STD_Thread* self = static_cast<STD_Thread*>(record);
  Work* work = static_cast<Work*>(self->mp_UserData);
  work->seenRecord = self;
  work->seenId = sys::u32_CurrentThreadId();
  // A local's address tells where this thread's stack lies, which LowStackOnRequest checks.
  volatile int local = 0;
  work->stackAddress = reinterpret_cast<std::uintptr_t>(&local);
  return work->input * 2;
}

TEST(StdThread, RunsWithItsRecordAndReturnsTheExitCode) {
  Work work;
  work.input = 21;
  STD_Thread* thread = new STD_Thread;
  ASSERT_NE(thread, nullptr);
  // Plain new on STD_Thread takes its memory from the MEM_gpo_Main heap.
  EXPECT_EQ(MEM_gpo_Main->bPointerIsInHeap(thread), 1u);
  // The loading thread's settings: normal kind, processor 1, a 16 KiB stack.
  ASSERT_EQ(thread->b_Create(&Double, "loading thread", &work, 1, 3, 0x4000), thread);
  EXPECT_EQ(thread->mu32_Unused, 0u);
  // Double turns the input 21 into the exit code 42.
  EXPECT_EQ(thread->u32_WaitExit(), 42u);
  EXPECT_EQ(thread->u32_WaitExit(), 42u);  // still readable
  EXPECT_EQ(work.seenRecord, thread);
  EXPECT_EQ(work.seenId.load(), thread->mu32_ThreadId);
  EXPECT_EQ(thread->Close(), 1);
  EXPECT_EQ(thread->Close(), 0);  // the handle was already closed
  EXPECT_EQ(thread->u32_WaitExit(), 0u);
  delete thread;
}

TEST(StdThread, PriorityKindsMapToLevels) {
  EXPECT_EQ(STD_ThreadPriorityOfKind(0), sys::ThreadPriority::kIdle);
  EXPECT_EQ(STD_ThreadPriorityOfKind(1), sys::ThreadPriority::kLowest);
  EXPECT_EQ(STD_ThreadPriorityOfKind(2), sys::ThreadPriority::kBelowNormal);
  EXPECT_EQ(STD_ThreadPriorityOfKind(3), sys::ThreadPriority::kNormal);
  EXPECT_EQ(STD_ThreadPriorityOfKind(4), sys::ThreadPriority::kAboveNormal);
  EXPECT_EQ(STD_ThreadPriorityOfKind(5), sys::ThreadPriority::kHighest);
  EXPECT_EQ(STD_ThreadPriorityOfKind(6), sys::ThreadPriority::kTimeCritical);
  EXPECT_EQ(STD_ThreadPriorityOfKind(7), sys::ThreadPriority::kNormal);

  // Kind 7 gives a normal thread; a lowered kind is applied.
  for (u32 kind : {7u, 1u}) {
    Work work;
    STD_Thread thread;
    ASSERT_NE(thread.b_Create(&Double, nullptr, &work, 0, kind, 0), nullptr);
    thread.u32_WaitExit();
    // The level is read after the thread has ended but before Close, while mh_Thread is still
    // usable.
    EXPECT_EQ(thread.mh_Thread->e_Priority(), kind == 7 ? sys::ThreadPriority::kNormal : sys::ThreadPriority::kLowest);
    thread.Close();
  }
}

TEST(StdThread, LowStackOnRequest) {
  Work work;
  STD_Thread thread;
  // The last argument, left out by the other tests, asks for a stack whose addresses fit in 32
  // bits.
  ASSERT_NE(thread.b_Create(&Double, "low", &work, 1, 3, 0x4000, 1), nullptr);
  thread.u32_WaitExit();
  EXPECT_NE(work.stackAddress, 0u);
  EXPECT_TRUE(sys::b_FitsU32(reinterpret_cast<void*>(work.stackAddress)));
  thread.Close();
}

TEST(StdCriticalSection, ExcludesOtherThreadsAndReenters) {
  STD_CriticalSection section;
  STD_InitializeCriticalSection(&section);
  // The counter is not atomic, so only the mutual exclusion of the section makes 4 x 20000
  // increments add up to 80000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        STD_EnterCriticalSection(&section);
        STD_EnterCriticalSection(&section);  // the holder enters again
        ++counter;
        // This leaves the inner entry only; the section stays held until the second leave.
        EXPECT_EQ(STD_LeaveCriticalSection(&section), 0);
        STD_LeaveCriticalSection(&section);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  // Deleting comes after every thread has been joined, when none can still be inside.
  STD_DeleteCriticalSection(&section);
}

TEST(StdSemaphore, HolderKeepsTheHandleAndNamesAreShared) {
  STD_SemaphoreHolder first = nullptr;
  STD_SemaphoreHolder second = nullptr;
  ASSERT_NE(STD_CreateSemaphore(&first, "StreamReadAsync", 0, 666666), nullptr);
  EXPECT_EQ(STD_CreateSemaphore(&second, "StreamReadAsync", 5, 10), first);  // opened, counts ignored
  EXPECT_EQ(sys::i32_SemaphoreCount(second), 0);
  // Two units are released: one is taken before first closes, the other afterwards through second,
  // which shows that the count survives the close.
  EXPECT_TRUE(sys::b_ReleaseSemaphore(first, 2));
  EXPECT_TRUE(sys::b_WaitSemaphore(second, 0));
  EXPECT_EQ(STD_CloseSyncHandle(&first), 1);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(STD_CloseSyncHandle(&first), 0);
  EXPECT_TRUE(sys::b_WaitSemaphore(second, 0));  // still open through the other handle
  EXPECT_EQ(STD_CloseSyncHandle(&second), 1);

  STD_SemaphoreHolder bad = nullptr;
  EXPECT_EQ(STD_CreateSemaphore(&bad, nullptr, 3, 2), nullptr);
  EXPECT_EQ(bad, nullptr);
}

}  // namespace
