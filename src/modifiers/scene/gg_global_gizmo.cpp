// The global-gizmo modifier.

#include "modifiers/scene/gg_global_gizmo.h"

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "modifiers/scene/scn_record_load.h"

// Keeps one gizmo number and passes it from a stored record, through a duplicate, to a new owner;
// nothing here interprets it. Load only registers a callback, which gives a new modifier to the
// shared scene-record loader.
GG* GG::spo_GetNewGGInstance(OBJ* owner, MDF* existing) {
  GG* gg = nullptr;
  if (existing != nullptr) {
    if (existing->u16_GetType() != kEngineType) return nullptr;
    gg = static_cast<GG*>(existing);
  } else {
    gg = new GG;
  }
  gg->mpo_Owner = owner;
  // A reused modifier loses its earlier number here, so po_Duplicate copies the number only after
  // this call.
  gg->mu32_Gizmo = kNoGizmo;
  return gg;
}

void GG::Destroy(u32 free, u32 keep) {
  // Testing keep first leaves the loader's count untouched for a kept modifier.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

MDF* GG::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  GG* copy = spo_GetNewGGInstance(owner, reuse);
  if (copy == nullptr) return nullptr;
  copy->mu32_Gizmo = mu32_Gizmo;
  MDF::Duplicate(owner, copy, mode);
  return copy;
}

u32 GG::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadGG, sys::ToU32(owner), 0);
  return 1;
}

void* GG::p_Callback_LoadGG(LOA_tt_Ref* ref) { return SCN_p_LoadRecord(ref, new GG); }

char* GG::pc_LoadRecord(char* c, u32 key) {
  mu32_Gizmo = LOA_u32_Read(&c, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) {
    CFG_Report("[GG]ERR0001: global gizmo $k%x is cut short at its gizmo number\n", key);
    return nullptr;
  }
  return c;
}
