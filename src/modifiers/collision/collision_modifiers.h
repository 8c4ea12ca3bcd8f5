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

// Event (detection) zone. Until zones get their own shapes, a zone is one
// axis-aligned box given by its corners relative to the owner's world
// translation (the object's rotation is not applied).
class ZDE : public MDF_StandIn<19, 0x10> {
 public:
  // 1 when the world position lies inside the box (faces included).
  u32 b_PosOverlap(const MTH_tt_Vector3* position) const;
  // The world point at the relative coordinates (0 to 1 along each axis
  // from the minimum corner to the maximum corner).
  void GetPointInZone(MTH_tt_Vector3* out, const MTH_tt_Vector3* relative) const;

  MTH_tt_Vector3 mt_Min{-1.0f, -1.0f, -1.0f};
  MTH_tt_Vector3 mt_Max{1.0f, 1.0f, 1.0f};

 private:
  MTH_tt_Vector3 t_Origin() const;
};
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
