// The library's thread class: states and suspend counts, waits, affinity,
// restarts, adopted threads, and the processor mask.

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/processors.h"
#include "platform/sys/locks.h"
#include "wisp/system/system_info.h"
#include "wisp/thread/thread.h"

namespace {

using Wisp::Thread;

// Runs until released; records what it saw of itself.
class Worker : public Thread {
 public:
  std::atomic<int> release{0};
  std::atomic<int> runs{0};
  std::atomic<int> processors{-1};
  std::atomic<int> onProcessor{-1};
  std::atomic<u32> stateSeenInside{99};
  std::atomic<u32> countSeenInside{99};
  bool suspendItself = false;

  void Run() override {
    ++runs;
    processors = zem_test::AllowedProcessorCount();
    onProcessor = sched_getcpu();
    if (suspendItself) {
      Suspend();  // from the thread itself: nothing
      stateSeenInside = GetState();
      countSeenInside = GetSuspendCount();
    }
    while (release.load() == 0) std::this_thread::yield();
  }
};

TEST(WispThreadMask, OneBitPerProcessorAndAllOnesFrom64On) {
  struct Case {
    u32 count;
    u64 mask;
  };
  const Case cases[] = {
      {1, 0x1},
      {4, 0xF},
      {32, 0xFFFFFFFFull},
      {33, 0x1FFFFFFFFull},
      {63, 0x7FFFFFFFFFFFFFFFull},
      {64, ~0ull},
      {65, ~0ull},
      {256, ~0ull},
  };
  for (const Case& c : cases) EXPECT_EQ(Thread::ProcessorMaskFor(c.count), c.mask) << c.count;
  Worker w;
  EXPECT_EQ(w.GetAllProcessorsMask(), Thread::ProcessorMaskFor(Wisp::GetSystemInfo().u32_ProcessorCount));
  EXPECT_EQ(w.GetProcessorMask(), w.GetAllProcessorsMask());
}

TEST(WispThreadState, DefaultsAndOperationsBeforeStart) {
  Worker w;
  EXPECT_EQ(w.GetState(), Thread::kNotStarted);
  EXPECT_EQ(w.GetId(), 0u);
  EXPECT_STREQ(w.GetName(), "");
  EXPECT_EQ(w.GetPriority(), 0);
  EXPECT_EQ(w.GetAffinityMask(), Thread::kNoAffinity);
  EXPECT_EQ(w.GetStackSize(), 65536u);
  EXPECT_TRUE(w.GetPriorityBoost());
  EXPECT_FALSE(w.HasHandle());
  EXPECT_EQ(w.IsConcrete(), 1u);
  EXPECT_FALSE(w.WaitStarted(0));
  EXPECT_TRUE(w.Join(0));  // nothing to wait for
  w.Suspend();             // only in states 2 and 3
  EXPECT_EQ(w.GetState(), Thread::kNotStarted);
  EXPECT_FALSE(w.Resume(true));
  EXPECT_FALSE(w.ApplyAffinity());  // no mask set
}

TEST(WispThreadState, SuspendAndResumeKeepStatesAndCounts) {
  Worker w;
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(w.WaitStarted(10000));
  EXPECT_NE(w.GetId(), 0u);
  EXPECT_EQ(w.GetState(), Thread::kRunning);
  EXPECT_EQ(w.GetSuspendCount(), 0u);
  EXPECT_FALSE(w.Start());  // already started: nothing changes
  EXPECT_EQ(w.GetState(), Thread::kRunning);

  struct Step {
    char op;  // 'S' suspend, 'r' resume once, 'R' resume all
    bool result;
    u32 state;
    u32 count;
  };
  const Step steps[] = {
      {'S', true, Thread::kSuspended, 1}, {'S', true, Thread::kSuspended, 2},
      {'r', false, Thread::kSuspended, 1},  // suspended twice: still suspended
      {'r', true, Thread::kRunning, 0},     {'r', false, Thread::kRunning, 0},  // not suspended
      {'S', true, Thread::kSuspended, 1}, {'S', true, Thread::kSuspended, 2},
      {'S', true, Thread::kSuspended, 3}, {'R', true, Thread::kRunning, 0},  // all at once
  };
  int i = 0;
  for (const Step& s : steps) {
    bool result = true;
    if (s.op == 'S') w.Suspend();
    if (s.op == 'r') result = w.Resume(false);
    if (s.op == 'R') result = w.Resume(true);
    EXPECT_EQ(result, s.result) << "step " << i;
    EXPECT_EQ(w.GetState(), s.state) << "step " << i;
    EXPECT_EQ(w.GetSuspendCount(), s.count) << "step " << i;
    ++i;
  }
  w.release = 1;
  EXPECT_TRUE(w.Join(0));  // 0: without limit
  EXPECT_EQ(w.GetState(), Thread::kFinished);
  EXPECT_TRUE(w.GetFinishedEvent().WaitFor(10000));
  w.Suspend();  // a finished thread stays finished
  EXPECT_EQ(w.GetState(), Thread::kFinished);
  EXPECT_FALSE(w.Resume(true));
}

TEST(WispThreadState, SuspendFromTheThreadItselfChangesNothing) {
  Worker w;
  w.suspendItself = true;
  w.release = 1;
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(w.Join(0));
  EXPECT_EQ(w.stateSeenInside.load(), Thread::kRunning);
  EXPECT_EQ(w.countSeenInside.load(), 0u);
}

TEST(WispThreadState, JoinWithALimitTimesOutThenAFinishedThreadStartsAgain) {
  Worker w;
  ASSERT_TRUE(w.Start());
  EXPECT_FALSE(w.Join(20));  // still running
  w.release = 1;
  ASSERT_TRUE(w.Join(0));
  ASSERT_EQ(w.GetState(), Thread::kFinished);
  // A new run: a new system thread, and the started event is that run's.
  ASSERT_TRUE(w.Start());
  ASSERT_TRUE(w.Join(0));
  EXPECT_EQ(w.runs.load(), 2);
  EXPECT_NE(w.GetId(), 0u);
  EXPECT_TRUE(w.WaitStarted(0));
}

TEST(WispThreadState, AffinityAppliedAtStartOnlyWhenSet) {
  const int cpu = zem_test::FirstAllowedProcessor();
  ASSERT_GE(cpu, 0);
  // Without a mask the thread keeps the affinity of the process.
  Worker free;
  free.release = 1;
  EXPECT_FALSE(free.ApplyAffinity());
  ASSERT_TRUE(free.Start());
  ASSERT_TRUE(free.Join(0));
  EXPECT_EQ(free.processors.load(), zem_test::AllowedProcessorCount());
  EXPECT_EQ(free.GetAffinityMask(), Thread::kNoAffinity);

  // A mask set before the start: accepted at once, applied when it starts.
  Worker pinned;
  pinned.release = 1;
  pinned.SetAffinityMask(u64{1} << cpu);
  EXPECT_TRUE(pinned.ApplyAffinity());
  ASSERT_TRUE(pinned.Start());
  ASSERT_TRUE(pinned.Join(0));
  EXPECT_EQ(pinned.processors.load(), 1);
  EXPECT_EQ(pinned.onProcessor.load(), cpu);
}

TEST(WispThreadState, PrioritiesMapToTheNearestLevelTowardsNormal) {
  struct Case {
    i32 priority;
    sys::ThreadPriority level;
  };
  const Case cases[] = {
      {-20, sys::ThreadPriority::kIdle},   {-15, sys::ThreadPriority::kIdle},
      {-7, sys::ThreadPriority::kLowest},  {-2, sys::ThreadPriority::kLowest},
      {-1, sys::ThreadPriority::kBelowNormal}, {0, sys::ThreadPriority::kNormal},
      {1, sys::ThreadPriority::kAboveNormal},  {2, sys::ThreadPriority::kHighest},
      {9, sys::ThreadPriority::kHighest},  {15, sys::ThreadPriority::kTimeCritical},
  };
  for (const Case& c : cases) EXPECT_EQ(Thread::ToSystemPriority(c.priority), c.level) << c.priority;
  // A lower priority is taken by the system; the thread runs all the same.
  Worker w;
  w.release = 1;
  w.SetPriority(Thread::kPriorityLowest);
  ASSERT_TRUE(w.Start());
  EXPECT_TRUE(w.Join(0));
}

TEST(WispLeechThread, AdoptsTheCallingThread) {
  std::atomic<u32> id{0};
  std::atomic<u32> state{99};
  std::atomic<u64> mask{0};
  std::atomic<int> processors{-1};
  std::string name;
  std::thread adopted([&] {
    Wisp::LeechThread leech;
    id = leech.GetId() == sys::u32_CurrentThreadId() ? 1 : 0;
    state = leech.GetState();
    mask = leech.GetAffinityMask();
    name = leech.GetName();
    processors = zem_test::AllowedProcessorCount();
  });
  adopted.join();
  EXPECT_EQ(id.load(), 1u);
  EXPECT_EQ(state.load(), Thread::kRunning);
  EXPECT_EQ(name, "Wisp::LeechThread");
  // Processor 0 is part of every machine's mask: the thread is kept on it
  // (when the process may use it at all).
  EXPECT_EQ(mask.load(), 1u);
  if (zem_test::FirstAllowedProcessor() == 0) {
    EXPECT_EQ(processors.load(), 1);
  }
}

}  // namespace
