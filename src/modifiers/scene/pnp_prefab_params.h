// The prefab-instance-parameters modifier (engine type 66, ".pnp"):
// recolours one placed copy of a prefab without touching the shared
// materials. It gathers the visual instances of its object and of the
// objects attached to it (group members, skeleton bones, bone-table
// objects), makes sure every material template they use carries a
// colour-adjust material modifier, and gives each instance its own adjusted
// layer colours (value, contrast and saturation shifts and a tint, from the
// templates' own layer colours), which that modifier swaps in while the
// instance is drawn.
//
// Stored record after the common modifier header (data version v):
//   u16 flags (bit 0 enabled); f32 brightness; f32 contrast; f32
//   saturation; u32 tint (A8R8G8B8, its alpha the tint's weight), v >= 1.
#pragma once

#include <vector>

#include "world/mdf_modifier.h"

class K3D_material;
class K3D_material_atomic;
struct LOA_tt_Ref;

class PNP : public MDF {
 public:
  static constexpr u16 kEngineType = 66;
  static constexpr u16 kFlagEnabled = 0x1;
  // The instance's graphic flag that says its colours are computed.
  static constexpr u32 kInstanceApplied = 0x100000;
  static constexpr u32 kLayers = 4;

  PNP() { SetType(kEngineType); }

  // The given modifier (of this type) or a new one with the defaults takes
  // the owner; its list is filled and every listed instance's applied bit
  // cleared.
  static PNP* spo_GetNewPNPInstance(OBJ* owner, MDF* existing);

  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways; }
  // When enabled: every listed instance whose colours are not computed
  // gets them for each sub-material and animated clone of its material.
  void Apply() override;
  void ApplyAlways() override { Apply(); }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override { return spo_GetNewPNPInstance(owner, reuse); }
  // Flags and the three values copied (no tint, an empty list until the
  // copy's reinit).
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  static void* p_Callback_LoadPNP(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, u32 key);

  // The list emptied; when enabled, the instances of the owner, of the
  // members of its groups, of its skeleton's bones and of its bone tables'
  // objects, each once.
  void FillLists();
  void FillListsFromOBJ(OBJ* object);
  // The adjusted layer colours of the sub-material's templates stored for
  // the instance in each template's colour-adjust modifier.
  void MTAApply(K3D_material_atomic* sub, K3D_VisualInstance* instance);
  void MTARemove(K3D_material_atomic* sub, K3D_VisualInstance* instance);
  void InvalidateAllColors();
  void RemoveFromInstance();
  // The instance of the first visual modifier using `material` on the
  // owner, its groups' objects or its bone tables' objects; null when none.
  K3D_VisualInstance* po_FindVisualInstance(const K3D_material* material);
  static K3D_VisualInstance* po_FindVisualInstanceFromOBJ(OBJ* object, const K3D_material* material);
  // One layer colour adjusted by this modifier's values.
  u32 u32_AdjustColor(u32 color) const;

  u16 mu16_Flags = 0;
  f32 mf_Brightness = 0.5f;
  f32 mf_Contrast = 0.5f;
  f32 mf_Saturation = 0.5f;
  u32 mu32_Tint = 0;
  std::vector<K3D_VisualInstance*> mao_Instances;

 private:
  // Calls `f` for each sub-material and animated clone of the instance's
  // material.
  template <class F>
  static void ForEachSub(K3D_VisualInstance* instance, F f);
};
