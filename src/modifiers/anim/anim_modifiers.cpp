/*
 * Connects the animation code to the engine by installing the event kinds, the actions hook and
 * the pose evaluator.
 */
#include "modifiers/anim/anim_modifiers.h"

#include "engine/core/vid_hooks.h"
#include "modifiers/anim/eve_anim_eval.h"
#include "modifiers/anim/eve_events.h"
#include "modifiers/anim/eve_events_anim.h"
#include "modifiers/anim/eve_events_camera.h"
#include "modifiers/anim/eve_keys.h"

void ANIM_InstallHooks() {
  EVE_InstallKeyKinds();
  EVE_InstallValueKinds();
  EVE_InstallMediaKinds();
  EVE_InstallSnapKinds();
  EVE_InstallAnimKinds();
  EVE_InstallCameraKind();
  // The cast gives null for other modifier types, which pass through untouched.
  ViD_go_ActionsBeforeApplyHooks.b_Add([](MDF* modifier) {
    if (auto* actions = dynamic_cast<ACT*>(modifier)) actions->BeforeApply();
  });
  EVE_AnimInstallEvaluator();
}
