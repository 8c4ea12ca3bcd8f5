// libFuzzer target: the records of the scene items. The first input byte
// picks the kind (modulo 6): 0 a ".gbv" record, 1 a ".gg" record, 2 a
// ".lg" record, 3 a shared gizmo-model resource, 4 a ".vif" record, 5 a
// ".pnp" record; the rest is the entry.

#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/scene/scene_modifiers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start() != 0 ? 1 : 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The loader forgets a record's address before it is freed.
  const auto release = [](void* p) {
    LOA_b_DeleteAddress(p);
    static_cast<MDF*>(p)->Destroy(1, 0);
  };
  switch (data[0] % 6) {
    case 0: entryfuzz::LoadEntry(data + 1, size - 1, &GBV::p_Callback_LoadGBV, release); break;
    case 1: entryfuzz::LoadEntry(data + 1, size - 1, &GG::p_Callback_LoadGG, release); break;
    case 2: entryfuzz::LoadEntry(data + 1, size - 1, &LG::p_Callback_LoadLG, release); break;
    case 3:
      entryfuzz::LoadEntry(data + 1, size - 1, &LG_model::p_Callback_LoadLGModel, [](void* p) {
        LOA_b_DeleteAddress(p);
        LG_model* model = static_cast<LG_model*>(p);
        model->mb_Shared = 0;
        LG_model::Destroy(model);
      });
      break;
    case 4: entryfuzz::LoadEntry(data + 1, size - 1, &VIF::p_Callback_LoadVIF, release); break;
    case 5: entryfuzz::LoadEntry(data + 1, size - 1, &PNP::p_Callback_LoadPNP, release); break;
    default: break;
  }
  return 0;
}
