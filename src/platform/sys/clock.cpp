/*
 * Reads the system clocks and converts between Unix times and file times. The performance counter
 * goes through an atomically replaceable source, whereas tick counts read the monotonic clock
 * directly and so ignore a replacement. Both conversions shift by the same epoch offset, in
 * opposite directions.
 */
#include "platform/sys/clock.h"

#include <time.h>

#include <atomic>

namespace sys {

namespace {

u64 u64_MonotonicNanoseconds() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u64>(ts.tv_sec) * kPerformanceFrequency + static_cast<u64>(ts.tv_nsec);
}

std::atomic<CounterSource> g_CounterSource{nullptr};

}  // namespace

u64 u64_PerformanceCounter() {
  const CounterSource source = g_CounterSource.load(std::memory_order_acquire);
  return source ? source() : u64_MonotonicNanoseconds();
}

u64 u64_PerformanceFrequency() { return kPerformanceFrequency; }

CounterSource SetPerformanceCounterSource(CounterSource source) {
  return g_CounterSource.exchange(source, std::memory_order_acq_rel);
}

u32 u32_TickCount() { return static_cast<u32>(u64_MonotonicNanoseconds() / 1000000u); }

i64 i64_UnixTime() { return static_cast<i64>(::time(nullptr)); }

u64 u64_FileTimeFromUnix(i64 seconds, i64 nanoseconds) {
  const i64 units = seconds * 10000000 + nanoseconds / 100;
  const i64 epochUnits = static_cast<i64>(kFileTimeUnixEpoch);
  // A sum below zero would wrap to a huge unsigned value, so earlier times clamp to 0.
  if (units < -epochUnits) return 0;
  return static_cast<u64>(units + epochUnits);
}

void FileTimeToUnix(u64 fileTime, i64* seconds, i64* nanoseconds) {
  // Work in signed units relative to 1970; file times far beyond the range of
  // i64 nanoseconds still fit in seconds.
  const i64 units = static_cast<i64>(fileTime - kFileTimeUnixEpoch);
  i64 s = units / 10000000;
  i64 rest = units % 10000000;
  // Division truncates toward zero, but the nanoseconds must not be negative: units = -1 gives s =
  // 0 and rest = -1, corrected to second -1 and 999999900 nanoseconds.
  if (rest < 0) {
    rest += 10000000;
    s -= 1;
  }
  *seconds = s;
  *nanoseconds = rest * 100;
}

u64 u64_SystemTimeAsFileTime() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return u64_FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

LocalTime GetLocalTime() {
  const time_t now = ::time(nullptr);
  tm fields{};
  ::localtime_r(&now, &fields);
  LocalTime t;
  t.u32_Second = static_cast<u32>(fields.tm_sec);
  t.u32_Minute = static_cast<u32>(fields.tm_min);
  t.u32_Hour = static_cast<u32>(fields.tm_hour);
  t.u32_Day = static_cast<u32>(fields.tm_mday);
  t.u32_Month = static_cast<u32>(fields.tm_mon);
  // tm_year counts from 1900, while tm_mon above is kept zero-based.
  t.u32_Year = static_cast<u32>(fields.tm_year + 1900);
  return t;
}

}  // namespace sys
