// The sound library's project options: one record read from the engine
// configuration text (SLib::ReadProjectOptions) and applied to the library
// after the universe script exists (SLib::ApplyProjectOptions); and the four
// allocation hooks meant for the Ogg and Vorbis decoding libraries.
//
// Configuration keys ("PC" is the platform name of the bracketed keys):
//   SND_Rolloff, SND_Doppler, SND_Surround   hundredths (default 100 -> 1.0)
//   SND_ProjectOptions                       option bits (the library keeps
//                                            the low 6)
//   SND_MicroConfig, SND_SceneMix, SND_SoundVariablesFile, SND_Category,
//   SND_FadeInCurve[Pauselevel0], SND_FadeOutCurve[Pauselevel0],
//   SND_FadeInCurve[Pauselevel1], SND_FadeOutCurve[Pauselevel1]
//                                            resource keys (hexadecimal)
//   SND_XtraReroute[Out1..4][PC]             route of extra output 1-4 (-1)
//   SND_MaxStream[PC]                        streams at once (8)
//   SND_MemorySize[Total][PC]                sound memory budget (0xA00000)
//   SND_MemorySize[Prefetch][PC]             stream prefetch budget (0x400000)
//   SND_OcclusionInitFreq (800), SND_OcclusionInitUpdatePeriod (20)
//                                            start-up values of the occlusion code
//   SND_MicAccMax                            hundredths (default 1000 -> 10.0)
// A key the configuration does not define leaves its default.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

struct SLib_tt_ProjectOptions {
  f32 f32_Rolloff = 1.0f;
  f32 f32_Doppler = 1.0f;
  f32 f32_Surround = 1.0f;
  u32 u32_ProjectOptions = 0;
  u32 h_MicroConfig = 0;
  u32 h_SceneMix = 0;
  u32 h_SoundVariables = 0;
  // Fade-in and fade-out curve of pause level 0, then of level 1.
  u32 ah_FadeCurves[4] = {};
  u32 h_Category = 0;
  i32 ai32_XtraReroutes[4] = {-1, -1, -1, -1};
  u32 u32_MaxStreams = 8;
  u32 u32_MemoryTotal = 0xA00000;
  u32 u32_MemoryPrefetch = 0x400000;
  i32 i32_OcclusionFrequency = 800;
  i32 i32_OcclusionUpdatePeriod = 20;
  f32 f32_MicAccumulationMax = 10.0f;
};

// The one record.
extern SLib_tt_ProjectOptions SLib_gt_ProjectOptions;

// Codes of the occlusion control callback that the options send.
constexpr u32 SLib_kOcclusionInitFrequency = 0;
constexpr u32 SLib_kOcclusionInitUpdatePeriod = 2;

// ---- Allocation hooks for the Ogg and Vorbis libraries: the run-time heap
// (not the engine arena), fresh blocks zero-filled. The Debian builds of
// those libraries fix their allocator when they are built, so nothing hands
// these hooks to them: they are kept, and tested, for a decoder build that
// takes its allocator at run time.
void* SLib_ogg_malloc(size_t size);
// count x size bytes, zero-filled; null when the product overflows.
void* SLib_ogg_calloc(size_t count, size_t size);
void* SLib_ogg_realloc(void* block, size_t size);
void SLib_ogg_free(void* block);
