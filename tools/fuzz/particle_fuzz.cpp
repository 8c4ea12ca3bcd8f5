// libFuzzer target: the particle data and the global zones particles read.
// The first input byte picks the entry kind: odd a particle-model resource,
// 2 modulo 4 a global-zone modifier record (".gzn", applied once into the
// display's zone table), otherwise a particle modifier record (".par",
// every layout); the rest is the entry. Keys the entry names that
// are the entry's own load it again (a model, curve, visual or material
// reading the same bytes); a loaded modifier is after-loaded and applied
// once before it is let go.

#include "base/timer/tim_frame_timer.h"
#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/effects/par_modifier.h"
#include "modifiers/scene/gz_global_zone.h"
#include "visual/k3d_display.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 3) == 2) {
    entryfuzz::LoadEntry(data + 1, size - 1, &GZ::p_Callback_LoadGZ, [](void* p) {
      auto* zone = static_cast<GZ*>(p);
      zone->Reinit();
      TIM_gf_DT = 1.0f / 60.0f;
      zone->Apply();
      TIM_gf_DT = 0.0f;
      if (K3D_gpo_Display != nullptr) K3D_gpo_Display->ClearGZoneCounts();
      zone->Destroy(1, 0);
    });
  } else if ((data[0] & 1) != 0) {
    entryfuzz::LoadEntry(data + 1, size - 1, &K3D_PArticleModel::p_Callback_LoadParticleModel,
                         [](void* p) { static_cast<K3D_PArticleModel*>(p)->Destroy(1); });
  } else {
    entryfuzz::LoadEntry(data + 1, size - 1, &PAR::p_Callback_LoadPAR, [](void* p) {
      auto* par = static_cast<PAR*>(p);
      par->AfterLoading();
      par->Reinit();
      TIM_gf_DT = 1.0f / 60.0f;
      par->Apply();
      par->ApplyAlways();
      TIM_gf_DT = 0.0f;
      par->Destroy(1, 0);
    });
  }
  return 0;
}
