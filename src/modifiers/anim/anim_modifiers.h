// The animation modifiers: skeletons, bone tables, actions, animations,
// look-at, lips, inverse kinematics and flexible links. The skeleton
// (skl_skeleton.h) and the inverse kinematics (ik3_ik.h) are built; of the
// others, only what the engine-type registry needs: each class, the engine
// type id its constructor writes and the able flags it answers. (The event
// modifier is in eve_event_tracks.h; the look-at, flexible bones, bone table
// and lips are built in their own headers, included here.)
#pragma once

#include "modifiers/anim/flx_flexi.h"
#include "modifiers/anim/ik3_ik.h"
#include "modifiers/anim/lip_lips.h"
#include "modifiers/anim/loo_lookat.h"
#include "modifiers/anim/skl_skeleton.h"
#include "modifiers/anim/tbo_bone_table.h"
#include "world/mdf_modifier.h"

class ANI : public MDF_StandIn<14, 0x10> {};
// Actions.
class ACT : public MDF_StandIn<15, 0x90> {
 public:
  // The owner's skeleton the actions drive (null when none).
  SKL* mpo_Skeleton = nullptr;

  // The work the actions modifier does before its frame's callbacks and
  // Apply (the engine's modifier apply calls it); nothing yet.
  void BeforeApply();

  // Least neighbour until the actions modifier is built: starts nothing,
  // records the last call (layer, action, flags) and counts the calls.
  void SetAction(u32 layer, u32 action, u32 flags) {
    mau32_LastSetAction[0] = layer;
    mau32_LastSetAction[1] = action;
    mau32_LastSetAction[2] = flags;
    ++mu32_SetActionCalls;
  }
  u32 mau32_LastSetAction[3] = {0, 0xFFFFFFFFu, 0};
  u32 mu32_SetActionCalls = 0;
  // End of the least neighbour.
};

// Adds the animation types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 ANIM_RegisterEngineTypes();
// Installs the animation library's hooks: an actions modifier about to be
// applied does its BeforeApply; the track player hands lists with evaluator
// blocks to the pose evaluator (eve_anim_eval.h). Called by start-up.
void ANIM_InstallHooks();
