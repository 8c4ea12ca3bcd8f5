// libFuzzer target: the four text entries through their load callbacks. The
// first byte picks the kind (mod 4: 0 text modifier record, 1 text group, 2
// text list, 3 dialogue descriptor); the entry's references (the modifier's
// group and descriptor keys, a group's language table) come from the
// input's head as the entry driver reads them. What loads is looked up and
// destroyed.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "startup/stu_startup.h"
#include "ui/text/txt_text.h"

namespace {

void ReleaseModifier(void* loaded) {
  auto* txt = static_cast<TXT*>(loaded);
  txt->TXT_LoadLangData(TXT::mu32_CurrentLang);
  txt->TXT_AfterLoadingLangData();
  txt->Destroy(1, 0);
}

void ReleaseGroup(void* loaded) {
  auto* group = static_cast<TXT_tt_TextLang_*>(loaded);
  TXT::u32_SearchID(group, 1);
  TXT::TXG_AfterLoadingLangData(group, 0);
  TXT::DestroyTxg(group);
}

void ReleaseList(void* loaded) {
  auto* list = static_cast<TXT_tt_Text_*>(loaded);
  // Every line's text, read to its end.
  for (u32 i = 0; i < list->u32_Count; ++i) {
    const u32 offset = list->pst_Entries[i].u32_Offset;
    if (offset != TXT_kNoText) TXT::TEMP_WideCharTextToCharText(list->pwc_Pool.Get() + offset);
  }
  TXT::DestroyTxl(list);
}

void ReleaseDescriptor(void* loaded) {
  auto* d = static_cast<TXT_tt_DialogDescriptor_*>(loaded);
  for (u32 i = 0; i < d->u32_ItemCount; ++i) {
    const TXT_tt_DialogItem_& item = d->pst_Items[i];
    for (u32 at : {item.u32_EnableAt, item.u32_DisableAt, item.u32_LinkAt, item.u32_VariantAt}) d->pu32_IdsAt(at);
    d->p_TriggerAt(item.u32_ConditionAt);
    d->p_TriggerAt(item.u32_ActionAt);
  }
  TXT::DestroyTxd(d);
}

}  // namespace

// The registry (for the modifier header) and the trigger reader; no voices.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  STU_InstallSubsystems();
  TXT::mst_SoundOps = {nullptr, nullptr, nullptr};
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const entryfuzz::Loader kLoaders[] = {
      {&TXT::p_Callback_LoadTXT, &ReleaseModifier},
      {&TXT::p_Callback_LoadTxg, &ReleaseGroup},
      {&TXT::p_Callback_LoadTxl, &ReleaseList},
      {&TXT::p_Callback_LoadTxd, &ReleaseDescriptor},
  };
  entryfuzz::LoadChosenEntry(data, size, kLoaders, entryfuzz::Refs::kFromInput);
  return 0;
}
