// The collision and dynamics modifiers besides the collision map
// (cob_collision.h), the physics-shape modifier (nox_modifier.h) and the
// dynamics (dyn_modifier.h): event zones (zde_zone.h), constraints
// (con_constraint.h) and ropes, and the registration of the engine types.
#pragma once

#include "math/math_records.h"
#include "modifiers/collision/dyn_modifier.h"
#include "world/mdf_modifier.h"

// Event (detection) zones and constraints have their own headers.
#include "modifiers/collision/con_constraint.h"
#include "modifiers/collision/zde_zone.h"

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
