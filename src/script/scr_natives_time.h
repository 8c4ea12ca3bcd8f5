// Time script functions (TIME_): the game time, the frame time step and the
// time factor of the engine timer, suspending and setting the game time,
// count-downs by the frame time, elapsed tests on game or real time, and the
// fields of the local wall clock. They own no state but the wall-clock source
// that tests may replace.
// Main thread only.
#pragma once

#include "base/timer/tim_real_time.h"
#include "platform/sys/clock.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

f32 TIME_Get_C();
f32 TIME_GetDT_C();
// 1 when duration <= game time - start (equality counts), else 0.
i32 TIME_Elapsed_C(f32 start, f32 duration);
void TIME_Suspend_C(i32 suspend);
void TIME_Set_C(f32 time);
void TIME_SetFactor_C(f32 factor);
f32 TIME_GetFactor_C();
// *v counts down by dt (by dt x k), stopping at 0; 0 or less becomes 0.
void TIME_FloatDtDiminution_C(f32* v);
void TIME_FloatDtCoefDiminution_C(f32* v, f32 k);
// TIME_RealGet_C is the timer's own (base/timer/tim_real_time.h).
i32 TIME_RealElapsed_C(f32 start, f32 duration);
i32 TIME_SecondGet_C();
i32 TIME_MinuteGet_C();
i32 TIME_HourGet_C();
i32 TIME_DayGet_C();
i32 TIME_MonthGet_C();  // January = 0
i32 TIME_YearGet_C();   // the full year

// Replaces the wall clock the natives read (null restores the system's local
// time) and returns the previous source. For tests.
using TIME_LocalTimeSource = sys::LocalTime (*)();
TIME_LocalTimeSource TIME_SetLocalTimeSource(TIME_LocalTimeSource source);

const SCR_tt_NodeRow* SCR_pst_TimeRows(u32* count);
