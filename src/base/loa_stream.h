// Load streams, as far as the bigfile's dynamic accesses need them: whether a
// stream is open and the u32 value reader. Load streams themselves are not
// built yet, so no stream is ever open here and the reader always works on
// its cursor. The stream readers replace this file.
#pragma once

#include "platform/sys/types.h"

// 1 while a load stream is open (never, here).
u32 LOA_b_IsStreaming();

// Read modes: 1 absent from variant-2 and variant-3 streams, 3 absent from
// variant-3 streams, 2 (and any other value) always present.
// Reads a little-endian u32 at *cursor and advances it; a null cursor pointer
// or cursor gives 0. The field name is not used.
u32 LOA_u32_Read(char** cursor, u8 mode, const char* name);
