// What the look-at, flexible-bone, bone-table and lips loaders share: the
// bytes of a record, to tell how many are left past a cursor before a count
// read from it is believed.
#pragma once

#include "platform/sys/types.h"

struct ANIM_tt_RecordSpan {
  const char* pc_Start;
  u32 u32_Size;
  // The bytes from at to the record's end (0 past it).
  u64 u64_Left(const char* at) const {
    const u64 used = static_cast<u64>(at - pc_Start);
    return used < u32_Size ? u32_Size - used : 0;
  }
};
