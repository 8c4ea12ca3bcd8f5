/*
 * Turns performance-counter readings into a frame time and a game clock. TIM_FrameEnd measures the
 * frame, clamps and scales the result and keeps it for TIM_FrameBegin to publish, so each step
 * lags one frame behind its measurement. Game time accumulates in ticks and is converted to
 * seconds from the start counter, which TIM_Init has to set first.
 */
#include "base/timer/tim_frame_timer.h"

#include "base/config/cfg_text.h"
#include "platform/sys/clock.h"

f32 TIM_gf_DT = 0.0f;
f32 TIM_gf_Time = 0.0f;
f64 TIM_gf64_SecondsPerTick = 1.0 / static_cast<f64>(sys::kPerformanceFrequency);
u64 TIM_gu64_StartCounter = 0;
u64 TIM_gu64_FrameStartCounter = 0;
u64 TIM_gu64_GameTimeCounter = 0;
u32 TIM_gu32_FrameDepth = 0;
u32 TIM_gu32_FirstFrame = 1;
f32 TIM_gf_NextDT = 0.0f;
f32 TIM_gf_ClampedDT = 0.0f;
f32 TIM_gf_Factor = 1.0f;
u32 TIM_gu32_Suspended = 0;
f32 TIM_gf_MaxDT = 0.05f;

namespace {

constexpr f32 kFirstFrameDT = 1.0f / 60.0f;
constexpr f32 kMinDT = 0.001f;
constexpr f32 kDefaultMaxDT = 0.05f;

}  // namespace

void TIM_InitFrequency() { TIM_gf64_SecondsPerTick = 1.0 / static_cast<f64>(sys::u64_PerformanceFrequency()); }

void TIM_Init() {
  TIM_InitFrequency();
  const u64 now = sys::u64_PerformanceCounter();
  TIM_gu64_StartCounter = now;
  TIM_gu64_FrameStartCounter = now;
  TIM_gu64_GameTimeCounter = now;
}

void TIM_Reset() {
  TIM_gu32_FirstFrame = 1;
  TIM_gf_Factor = 1.0f;
  // Drops any open bracket: a TIM_FrameEnd still to come finds depth 0 and returns without
  // measuring.
  TIM_gu32_FrameDepth = 0;
  u32 found = 0;
  const f32 maxDT = CFG_f32_GetFloatVal("TIM_MaxDT", &found);
  TIM_gf_MaxDT = found ? maxDT : kDefaultMaxDT;
}

void TIM_FrameBegin() {
  if (++TIM_gu32_FrameDepth > 1) return;
  const u64 now = sys::u64_PerformanceCounter();
  if (TIM_gu32_FirstFrame) {
    TIM_gu32_FirstFrame = 0;
    // Time between TIM_Init and the first frame counts as game time: after 3 s of loading the
    // clock starts near 3, not 0.
    TIM_gu64_GameTimeCounter = now;
    TIM_gf_NextDT = kFirstFrameDT;
  }
  TIM_gf_DT = TIM_gf_NextDT;
  TIM_gu64_FrameStartCounter = now;
}

void TIM_FrameEnd() {
  if (TIM_gu32_FrameDepth == 0) return;
  if (--TIM_gu32_FrameDepth > 0) return;
  const f64 measured =
      static_cast<f64>(sys::u64_PerformanceCounter() - TIM_gu64_FrameStartCounter) * TIM_gf64_SecondsPerTick;
  f32 clamped = static_cast<f32>(measured);
  if (clamped <= kMinDT) clamped = kMinDT;
  // Applied after the minimum, so the maximum wins if it is the smaller. With 0.05, a 0.2 s frame
  // counts as 0.05.
  if (TIM_gf_MaxDT != 0.0f && clamped > TIM_gf_MaxDT) clamped = TIM_gf_MaxDT;
  TIM_gf_ClampedDT = clamped;
  TIM_gf_NextDT = clamped * TIM_gf_Factor;
  TIM_gf_DT = 0.0f;
  if (!TIM_gu32_Suspended) {
    // Signed steps: a negative time factor runs the game time backwards.
    const i64 ticks = static_cast<i64>(static_cast<f64>(TIM_gf_NextDT) / TIM_gf64_SecondsPerTick);
    // For a negative step the unsigned addition wraps, which moves the counter down.
    TIM_gu64_GameTimeCounter += static_cast<u64>(ticks);
    const i64 sinceStart = static_cast<i64>(TIM_gu64_GameTimeCounter - TIM_gu64_StartCounter);
    TIM_gf_Time = static_cast<f32>(static_cast<f64>(sinceStart) * TIM_gf64_SecondsPerTick);
  }
}

void TIM_SetFactor(f32 factor) {
  if (factor == TIM_gf_Factor) return;
  TIM_gf_Factor = factor;
  TIM_gf_NextDT = factor * TIM_gf_ClampedDT;
  if (TIM_gf_DT != 0.0f) TIM_gf_DT = TIM_gf_NextDT;
}
