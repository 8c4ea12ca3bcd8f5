// The reference registry (32-bit handles with reuse counters), the watched
// script variables, the load-mask database set-up and the render-parameter
// setters of event effects.
//
// Handle: bits 0-9 slot, bits 10-15 table number along the chain, bits
// 16-31 the slot's reuse counter at registration. Slot 0 of every table is
// never handed out, so no handle is 0; a freed slot's counter is raised, so
// an old handle no longer resolves.

#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "engine/core/vid_engine.h"
#include "platform/sys/address32.h"
#include "engine/records/k3d_render_params.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

ViD_tt_PointerRefArray_* ViD::RegRefGetFreePlace(u32* slot, u32* table) {
  ViD_tt_PointerRefArray_* roomy = nullptr;
  u32 roomyNumber = 0;
  ViD_tt_PointerRefArray_* last = nullptr;
  u32 n = 0;
  for (ViD_tt_PointerRefArray_* t = &mst_RegRef; t != nullptr; t = t->pst_Next, ++n) {
    if (t->u32_FreeHead != 0) {
      *slot = t->u32_FreeHead;
      *table = n;
      t->u32_FreeHead = t->ast_Slots[*slot].u32_NextFree;
      return t;
    }
    if (t->u32_FreshCount == 0) t->u32_FreshCount = 1;  // slot 0 stays unused, even after RegRefDestroy
    if (roomy == nullptr && t->u32_FreshCount < ViD_kRefSlotsPerTable) {
      roomy = t;
      roomyNumber = n;
    }
    last = t;
  }
  if (roomy != nullptr) {
    *slot = roomy->u32_FreshCount++;
    *table = roomyNumber;
    return roomy;
  }
  // A handle names at most 64 tables: a 65th would alias table 0.
  if (n >= ViD_kRefMaxTables) return nullptr;
  auto* fresh = static_cast<ViD_tt_PointerRefArray_*>(MEM_gpo_Main->p_Alloc(sizeof(ViD_tt_PointerRefArray_)));
  if (fresh == nullptr) return nullptr;
  std::memset(static_cast<void*>(fresh), 0, sizeof(*fresh));
  last->pst_Next = fresh;
  fresh->u32_FreshCount = 2;
  *slot = 1;
  *table = n;
  return fresh;
}

ViD_tt_PointerRefArray_* ViD::RegRefToTable(u32 handle, u32* slot) {
  if (handle == 0) return nullptr;
  ViD_tt_PointerRefArray_* t = &mst_RegRef;
  for (u32 links = (handle >> 10) & 63; links != 0 && t != nullptr; --links) t = t->pst_Next;
  if (t == nullptr) return nullptr;
  *slot = handle & 1023;
  return t->ast_Slots[*slot].u16_Reuse == (handle >> 16) ? t : nullptr;
}

namespace {

// Registers an item; its handle, or 0 when the registry is full.
u32 RegisterItem(ViD* engine, void* item, u8 kind) {
  u32 slot = 0;
  u32 table = 0;
  ViD_tt_PointerRefArray_* t = engine->RegRefGetFreePlace(&slot, &table);
  if (t == nullptr) return 0;
  ViD_tt_PointerRefSlot& s = t->ast_Slots[slot];
  s.p_Item = item;
  s.u32_NextFree = 0;
  s.u8_Kind = kind;
  return slot + table * ViD_kRefSlotsPerTable + (static_cast<u32>(s.u16_Reuse) << 16);
}

void UnregisterItem(ViD* engine, u32 handle, u8 kind) {
  u32 slot = 0;
  ViD_tt_PointerRefArray_* t = engine->RegRefToTable(handle, &slot);
  if (t == nullptr || t->ast_Slots[slot].u8_Kind != kind) return;
  ViD_tt_PointerRefSlot& s = t->ast_Slots[slot];
  s.p_Item = nullptr;
  s.u32_NextFree = t->u32_FreeHead;
  s.u8_Kind = ViD_kRefFree;
  ++s.u16_Reuse;
  t->u32_FreeHead = slot;
}

void* ResolveItem(ViD* engine, u32 handle, u8 kind) {
  u32 slot = 0;
  ViD_tt_PointerRefArray_* t = engine->RegRefToTable(handle, &slot);
  return t != nullptr && t->ast_Slots[slot].u8_Kind == kind ? t->ast_Slots[slot].p_Item : nullptr;
}

}  // namespace

void ViD::RegRefAdd(OBJ* object) { object->mu32_RefHandle = RegisterItem(this, object, ViD_kRefObject); }
void ViD::RegRefAdd(MDF* modifier) { modifier->mu32_RefHandle = RegisterItem(this, modifier, ViD_kRefModifier); }
void ViD::RegRefDel(OBJ* object) { UnregisterItem(this, object->mu32_RefHandle, ViD_kRefObject); }
void ViD::RegRefDel(MDF* modifier) { UnregisterItem(this, modifier->mu32_RefHandle, ViD_kRefModifier); }
OBJ* ViD::RegRefGetObj(u32 handle) { return static_cast<OBJ*>(ResolveItem(this, handle, ViD_kRefObject)); }
MDF* ViD::RegRefGetMdf(u32 handle) { return static_cast<MDF*>(ResolveItem(this, handle, ViD_kRefModifier)); }

void ViD::RegRefDestroy() {
  for (ViD_tt_PointerRefArray_* t = mst_RegRef.pst_Next; t != nullptr;) {
    ViD_tt_PointerRefArray_* const next = t->pst_Next;
    MEM_gpo_Main->Free(t);
    t = next;
  }
  std::memset(static_cast<void*>(&mst_RegRef), 0, sizeof(mst_RegRef));
}

// ---- Watched variables.

u32 ViD::b_RegVariableAdd(u32 owner, u32 variable, u32 kind, u32 item) {
  if (mu32_WatchCount >= ViD_kWatchMax || variable == 0) return 0;
  mast_Watch[mu32_WatchCount++] = ViD_tt_WatchVariable{owner, variable, kind, item};
  return 1;
}

void ViD::RegVariableTest(u32 kind, const void* item) {
  // Entries name items by 32-bit address: an item without one is named by
  // none of them.
  if (!sys::b_FitsU32(item)) return;
  const u32 key = sys::ToU32(item);
  for (u32 i = 0; i < mu32_WatchCount;) {
    const ViD_tt_WatchVariable& e = mast_Watch[i];
    const bool hit = e.u32_Kind == kind && e.u32_Item == key;
    if (!hit && e.u32_Owner != key) {
      ++i;
      continue;
    }
    if (hit) *sys::FromU32<u32>(e.u32_Variable) = 0;
    mast_Watch[i] = mast_Watch[--mu32_WatchCount];  // the same place is examined again
  }
}

void ViD::ReadMaskDB() {
  mo_LoadMaskDB.mh_Key = CFG_GetHexVal("VID_LdMaskDB");
  mo_LoadMaskDB.Create(ViD_gpo_Project);
}

// ---- Render-parameter setters of event effects.

void ViD::IFVSeti(u32 channel, u32 value) {
  K3D_tt_RenderParams* p = pt_GetActiverRenderParams(0);
  if (p == nullptr) return;
  switch (channel) {
    case 100: p->u32_Color1 = value; break;
    case 101: p->u32_Color2 = value; break;
    case 102: p->u32_Color3 = value; break;
    case 110: p->st_Fog.u32_Word2 = value; break;
    default: break;
  }
}

void ViD::IFVSetf(u32 channel, f32 value) {
  K3D_tt_RenderParams* p = pt_GetActiverRenderParams(0);
  if (p == nullptr) return;
  switch (channel) {
    case 100: p->st_Fog.f32_Float1 = value; break;
    case 101: p->st_Fog.f32_Float2 = value; break;
    case 102: p->st_Fog.af32_Floats3to7[0] = value; break;
    default: break;
  }
}
