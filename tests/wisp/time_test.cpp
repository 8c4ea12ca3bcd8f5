/*
 * Checks the conversion of counter ticks to microseconds, the stopwatch built on it and the
 * calendar time. Tests on the fixture replace the performance counter with a global variable, so
 * they choose each reading and expect exact results. A test must set that variable before it reads
 * the time or creates a running stopwatch, because its value carries over from the test before.
 * The calendar test uses the real clock and can only check bounds.
 */
#include "wisp/core/time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/sys/clock.h"

namespace {

// The performance counter, set by the test.
u64 g_Counter = 0;
u64 InjectedCounter() { return g_Counter; }

class WispTime : public testing::Test {
 protected:
  // The counter source is shared by the process, so the previous one is kept and put back after
  // each test.
  void SetUp() override { m_Previous = sys::SetPerformanceCounterSource(&InjectedCounter); }
  void TearDown() override { sys::SetPerformanceCounterSource(m_Previous); }

 private:
  sys::CounterSource m_Previous = nullptr;
};

// The formula computed exactly.
i64 Reference(u64 counter, u64 frequency) {
  // The frequency is divided by 1000 first and loses its remainder there; the 128-bit product
  // can't overflow for a 64-bit counter.
  return static_cast<i64>(static_cast<__int128>(counter) * 1000 / static_cast<__int128>(frequency / 1000));
}

TEST_F(WispTime, MicrosecondsFollowTheFormulaBeyondTheProductsRange) {
  ASSERT_EQ(Wisp::GetPerformanceFrequency(), 1000000000u);
  const u64 limit = (1ull << 63) / 1000;  // beyond it, counter x 1000 leaves 64 bits
  const u64 counters[] = {0, 1, 999, 1000, 123456789, limit - 1, limit, limit + 1, 1ull << 60, (1ull << 63) - 1};
  for (u64 counter : counters) {
    g_Counter = counter;
    EXPECT_EQ(Wisp::GetMicroseconds64(), Reference(counter, 1000000000u)) << counter;
    EXPECT_EQ(Wisp::GetMicroseconds(), static_cast<u32>(Reference(counter, 1000000000u))) << counter;
  }
  g_Counter = limit + 1;
  EXPECT_EQ(Wisp::GetMicroseconds64(), static_cast<i64>((limit + 1) / 1000));
}

TEST_F(WispTime, ReadingsTenMillisecondsApartDifferByTenThousand) {
  // The first reading is 4294962295; 10000 microseconds later the low 32 bits are 4999. Unsigned
  // subtraction still gives 10000.
  g_Counter = 0xFFFFFFFFull * 1000 - 5000000;  // the 32-bit value wraps in between
  const u32 first = Wisp::GetMicroseconds();
  g_Counter += 10000000;
  EXPECT_EQ(static_cast<u32>(Wisp::GetMicroseconds() - first), 10000u);
}

TEST_F(WispTime, TickConversionTable) {
  struct Case {
    u64 ticks, frequency, micros;
  };
  // For 3579545 ticks at that same frequency the result is 3579545000 / 3579 = 1000152, not an
  // even million.
  const Case cases[] = {
      {0, 1000000000, 0},
      {999, 1000000000, 0},
      {1000, 1000000000, 1},
      {3579545, 3579545, 1000152},          // 3579 ticks a millisecond: the quotient truncates
      {0xFFFFFFFFFFFFFFFFull, 1000000000, 18446744073709551ull},
      {7, 999, 7000},                       // below 1000 ticks a second the quotient is taken as 1
      {7, 0, 7000},
  };
  for (const Case& c : cases) EXPECT_EQ(Wisp::TicksToMicroseconds(c.ticks, c.frequency), c.micros) << c.ticks;
}

TEST_F(WispTime, StopwatchNotStartedReportsItsFrozenAndAccumulatedValues) {
  g_Counter = 5000000;
  Wisp::Stopwatch idle(false);
  EXPECT_EQ(idle.u64_Start, 0u);
  EXPECT_EQ(idle.u8_Running, 0);
  EXPECT_EQ(idle.ElapsedTicksAt(0), 0u);
  EXPECT_EQ(idle.ElapsedTicksAt(123), 0u);
  EXPECT_EQ(idle.ElapsedMicroseconds(), 0u);
  EXPECT_EQ(idle.TotalTicks(), 0u);
  EXPECT_EQ(idle.TotalMicroseconds(), 0u);
  // The two values are separate: the total is 9000 and doesn't include the frozen 4000.
  idle.u64_Frozen = 4000;
  idle.u64_Accumulated = 9000;
  EXPECT_EQ(idle.ElapsedTicksAt(0), 4000u);
  EXPECT_EQ(idle.ElapsedMicroseconds(), 4u);
  EXPECT_EQ(idle.TotalTicks(), 9000u);
  EXPECT_EQ(idle.TotalMicroseconds(), 9u);
}

TEST_F(WispTime, RunningStopwatch) {
  g_Counter = 1000000;
  Wisp::Stopwatch watch(true);
  EXPECT_EQ(watch.u64_Start, 1000000u);
  EXPECT_EQ(watch.u8_Running, 1);
  g_Counter = 3500000;
  EXPECT_EQ(watch.ElapsedTicksAt(0), 2500000u);  // 0 reads the counter
  EXPECT_EQ(watch.ElapsedTicksAt(g_Counter), watch.ElapsedTicksAt(0));
  EXPECT_EQ(watch.ElapsedTicksAt(2000000), 1000000u);
  EXPECT_EQ(watch.ElapsedMicroseconds(), 2500u);
  watch.u64_Accumulated = 500000;
  EXPECT_EQ(watch.TotalTicks(), 3000000u);
  EXPECT_EQ(watch.TotalMicroseconds(), 3000u);
  // The elapsed microseconds are cut to 32 bits, the total ones are not.
  g_Counter = 1000000 + 5000000000000ull;
  // 5000000000 - 2^32 leaves 705032704. The total also has the 500 microseconds accumulated above.
  EXPECT_EQ(watch.ElapsedMicroseconds(), static_cast<u32>(5000000000ull));
  EXPECT_EQ(watch.TotalMicroseconds(), 5000000500ull);
}

TEST(WispCalendar, SecondsSince1970) {
  const i64 before = static_cast<i64>(std::time(nullptr));
  i64 stored = 0;
  const i64 now = Wisp::GetCalendarTime(&stored);
  EXPECT_EQ(stored, now);
  EXPECT_GE(now, before);
  EXPECT_LE(now, static_cast<i64>(std::time(nullptr)));
  // Later calls may fall into the next second, so they are compared with "at least".
  EXPECT_GE(Wisp::GetCalendarTime(), now);
  EXPECT_GE(Wisp::GetCalendarTime(nullptr), now);
}

}  // namespace
