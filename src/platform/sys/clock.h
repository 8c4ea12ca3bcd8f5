// Clocks of the platform layer.
//
// The performance counter is CLOCK_MONOTONIC in nanoseconds (frequency 1e9);
// tick counts are milliseconds of the same clock, wrapping at 2^32 like the
// system's. Tests replace the performance counter with their own source.
// File times count 100-nanosecond units since 1 January 1601 (UTC), the form
// the engine's file-time services and stored times use.
#pragma once

#include "platform/sys/types.h"

namespace sys {

// Counter ticks per second.
constexpr u64 kPerformanceFrequency = 1000000000ull;

u64 u64_PerformanceCounter();
u64 u64_PerformanceFrequency();

// Replaces the source of u64_PerformanceCounter (null restores the monotonic
// clock) and returns the previous one. For tests; set it before the timer
// reads the counter and restore it afterwards.
using CounterSource = u64 (*)();
CounterSource SetPerformanceCounterSource(CounterSource source);

// Milliseconds of the monotonic clock, wrapping at 2^32.
u32 u32_TickCount();

// Seconds since 1 January 1970 (UTC).
i64 i64_UnixTime();

// 100-nanosecond units between 1 January 1601 and 1 January 1970.
constexpr u64 kFileTimeUnixEpoch = 116444736000000000ull;

// The current time as a file time.
u64 u64_SystemTimeAsFileTime();

// Conversions between a Unix time in seconds and nanoseconds and a file time.
// Times before 1601 give 0.
u64 u64_FileTimeFromUnix(i64 seconds, i64 nanoseconds);
void FileTimeToUnix(u64 fileTime, i64* seconds, i64* nanoseconds);

// Fields of the local time.
struct LocalTime {
  u32 u32_Second;  // 0 to 60
  u32 u32_Minute;  // 0 to 59
  u32 u32_Hour;    // 0 to 23
  u32 u32_Day;     // 1 to 31
  u32 u32_Month;   // 0 to 11
  u32 u32_Year;    // full year
};
LocalTime GetLocalTime();

}  // namespace sys
