// The navigation operations the collision maps' script functions call
// (declared as COB members in modifiers/collision/cob_collision.h). Until the
// navigation data are built, every operation answers "not available": it
// leaves its outputs untouched, returns its failure value and raises the
// flag below, which the caller takes.
#pragma once

#include "platform/sys/types.h"

// 1 when an operation answered "not available" since the last call; clears
// the flag.
u32 NAV_b_TakeNotAvailable();
// Raises the flag (what an operation does when it answers "not available").
void NAV_SetNotAvailable();
// Raises the flag and gives the operation's failure value.
template <class T>
T NAV_Unavailable(T failure) {
  NAV_SetNotAvailable();
  return failure;
}
inline constexpr u32 NAV_kNone = 0xFFFFFFFF;
