// The movie modifier and its player library: only what the engine
// configuration sets today, the player's log verbosity
// (TOV_LogVerbosityLevel), and what the engine-type registry needs of the
// modifier: its type id and able flags. The movie subsystem gives the
// library its player and the modifier its behaviour.
#pragma once

#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

class TOV : public MDF_StandIn<56, 0xB0> {
 public:
  // Log verbosity of the movie player library (1 until configured).
  static u32 s_LogVerbosityLevel;
};

// Adds the movie type to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 TOV_RegisterEngineTypes();
