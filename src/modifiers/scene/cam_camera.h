// The camera modifier (engine type 61, ".cam"): gives its object a basic
// camera that follows the object's global matrix every frame (it is applied
// always). The camera's flag word (bit 0 perspective), field of vision and
// iso zoom come from the record, with one further word that is kept and
// copied and read by nothing else. The modifier registers the camera
// script functions (modifiers/scene/scr_natives_camera.h).
//
// Stored record after the common modifier header (no version gates): u32
// camera flags, f32 field of vision (clamped to 0.05 ... 2.8 radians), f32
// iso zoom, u32 extra word.
#pragma once

#include "visual/k3d_camera.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;

class CAM : public MDF {
 public:
  static constexpr u16 kEngineType = 61;

  CAM() { SetType(kEngineType); }

  // Nothing while kept or while the loader still holds the record.
  void Destroy(u32 free, u32 keep) override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways; }
  // The camera natives: the engine views and the camera orders.
  void RegisterScript() override;
  // The camera takes the owner's global matrix (validated when stale).
  void ApplyAlways() override;
  // A new camera (field of vision 1.2, iso zoom 1, perspective) bound to
  // the owner, or `reuse` bound to it.
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  // Copies the field of vision, flag word, iso zoom and extra word.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  // Reads the record; null when the entry or its header cannot be read or
  // the record is cut short (reported with the key and the field).
  static void* p_Callback_LoadCAM(LOA_tt_Ref* ref);
  // The record after the common header at the cursor; the cursor after it,
  // null when it is cut short.
  char* pc_LoadRecord(char* cursor, u32 key);

  K3D_BasicCamera mst_Camera;
  u32 mu32_Extra = 0;
};
