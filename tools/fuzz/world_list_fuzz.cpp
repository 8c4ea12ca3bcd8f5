// libFuzzer target: a world list entry with its references, loaded with the
// world list load callback.

#include "fuzz/entry_fuzz_driver.h"
#include "world/wol_world_list.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &WOL::p_Callback_LoadWorldList,
                       [](void* list) { static_cast<WOL*>(list)->Destroy(); }, entryfuzz::Refs::kFromInput);
  return 0;
}
