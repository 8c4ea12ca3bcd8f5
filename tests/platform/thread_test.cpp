/*
 * Runs the sys thread wrapper against real kernel threads and checks what each handle reports
 * before the start, while running and after the end. The thread functions talk to their test
 * through a struct or atomic passed as the argument: the test holds or frees the thread with a
 * release flag, waits, and then reads what the thread stored. Results are read after a successful
 * wait, since a started flag alone does not show that later stores were made. Handles are closed
 * at the end of a test, except where closing early is the point.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "common/processors.h"
#include "platform/sys/address32.h"
#include "platform/sys/locks.h"
#include "platform/sys/thread.h"
#include "platform/sys/tls.h"

namespace {

// Shared by a test and WaitForRelease: the thread writes started, nice and stack, the test writes
// release. stack is not atomic, so read it only after waiting for the thread.
struct Gate {
  std::atomic<int> started{0};
  std::atomic<int> release{0};
  // 1000 lies outside the nice range of -20 to 19, so a value that was never stored cannot pass
  // for a real one.
  std::atomic<int> nice{1000};
  std::uintptr_t stack = 0;
};

// Reports its start first and its nice value and stack address afterwards, then spins until
// released. The result 7 differs from both 0 and kStillActive.
u32 WaitForRelease(void* argument) {
  Gate* gate = static_cast<Gate*>(argument);
  gate->started = 1;
  errno = 0;
  gate->nice = getpriority(PRIO_PROCESS, 0);  // the calling thread on Linux
  // The address of a local shows where the stack lies; volatile keeps the variable in memory.
  volatile char local = 0;
  gate->stack = reinterpret_cast<std::uintptr_t>(&local);
  while (gate->release.load() == 0) {
  }
  return 7;
}

TEST(Thread, CreatedSuspendedRunsOnlyAfterResume) {
  Gate gate;
  sys::ThreadOptions options;
  options.b_Suspended = true;
  // Linux holds at most 15 characters of a thread name, so creation must cope with a longer one.
  options.name = "a name longer than fifteen characters";
  sys::Thread* t = sys::Thread::p_Create(&WaitForRelease, &gate, options);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->u32_Id(), 0u);
  // The bounded wait has to run out, which also gives a wrongly started thread time to set started
  // before the next check.
  EXPECT_FALSE(t->b_Wait(20));
  EXPECT_EQ(gate.started.load(), 0);
  EXPECT_EQ(t->u32_ExitCode(), sys::Thread::kStillActive);

  EXPECT_TRUE(t->b_Resume());
  EXPECT_FALSE(t->b_Resume());  // already running
  while (gate.started.load() == 0) {
  }
  EXPECT_FALSE(t->b_Wait(0));
  EXPECT_EQ(t->u32_ExitCode(), sys::Thread::kStillActive);
  gate.release = 1;
  EXPECT_TRUE(t->b_Wait());
  EXPECT_EQ(t->u32_ExitCode(), 7u);
  // A finished thread can be waited for again; the handle keeps its answers until Close.
  EXPECT_TRUE(t->b_Wait(0));
  sys::Thread::Close(t);
}

TEST(Thread, PriorityAndIdealProcessorAreAccepted) {
  Gate gate;
  sys::ThreadOptions options;
  options.b_Suspended = true;
  sys::Thread* t = sys::Thread::p_Create(&WaitForRelease, &gate, options);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->e_Priority(), sys::ThreadPriority::kNormal);
  // Lowering the priority needs no privilege.
  ASSERT_TRUE(t->b_SetPriority(sys::ThreadPriority::kIdle));
  EXPECT_EQ(t->e_Priority(), sys::ThreadPriority::kIdle);
  EXPECT_TRUE(t->b_SetIdealProcessor(0));
  EXPECT_EQ(t->u32_IdealProcessor(), 0u);
  // A refused processor number must leave the earlier choice of 0 in place.
  EXPECT_FALSE(t->b_SetIdealProcessor(100000));
  EXPECT_EQ(t->u32_IdealProcessor(), 0u);
  t->b_Resume();
  while (gate.started.load() == 0) {
  }
  gate.release = 1;
  t->b_Wait();
  // started is set before nice is stored, so this is read after the wait. 19 is the weakest nice
  // value on Linux, here set while the thread was still suspended.
  EXPECT_EQ(gate.nice.load(), 19);
  EXPECT_FALSE(t->b_SetPriority(sys::ThreadPriority::kLowest));  // ended
  sys::Thread::Close(t);
}

TEST(Thread, LowStackAndLargeStackOnRequest) {
  Gate gate;
  // Released in advance, so both threads of this test run straight through without spinning.
  gate.release = 1;
  sys::ThreadOptions options;
  options.b_LowStack = true;
  options.stackBytes = 0x4000;  // small requests keep the default size
  sys::Thread* t = sys::Thread::p_Create(&WaitForRelease, &gate, options);
  ASSERT_NE(t, nullptr);
  // The request was 16 KiB, yet at least 1 MiB is expected.
  EXPECT_GE(t->StackBytes(), std::size_t{1} << 20);
  t->b_Wait();
  EXPECT_TRUE(sys::b_FitsU32(reinterpret_cast<void*>(gate.stack)));
  sys::Thread::Close(t);

  options.b_LowStack = false;
  options.stackBytes = 64u << 20;
  t = sys::Thread::p_Create(&WaitForRelease, &gate, options);
  ASSERT_NE(t, nullptr);
  EXPECT_GE(t->StackBytes(), std::size_t{64} << 20);
  t->b_Wait();
  EXPECT_EQ(t->u32_ExitCode(), 7u);
  sys::Thread::Close(t);
}

TEST(Thread, ClosedWhileRunningTheThreadGoesOn) {
  // Static because no handle remains to wait on: a thread may still be reading its gate when the
  // test returns.
  static Gate gates[3];
  sys::ThreadOptions options;
  options.b_LowStack = true;
  for (Gate& gate : gates) {
    sys::Thread* t = sys::Thread::p_Create(&WaitForRelease, &gate, options);
    ASSERT_NE(t, nullptr);
    sys::Thread::Close(t);  // the thread still waits for its release
  }
  for (Gate& gate : gates) {
    // A start seen here, after Close, shows that closing the handle did not end the thread.
    while (gate.started.load() == 0) {
    }
    gate.release = 1;
  }
  // Later creations and closes clean up behind the ended threads.
  Gate last;
  last.release = 1;
  sys::Thread* t = sys::Thread::p_Create(&WaitForRelease, &last, options);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->b_Wait());
  sys::Thread::Close(t);
  sys::Thread::Close(nullptr);
}

// Both results start at -1, which is neither a valid count nor a processor number.
struct AffinityProbe {
  std::atomic<int> release{0};
  std::atomic<int> count{-1};
  std::atomic<int> onProcessor{-1};
};

u32 ReadAffinity(void* argument) {
  auto* probe = static_cast<AffinityProbe*>(argument);
  while (probe->release.load() == 0) {
  }
  probe->count = zem_test::AllowedProcessorCount();
  probe->onProcessor = sched_getcpu();
  return 0;
}

TEST(Thread, AffinityRestrictsTheThreadToTheMask) {
  const int cpu = zem_test::FirstAllowedProcessor();
  ASSERT_GE(cpu, 0);
  AffinityProbe probe;
  sys::ThreadOptions options;
  options.b_Suspended = true;
  sys::Thread* t = sys::Thread::p_Create(&ReadAffinity, &probe, options);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->b_SetAffinity(0));  // no processor at all
  // One bit per processor: processor 3 gives the mask 8. It is set while the thread is suspended,
  // so the thread function runs under it from the start.
  EXPECT_TRUE(t->b_SetAffinity(u64{1} << cpu));
  t->b_Resume();
  probe.release = 1;
  ASSERT_TRUE(t->b_Wait());
  EXPECT_EQ(probe.count.load(), 1);
  EXPECT_EQ(probe.onProcessor.load(), cpu);
  EXPECT_FALSE(t->b_SetAffinity(u64{1} << cpu));  // ended
  sys::Thread::Close(t);
}

u32 RecordId(void* argument) {
  static_cast<std::atomic<u32>*>(argument)->store(sys::u32_CurrentThreadId());
  return 0;
}

TEST(Thread, AliveUntilTheThreadHasEnded) {
  EXPECT_TRUE(sys::b_ThreadAlive(sys::u32_CurrentThreadId()));
  EXPECT_FALSE(sys::b_ThreadAlive(0));
  std::atomic<u32> id{0};
  sys::Thread* t = sys::Thread::p_Create(&RecordId, &id, sys::ThreadOptions{});
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->b_Wait());
  sys::Thread::Close(t);  // joined: the kernel lets the task go
  // The kernel may drop the task slightly after the join, so the id is polled, yielding up to 2000
  // times, before the final check.
  for (int i = 0; i < 2000 && sys::b_ThreadAlive(id.load()); ++i) sched_yield();
  EXPECT_FALSE(sys::b_ThreadAlive(id.load()));
}

// Returns 1 only if the slot was empty in this thread and then held the address of its own local,
// which no other thread would store.
u32 SetAndReadOwnValue(void* argument) {
  auto* index = static_cast<sys::TlsIndex*>(argument);
  const bool unsetAtFirst = index->Get() == nullptr;
  int local = 0;
  index->b_Set(&local);
  return unsetAtFirst && index->Get() == &local ? 1 : 0;
}

TEST(Thread, TlsValuesArePerThreadAndGoWithTheirIndex) {
  sys::TlsIndex index;
  EXPECT_EQ(index.Get(), nullptr);
  EXPECT_FALSE(index.b_Set(&index));  // no index yet
  ASSERT_TRUE(index.b_Allocate());
  ASSERT_TRUE(index.b_Set(&index));
  sys::Thread* t = sys::Thread::p_Create(&SetAndReadOwnValue, &index, sys::ThreadOptions{});
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->b_Wait());
  EXPECT_EQ(t->u32_ExitCode(), 1u);
  sys::Thread::Close(t);
  EXPECT_EQ(index.Get(), &index);  // the other thread's value was its own
  // A new index (even one reusing the old key) starts empty.
  index.Free();
  // The old value &index was still set when the index was freed, so a leftover would show up in
  // the next check.
  ASSERT_TRUE(index.b_Allocate());
  EXPECT_EQ(index.Get(), nullptr);
}

}  // namespace
