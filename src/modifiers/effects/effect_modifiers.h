// The effect modifiers: particles, trails, lights, miscellaneous and after
// effects, render parameters and local render parameters. Here only what the
// engine-type registry needs of them: each class, the engine type id its
// constructor writes and the able flags it answers. The effects subsystem
// gives them their behaviour.
#pragma once

#include "modifiers/effects/lrp_local_render_params.h"
#include "modifiers/effects/par_modifier.h"
#include "modifiers/effects/trg_modifier.h"
#include "world/mdf_modifier.h"

// Light.
class LIG : public MDF_StandIn<9, 0x20> {};
// Particles: par_modifier.h.
// Miscellaneous graphic effects.
class EFF : public MDF_StandIn<18, 0xB0> {};
// After effects.
class AFX : public MDF_StandIn<29, 0x80> {};
// Trail generator: trg_modifier.h.
// Render parameters.
class RDP : public MDF_StandIn<40, 0x10> {};
// Local render parameters: lrp_local_render_params.h.

// Adds the effect types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 EFF_RegisterEngineTypes();
