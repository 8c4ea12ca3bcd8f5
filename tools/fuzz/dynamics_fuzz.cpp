// libFuzzer target: the dynamics record ".dyn". A loaded record also has
// its broad-phase box computed and its volumes sized, then is destroyed.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/collision/collision_modifiers.h"
#include "modifiers/collision/dyn_modifier.h"

// The engine-type registry, for the record headers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  COL_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &DYN::p_Callback_LoadDYN, [](void* p) {
    auto* dynamics = static_cast<DYN*>(p);
    MTH_tt_Box box{};
    dynamics->ComputeBox(&box);
    for (u32 i = 0; i < dynamics->mo_ZDM.size(); ++i) (void)dynamics->f32_ZDMSizeGet(static_cast<i32>(i));
    dynamics->Destroy(1, 0);
  });
  return 0;
}
