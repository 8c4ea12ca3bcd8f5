// libFuzzer target: the loaders of the actions modifier. The first input
// byte picks the entry kind: 0 a ".aci" record, 1 an action-kit entry (its
// references from the input's head), 2 an action entry; the rest is the
// entry.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/anim/anim_modifiers.h"

// The engine-type registry, for the record headers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  ANIM_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

namespace {

const entryfuzz::Loader kLoaders[] = {
    {&ACT::p_Callback_LoadACI,
     [](void* p) {
       auto* act = static_cast<ACT*>(p);
       // A loaded modifier also starts its first action and plays a frame.
       act->SetAction(0, 0, 0);
       act->PlayAnim(1.0f / 60.0f);
       LOA_b_DeleteAddress(p);
       act->Destroy(1, 0);
     }},
    {&ACT::p_Callback_LoadAck, [](void* p) { ACT::DestroyAck(static_cast<ACT_tt_Kit*>(p), nullptr); }},
    {&ACT::p_Callback_LoadACT, [](void* p) { ACT::DestroyActionAck(static_cast<ACT_tt_Action*>(p)); }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadChosenEntry(data, size, kLoaders, entryfuzz::Refs::kFromInput);
  return 0;
}
