// The engine's view records: here only what the engine's creation and frame
// use; the views give them their contents.
#pragma once

#include "platform/sys/types.h"

// One engine view (camera, viewport, flags).
struct ViD_tt_View {
  u32 u32_Flags;
};

inline constexpr u32 ViD_kViewCount = 5;
