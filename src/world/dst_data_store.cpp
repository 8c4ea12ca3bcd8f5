/*
 * Keeps a small typed block of values on an object, loads it from a stored record and copies it
 * whole for duplicates. Load queues the record, and p_Callback_LoadDST then fills mst_Store with
 * the object references still as raw keys. AfterLoading has to run before those cells are used as
 * objects; from then on ChangeReference keeps them current.
 */
#include "world/dst_data_store.h"

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"

void DST::Destroy(u32 free, u32 dying) {
  if (dying != 0) return;
  if (LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

MDF* DST::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  if (reuse != nullptr) {
    reuse->mpo_Owner = owner;
    return reuse;
  }
  return po_New(owner);
}

DST* DST::po_New(OBJ* owner) {
  DST* store = new DST;
  if (store != nullptr) store->mpo_Owner = owner;
  return store;
}

MDF* DST::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<DST*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  copy->mst_Store = mst_Store;
  Duplicate(owner, copy, mode);
  return copy;
}

void DST::ChangeReference(OBJ* oldObject, OBJ* newObject) {
  ViD::ChangeReferenceStock(&mst_Store, oldObject, newObject);
}

u32 DST::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadDST, sys::ToU32(owner), 0);
  return 1;
}

void DST::AfterLoading() {
  if (ViD_gpo_Engine == nullptr) return;
  // Each cell is rewritten in place from key to object, so a second run over the same store would
  // take objects for keys.
  for (sys::Ptr32<OBJ>& cell : mst_Store.apo_Objects)
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, reinterpret_cast<u32*>(&cell), 0, "Design struct object");
}

void* DST::p_Callback_LoadDST(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  DST* store = po_New(sys::FromU32<OBJ>(ref->u32_Param));
  if (store == nullptr) return nullptr;
  char* c = store->pu32_BeginLoad(cursor, ref->h_Key);
  if (c == nullptr) {
    delete store;
    return nullptr;
  }
  // Version 0 fills cells 0 to 2 of each kind (reals 0 to 8); the cells after them keep the zeros
  // they were built with.
  const u32 n = store->mu16_Version == 0 ? kCountV0 : kCount;
  ViD_tt_Stock_& s = store->mst_Store;
  constexpr u8 kMode = LOA_kModeAlways;
  for (u32 i = 0; i < n; ++i) s.au32_Words[i] = LOA_u32_Read(&c, kMode);
  for (u32 i = 0; i < n; ++i) s.af32_Floats[i] = LOA_f32_Read(&c, kMode);
  for (u32 i = 0; i < n; ++i) s.apo_Objects[i].SetRaw(LOA_u32_Read(&c, kMode));
  for (u32 i = 0; i < 3 * n; ++i) s.af32_Reals[i] = LOA_f32_Read(&c, kMode);
  // One check after the four loops covers all their reads, so nothing half filled reaches EndLoad.
  if (LOA_b_ReadFailed()) {
    CFG_Report("[DST]ERR0001: Design struct with key $k%x is cut short\n", ref->h_Key);
    delete store;
    return nullptr;
  }
  store->EndLoad(ref->h_Key);
  return store;
}
