// The collision and dynamics modifiers besides the collision map
// (cob_collision.h), the physics-shape modifier (nox_modifier.h) and the
// dynamics (dyn_modifier.h): event zones (zde_zone.h), constraints
// (con_constraint.h) and ropes, and the registration of the engine types.
#pragma once

#include "math/math_records.h"
#include "modifiers/collision/dyn_modifier.h"
#include "world/mdf_modifier.h"

// Event (detection) zones, constraints and ropes have their own headers.
#include "modifiers/collision/con_constraint.h"
#include "modifiers/collision/rop_rope.h"
#include "modifiers/collision/zde_zone.h"

// Adds the collision and dynamics types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 COL_RegisterEngineTypes();
