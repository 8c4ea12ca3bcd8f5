#include "startup/stu_startup.h"

#include "engine/core/vid_hooks.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/collision_modifiers.h"
#include "modifiers/effects/effect_modifiers.h"
#include "modifiers/navigation/navigation_modifiers.h"
#include "modifiers/scene/scene_modifiers.h"
#include "online/onl_session.h"
#include "online/rep_replication.h"
#include "script/scr_module.h"
#include "sound/slib_sound.h"
#include "sound/sound_modifiers.h"
#include "tove/tov_player.h"
#include "ui/vlm_interface.h"
#include "ui/vlm_modifier.h"

void STU_InstallSubsystems() {
  // Engine types: made after those of objects and worlds, in this order.
  SCR_RegisterEngineTypes();
  ANIM_RegisterEngineTypes();
  COL_RegisterEngineTypes();
  EFF_RegisterEngineTypes();
  NAV_RegisterEngineTypes();
  SCN_RegisterEngineTypes();
  SND_RegisterEngineTypes();
  UI_RegisterEngineTypes();
  ONL_RegisterEngineTypes();
  TOV_RegisterEngineTypes();
  // The engine's own steps the load lists run.
  ViD_InstallEngineSteps();
  // Hooks, in the order each list calls them: the scripts reset before the
  // online session ends.
  SCR_InstallHooks();
  ANIM_InstallHooks();
  SNF_InstallHooks();
  VLM_InstallHooks();
  ONL_InstallHooks();
  COB_InstallHooks();
}
