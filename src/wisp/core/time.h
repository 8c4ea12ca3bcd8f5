// Time: the performance counter, microseconds, calendar time and the
// library's stopwatch.
//
// The counter is the platform's monotonic counter (nanoseconds, frequency
// 10^9). Ticks become microseconds as (ticks x 1000) / (frequency / 1000),
// without floating point; the product is formed in 128 bits, so the result
// is the exact truncated quotient for any 64-bit tick count.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

// Seconds since 1 January 1970, also stored through `out` when it is not null.
i64 GetCalendarTime(i64* out);
i64 GetCalendarTime();

u64 GetPerformanceCounter();
u64 GetPerformanceFrequency();

// (ticks x 1000) / (frequency / 1000), unsigned; a frequency below 1000
// divides by 1. The stopwatch's conversion.
u64 TicksToMicroseconds(u64 ticks, u64 frequency);

// The counter in microseconds, by the same formula with both divisions
// signed and truncating; 0 when the frequency is 0.
i64 GetMicroseconds64();
// The same cut to 32 bits (it wraps about every 71 minutes): latencies
// subtract two readings and use the unsigned 32-bit difference.
u32 GetMicroseconds();

// A stopwatch. A stopwatch belongs to one thread at a time.
struct Stopwatch {
  u64 u64_Start = 0;        // counter value when it started
  u64 u64_Accumulated = 0;  // ticks gathered by earlier runs
  u64 u64_Frozen = 0;       // ticks reported while it is not running
  u8 u8_Running = 0;

  // Starts now when startNow is set.
  explicit Stopwatch(bool startNow);

  // Ticks from the start to counterValue (0: now); the frozen ticks when
  // not running.
  u64 ElapsedTicksAt(u64 counterValue) const;
  // Ticks of the current run (0 when not running) plus the accumulated ones.
  u64 TotalTicks() const;
  // The current run's ticks (the frozen ones when not running) in
  // microseconds, cut to 32 bits.
  u32 ElapsedMicroseconds() const;
  // TotalTicks in microseconds.
  u64 TotalMicroseconds() const;
};

}  // namespace Wisp
