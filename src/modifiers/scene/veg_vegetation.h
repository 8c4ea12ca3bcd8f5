// The vegetation modifier (engine type 33, ".veg"): binds an embedded
// vegetation visual (visual/k3d_veg.h), which grows and draws plants over a
// support mesh, to its object. It loads the visual's chunk, names the
// support (the visual modifier of the same object whose rank the chunk
// gives), places the visual's instance at the object's matrix and registers
// it with the sectors the object stands in. It is rendered, not applied.
//
// Stored record after the common modifier header (data version V): for V
// of 15 and above the vegetation chunk (K3D_veg::LoadVegFromBuffer, given
// V); older records hold nothing more and the vegetation stays empty.
#pragma once

#include "visual/k3d_veg.h"
#include "world/mdf_modifier.h"

struct LOA_tt_Ref;

class VEG : public MDF {
 public:
  static constexpr u16 kEngineType = 33;
  static constexpr u16 kChunkVersion = 15;

  VEG() { SetType(kEngineType); }

  // Nothing while kept or while the loader still holds the record; else the
  // instance leaves the sectors and the vegetation is destroyed.
  void Destroy(u32 free, u32 keep) override;
  // The vegetation regenerates over its support; the support is dropped
  // until the next AfterLoading.
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleRender; }
  // Registers the instance with the owner's sectors while shown, with none
  // otherwise.
  void UpdateRenderState(u8 mode) override;
  // Shown while the render bit 0x8 is set and the modifier belongs to a
  // world or its object is rendered in the scene.
  bool b_Shown() const;
  void UpdateDisplayMatrix() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  K3D_material* po_GetMaterial(u32 index) override { return index == 0 ? mo_Veg.mo_Instance.mpo_Material : nullptr; }
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // Finds the support, resolves the vegetation and marks its root mesh
  // (flag 0x20).
  void AfterLoading() override;
  void CleanGeometricData() override { mo_Veg.CleanGeometricData(); }
  void CleanIfOld() override { mo_Veg.CleanIfOld(); }

  // Reads the record; null when the entry, its header or the chunk is
  // refused (the chunk reports the key and the field).
  static void* p_Callback_LoadVEG(LOA_tt_Ref* ref);
  // The record after the common header at the cursor; the cursor after it,
  // null when it is refused.
  char* pc_LoadRecord(char* cursor, u32 key);

  K3D_veg mo_Veg;
};
