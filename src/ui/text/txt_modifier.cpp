// The text modifier's life and the language switch of the texts step.

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/address32.h"
#include "ui/text/txt_text.h"
#include "world/obj_object.h"
#include "world/wor_world.h"

namespace {

// The group's first usable language-table entry for a language, or null.
const TXT_tt_LangRef_* pt_TxtModLangEntry(const TXT_tt_TextLang_* group, u32 lang) {
  if (group == nullptr || lang >= TXT::kLanguageCount || !group->pst_LangTable) return nullptr;
  for (u32 i = 0; i < group->u32_LangCount; ++i) {
    const TXT_tt_LangRef_& entry = group->pst_LangTable[i];
    if (entry.h_Key != 0 && (entry.u32_Flags & TXT_kLangRefUnused) == 0 && entry.u32_Lang == lang) return &entry;
  }
  return nullptr;
}

// Calls `call` on every group of the modifier, then on every group of each
// of its descriptors (null slots skipped).
template <class Call>
void TxtModForEachGroup(const TXT& txt, Call call) {
  for (u32 i = 0; i < txt.mu32_GroupCount; ++i)
    if (TXT_tt_TextLang_* group = txt.mapt_Groups[i]) call(group);
  for (u32 d = 0; d < txt.mu32_DescriptorCount; ++d)
    if (const TXT_tt_DialogDescriptor_* descriptor = txt.mapt_Descriptors[d])
      for (u32 i = 0; i < descriptor->u32_GroupCount; ++i)
        if (TXT_tt_TextLang_* group = descriptor->ppt_Groups[i]) call(group);
}

// A copy of a table of shared records, each gaining one loader reference.
template <class T>
MEM_Owned<T*> TxtModShareTable(const MEM_Owned<T*>& from, u32 count) {
  MEM_Owned<T*> to = MEM_Owned<T*>::Alloc(count);
  if (!to) return to;
  for (u32 i = 0; i < count; ++i) {
    to[i] = from[i];
    if (to[i] != nullptr) LOA_AddRefToAddress(to[i], 1);
  }
  return to;
}

}  // namespace

TXT* TXT::spo_GetNewTXTInstance(OBJ* owner, MDF* reuse) {
  TXT* txt = reuse != nullptr ? static_cast<TXT*>(reuse) : new TXT;
  if (txt != nullptr) txt->mpo_Owner = owner;
  return txt;
}

u32 TXT::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, &TXT::p_Callback_LoadTXT, sys::ToU32(owner), 0);
  return 1;
}

WOR* TXT::po_GetTextWorld() const {
  if (mu32_Control & MDF_kControlWorldOwned) return static_cast<WOR*>(mpo_Owner);
  const OBJ* owner = po_GetOwnerObject();
  return owner != nullptr ? owner->mpo_World : nullptr;
}

void TXT::AfterLoading() {
  // The maps, then each descriptor's links and its own after-loading (a
  // link to a global item of another descriptor resolves only when that
  // descriptor was after-loaded before); then the modifier joins its
  // world's text list for the next texts step.
  UpdateItemPointerTable();
  for (u32 d = 0; d < mu32_DescriptorCount; ++d)
    if (TXT_tt_DialogDescriptor_* descriptor = mapt_Descriptors[d]) {
      ResolveItemLists(descriptor);
      AfterLoadingTxd(descriptor);
    }
  if (WOR* world = po_GetTextWorld()) world->TXTAdd(this);
}

void TXT::RegisterScript() {
  if (mst_ScriptOps.pfn_RegisterScript != nullptr) mst_ScriptOps.pfn_RegisterScript();
}

MDF* TXT::po_Duplicate(OBJ* owner, u32 flags, MDF* reuse) {
  TXT* copy = static_cast<TXT*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  Duplicate(owner, copy, flags);
  MEM_Owned<TXT_tt_TextLang_*> groups = TxtModShareTable(mapt_Groups, mu32_GroupCount);
  MEM_Owned<TXT_tt_DialogDescriptor_*> descriptors = TxtModShareTable(mapt_Descriptors, mu32_DescriptorCount);
  copy->mapt_Groups = std::move(groups);
  copy->mu32_GroupCount = copy->mapt_Groups ? mu32_GroupCount : 0;
  copy->mapt_Descriptors = std::move(descriptors);
  copy->mu32_DescriptorCount = copy->mapt_Descriptors ? mu32_DescriptorCount : 0;
  copy->UpdateItemPointerTable();
  return copy;
}

void TXT::Reinit() {
  MDF::Reinit();
  // Every context of the program goes (scripts' handles with them); the
  // next request without owner makes a new default context.
  TXT_DestroyAllContexts();
  for (u32 d = 0; d < mu32_DescriptorCount; ++d)
    if (const TXT_tt_DialogDescriptor_* descriptor = mapt_Descriptors[d])
      for (u32 i = 0; i < descriptor->u32_ItemCount; ++i) {
        const TXT_tt_DialogItem_& item = descriptor->pst_Items[i];
        if ((item.u32_Flags & TXT_kItemContainer) && (item.u32_Flags & TXT_kItemOldVersion))
          HistoryResetItem(item.u32_Id);
      }
}

void TXT::Destroy(u32 deleteSelf, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  for (u32 i = 0; i < mu32_GroupCount; ++i) DestroyTxg(mapt_Groups[i]);
  mapt_Groups.Reset();
  mu32_GroupCount = 0;
  for (u32 i = 0; i < mu32_DescriptorCount; ++i) DestroyTxd(mapt_Descriptors[i]);
  mapt_Descriptors.Reset();
  mu32_DescriptorCount = 0;
  TXT_DestroyContextsOf(this);
  mo_FatherMap.Destroy();
  mo_ItemMap.Destroy();
  if (ViD_gpo_Engine != nullptr && ViD_gpo_Engine->u32_GetWorldCount() != 0)
    if (WOR* world = po_GetTextWorld()) world->TXTDel(this);
  MDF::Destroy(1, 0);
  if (deleteSelf != 0) delete this;
}

// ---- Language switch

u32 TXT::TXG_LoadLangData(TXT_tt_TextLang_* group, u32 lang) {
  const TXT_tt_LangRef_* entry = pt_TxtModLangEntry(group, lang);
  if (entry == nullptr) return 0;
  ++group->u32_TextLoadCount;
  LOA_MakeFileRef(entry->h_Key, &group->pt_Text, &TXT::p_Callback_LoadTxl, 0, 0);
  return 1;
}

void TXT::TXG_LoadLangData2(TXT_tt_TextLang_* group, u32 lang) {
  if (pt_TxtModLangEntry(group, lang) != nullptr) TXL_LoadLangData2(group->pt_Text);
}

void TXT::TXL_LoadLangData2(TXT_tt_Text_* list) {
  if (list == nullptr || mst_SoundOps.pfn_LoadFileData == nullptr) return;
  for (u32 i = 0; i < list->u32_Count; ++i)
    if (TXT_b_HasSound(list->pst_Entries[i].p_Sound)) mst_SoundOps.pfn_LoadFileData(list->pst_Entries[i].p_Sound);
}

void TXT::TXG_AfterLoadingLangData(TXT_tt_TextLang_* group, u32) {
  if (group == nullptr) return;
  group->pst_LangTable.Reset();
  group->u32_LangCount = 0;
}

void TXT::TXD_AfterLoadingLangData(TXT_tt_DialogDescriptor_* descriptor) {
  if (descriptor == nullptr) return;
  for (u32 i = 0; i < descriptor->u32_GroupCount; ++i)
    TXG_AfterLoadingLangData(descriptor->ppt_Groups[i], mu32_CurrentLang);
}

u32 TXT::TXT_LoadLangData(u32 lang) {
  u32 queued = 0;
  TxtModForEachGroup(*this, [&](TXT_tt_TextLang_* group) { queued |= TXG_LoadLangData(group, lang); });
  return queued;
}

void TXT::TXT_LoadLangData2(u32 lang) {
  TxtModForEachGroup(*this, [&](TXT_tt_TextLang_* group) { TXG_LoadLangData2(group, lang); });
}

void TXT::TXT_AfterLoadingLangData() {
  for (u32 i = 0; i < mu32_GroupCount; ++i) TXG_AfterLoadingLangData(mapt_Groups[i], mu32_CurrentLang);
  for (u32 d = 0; d < mu32_DescriptorCount; ++d) TXD_AfterLoadingLangData(mapt_Descriptors[d]);
}
