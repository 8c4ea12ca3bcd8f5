// libFuzzer target: a world group entry with its references, loaded with the
// world group load callback (the lists and groups it names are not in the
// bigfile: the group refuses or skips them).

#include "fuzz/entry_fuzz_driver.h"
#include "world/wol_world_list.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &WOG::p_Callback_LoadWorldGroup,
                       [](void* group) { static_cast<WOG*>(group)->Destroy(); }, entryfuzz::Refs::kFromInput);
  return 0;
}
