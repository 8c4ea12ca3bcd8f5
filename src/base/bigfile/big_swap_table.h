// The swap table: key substitutions (one resource key stands for another)
// that the resource loader applies to every reference it queues.
//
// Filled either from a bigfile entry (a plain sequence of 8-byte pairs
// {u32 key, u32 replacement}; a trailing odd word is ignored) or from the
// configuration text:
//   BIG_SwapRefList = 1a2b;3c4d
//   BIG_SwapRef[3c4d] = 0x100
#pragma once

#include "base/containers/too_sarray.h"
#include "platform/sys/types.h"

class BIG;

// Key -> replacement key (u32 payload). The loader's start-up creates it
// (LOA_b_CreateSwapRef); the fillers below create it when it does not exist.
extern TOOsarray LOA_go_SwapRef;

// Creates the table empty with room for `room` pairs. 1, or 0 when the
// memory cannot be had.
u32 LOA_b_CreateSwapRef(u32 room);
// Replaces the table with the pairs of the entry with that key; key 0 does
// nothing, a key absent from the bigfile leaves the table empty. Later pairs
// for the same key replace earlier ones.
void LOA_ReadSwapRef(BIG* bigfile, u32 key);
// Replaces the table from "BIG_SwapRefList" and "BIG_SwapRef[item]": every
// item whose key is present adds (item read as hexadecimal -> its value).
void CFG_ReadSwapRefList();
// The replacement of the key, or the key itself.
u32 LOA_h_SwapRef(u32 key);
