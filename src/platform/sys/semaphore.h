// Counting semaphores, unnamed or named.
//
// A semaphore holds a count between 0 and its maximum. A wait takes one unit,
// sleeping while the count is 0; a release adds units and fails, changing
// nothing, when the count would pass the maximum.
//
// Names are shared within the process: creating a semaphore under a name that
// is in use opens that semaphore (the counts given are then ignored), and the
// semaphore lives until its last handle is closed. Names are not shared with
// other processes: nothing in the engine signals across processes, and two
// running copies of the program must not disturb each other's waits.
#pragma once

#include "platform/sys/types.h"

namespace sys {

class Semaphore;

constexpr u32 kWaitInfinite = 0xFFFFFFFFu;

// A handle on a new semaphore (name null or empty: unnamed) or on the named
// one already in use; *existed (when not null) tells which. Null when the
// counts are invalid (initial < 0, maximum <= 0, initial > maximum) or memory
// is exhausted.
Semaphore* p_CreateSemaphore(const char* name, i32 initialCount, i32 maximumCount, bool* existed = nullptr);

// Releases a handle; the semaphore goes with its last handle. False for null.
bool b_CloseSemaphore(Semaphore* semaphore);

// Takes one unit, waiting at most timeoutMs milliseconds (kWaitInfinite: no
// limit; 0: only tries). True when a unit was taken.
bool b_WaitSemaphore(Semaphore* semaphore, u32 timeoutMs = kWaitInfinite);

// Adds count units (count > 0) and wakes as many waiters. False, changing
// nothing, when the count would pass the maximum. *previous (when not null)
// receives the count before the release.
bool b_ReleaseSemaphore(Semaphore* semaphore, i32 count = 1, i32* previous = nullptr);

// The current count (for tests and diagnostics).
i32 i32_SemaphoreCount(Semaphore* semaphore);

}  // namespace sys
