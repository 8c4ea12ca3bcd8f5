// The navigation modifiers: node networks and grids. Here only what the
// engine-type registry needs of them: each class, the engine type id its
// constructor writes and the able flags it answers. The navigation subsystem
// gives them their behaviour.
#pragma once

#include "world/mdf_modifier.h"

// Node network.
class NET : public MDF_StandIn<5, 0> {};
// Grid.
class GRI : public MDF_StandIn<44, 0x10> {};

// Adds the navigation types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 NAV_RegisterEngineTypes();
