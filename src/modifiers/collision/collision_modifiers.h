// The collision and dynamics modifiers besides the collision map
// (cob_collision.h), the physics-shape modifier (nox_modifier.h) and the
// dynamics (dyn_modifier.h): event zones, constraints and ropes. Here only what
// the engine-type registry needs of them: each class, the engine type id its
// constructor writes and the able flags it answers. The collision and
// dynamics subsystem gives them their behaviour.
#pragma once

#include "math/math_records.h"
#include "modifiers/collision/dyn_modifier.h"
#include "world/mdf_modifier.h"

// Event (detection) zone.
class ZDE : public MDF_StandIn<19, 0x10> {};
// Constraint.
class CON : public MDF_StandIn<26, 0x10> {};

// Modifiers that have no engine type of their own: only their owners' code
// (and compiled scripts) make them, never the registry or a stored object.
// A rope: applied always.
class ROPe : public MDF {
 public:
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways; }
};

// Adds the collision and dynamics types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 COL_RegisterEngineTypes();
