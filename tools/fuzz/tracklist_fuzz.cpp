// libFuzzer target: track lists with their signal tracks and events of every
// installed kind (transform, value, comment, sound, dialogue, post-effect,
// morphing, sub-animation, action and camera keys with their camera orders),
// loaded through the track-list load callback; a list that loads is resolved
// and destroyed.

#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/eve_events.h"
#include "modifiers/anim/eve_events_anim.h"
#include "modifiers/anim/eve_events_camera.h"
#include "modifiers/anim/eve_keys.h"
#include "modifiers/scene/cam_orders.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EVE_InstallKeyKinds();
  EVE_InstallValueKinds();
  EVE_InstallMediaKinds();
  EVE_InstallAnimKinds();
  EVE_InstallCameraKind();
  SCN_InstallHooks();
  return entryfuzz::i_Start();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &EVE::p_Callback_LoadTrl, [](void* list) {
    auto* l = static_cast<EVE_tt_ListTracks*>(list);
    EVE::AfterLoadingTrl(l);
    for (u32 t = 0; t < l->u32_TrackCount; ++t)
      for (u16 i = 0; i < l->pst_Tracks[t].u16_EventCount; ++i) {
        const EVE_tt_Track* track = &l->pst_Tracks[t];
        EVE::u16_GetFrameOfEventTrl(track, i);
        // The transform keys' values, expanded from every storage form.
        MTH_tt_Quaternion q;
        MTH_tt_Matrix33 m;
        if (track->u8_Kind == EVE_kKindRotation) EVE::RotationEvent_GetNextOrientation(track, i, &q);
        if (track->u8_Kind == EVE_kKindScale) EVE::ScaleEvent_GetNextScale(track, i, &m);
        if (track->u8_Kind == EVE_kKindTranslation) EVE::f32_TraKeyError(track, i);
      }
    EVE::DestroyTrl(l);
  });
  return 0;
}
