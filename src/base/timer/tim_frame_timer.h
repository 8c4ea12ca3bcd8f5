// The frame timer: measures each frame and publishes the frame time that the
// engine's modules step by.
//
// The frame loop brackets every frame with TIM_FrameBegin and TIM_FrameEnd.
// During a frame TIM_gf_DT holds the previous frame's measured time (1/60 s on
// the first frame), clamped to at least 1 ms and at most "TIM_MaxDT" seconds,
// times the time factor; between frames it is 0. TIM_gf_Time is the game time
// in seconds since TIM_Init; it stands still while time is suspended.
// Main thread only.
#pragma once

#include "platform/sys/types.h"

// Published frame time in seconds (0 between frames).
extern f32 TIM_gf_DT;
// Game time in seconds since TIM_Init (scripts may overwrite it; the next
// TIM_FrameEnd that is not suspended recomputes it).
extern f32 TIM_gf_Time;

// Timer state, read and written by the time script functions.
extern f64 TIM_gf64_SecondsPerTick;    // 1 / the performance-counter frequency
extern u64 TIM_gu64_StartCounter;      // counter at TIM_Init
extern u64 TIM_gu64_FrameStartCounter; // counter at the current frame's start
extern u64 TIM_gu64_GameTimeCounter;   // start plus the game time, in ticks
extern u32 TIM_gu32_FrameDepth;        // nesting of FrameBegin/FrameEnd
extern u32 TIM_gu32_FirstFrame;        // 1 until the first frame after a reset
extern f32 TIM_gf_NextDT;              // time the next frame will publish
extern f32 TIM_gf_ClampedDT;           // last measured time, clamped, unscaled
extern f32 TIM_gf_Factor;              // time factor (1.0 by default)
extern u32 TIM_gu32_Suspended;         // game time stands still while set
extern f32 TIM_gf_MaxDT;               // largest frame time (0: no limit)

// Seconds per tick from the counter's frequency.
void TIM_InitFrequency();
// TIM_InitFrequency, then start, frame start and game-time counter := now.
void TIM_Init();
// First-frame flag set, factor 1.0, depth 0, maximum frame time from the
// configuration key "TIM_MaxDT" (0.05 s when absent).
void TIM_Reset();
// Bracket one frame; pairs nest and only the outermost pair acts.
void TIM_FrameBegin();
void TIM_FrameEnd();

// Changes the time factor: the next frame time becomes factor x the clamped
// frame time at once, and so does TIM_gf_DT inside a frame. Nothing happens
// when the factor is unchanged.
void TIM_SetFactor(f32 factor);
