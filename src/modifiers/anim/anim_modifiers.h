// The animation modifiers: skeletons, bone tables, actions, animations,
// look-at, lips, inverse kinematics and flexible links. The skeleton
// (skl_skeleton.h), the inverse kinematics (ik3_ik.h), the actions
// (act_actions.h) and the animation modifier (ani_animation.h) are built.
// (The event modifier is in eve_event_tracks.h; the look-at, flexible bones,
// bone table and lips are built in their own headers, included here.)
#pragma once

#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/ani_animation.h"
#include "modifiers/anim/flx_flexi.h"
#include "modifiers/anim/ik3_ik.h"
#include "modifiers/anim/lip_lips.h"
#include "modifiers/anim/loo_lookat.h"
#include "modifiers/anim/skl_skeleton.h"
#include "modifiers/anim/tbo_bone_table.h"
#include "world/mdf_modifier.h"

// Adds the animation types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 ANIM_RegisterEngineTypes();
// Installs the animation library's hooks: an actions modifier about to be
// applied does its BeforeApply; the track player hands lists with evaluator
// blocks to the pose evaluator (eve_anim_eval.h). Called by start-up.
void ANIM_InstallHooks();
