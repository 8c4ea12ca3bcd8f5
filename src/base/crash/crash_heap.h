// The crash heap: one 1 MB region that the report allocates from, so that
// writing a report never depends on the engine's arena.
//
// General blocks come from a free list (first block of at least the request
// and less than twice it) or from a bump pointer going up; each is framed by
// marker 0x12345678 and its size before the data, its size and marker
// 0x78563421 after (the data padded to four bytes). One scratch block at a
// time is taken downward from the end. When the region cannot be made,
// every allocation goes to the C library.
#pragma once

#include "platform/sys/types.h"

inline constexpr u32 CrashReport_kHeapSize = 0x100000;

// Makes the region. 1 on success; 0 switches to the C library.
u32 CrashReport_b_HeapCreate();
void CrashReport_HeapDestroy();
void* CrashReport_p_HeapAlloc(u32 size);
void CrashReport_HeapFree(void* block);
// The scratch block (null when one is out or the region is too full).
void* CrashReport_p_ScratchAlloc(u32 size);
void CrashReport_ScratchFree();
// Bytes taken by general blocks (bump minus base).
u32 CrashReport_u32_HeapUsage();
