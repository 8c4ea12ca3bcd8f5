// libFuzzer target: the sound bank record (".skm"). The input is the entry;
// a loaded bank then runs a few frames of its state machine (without
// objects: its object sources name none) before it is let go.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "sound/modifiers/snk_modifier.h"

// The engine-type registry, for the record header.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  SNK_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &SNK::p_Callback_LoadSNK, [](void* p) {
    auto* snk = static_cast<SNK*>(p);
    snk->AfterLoading();
    for (int i = 0; i < 4; ++i) snk->Apply();
    snk->IFVGetf(45);
    snk->Reinit();
    // The loader forgets the record's address before it is freed.
    LOA_b_DeleteAddress(p);
    snk->Destroy(1, 0);
    SNK_DestroyGlobals();
  });
  return 0;
}
