// The universe (one engine-wide script instance without owner) and the
// global library (engine-wide procedure lists), both loaded from the keys
// the configuration names, with the loader queue resolved at once.

#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/bigfile/big_format.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/saves/sav_slots.h"
#include "debug/str_debug_strings.h"
#include "engine/core/vid_engine.h"
#include "script/scr_chain.h"
#include "script/scr_main_actors.h"
#include "script/scr_module.h"
#include "script/scr_natives_jpeg.h"
#include "visual/materials/photo_store.h"

// Builds one script instance without an owner and an array of procedure lists, each named by a
// configuration key. Both loads queue their references and then run the loader at once, so the
// pointers can be tested straight afterwards. The array and its count are shared by the library
// functions and change together; an entry can be null. Reinitialising restores only the flagged
// library variables, and each reload is a destroy followed by a load.
SCR SCR_go_Universe;
SCR_tt_ProcedureList_** SCR_gapt_GlobalLibrary = nullptr;
u32 SCR_gu32_NumGlobalLibrary = 0;

u32 SCR::b_CreateUniverseInstance(u32 modelKey) {
  // A configuration that names no universe counts as success; nothing is set up, so later code has
  // to test mpt_Model.
  if (modelKey == 0) return 1;
  // The same global object is filled again on a reload, so its pointers are cleared before the new
  // model arrives.
  mpt_Model = nullptr;
  for (u32 t = 0; t < SCR_kTrackCount; ++t) {
    mapt_TrackFunction[t] = nullptr;
    mapu32_TrackResume[t] = nullptr;
  }
  mpt_InstanceVars = nullptr;
  mpu8_InitBlock = mpu8_CurBlock = nullptr;
  mppu8_ProcInitBlocks = mppu8_ProcCurBlocks = nullptr;
  mu32_ProcBlockCount = 0;
  LOA_MakeFileRef(modelKey, &mpt_Model, p_Callback_LoadModel, 0, 0);
  // mpt_Model is only filled when the queue runs, so the null test below depends on this call.
  LOA_Resolve(ViD_gpo_Project, 0);
  // A named model that does not load is reported to start-up.
  if (mpt_Model == nullptr) {
    CFG_Report("[SCR]ERR0013: Universe script model $k%x cannot be loaded\n", modelKey);
    return 0;
  }
  AfterLoading();
  Reinit();
  SetType(kEngineType);
  return 1;
}

u32 SCR_b_CreateUniverse() { return SCR_go_Universe.b_CreateUniverseInstance(CFG_GetHexVal("SCR_Universe")); }

void SCR_DestroyUniverse() {
  SCR_go_Universe.DestroyCommon();
  SAV_ClearEnabled();
}

void SCR_ReloadUniverse() {
  SCR_DestroyUniverse();
  SCR_go_Universe.b_CreateUniverseInstance(CFG_GetHexVal("SCR_Universe"));
}

// Library variables without SCR_kVarResetOnUniverse keep their current value through this.
void SCR_ReinitUniverse() {
  ++SCR::mu8_ProcLink;
  SF_ClearAll();
  PHOTO_ResetStore(&PHOTO_gpt_Store);
  JPG_Reset();
  STR_Reset(&SCR_gst_DebugStrings);
  SCR_MainActorsClear();
  if (SCR_go_Universe.mpt_Model != nullptr) SCR_go_Universe.ReinitByFlag(1);
  for (u32 i = 0; i < SCR_gu32_NumGlobalLibrary; ++i) {
    SCR_tt_ProcedureList_* list = SCR_gapt_GlobalLibrary[i];
    // The block pointers are null for a list without variables and for one whose blocks could not
    // be allocated.
    if (list == nullptr || list->ppu8_LibCurrent == nullptr || list->ppu8_LibInit == nullptr) continue;
    const SCR_tt_Var_& table = *list->pt_Vars;
    // Offsets are relative to the table's base, the blocks to zero. With base 64, a variable at
    // offset 72 of size 4 occupies bytes 8 to 11 of both blocks.
    const u32 base = SCR_u32_BaseOf(table);
    for (u32 v = 0; v < table.u32_Count; ++v) {
      const SCR_tt_VarInfo_& info = table.pt_Infos[v];
      if ((info.u16_Flags & SCR_kVarResetOnUniverse) == 0) continue;
      std::memcpy(*list->ppu8_LibCurrent + (info.u32_Offset - base), *list->ppu8_LibInit + (info.u32_Offset - base),
                  info.u32_Size);
    }
  }
}

void SCR_LoadGlobalLibrary() {
  // Cleared first so that every early return leaves an empty library. An existing array is not
  // freed here; the caller destroys it beforehand.
  SCR_gu32_NumGlobalLibrary = 0;
  SCR_gapt_GlobalLibrary = nullptr;
  const u32 key = CFG_GetHexVal("SCR_GlobalLibrary");
  if (key == 0 || ViD_gpo_Project == nullptr) return;
  LOA_tt_Ref entry = {ViD_gpo_Project, key, 0, nullptr, 0, nullptr, 0};
  u32 count = 0;
  const auto* refs = static_cast<const BIG_tt_Ref_*>(LOA_p_LoadRef(ViD_gpo_Project, &entry, &count, 1, 1, 0xFFFFFFFF));
  if (refs == nullptr) return;
  // Counting and filling share this test, which keeps the fill index below the allocated size.
  auto isList = [&](u32 i) {
    return refs[i].u32_Kind == SCR_kRefFunction && refs[i].h_Key != 0 && (refs[i].u32_Flags & SCR_kRefSkipped) == 0;
  };
  u32 lists = 0;
  for (u32 i = 0; i < count; ++i) lists += isList(i) ? 1 : 0;
  if (lists != 0) SCR_gapt_GlobalLibrary = SCR_pt_New<SCR_tt_ProcedureList_*>(lists);
  if (SCR_gapt_GlobalLibrary != nullptr) {
    SCR_gu32_NumGlobalLibrary = lists;
    // The queued references hold the addresses of these slots, so the array must stay in place
    // until LOA_Resolve has run.
    u32 at = 0;
    for (u32 i = 0; i < count; ++i)
      if (isList(i))
        LOA_MakeFileRef(refs[i].h_Key, &SCR_gapt_GlobalLibrary[at++], SCR::p_Callback_LoadProcList, 0, 0);
  }
  SCR_Free(const_cast<BIG_tt_Ref_*>(refs));
  LOA_Resolve(ViD_gpo_Project, 0);
  // A key the loader already held as another kind of resource is no list.
  for (u32 i = 0; i < SCR_gu32_NumGlobalLibrary; ++i) {
    SCR_tt_ProcedureList_* list = SCR_gapt_GlobalLibrary[i];
    if (list == nullptr) continue;
    if (list->u32_Mark == SCR_kProcListMark) {
      SCR_InitGlobalLibrary(list);
      continue;
    }
    // The key is looked up from the address before the reference is given back; the slot is then
    // nulled so later loops skip it.
    CFG_Report("[SCR]ERR0014: Global library entry $k%x is no procedure list\n", LOA_h_AddressSearchKey(list, nullptr));
    LOA_SubRefToAddress(list, 1);
    SCR_gapt_GlobalLibrary[i] = nullptr;
  }
}

void SCR_InitGlobalLibrary(SCR_tt_ProcedureList_* list) {
  // A list named twice by the library is set up once.
  if ((list->u16_Flags & SCR_kResolved) != 0) return;
  list->u16_Flags |= SCR_kResolved;
  if (SCR_b_ProcListHasVars(list)) {
    const u32 size = list->pt_Vars->u32_BlockSize;
    list->ppu8_LibInit = SCR_pt_New<u8*>();
    list->ppu8_LibCurrent = SCR_pt_New<u8*>();
    if (list->ppu8_LibInit != nullptr && list->ppu8_LibCurrent != nullptr) {
      *list->ppu8_LibInit = static_cast<u8*>(SCR_p_AllocZero(size));
      *list->ppu8_LibCurrent = static_cast<u8*>(SCR_p_AllocZero(size));
      // Only the initial block receives the table's values. The current block starts zeroed, and
      // SCR_ReinitUniverse copies the flagged variables into it.
      if (*list->ppu8_LibInit != nullptr && list->pt_Vars->pu8_Init != nullptr)
        std::memcpy(*list->ppu8_LibInit, list->pt_Vars->pu8_Init, size);
    }
    // The cells are tested before they are dereferenced. One failed allocation undoes all four, so
    // a list has both blocks or neither.
    if (list->ppu8_LibInit == nullptr || list->ppu8_LibCurrent == nullptr || *list->ppu8_LibInit == nullptr ||
        *list->ppu8_LibCurrent == nullptr) {
      for (u8** cell : {list->ppu8_LibInit, list->ppu8_LibCurrent}) {
        if (cell == nullptr) continue;
        SCR_Free(*cell);
        SCR_Free(cell);
      }
      list->ppu8_LibInit = list->ppu8_LibCurrent = nullptr;
    }
  }
  for (u32 p = 0; p < list->u16_Count; ++p) {
    SCR_tt_Procedure_& proc = list->pt_Procs[p];
    proc.u16_Flags |= SCR_kProcGlobalLibrary;
    if (proc.pu32_Stream != nullptr) SCR::ResolveNodes(proc.pu32_Stream, proc.u32_StreamWords, nullptr, 0);
  }
}

void SCR_DestroyGlobalLibrary() {
  for (u32 i = 0; i < SCR_gu32_NumGlobalLibrary; ++i) SCR::DestroyProcList(SCR_gapt_GlobalLibrary[i]);
  SCR_Free(SCR_gapt_GlobalLibrary);
  SCR_gapt_GlobalLibrary = nullptr;
  SCR_gu32_NumGlobalLibrary = 0;
}

void SCR_ReloadGlobalLibrary() {
  // Must come first, since loading overwrites the array pointer and the count.
  SCR_DestroyGlobalLibrary();
  SCR_LoadGlobalLibrary();
}
