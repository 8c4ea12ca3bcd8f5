// Sound events (kind 10): a key queues its sound resource once its list was
// read whole, plays
// it on the track's object and lets the track follow the sound's progress.
// The sound library sits above the animation library: its operations come
// through EVE::mst_SoundOps.

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "modifiers/anim/eve_events.h"

namespace {

EVE_tt_SoundEvent* pt_SoundKey(const EVE_tt_Track* track, u16 index) {
  return static_cast<EVE_tt_SoundEvent*>(EVE::pt_GetBaseEventTrl(track, index));
}

void ReleaseSoundResource(EVE_tt_Track*, void* event) {
  auto* e = static_cast<EVE_tt_SoundEvent*>(event);
  void* resource = e->p_Resource.get();
  e->p_Resource.SetRaw(0);
  if (resource != nullptr && EVE::mst_SoundOps.pfn_ReleaseResource != nullptr)
    EVE::mst_SoundOps.pfn_ReleaseResource(resource);
}

void PlaySoundKey(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, EVE_tt_ListParams* params, EVE_tt_Param* p,
                  f32) {
  EVE::SoundEvent_Play(track, pt_SoundKey(track, index), params, p);
}

}  // namespace

char* EVE::SoundEvent_pu32_Load(EVE_tt_ListTracks*, EVE_tt_Track* track, u16 index, char* cursor, u16* running) {
  cursor = pu32_LoadBaseEventTrl(track, index, cursor, running);
  EVE_tt_SoundEvent* event = pt_SoundKey(track, index);
  if (cursor == nullptr || event == nullptr) return nullptr;
  event->h_Sound = LOA_u32_Read(&cursor, LOA_kModeAlways);
  const u32 load = LOA_u32_Read(&cursor, LOA_kModeAlways);
  event->u32_LoadParam = load == 0 ? EVE_kSoundDefaultLoad : load;
  event->p_Resource.SetRaw(0);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[EVE]ERR0012: Sound event %u refused: sound key or load parameter cut short\n", index);
    return nullptr;
  }
  return cursor;
}

void EVE_QueueSoundTrack(EVE_tt_Track* track) {
  if (EVE::mst_SoundOps.pfn_LoadResource == nullptr) return;
  for (u16 i = 0; i < track->u16_EventCount; ++i) {
    EVE_tt_SoundEvent* event = pt_SoundKey(track, i);
    if (event != nullptr && event->h_Sound != 0)
      LOA_MakeFileRef(event->h_Sound, &event->p_Resource, EVE::mst_SoundOps.pfn_LoadResource, event->u32_LoadParam, 0);
  }
}

void EVE::SoundEvent_Play(EVE_tt_Track*, void* event, EVE_tt_ListParams*, EVE_tt_Param* param) {
  const auto* key = static_cast<const EVE_tt_SoundEvent*>(event);
  const EVE_tt_SoundOps& ops = mst_SoundOps;
  if (key == nullptr || param == nullptr) return;
  CreateExtendedParam(param);
  EVE_tt_ExtParam* player = param->pst_Ext;
  if (player == nullptr) return;
  void* resource = key->p_Resource.get();
  SLib_instance* held = player->po_Sound;
  // A held sound the library no longer knows, or (for a key with a sound)
  // one of another sound, is forgotten. A key without a sound keeps it to
  // stop it below.
  if (held != nullptr &&
      (ops.pfn_IsInstanceValid == nullptr || !ops.pfn_IsInstanceValid(held) ||
       (resource != nullptr && ops.pfn_GetResource != nullptr && ops.pfn_GetResource(held) != resource)))
    held = player->po_Sound = nullptr;
  if (resource == nullptr) {
    if (held != nullptr && ops.pfn_StopInstance != nullptr) ops.pfn_StopInstance(held);
    player->po_Sound = nullptr;
    player->p_SoundKey = key;
    return;
  }
  if (held != nullptr) {
    if (ops.pfn_KeepAlive != nullptr) ops.pfn_KeepAlive(held, EVE_kSoundKeepAlive);
    if (player->p_SoundKey != key) {
      if (ops.pfn_StopInstance != nullptr) ops.pfn_StopInstance(held);
      held = player->po_Sound = nullptr;
    }
  }
  if (player->p_SoundKey != key) {
    held = ops.pfn_NewInstance != nullptr ? ops.pfn_NewInstance(resource, param->po_Target) : nullptr;
    if (held != nullptr && ops.pfn_KeepAlive != nullptr) ops.pfn_KeepAlive(held, EVE_kSoundKeepAlive);
    player->po_Sound = held;
    player->p_SoundKey = key;
  }
  // The track follows the sound of its key while time runs.
  if (held == nullptr || mf32_EventPlayTrlDT == 0.0f) return;
  if (ops.pfn_GetState != nullptr && ops.pfn_GetState(held) == 0) {
    if (ops.pfn_StopInstance != nullptr) ops.pfn_StopInstance(held);
    player->po_Sound = nullptr;
    return;
  }
  if (ops.pfn_GetPlayTime != nullptr) param->f32_Time = ops.pfn_GetPlayTime(held);
}

void EVE::SoundEvent_Destroy(EVE_tt_Track* track, u16 index) {
  if (EVE_tt_SoundEvent* event = pt_SoundKey(track, index)) ReleaseSoundResource(track, event);
}

void EVE_InstallSoundKind() {
  EVE::mapfn_LoadEvent[EVE_kKindSound] = &EVE::SoundEvent_pu32_Load;
  EVE::mapfn_PlayEvent[EVE_kKindSound] = &PlaySoundKey;
  EVE::mapfn_DestroyEvent[EVE_kKindSound] = &ReleaseSoundResource;
  EVE::mapfn_QueueTrack[EVE_kKindSound] = &EVE_QueueSoundTrack;
}
