/*
 * Gives scripts the engine timer's values, countdowns, elapsed tests and the local date and time.
 * Game-time functions read or write the TIM_ globals directly, apart from the factor, which is set
 * through TIM_SetFactor. The calendar functions go through Now, which prefers a replacement source
 * over the system clock.
 */
#include "script/scr_natives_time.h"

#include <iterator>

#include "base/timer/tim_frame_timer.h"
#include "script/scr_adapter.h"

namespace {

// Null selects the system clock in Now.
TIME_LocalTimeSource g_LocalTimeSource = nullptr;

// Reads the clock afresh on each call, so separate field reads can straddle a change: 59 seconds
// read at 10:59:59 may be followed by minute 0.
sys::LocalTime Now() { return g_LocalTimeSource != nullptr ? g_LocalTimeSource() : sys::GetLocalTime(); }

// With step 0.2, 0.5 becomes 0.3 and 0.1 becomes 0 rather than -0.1. Null is ignored.
void CountDown(f32* v, f32 step) {
  if (v == nullptr) return;
  *v = step - *v >= 0.0f ? *v - *v : *v - step;
  // Only NaN differs from itself, so a NaN passed in also ends as 0.
  if (*v != *v) *v = 0.0f;  // v - v of an infinite value
}

}  // namespace

f32 TIME_Get_C() { return TIM_gf_Time; }
f32 TIME_GetDT_C() { return TIM_gf_DT; }
i32 TIME_Elapsed_C(f32 start, f32 duration) { return duration <= TIM_gf_Time - start ? 1 : 0; }
void TIME_Suspend_C(i32 suspend) { TIM_gu32_Suspended = static_cast<u32>(suspend); }
// Moves the clock under running TIME_Elapsed_C tests, whose start values are not adjusted.
void TIME_Set_C(f32 time) { TIM_gf_Time = time; }
void TIME_SetFactor_C(f32 factor) { TIM_SetFactor(factor); }
f32 TIME_GetFactor_C() { return TIM_gf_Factor; }
void TIME_FloatDtDiminution_C(f32* v) { CountDown(v, TIM_gf_DT); }
// With a frame step of 0.02 and k 2, 0.04 is taken off.
void TIME_FloatDtCoefDiminution_C(f32* v, f32 k) { CountDown(v, TIM_gf_DT * k); }
// The start must come from TIME_RealGet_C, not from game time.
i32 TIME_RealElapsed_C(f32 start, f32 duration) { return duration <= TIME_RealGet_C() - start ? 1 : 0; }
i32 TIME_SecondGet_C() { return static_cast<i32>(Now().u32_Second); }
i32 TIME_MinuteGet_C() { return static_cast<i32>(Now().u32_Minute); }
i32 TIME_HourGet_C() { return static_cast<i32>(Now().u32_Hour); }
i32 TIME_DayGet_C() { return static_cast<i32>(Now().u32_Day); }
i32 TIME_MonthGet_C() { return static_cast<i32>(Now().u32_Month); }
i32 TIME_YearGet_C() { return static_cast<i32>(Now().u32_Year); }

// Pass the returned source back in to restore the earlier state.
TIME_LocalTimeSource TIME_SetLocalTimeSource(TIME_LocalTimeSource source) {
  const TIME_LocalTimeSource previous = g_LocalTimeSource;
  g_LocalTimeSource = source;
  return previous;
}

namespace {
// clang-format off
const SCR_tt_NodeRow kTimeRows[] = {
    //         id      owner receiver native                         result  arguments
    SCR_NATIVE(0x1bee, 0,    None,    TIME_Get_C,                    F32),
    SCR_NATIVE(0x1bef, 0,    None,    TIME_GetDT_C,                  F32),
    SCR_NATIVE(0x1bf0, 0,    None,    TIME_Elapsed_C,                I32,    F32, F32),
    SCR_NATIVE(0x1bf1, 0,    None,    TIME_Suspend_C,                None,   I32),
    SCR_NATIVE(0x1bf2, 0,    None,    TIME_Set_C,                    None,   F32),
    SCR_NATIVE(0x1bf3, 0,    None,    TIME_SetFactor_C,              None,   F32),
    SCR_NATIVE(0x1bf4, 0,    None,    TIME_GetFactor_C,              F32),
    SCR_NATIVE(0x1bf5, 0,    None,    TIME_FloatDtDiminution_C,      None,   Out<f32>),
    SCR_NATIVE(0x1bf6, 0,    None,    TIME_FloatDtCoefDiminution_C,  None,   Out<f32>, F32),
    SCR_NATIVE(0x1bf7, 0,    None,    TIME_RealGet_C,                F32),
    SCR_NATIVE(0x1bf8, 0,    None,    TIME_RealElapsed_C,            I32,    F32, F32),
    SCR_NATIVE(0x1bf9, 0,    None,    TIME_SecondGet_C,              I32),
    SCR_NATIVE(0x1bfa, 0,    None,    TIME_MinuteGet_C,              I32),
    SCR_NATIVE(0x1bfb, 0,    None,    TIME_HourGet_C,                I32),
    SCR_NATIVE(0x1bfc, 0,    None,    TIME_DayGet_C,                 I32),
    SCR_NATIVE(0x1bfd, 0,    None,    TIME_MonthGet_C,               I32),
    SCR_NATIVE(0x1bfe, 0,    None,    TIME_YearGet_C,                I32),
};
// clang-format on
}  // namespace

const SCR_tt_NodeRow* SCR_pst_TimeRows(u32* count) {
  *count = static_cast<u32>(std::size(kTimeRows));
  return kTimeRows;
}
