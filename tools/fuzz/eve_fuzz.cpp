// libFuzzer target: events-modifier records (".eve") through their load
// callback; a modifier that loads binds its list (when its key named one
// that loaded), answers a label search and is destroyed.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/anim/eve_events.h"
#include "modifiers/anim/eve_keys.h"

// The engine-type registry (for the record header) and the event kinds.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  ANIM_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  EVE_InstallKeyKinds();
  EVE_InstallValueKinds();
  EVE_InstallMediaKinds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &EVE::p_Callback_LoadEVE, [](void* loaded) {
    auto* eve = static_cast<EVE*>(loaded);
    eve->AfterLoading();
    eve->pt_SearchLabel(7);
    eve->Destroy(1, 0);
  });
  return 0;
}
