// The movie player library: only what the engine configuration sets today,
// its log verbosity (TOV_LogVerbosityLevel). The movie subsystem gives the
// library its player.
#pragma once

#include "platform/sys/types.h"

class TOV {
 public:
  // Log verbosity of the movie player library (1 until configured).
  static u32 s_LogVerbosityLevel;
};
