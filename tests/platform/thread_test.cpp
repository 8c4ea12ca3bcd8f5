#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/sys/address32.h"
#include "platform/sys/thread.h"

namespace {

struct Gate {
  std::atomic<int> started{0};
  std::atomic<int> release{0};
  std::atomic<int> nice{1000};
  std::uintptr_t stack = 0;
};

u32 WaitForRelease(void* argument) {
  Gate* gate = static_cast<Gate*>(argument);
  gate->started = 1;
  errno = 0;
  gate->nice = getpriority(PRIO_PROCESS, 0);  // the calling thread on Linux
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
  options.name = "a name longer than fifteen characters";
  sys::Thread* t = sys::Thread::p_Create(&WaitForRelease, &gate, options);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->u32_Id(), 0u);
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
  EXPECT_FALSE(t->b_SetIdealProcessor(100000));
  EXPECT_EQ(t->u32_IdealProcessor(), 0u);
  t->b_Resume();
  while (gate.started.load() == 0) {
  }
  gate.release = 1;
  t->b_Wait();
  EXPECT_EQ(gate.nice.load(), 19);
  EXPECT_FALSE(t->b_SetPriority(sys::ThreadPriority::kLowest));  // ended
  sys::Thread::Close(t);
}

TEST(Thread, LowStackAndLargeStackOnRequest) {
  Gate gate;
  gate.release = 1;
  sys::ThreadOptions options;
  options.b_LowStack = true;
  options.stackBytes = 0x4000;  // small requests keep the default size
  sys::Thread* t = sys::Thread::p_Create(&WaitForRelease, &gate, options);
  ASSERT_NE(t, nullptr);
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
  static Gate gates[3];
  sys::ThreadOptions options;
  options.b_LowStack = true;
  for (Gate& gate : gates) {
    sys::Thread* t = sys::Thread::p_Create(&WaitForRelease, &gate, options);
    ASSERT_NE(t, nullptr);
    sys::Thread::Close(t);  // the thread still waits for its release
  }
  for (Gate& gate : gates) {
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

}  // namespace
