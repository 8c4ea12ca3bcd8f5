// Timer events: manual ticks, periods, threaded events and their end, and
// the test rig's schedule.

#include <atomic>
#include <chrono>
#include <thread>

#include "audio_fixture.h"
#include "platform/audio/timer.h"
#include "platform/sys/clock.h"

namespace audio_test {
namespace {

// Checks TimerClock in its manual and threaded modes, and the rig that steps one. A Counter is
// handed to an event as its user pointer, and Count records the id and the calling thread there
// before raising the count. In manual mode callbacks wait for u32_Tick; in threaded mode the tests
// poll an atomic with a ten-second limit, so a callback that never comes fails the test instead of
// hanging it.
struct Counter {
  std::atomic<u32> calls{0};
  std::atomic<u32> lastId{0};
  // Not atomic, so the threaded test reads it only after KillEvent has returned.
  std::thread::id thread;
};

void Count(u32 id, u32 message, void* user, u64, u64) {
  auto* counter = static_cast<Counter*>(user);
  counter->lastId = id;
  counter->thread = std::this_thread::get_id();
  EXPECT_EQ(message, 0u);
  counter->calls.fetch_add(1);
}

TEST(SoundTimer, OneTickRunsOneCallbackAndNoneAfterKill) {
  TimerClock clock(TimerClock::Mode::Manual);
  Counter counter;
  const u32 id = clock.u32_SetEvent(5, 0, &Count, &counter, kTimePeriodic);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(counter.calls.load(), 0u);
  EXPECT_EQ(clock.u32_Tick(), 1u);
  EXPECT_EQ(counter.calls.load(), 1u);
  EXPECT_EQ(counter.lastId.load(), id);
  EXPECT_EQ(clock.KillEvent(id), Ok);
  EXPECT_EQ(clock.u32_Tick(), 0u);
  EXPECT_EQ(counter.calls.load(), 1u);
  EXPECT_EQ(clock.KillEvent(id), InvalidParam);
  EXPECT_EQ(clock.u32_LiveEvents(), 0u);
}

TEST(SoundTimer, ThePeriodIsFiveMillisecondsOrTheMinimumWhenLarger) {
  const struct {
    u32 minimum, period;
  } cases[] = {{1, 5}, {5, 5}, {16, 16}};
  for (const auto& c : cases) {
    TimerClock clock(TimerClock::Mode::Manual, c.minimum);
    TimerCaps caps{};
    ASSERT_EQ(clock.GetDevCaps(&caps), Ok);
    EXPECT_EQ(caps.periodMin, c.minimum);
    EXPECT_EQ(u32_TimerPeriod(caps, 5), c.period);
    Counter counter;
    // One below the minimum is refused with id 0: for a minimum of 16, a period of 15.
    EXPECT_EQ(clock.u32_SetEvent(c.minimum - 1, 0, &Count, &counter, kTimePeriodic), 0u) << c.minimum;
    EXPECT_EQ(clock.BeginPeriod(c.period), Ok);
    EXPECT_NE(clock.u32_SetEvent(c.period, 0, &Count, &counter, kTimePeriodic), 0u);
    EXPECT_EQ(clock.EndPeriod(c.period), Ok);
    EXPECT_EQ(clock.EndPeriod(c.period), InvalidCall);  // more ends than begins
  }
  TimerClock clock(TimerClock::Mode::Manual);
  Counter counter;
  EXPECT_EQ(clock.u32_SetEvent(5, 0, &Count, &counter, 0), 0u);  // one-shot events are not offered
  EXPECT_EQ(clock.u32_SetEvent(5, 0, nullptr, &counter, kTimePeriodic), 0u);
}

TEST(SoundTimer, TheRigRendersFiveMillisecondStepsWithOneTickEach) {
  SoundTestRig rig;
  Counter counter;
  ASSERT_NE(rig.Timers().u32_SetEvent(5, 0, &Count, &counter, kTimePeriodic), 0u);
  const u64 start = rig.u64_NowNs();
  EXPECT_EQ(sys::u64_PerformanceCounter(), start);  // the rig's clock is the counter
  rig.Advance(20);
  EXPECT_EQ(counter.calls.load(), 4u);
  // Each frame is two samples, one per channel, hence the factor 2 after the four steps.
  EXPECT_EQ(rig.Output().size(), 4u * SoundTestRig::kStepFrames * 2);
  EXPECT_EQ(rig.u64_NowNs() - start, 20000000u);
  // 7 ms takes two steps of 5 ms, so the calls go from 4 to 6 and the clock from 20 to 30 ms.
  rig.Advance(7);  // rounded up to whole steps
  EXPECT_EQ(counter.calls.load(), 6u);
  EXPECT_EQ(sys::u64_PerformanceCounter() - start, 30000000u);
}

// Threaded events.

TEST(TimerThread, CallbacksRunOnTheirOwnThreadUntilKilled) {
  TimerClock clock(TimerClock::Mode::Threaded);
  Counter counter;
  const u32 id = clock.u32_SetEvent(5, 0, &Count, &counter, kTimePeriodic);
  ASSERT_NE(id, 0u);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counter.calls.load() < 3 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(counter.calls.load(), 3u);
  EXPECT_EQ(clock.KillEvent(id), Ok);
  EXPECT_NE(counter.thread, std::this_thread::get_id());
  const u32 after = counter.calls.load();
  // 30 ms is six periods, time enough for an event that survived the kill to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(counter.calls.load(), after);
  EXPECT_EQ(clock.u32_Tick(), 0u);  // a threaded clock has no manual ticks
}

struct SelfKill {
  TimerClock* clock;
  std::atomic<u32> calls{0};
  // Starts at 1 as a mark for "no answer yet"; the main thread polls until KillSelf has stored
  // what KillEvent returned.
  std::atomic<Result> result{1};
};

void KillSelf(u32 id, u32, void* user, u64, u64) {
  auto* self = static_cast<SelfKill*>(user);
  // fetch_add returns the old value, so only the first call kills the event. A later call would
  // still raise the count, which the final check for 1 would catch.
  if (self->calls.fetch_add(1) == 0) self->result = self->clock->KillEvent(id);
}

TEST(TimerThread, AnEventKilledFromItsOwnCallbackEndsAfterIt) {
  TimerClock clock(TimerClock::Mode::Threaded);
  SelfKill self{&clock};
  // KillSelf takes the id from its own argument, because with a 1 ms period it may run before the
  // id has been returned here.
  ASSERT_NE(clock.u32_SetEvent(1, 0, &KillSelf, &self, kTimePeriodic), 0u);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (self.result.load() == 1 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(self.result.load(), Ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(self.calls.load(), 1u);
  EXPECT_EQ(clock.u32_LiveEvents(), 0u);
}

}  // namespace
}  // namespace audio_test
