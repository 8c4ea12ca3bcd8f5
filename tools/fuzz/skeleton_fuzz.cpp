// libFuzzer target: the skeleton loaders. The first input byte picks the
// entry kind: 0 a skeleton model (its reference table taken from the input's
// head), 1 a ".skl" record, 2 an ".ik3" record.

#include <cstdlib>

#include "fuzz/entry_fuzz_driver.h"
#include "math/bv/bv_bounding_volume.h"
#include "modifiers/anim/anim_modifiers.h"
#include "visual/k3d_graphic_instances.h"
#include "engine/core/vid_engine.h"

// The engine-type registry (for the record headers) and the class pools of
// the skeleton's bounds instance and its box, as the engine makes them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  ANIM_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0 || BV_b_InitPools() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::InitPool(32);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      entryfuzz::LoadEntry(data + 1, size - 1, &SKL::p_Callback_LoadSkn,
                           [](void* model) {
                             auto* m = static_cast<SKL_tt_Model*>(model);
                             SKL::DestroyModel(m, 0, nullptr);
                           },
                           entryfuzz::Refs::kFromInput);
      break;
    case 1:
      entryfuzz::LoadEntry(data + 1, size - 1, &SKL::p_Callback_LoadSKL,
                           [](void* skl) { static_cast<SKL*>(skl)->Destroy(1, 0); });
      break;
    default:
      entryfuzz::LoadEntry(data + 1, size - 1, &IK3::p_Callback_LoadIK3,
                           [](void* ik) {
                             // The loader forgets the record's address before it is freed.
                             LOA_b_DeleteAddress(ik);
                             static_cast<IK3*>(ik)->Destroy(1, 0);
                           });
      break;
  }
  return 0;
}
