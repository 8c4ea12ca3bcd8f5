/*
 * Checks threads with stacks below 4 GiB, the two lock types and the random generator. The stack
 * tests pass a probe struct to a function that records its frame address and returns a value
 * computed from the argument. The lock tests use std::thread for contention, so they do not depend
 * on the thread class tested beside them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/sys/address32.h"
#include "platform/sys/locks.h"
#include "platform/sys/low_stack_thread.h"
#include "platform/sys/random.h"

namespace {

struct StackProbe {
  std::uintptr_t frame = 0;
  u32 argument = 0;
};

// Touches both ends of a 64 KiB array so that the stack is really used; volatile keeps the writes.
// An argument of 21 returns 42.
u32 Probe(void* user) {
  auto* probe = static_cast<StackProbe*>(user);
  volatile char deep[64 * 1024];  // use some stack
  deep[0] = 1;
  deep[sizeof deep - 1] = deep[0];
  probe->frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return probe->argument * 2;
}

TEST(LowStackThread, RunsOnAStackBelow4GiBAndReturnsItsResult) {
  StackProbe probe;
  probe.argument = 21;
  sys::LowStackThread t;
  ASSERT_TRUE(t.b_Start(&Probe, &probe, 1u << 20));
  EXPECT_FALSE(t.b_Start(&Probe, &probe));  // already running
  // Read before the join, while the stack certainly belongs to the running thread object.
  const std::uintptr_t low = reinterpret_cast<std::uintptr_t>(t.p_StackLow());
  EXPECT_EQ(t.u32_Join(), 42u);
  EXPECT_NE(probe.frame, 0u);
  EXPECT_LT(probe.frame, 0xFFFFFFFFull);
  EXPECT_GE(probe.frame, low);
  EXPECT_EQ(t.u32_Join(), 0u);  // nothing left to join

  u32 result = 0;
  probe.frame = 0;
  ASSERT_TRUE(sys::b_RunOnLowStack(&Probe, &probe, &result));
  EXPECT_EQ(result, 42u);
  EXPECT_TRUE(sys::b_FitsU32(reinterpret_cast<void*>(probe.frame)));
}

TEST(Locks, MutexExcludesAndRecursiveLockReenters) {
  sys::Mutex m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100000; ++i) {
        sys::ScopedLock<sys::Mutex> hold(m);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads times 100000 steps; a lost update would leave less.
  EXPECT_EQ(counter, 400000);

  sys::RecursiveLock r;
  r.Enter();
  r.Enter();
  EXPECT_TRUE(r.b_HeldByCaller());
  // Starts as true, so a false afterwards proves that the attempt was made and refused.
  std::atomic<bool> otherGot{true};
  std::thread([&] { otherGot = r.b_TryEnter(); }).join();
  EXPECT_FALSE(otherGot);
  // Two enters need two leaves: after the first the caller still holds the lock.
  r.Leave();
  EXPECT_TRUE(r.b_HeldByCaller());
  r.Leave();
  EXPECT_FALSE(r.b_HeldByCaller());
  std::thread([&] {
    otherGot = r.b_TryEnter();
    // The thread that got the lock must also give it back, before it ends.
    if (otherGot) r.Leave();
  }).join();
  EXPECT_TRUE(otherGot);
}

TEST(Random, FollowsTheRunTimeSequence) {
  // The classic run-time generator: state 1 gives 41, 18467, 6334, 26500, 19169.
  sys::SeedRand(1);
  const i32 expected[] = {41, 18467, 6334, 26500, 19169};
  for (i32 e : expected) EXPECT_EQ(sys::i32_Rand(), e);
  sys::SeedRand(12345);
  const i32 a = sys::i32_Rand();
  sys::SeedRand(12345);
  EXPECT_EQ(sys::i32_Rand(), a);
  for (int i = 0; i < 1000; ++i) {
    const i32 v = sys::i32_Rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, sys::kRandMax);
  }
}

}  // namespace
