// The animation events' per-frame entry point (a frame test links a
// recording version in place of this file's).

#include "modifiers/anim/eve_event_tracks.h"

void EVE::ApplyEffects() {
  const f32 dt = f32_FixedTimeStep();
  for (u32 i = 0; i < mu32_NumEffects; ++i) {
    EVE_tt_ListTracks* list = mapt_EffTrl[i];
    EVE_tt_ListParams* params = &mat_EffParams[i];
    PlayTre(list, params, dt, 1);
    if (params->pst_Params != nullptr && (params->pst_Params[0].u16_Flags & EVE_kParamRunning) != 0) continue;
    // Released; the last effect moves here and plays from the next frame.
    DestroyParamsTrl(params, list, 0);
    DestroyTrl(list);
    const u32 last = --mu32_NumEffects;
    mapt_EffTrl[i] = mapt_EffTrl[last];
    mat_EffParams[i] = mat_EffParams[last];
    mapt_EffTrl[last] = nullptr;
    mat_EffParams[last] = {};
  }
}
