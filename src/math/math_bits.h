// Bit arrays: flag sets kept by scripts in arrays of 32-bit integers and
// handled by bit number.
//
// Bit n lives in word n >> 5 at position n & 31 (position 0 is the least
// significant bit). The array belongs to the caller, who keeps every bit
// number non-negative and inside it: nothing here allocates or checks bounds.
#pragma once

#include "platform/sys/types.h"

void MTH_ArrayIntBitChange(i32* words, i32 n);
void MTH_ArrayIntBitSet(i32* words, i32 n);
void MTH_ArrayIntBitClear(i32* words, i32 n);
// 1 when bit n is set, else 0.
i32 MTH_b_ArrayIntBitTest(const i32* words, i32 n);

// Bits first to last, both included; nothing changes when first > last.
void MTH_ArrayIntBitSetRange(i32* words, i32 first, i32 last);
void MTH_ArrayIntBitClearRange(i32* words, i32 first, i32 last);

// bits[] and expected[] are parallel lists of count entries; an expected
// state is "set" when non-zero. Entries whose bit number equals `ignored` are
// skipped.
// And: 1 when every compared bit has its expected state and at least one bit
// was compared (a count of 0, or a list of ignored entries only, gives 0).
i32 MTH_b_ArrayIntBitAnd(const i32* words, const i32* bits, const i32* expected, i32 count, i32 ignored);
// Or: 1 as soon as one compared bit has its expected state, else 0.
i32 MTH_b_ArrayIntBitOr(const i32* words, const i32* bits, const i32* expected, i32 count, i32 ignored);
