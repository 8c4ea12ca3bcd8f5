// The run-time pseudo-random generator that the engine's stored behaviour
// relies on: a linear congruential step with 15-bit results (0 to 32767),
// initial state 1. One generator is shared by every module, as the run-time
// library's generator was.
#pragma once

#include "platform/sys/types.h"

namespace sys {

// Next value, 0 to 32767.
i32 i32_Rand();

// Sets the state (the run-time library's srand).
void SeedRand(u32 seed);

// Largest value i32_Rand returns.
constexpr i32 kRandMax = 0x7FFF;

}  // namespace sys
