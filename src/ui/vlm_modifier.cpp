/*
 * Reads the UI modifier's record and keeps the package descriptors it names from loading to
 * destruction. Load queues a file reference whose callback builds the object and queues one
 * further reference per descriptor key, each filling a slot in the object's own list. AfterLoading
 * must follow once those slots are filled, because it passes the descriptors to the package list.
 * Copies share descriptors by loader reference, and Destroy takes them off the list before
 * releasing them.
 */
#include "ui/vlm_modifier.h"

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "ui/vlm_files.h"
#include "ui/vlm_interface.h"

namespace {

constexpr u8 kVlmMode = LOA_kModeAlways;
constexpr u32 kVlmEntryBytes = 8;

}  // namespace

MDF* VLM::spo_GetNewVLMInstance(OBJ* owner, MDF* reuse) {
  VLM* vlm = reuse != nullptr ? static_cast<VLM*>(reuse) : new VLM;
  if (vlm == nullptr) return nullptr;
  vlm->mo_PackageFiles.Clear();
  vlm->mo_PackageKeys.Clear();
  vlm->mpo_Owner = owner;
  vlm->mb_Applied = 0;
  return vlm;
}

MDF* VLM::po_GetNewInstance(OBJ* owner, MDF* reuse) { return spo_GetNewVLMInstance(owner, reuse); }

u32 VLM::Load(OBJ* owner, u32 key, void** slot) {
  // The owner travels as a 32-bit value in the reference's parameter, which the callback turns
  // back into a pointer.
  LOA_MakeFileRef(key, slot, &VLM::p_Callback_LoadVLM, sys::ToU32(owner), 0);
  return 1;
}

void* VLM::p_Callback_LoadVLM(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  auto* vlm = static_cast<VLM*>(spo_GetNewVLMInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr));
  if (vlm == nullptr) return nullptr;
  const u32 key = ref->h_Key;
  // Every refusal comes before the first descriptor reference is made, so deleting the object is
  // enough: no slot address is with the loader yet.
  const auto refuse = [&](const char* fault) -> void* {
    CFG_Report("[VeLUm]ERR1202: UI modifier $k%x refused: its %s\n", key, fault);
    LOA_SetReadFailed();
    delete vlm;
    return nullptr;
  };
  char* c = vlm->pu32_BeginLoad(cursor, key);
  if (c == nullptr) {
    delete vlm;
    return nullptr;
  }
  if (vlm->mu16_Version >= 1) {
    const u32 n = LOA_u32_Read(&c, kVlmMode);
    if (LOA_b_ReadFailed()) return refuse("descriptor count is cut short");
    // Dividing the bytes left avoids overflow in n x 8: with 20 bytes left, 2 entries fit and a
    // count of 3 is refused.
    if (n > VLM_u32_BytesLeft(c) / kVlmEntryBytes) return refuse("descriptor count runs past the record");
    if (n > 0 && (vlm->mo_PackageKeys.SetMaxSize(n) == 0 || vlm->mo_PackageFiles.SetMaxSize(n) == 0))
      return refuse("descriptor lists cannot be allocated");
    for (u32 i = 0; i < n; ++i) {
      vlm->mo_PackageKeys.push_back(LOA_u32_Read(&c, kVlmMode));
      LOA_u32_Read(&c, kVlmMode);  // not used
    }
    if (LOA_b_ReadFailed()) return refuse("descriptor entries are cut short");
    // The slots are made once every key is read: the loader fills them.
    for (u32 i = 0; i < n; ++i) {
      // The loader keeps this slot's address, so the list was given its full size above and must
      // not grow afterwards.
      VLF** slot = vlm->mo_PackageFiles.push_empty();
      *slot = nullptr;
      LOA_MakeFileRef(vlm->mo_PackageKeys[i], slot, &VLF_p_Callback_Load, 0, 0);
    }
  }
  vlm->EndLoad(key);
  return vlm;
}

void VLM::AfterLoading() {
  VLM_PackageList* list = VLM_PackageList::GetInstance();
  for (u32 i = 0; i < mo_PackageFiles.size(); ++i) {
    VLF* file = mo_PackageFiles[i];
    // A slot without a descriptor stays null and is skipped.
    if (file == nullptr) continue;
    file->AfterLoading();
    if (list != nullptr) list->Add(file);
  }
}

void VLM::Reinit() {
  MDF::Reinit();
  mb_Applied = 0;
}

MDF* VLM::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<VLM*>(spo_GetNewVLMInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  copy->mo_PackageFiles.CopyFrom(&mo_PackageFiles);
  copy->mo_PackageKeys.CopyFrom(&mo_PackageKeys);
  // The copy shares the descriptors: each gets one more loader reference,
  // which the copy's Destroy gives back.
  for (u32 i = 0; i < copy->mo_PackageFiles.size(); ++i)
    if (copy->mo_PackageFiles[i] != nullptr) LOA_AddRefToAddress(copy->mo_PackageFiles[i], 1);
  Duplicate(owner, copy, mode);
  return copy;
}

void VLM::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  VLM_PackageList* list = VLM_PackageList::GetInstance();
  for (u32 i = 0; i < mo_PackageFiles.size(); ++i) {
    VLF* file = mo_PackageFiles[i];
    if (file == nullptr) continue;
    // Removal comes first so that the list does not hold a descriptor that Release may free.
    if (list != nullptr) list->Remove(file);
    file->Release();
  }
  mo_PackageFiles = TOOvector<VLF*>();
  mo_PackageKeys = TOOvector<u32>();
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}
