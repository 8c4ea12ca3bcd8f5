// The global-gizmo modifier (engine type 28, ".gg"): carries one stored
// gizmo number.
//
// Stored record after the common modifier header: u32 gizmo number.
#pragma once

#include "world/mdf_modifier.h"

struct LOA_tt_Ref;

class GG : public MDF {
 public:
  static constexpr u16 kEngineType = 28;
  static constexpr u32 kNoGizmo = 0xFFFFFFFF;

  GG() { SetType(kEngineType); }

  // The given modifier (of this type) or a new one, owned by `owner`, with
  // no gizmo.
  static GG* spo_GetNewGGInstance(OBJ* owner, MDF* existing);
  void Destroy(u32 free, u32 keep) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways; }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewGGInstance(owner, reuse); }
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  static void* p_Callback_LoadGG(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, u32 key);

  u32 mu32_Gizmo = kNoGizmo;
};
