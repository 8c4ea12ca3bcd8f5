#include "startup/stu_startup.h"

#include "engine/core/vid_hooks.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/collision_modifiers.h"
#include "modifiers/effects/effect_modifiers.h"
#include "modifiers/navigation/navigation_modifiers.h"
#include "modifiers/scene/scene_modifiers.h"
#include "online/onl_session.h"
#include "online/rep_replication.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "script/scr_module.h"
#include "script/scr_records.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"
#include "sound/sound_modifiers.h"
#include "tove/tov_player.h"
#include "ui/vlm_interface.h"
#include "ui/vlm_modifier.h"

namespace {

// What the track player uses of the sound library and the scripts: the
// validity and stop of a sound it holds, the triggers of signal tracks.
u32 b_TrackSoundValid(const SLib_instance* instance) {
  return SLib_gpo_Main != nullptr && SLib_gpo_Main->b_IsInstanceValid(instance);
}
void TrackSoundStop(SLib_instance* instance) {
  instance->mu32_Flags |= SLib_kInstReleaseWhenFinished;
  instance->Stop();
}
char* pc_LoadSignalTrigger(void* trigger, char* cursor) {
  static_assert(sizeof(SCR_tt_Trigger_) == EVE_kTriggerBytes);
  return SCR::LoadTrigger(static_cast<SCR_tt_Trigger_*>(trigger), cursor);
}
void ResolveSignalTrigger(void* trigger) {
  SCR::ResolveTrigger(static_cast<SCR_tt_Trigger_*>(trigger), 0, "Signal trigger");
}

}  // namespace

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
  EVE::mst_SoundOps = {&b_TrackSoundValid, &TrackSoundStop};
  // The sound targets 1-99 are the scripts' main actors.
  SLib_gpfn_MainActor = &SCR_MainActorGet_C;
  EVE::mpfn_LoadTrigger = &pc_LoadSignalTrigger;
  EVE::mpfn_ResolveTrigger = &ResolveSignalTrigger;
}
