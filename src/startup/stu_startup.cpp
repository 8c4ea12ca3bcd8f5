#include "startup/stu_startup.h"

#include <cstring>

#include "engine/core/vid_hooks.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/eve_events.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/dyn_modifier.h"
#include "modifiers/collision/collision_modifiers.h"
#include "modifiers/collision/script/cob_script.h"
#include "modifiers/effects/effect_modifiers.h"
#include "modifiers/effects/script/par_script.h"
#include "modifiers/effects/script/trg_script.h"
#include "modifiers/navigation/nav_hooks.h"
#include "modifiers/navigation/navigation_modifiers.h"
#include "modifiers/navigation/script/gri_script.h"
#include "modifiers/scene/cam_orders.h"
#include "modifiers/scene/scene_modifiers.h"
#include "online/onl_session.h"
#include "online/rep_replication.h"
#include "script/scr_lib.h"
#include "script/scr_modifier.h"
#include "script/scr_natives_act.h"
#include "script/scr_module.h"
#include "script/scr_records.h"
#include "script/scr_stack.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/slib_files.h"
#include "sound/slib_instance.h"
#include "sound/slib_mix.h"
#include "sound/slib_sound.h"
#include "sound/slib_wave.h"
#include "sound/sound_modifiers.h"
#include "tove/tov_player.h"
#include "ui/vlm_interface.h"
#include "ui/vlm_modifier.h"
#include "ui/natives/txt_natives.h"
#include "ui/text/txt_text.h"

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
void* p_LoadTrackSound(LOA_tt_Ref* ref) { return SLib_p_Callback_LoadFile(ref); }
void ReleaseTrackSound(void* resource) {
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->ReleaseFile(static_cast<SLib_file*>(resource));
}
const void* p_TrackSoundResource(const SLib_instance* instance) { return instance->mpo_File; }
SLib_instance* po_NewTrackSound(void* resource, OBJ* object) {
  if (SLib_gpo_Main == nullptr) return nullptr;
  SLib_instance* instance =
      SLib_gpo_Main->po_CreateInstance(static_cast<SLib_file*>(resource), EVE_kSoundCreateFlags, nullptr, nullptr, nullptr);
  if (instance != nullptr) instance->SetObjects(object, object, object);
  return instance;
}
void TrackSoundKeepAlive(SLib_instance* instance, u16 frames) {
  instance->mu32_Flags |= SLib_kInstKeepAlive;
  instance->mu16_KeepAlive = frames;
}
u32 u32_TrackSoundState(SLib_instance* instance) { return instance->u32_GetState(); }
// The play position in seconds: the progress through the samples at the
// data's sample rate.
f32 f32_TrackSoundTime(SLib_instance* instance) {
  const SLib_wave_data* data = instance->pt_GetSampleData();
  if (data == nullptr || data->mu32_SamplesPerSecond == 0) return 0.0f;
  return instance->f32_GetProgress() * static_cast<f32>(data->mu32_SampleCount) /
         static_cast<f32>(data->mu32_SamplesPerSecond);
}
// A dialogue key's trigger runs with a fresh script frame.
void CallDialogTrigger(void* trigger) {
  SCR_SetDepth(0);
  std::memset(static_cast<void*>(&SCR_gst_Context.ast_Frames[0]), 0, sizeof(SCR_tt_CallFrame_));
  SCR::CallTrigger(static_cast<SCR_tt_Trigger_*>(trigger), 1);
}
// A signal track's trigger runs in the calling script's frame.
void CallSignalTrigger(void* trigger, u32 restore) { SCR::CallTrigger(static_cast<SCR_tt_Trigger_*>(trigger), restore); }
u32 u32_TextSpeakerKey(void* group, u32 id) {
  const TXT_tt_TextID_* text = TXT::pt_IDToTextID(id, static_cast<TXT_tt_TextLang_*>(group));
  return text != nullptr ? text->h_OwnerKey : 0;
}
// The voices of text lines are sound-library files.
void ReleaseTextSound(void* file) {
  if (SLib_gpo_Main != nullptr) SLib_gpo_Main->ReleaseFile(static_cast<SLib_file*>(file));
}
void LoadTextSoundData(void* file) { static_cast<SLib_file*>(file)->LoadDataTimed(); }
char* pc_LoadSignalTrigger(void* trigger, char* cursor) {
  static_assert(sizeof(SCR_tt_Trigger_) == EVE_kTriggerBytes);
  return SCR::LoadTrigger(static_cast<SCR_tt_Trigger_*>(trigger), cursor);
}
void ResolveSignalTrigger(void* trigger) {
  SCR::ResolveTrigger(static_cast<SCR_tt_Trigger_*>(trigger), 0, "Signal trigger");
}
// The actions' root motion as the dynamics' velocity (x and y; z kept).
u32 b_ActionsDynVelocity(OBJ* object, const MTH_tt_Vector3* velocity) {
  DYN* dyn = DYN::po_Find(object);
  if (dyn == nullptr) return 0;
  dyn->mst_Speed.x = velocity->x;
  dyn->mst_Speed.y = velocity->y;
  dyn->mu32_Flags |= ACT_kDynVelocityFlag;
  return 1;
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
  SNK_RegisterEngineTypes();
  SNF_InstallScript();
  UI_RegisterEngineTypes();
  TXT_RegisterEngineTypes();
  ONL_RegisterEngineTypes();
  TOV_RegisterEngineTypes();
  // The engine's own steps the load lists run.
  ViD_InstallEngineSteps();
  // Hooks, in the order each list calls them: the scripts reset before the
  // online session ends.
  SCR_InstallHooks();
  ANIM_InstallHooks();
  SCN_InstallHooks();
  SNF_InstallHooks();
  VLM_InstallHooks();
  ONL_InstallHooks();
  COB_InstallHooks();
  COB_InstallScript();
  PAR_InstallScript();
  TRG_InstallScript();
  ACT_InstallScript();
  NAV_InstallZoneHooks();
  GRI_InstallScript();
  TXT_InstallScript();
  NAV_InstallNodeHooks();
  EVE::mst_SoundOps = {&b_TrackSoundValid,     &TrackSoundStop,      &p_LoadTrackSound,
                       &ReleaseTrackSound,     &p_TrackSoundResource, &po_NewTrackSound,
                       &TrackSoundKeepAlive,   &u32_TrackSoundState, &f32_TrackSoundTime};
  EVE::mst_DialogOps = {&CallDialogTrigger, &u32_TextSpeakerKey};
  TXT::mst_SoundOps = {&SLib_p_Callback_LoadFile, &ReleaseTextSound, &LoadTextSoundData};
  EVE::mpfn_PlayOnBoneWithSnk = &SND_PlayOnBoneWithSnk_C;
  EVE::mpfn_StopOnBoneWithSnk = &SND_StopOnBoneWithSnk_C;
  ACT::mpfn_SetDynVelocity = &b_ActionsDynVelocity;
  ACT::mpfn_CallTrigger = &CallSignalTrigger;
  EVE::mpfn_DeleteRefToDestroyedAnimation = &ACT::DeleteRefToDestroyedAnimation;
  // The sound targets 1-99 are the scripts' main actors.
  SLib_gpfn_MainActor = &SCR_MainActorGet_C;
  EVE::mpfn_LoadTrigger = &pc_LoadSignalTrigger;
  EVE::mpfn_ResolveTrigger = &ResolveSignalTrigger;
}
