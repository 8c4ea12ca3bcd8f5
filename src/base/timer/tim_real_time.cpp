/*
 * Computes real time from TIM_gu64_StartCounter, so TIM_Init must have run first.
 */
#include "base/timer/tim_real_time.h"

#include "base/timer/tim_frame_timer.h"
#include "platform/sys/clock.h"

f32 TIME_RealGet_C() {
  const u64 elapsed = sys::u64_PerformanceCounter() - TIM_gu64_StartCounter;
  return static_cast<f32>(static_cast<f64>(elapsed) * TIM_gf64_SecondsPerTick);
}
