// libFuzzer target: the particle-model resource. The input is the entry;
// the keys it names that are the input's own load it again (a curve, a
// visual or a material reading particle bytes), the others load nothing.

#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/effects/par_model.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &K3D_PArticleModel::p_Callback_LoadParticleModel,
                       [](void* p) { static_cast<K3D_PArticleModel*>(p)->Destroy(1); });
  return 0;
}
