/*
 * Exercises the lock, event, semaphore and reply slot across real threads. Waits with a time of
 * zero serve as immediate state checks, while blocking waits are paired with a helper thread that
 * sets, releases or posts. An event's first constructor argument is its initial state and the
 * second chooses automatic reset, where a successful test uses up the signal.
 */
#include "wisp/thread/sync.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// TryEnter from another thread, run to completion.
bool TryFromAnotherThread(Wisp::Lock& lock) {
  bool entered = false;
  std::thread other([&] {
    entered = lock.TryEnter();
    // Leave is called only after a successful entry, since otherwise this thread holds no level to
    // give back.
    if (entered) lock.Leave();
  });
  // The join makes it valid to read the plain bool that the other thread wrote.
  other.join();
  return entered;
}

TEST(WispLock, RecursiveForItsHolderOnly) {
  Wisp::Lock lock;
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter());  // the holder enters again
  lock.Enter();
  EXPECT_FALSE(TryFromAnotherThread(lock));
  // Three levels are held at this point, so two calls to Leave still keep other threads out.
  lock.Leave();
  lock.Leave();
  EXPECT_FALSE(TryFromAnotherThread(lock));  // one level still held
  lock.Leave();
  EXPECT_TRUE(TryFromAnotherThread(lock));
  lock.Destroy();
}

TEST(WispLock, GuardsACounter) {
  Wisp::Lock lock;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      lock.Enter();
      lock.Enter();
      // A plain int, so updates would be lost without the lock; two threads of 10000 rounds must
      // give exactly 20000.
      ++counter;
      lock.Leave();
      lock.Leave();
    }
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 20000);
}

TEST(WispEvent, WaitForZeroOnManualAndAutomaticEvents) {
  Wisp::Event manual(true, false);
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(manual.WaitFor(0));  // still set
  EXPECT_TRUE(manual.IsSignalled());
  EXPECT_TRUE(manual.Reset());
  EXPECT_FALSE(manual.WaitFor(0));

  Wisp::Event automatic(true, true);
  EXPECT_TRUE(automatic.WaitFor(0));
  EXPECT_FALSE(automatic.WaitFor(0));  // the first test reset it
  EXPECT_TRUE(automatic.Set());
  EXPECT_TRUE(automatic.Set());  // a second set does not count
  // IsSignalled is not a passive look on an automatic event: it resets it, so the second call
  // returns false.
  EXPECT_TRUE(automatic.IsSignalled());
  EXPECT_FALSE(automatic.IsSignalled());
}

TEST(WispEvent, PulseLeavesNothingSet) {
  Wisp::Event manual(false, false);
  EXPECT_TRUE(manual.Pulse());
  EXPECT_FALSE(manual.WaitFor(0));
  Wisp::Event automatic(false, true);
  EXPECT_TRUE(automatic.Pulse());
  EXPECT_FALSE(automatic.WaitFor(0));
}

TEST(WispEvent, TimesOutUnlessSetWithinTheTime) {
  Wisp::Event event(false, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.WaitFor(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  int message = 0;
  std::thread setter([&] {
    // Written before Set and read after Wait, with no other synchronisation; the event itself has
    // to make the value visible.
    message = 42;
    event.Set();
  });
  EXPECT_EQ(event.Wait(), Wisp::kWaitSignalled);
  EXPECT_EQ(message, 42);
  setter.join();
}

// One set of an automatic event lets exactly one of two waiters pass; a
// manual event lets both pass.
TEST(WispEvent, AutomaticEventWakesOneWaiter) {
  Wisp::Event automatic(false, true);
  std::atomic<int> passed{0};
  auto waiter = [&] {
    if (automatic.WaitFor(5000)) passed.fetch_add(1);
  };
  std::thread a(waiter);
  std::thread b(waiter);
  automatic.Set();
  while (passed.load() == 0) std::this_thread::yield();
  // The pause gives the second waiter time to pass by mistake before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(passed.load(), 1);
  automatic.Set();
  a.join();
  b.join();
  EXPECT_EQ(passed.load(), 2);

  Wisp::Event manual(false, false);
  std::atomic<int> through{0};
  std::thread c([&] { through += manual.WaitFor(5000) ? 1 : 0; });
  std::thread d([&] { through += manual.WaitFor(5000) ? 1 : 0; });
  // A manual event stays set, so it does not matter whether the threads are already waiting.
  manual.Set();
  c.join();
  d.join();
  EXPECT_EQ(through.load(), 2);
}

// The event's descriptor can be polled with others.
TEST(WispEvent, PollsWithOtherDescriptors) {
  Wisp::Event event(false, true);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::thread setter([&] { event.Set(); });
  pollfd fds[2] = {{pipeEnds[0], POLLIN, 0}, {event.Platform().i32_Descriptor(), POLLIN, 0}};
  // Nothing is written to the pipe, so the one ready descriptor must be the event's. Polling does
  // not use up the signal; WaitFor below does.
  ASSERT_EQ(poll(fds, 2, 5000), 1);
  EXPECT_NE(fds[1].revents & POLLIN, 0);
  EXPECT_TRUE(event.WaitFor(0));  // takes the signal
  EXPECT_FALSE(event.WaitFor(0));
  setter.join();
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(WispEvent, ClosedEventFails) {
  Wisp::Event event(true, false);
  event.Close();
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.WaitFor(0));
  EXPECT_EQ(event.Wait(), Wisp::kWaitFailed);
}

TEST(WispSemaphore, CountsBetweenZeroAndItsMaximum) {
  // Starts at 1 with a maximum of 2. The count then goes 0, refused, 1, 2, refused, 1, 0, refused.
  Wisp::Semaphore semaphore(1, 2);
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_FALSE(semaphore.TryWait());
  EXPECT_TRUE(semaphore.Release());
  EXPECT_TRUE(semaphore.Release());
  EXPECT_FALSE(semaphore.Release());  // at its maximum
  EXPECT_EQ(semaphore.Wait(), Wisp::kWaitSignalled);
  EXPECT_TRUE(semaphore.TryWait());
  EXPECT_FALSE(semaphore.TryWait());

  std::thread releaser([&] { semaphore.Release(); });
  EXPECT_EQ(semaphore.Wait(), Wisp::kWaitSignalled);
  releaser.join();
  semaphore.Close();
  EXPECT_FALSE(semaphore.Release());
}

TEST(WispReplySlot, PostBeforeWaitIsNotLost) {
  Wisp::ReplySlot slot;
  slot.Post(5, 0x1234);
  u32 value = 0;
  EXPECT_EQ(slot.WaitReply(&value), 5u);
  EXPECT_EQ(value, 0x1234u);
}

TEST(WispReplySlot, CompletionCallbackFromAnotherThread) {
  Wisp::ReplySlot slot;
  int file = 0;
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Wisp::ReplySlotCallback(1, &slot, &file, 4096);
  });
  u32 value = 0;
  EXPECT_EQ(slot.WaitReply(&value), 1u);
  EXPECT_EQ(value, 4096u);
  worker.join();

  Wisp::ReplySlot early;
  std::thread poster([&] { early.Post(7, 8); });
  poster.join();
  // The post came from a thread that has already ended, and a null pointer is accepted when the
  // value is not wanted.
  EXPECT_EQ(early.WaitReply(nullptr), 7u);
}

}  // namespace
