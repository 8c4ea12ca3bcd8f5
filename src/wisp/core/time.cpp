/*
 * Reads the platform's clocks and turns counter ticks into microseconds with integer arithmetic
 * only. GetMicroseconds and the stopwatch rest on the same performance counter, and the
 * stopwatch's query methods leave its fields unchanged.
 */
#include "wisp/core/time.h"

#include "platform/sys/clock.h"

namespace Wisp {

i64 GetCalendarTime(i64* out) {
  const i64 now = sys::i64_UnixTime();
  if (out != nullptr) *out = now;
  return now;
}

i64 GetCalendarTime() { return sys::i64_UnixTime(); }

u64 GetPerformanceCounter() { return sys::u64_PerformanceCounter(); }

u64 GetPerformanceFrequency() { return sys::u64_PerformanceFrequency(); }

// With a frequency of 10^9 the divisor is 1,000,000, so 2,500,000 ticks give 2,500,000 x 1000 /
// 1,000,000 = 2500 microseconds. The divisor is raised to 1 so that a low frequency does not
// divide by zero.
u64 TicksToMicroseconds(u64 ticks, u64 frequency) {
  u64 perMillisecond = frequency / 1000;
  if (perMillisecond == 0) perMillisecond = 1;
  return static_cast<u64>(static_cast<unsigned __int128>(ticks) * 1000 / perMillisecond);
}

i64 GetMicroseconds64() {
  const i64 frequency = static_cast<i64>(GetPerformanceFrequency());
  if (frequency == 0) return 0;
  const i64 perMillisecond = frequency >= 1000 ? frequency / 1000 : 1;
  const i64 counter = static_cast<i64>(GetPerformanceCounter());
  return static_cast<i64>(static_cast<__int128>(counter) * 1000 / perMillisecond);
}

u32 GetMicroseconds() { return static_cast<u32>(GetMicroseconds64()); }

Stopwatch::Stopwatch(bool startNow) {
  if (startNow) {
    u64_Start = GetPerformanceCounter();
    u8_Running = 1;
  }
}

// The unsigned subtraction gives the right distance even if the counter has wrapped since the
// start.
u64 Stopwatch::ElapsedTicksAt(u64 counterValue) const {
  if (u8_Running == 0) return u64_Frozen;
  if (counterValue == 0) counterValue = GetPerformanceCounter();
  return counterValue - u64_Start;
}

u64 Stopwatch::TotalTicks() const {
  return (u8_Running != 0 ? GetPerformanceCounter() - u64_Start : 0) + u64_Accumulated;
}

u32 Stopwatch::ElapsedMicroseconds() const {
  const u64 ticks = u8_Running != 0 ? GetPerformanceCounter() - u64_Start : u64_Frozen;
  return static_cast<u32>(TicksToMicroseconds(ticks, GetPerformanceFrequency()));
}

u64 Stopwatch::TotalMicroseconds() const { return TicksToMicroseconds(TotalTicks(), GetPerformanceFrequency()); }

}  // namespace Wisp
