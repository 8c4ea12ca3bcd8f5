// libFuzzer target: the UI package descriptor and the UI modifier record.
// The first input byte picks the entry kind: odd a descriptor (loaded,
// after-loaded, visited, released), even a UI modifier record (loaded,
// after-loaded, destroyed); the rest is the entry. Keys the entry names
// that are the entry's own load it again with the kind's loader.

#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "ui/vlm_files.h"
#include "ui/vlm_interface.h"
#include "ui/vlm_modifier.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) != 0) {
    entryfuzz::LoadEntry(data + 1, size - 1, &VLF_p_Callback_Load, [](void* p) {
      auto* file = static_cast<VLF*>(p);
      file->AfterLoading();
      file->Visit();
      file->Release();
    });
  } else {
    entryfuzz::LoadEntry(data + 1, size - 1, &VLM::p_Callback_LoadVLM, [](void* p) {
      auto* vlm = static_cast<VLM*>(p);
      vlm->AfterLoading();
      if (VLM_PackageList* list = VLM_PackageList::GetInstance()) list->LoadPending();
      vlm->Destroy(1, 0);
    });
  }
  return 0;
}
