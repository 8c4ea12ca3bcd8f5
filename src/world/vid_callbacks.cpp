// Engine callbacks (64 singly linked lists, walked by type) and stock blocks.

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/address32.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace {

// Unlinks and destroys every record of every list that `match` selects.
template <class Match>
void DeleteMatching(ViD_tt_EngCallback_** heads, Match match) {
  for (u32 l = 0; l < ViD_kCallbackListCount; ++l) {
    ViD_tt_EngCallback_* previous = nullptr;
    for (ViD_tt_EngCallback_* record = heads[l]; record != nullptr;) {
      ViD_tt_EngCallback_* const next = record->pst_Next;
      if (match(record)) {
        (previous != nullptr ? previous->pst_Next : heads[l]) = next;
        ViD::DestroyOneCallBack(record);
      } else {
        previous = record;
      }
      record = next;
    }
  }
}

}  // namespace

u32 ViD::u32_AddCallback(MDF* owner, u32 list, ViD_tdpfn_EngCallback function, u32 type, u32 p1, u32 p2, u32 p3,
                         u32 p4, u32 flags) {
  if (list >= ViD_kCallbackListCount) return 0;
  auto* record = static_cast<ViD_tt_EngCallback_*>(MEM_gpo_Main->p_Alloc(sizeof(ViD_tt_EngCallback_)));
  if (record == nullptr) return 0;
  // The engine allocated this record, so it frees it.
  *record = ViD_tt_EngCallback_{function, type, {p1, p2, p3, p4}, flags & ~ViD_kCallbackNotOwned, nullptr, owner};
  return u32_AddCallback(record, list);
}

u32 ViD::u32_AddCallback(ViD_tt_EngCallback_* record, u32 list) {
  if (list >= ViD_kCallbackListCount || record == nullptr || !sys::b_FitsU32(record)) return 0;
  record->pst_Next = mapst_Callbacks[list];
  mapst_Callbacks[list] = record;
  return sys::ToU32(record);
}

void ViD::DestroyOneCallBack(ViD_tt_EngCallback_* record) { MDF::DestroyOneCallBack(record); }

void ViD::DelCallback(u32 handle) {
  if (handle == 0) return;
  for (u32 l = 0; l < ViD_kCallbackListCount; ++l) {
    ViD_tt_EngCallback_* previous = nullptr;
    for (ViD_tt_EngCallback_* record = mapst_Callbacks[l]; record != nullptr; record = record->pst_Next) {
      if (sys::ToU32(record) == handle) {
        (previous != nullptr ? previous->pst_Next : mapst_Callbacks[l]) = record->pst_Next;
        DestroyOneCallBack(record);
        return;
      }
      previous = record;
    }
  }
}

void ViD::DelCallback(MDF* owner) {
  DeleteMatching(mapst_Callbacks, [owner](const ViD_tt_EngCallback_* r) { return r->po_Owner == owner; });
}

void ViD::DelAllCallbackByType(u32 type) {
  DeleteMatching(mapst_Callbacks, [type](const ViD_tt_EngCallback_* r) { return r->u32_Type == type; });
}

void ViD::DelAllCallback() {
  DeleteMatching(mapst_Callbacks, [](const ViD_tt_EngCallback_*) { return true; });
}

void ViD::CallCallback(u32 type, void* parameter) {
  // Types 1, 2 and 4 run only when the owner's object may apply and the owner
  // is active, asked in that order: the apply test runs (and updates the
  // object's sector state) also for an inactive owner. A world-owned owner
  // has no object to test, and a record without owner is not called.
  const bool ownerTested = type == 1 || type == 2 || type == 4;
  for (u32 l = 0; l < ViD_kCallbackListCount; ++l) {
    for (ViD_tt_EngCallback_* record = mapst_Callbacks[l]; record != nullptr;) {
      ViD_tt_EngCallback_* const next = record->pst_Next;
      if (record->u32_Type == type) {
        bool call = true;
        if (ownerTested) {
          const MDF* owner = record->po_Owner;
          call = owner != nullptr;
          if (call && (owner->mu32_Control & MDF_kControlWorldOwned) == 0) {
            OBJ* object = owner->po_GetOwnerObject();
            call = object != nullptr && b_OBJCanApply(object);
          }
          call = call && (owner->mu32_Control & MDF_kControlApply) != 0;
        }
        if (call) record->pfn_Function(record, parameter);
      }
      record = next;
    }
  }
  if (type == 3) DelAllCallbackByType(3);
}

// ---- Stock blocks.

void ViD::ResetStock(ViD_tt_Stock_* block) { *block = ViD_tt_Stock_{}; }

char* ViD::LoadStock(ViD_tt_Stock_* block, char* cursor) {
  u32 version = 0;
  u32 first = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (first == ViD_kStockHeaderMagic) {
    version = LOA_u32_Read(&cursor, LOA_kModeAlways);
    first = LOA_u32_Read(&cursor, LOA_kModeAlways);
  }
  block->au32_Words[0] = first;
  for (u32 i = 1; i < 5; ++i) block->au32_Words[i] = LOA_u32_Read(&cursor, LOA_kModeAlways);
  for (f32& v : block->af32_Floats) v = LOA_f32_Read(&cursor, LOA_kModeAlways);
  for (sys::Ptr32<OBJ>& cell : block->apo_Objects) cell.SetRaw(LOA_u32_Read(&cursor, LOA_kModeAlways));
  // Blocks stored without a header keep their reference cells.
  if (version != 0)
    for (sys::Ptr32<void>& cell : block->apv_Refs) cell.SetRaw(LOA_u32_Read(&cursor, LOA_kModeAlways));
  for (f32& v : block->af32_Reals) v = LOA_f32_Read(&cursor, LOA_kModeAlways);
  return cursor;
}

void ViD::ResolveStock(BIG* bigfile, ViD_tt_Stock_* block, u32 parameter, const char* name) {
  for (sys::Ptr32<OBJ>& cell : block->apo_Objects)
    ResolveKeyForObj(bigfile, reinterpret_cast<u32*>(&cell), parameter, name);
  for (sys::Ptr32<void>& cell : block->apv_Refs) LOA_ResolveKey(bigfile, reinterpret_cast<u32*>(&cell), parameter);
}

void ViD::ChangeReferenceStock(ViD_tt_Stock_* block, OBJ* oldObject, OBJ* newObject) {
  for (sys::Ptr32<OBJ>& cell : block->apo_Objects)
    if (cell.get() == oldObject) cell = newObject;
}

void ViD::ResolveKeyForObj(BIG* bigfile, u32* keyField, u32 parameter, const char*) {
  const u32 key = *keyField;
  if ((key >> 24) == 0x02 && LOA_pt_KeySearchAddress(key, 0) == nullptr) {
    // A dynamic object met for the first time: a new object from the pool,
    // registered under the key so that later references find it.
    if (OBJ* object = new OBJ) {
      LOA_AddAddress(key, object);
      mst_DynKeyObjects.x_Add4(object);
    }
  }
  LOA_ResolveKey(bigfile, keyField, parameter);
}
