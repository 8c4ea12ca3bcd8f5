#include "world/mdf_modifier.h"

#include "platform/sys/address32.h"

MDF::MDF()
    : mu32_Control(0xF),
      mu16_Version(0),
      mu16_Type(0),
      mu16_ID(0),
      mu16_HeaderExtra(0),
      mu16_ApplyDistMin(0),
      mu16_ApplyDistMax(0),
      mu32_RefHandle(0),
      mpo_Owner(nullptr),
      mpt_CallbackList(nullptr) {}

u32 MDF::u32_TestSpecific1(u32, u32, u32) { return 0; }

OBJ* MDF::po_GetOwnerObject() const {
  return (mu32_Control & MDF_kControlWorldOwned) != 0 ? nullptr : static_cast<OBJ*>(mpo_Owner);
}

u32 MDF::u32_AddCallback(ViD_tdpfn_EngCallback function, u32 key, u32 p1, u32 p2, u32 p3, u32 p4, u32 flags) {
  auto* record = static_cast<ViD_tt_EngCallback_*>(MEM_gpo_Main->p_Alloc(sizeof(ViD_tt_EngCallback_)));
  if (record == nullptr) return 0;
  *record = ViD_tt_EngCallback_{function, key, {p1, p2, p3, p4}, flags & ~ViD_kCallbackNotOwned, mpt_CallbackList,
                                nullptr};
  mpt_CallbackList = record;
  return sys::ToU32(record);
}

void MDF::CallCallback(u32 key, void* data) {
  ViD_tt_EngCallback_* previous = nullptr;
  for (ViD_tt_EngCallback_* record = mpt_CallbackList; record != nullptr;) {
    ViD_tt_EngCallback_* const next = record->pst_Next;
    if ((record->u32_Flags & ViD_kCallbackDeletePending) != 0) {
      (previous != nullptr ? previous->pst_Next : mpt_CallbackList) = next;
      DestroyOneCallBack(record);
      record = next;
      continue;
    }
    if (record->u32_Type == key) {
      record->pfn_Function(record, data);
      if (key == 0x1BFFFF || key == 0x1CFFFF) record->u32_Flags |= ViD_kCallbackDeletePending;
    }
    previous = record;
    record = next;
  }
}

void MDF::DestroyOneCallBack(ViD_tt_EngCallback_* record) {
  for (u32 i = 0; i < 4; ++i)
    if ((record->u32_Flags & (1u << i)) != 0) MEM_gpo_Main->Free(sys::FromU32<void>(record->au32_Params[i]));
  if ((record->u32_Flags & ViD_kCallbackNotOwned) == 0) MEM_gpo_Main->Free(record);
}

void MDF::DelAllCallback() {
  while (mpt_CallbackList != nullptr) {
    ViD_tt_EngCallback_* const next = mpt_CallbackList->pst_Next;
    DestroyOneCallBack(mpt_CallbackList);
    mpt_CallbackList = next;
  }
}

void MDF::RegisterScriptBase() {}
