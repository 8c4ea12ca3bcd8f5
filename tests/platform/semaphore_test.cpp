/*
 * Exercises counting semaphores: strict turns between two threads, the limits on the count, and
 * handles that share one object by name. A null name gives a separate semaphore with each call,
 * while an equal name leads to the existing one. The count is the state the threads share;
 * releases raise it up to the maximum and waits lower it. Each handle is closed once, and a named
 * semaphore lasts until its last close.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sys/semaphore.h"

namespace {

TEST(Semaphore, HandsOffBetweenTwoThreads) {
  // Both start at 0, so each thread blocks until the other releases it.
  sys::Semaphore* ping = sys::p_CreateSemaphore(nullptr, 0, 1);
  sys::Semaphore* pong = sys::p_CreateSemaphore(nullptr, 0, 1);
  ASSERT_NE(ping, nullptr);
  ASSERT_NE(pong, nullptr);
  // Has no lock of its own: the two semaphores let one thread at a time touch it. The main thread
  // adds 2i and the other 2i + 1, so the result must be 0, 1, 2 and so on.
  std::vector<int> order;
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(sys::b_WaitSemaphore(ping));
      order.push_back(2 * i + 1);
      ASSERT_TRUE(sys::b_ReleaseSemaphore(pong));
    }
  });
  for (int i = 0; i < 1000; ++i) {
    order.push_back(2 * i);
    ASSERT_TRUE(sys::b_ReleaseSemaphore(ping));
    ASSERT_TRUE(sys::b_WaitSemaphore(pong));
  }
  other.join();
  ASSERT_EQ(order.size(), 2000u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(order[i], i);
  EXPECT_TRUE(sys::b_CloseSemaphore(ping));
  EXPECT_TRUE(sys::b_CloseSemaphore(pong));
}

TEST(Semaphore, CountsStayWithinTheMaximum) {
  // Refused are a negative count, a maximum of 0 and a count above the maximum.
  EXPECT_EQ(sys::p_CreateSemaphore(nullptr, -1, 1), nullptr);
  EXPECT_EQ(sys::p_CreateSemaphore(nullptr, 0, 0), nullptr);
  EXPECT_EQ(sys::p_CreateSemaphore(nullptr, 3, 2), nullptr);
  sys::Semaphore* s = sys::p_CreateSemaphore(nullptr, 1, 3);
  ASSERT_NE(s, nullptr);
  i32 previous = -1;
  // Reports the count before the release: 1, which the release raises to the maximum of 3.
  EXPECT_TRUE(sys::b_ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(sys::b_ReleaseSemaphore(s, 1, &previous));  // would pass 3
  EXPECT_FALSE(sys::b_ReleaseSemaphore(s, 0));
  // Refused releases change nothing.
  EXPECT_EQ(sys::i32_SemaphoreCount(s), 3);
  // A timeout of 0 takes a unit if there is one and never blocks.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sys::b_WaitSemaphore(s, 0));
  EXPECT_FALSE(sys::b_WaitSemaphore(s, 0));
  EXPECT_FALSE(sys::b_WaitSemaphore(s, 30));  // times out
  EXPECT_TRUE(sys::b_CloseSemaphore(s));
  EXPECT_FALSE(sys::b_CloseSemaphore(nullptr));
  EXPECT_FALSE(sys::b_WaitSemaphore(nullptr, 0));
}

TEST(Semaphore, NamedOnesAreSharedByNameUntilTheLastClose) {
  bool existed = true;
  sys::Semaphore* a = sys::p_CreateSemaphore("zem test shared", 0, 10, &existed);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(existed);
  // The counts 7 and 7 are ignored because the name exists; 0 and 10 stay in force.
  sys::Semaphore* b = sys::p_CreateSemaphore("zem test shared", 7, 7, &existed);
  EXPECT_EQ(b, a);
  EXPECT_TRUE(existed);
  sys::Semaphore* other = sys::p_CreateSemaphore("zem test other", 2, 2, &existed);
  EXPECT_NE(other, a);
  EXPECT_FALSE(existed);

  // A release through one handle wakes a waiter on the other.
  std::thread waiter([b] { EXPECT_TRUE(sys::b_WaitSemaphore(b)); });
  // Works whichever thread runs first, since the release is kept in the count.
  EXPECT_TRUE(sys::b_ReleaseSemaphore(a));
  waiter.join();

  EXPECT_TRUE(sys::b_CloseSemaphore(a));
  // Adding 10 fits only with a count of 0 and a maximum of 10, so the first creation's limits
  // held.
  EXPECT_TRUE(sys::b_ReleaseSemaphore(b, 10));  // still alive through b
  EXPECT_TRUE(sys::b_CloseSemaphore(b));
  // The name is free again: a new semaphore with the new counts.
  sys::Semaphore* again = sys::p_CreateSemaphore("zem test shared", 4, 5, &existed);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(existed);
  EXPECT_EQ(sys::i32_SemaphoreCount(again), 4);
  EXPECT_TRUE(sys::b_CloseSemaphore(again));
  EXPECT_TRUE(sys::b_CloseSemaphore(other));
}

}  // namespace
