// Material modifiers: hook objects attached to one material template that
// run around every draw of it. The colour-adjust modifier lets visual
// instances that share a material each draw with four layer colours of
// their own: before the draw the current instance's colours replace the
// owner template's layer colours, after it the template's own come back.
#pragma once

#include <memory>

#include "base/containers/too_hash.h"
#include "platform/sys/types.h"

class K3D_material_template;
class K3D_VisualInstance;

class K3D_material_modifier {
 public:
  virtual ~K3D_material_modifier() = default;
  virtual u32 u32_GetType() const = 0;
  // Every entry emptied (storage kept).
  virtual void ResetValues() = 0;
  // Storage freed, nothing left.
  virtual void Clear() = 0;
  virtual void BeforeDraw() = 0;
  virtual void AfterDraw() = 0;
  // A new modifier of the same kind (its per-instance data is not copied).
  virtual std::unique_ptr<K3D_material_modifier> po_Clone() const = 0;

  // The next modifier of the same template (owned by this one).
  std::unique_ptr<K3D_material_modifier> mpo_Next;
  // The template the modifier belongs to (set when it is added).
  K3D_material_template* mpo_Owner = nullptr;
};

// Four layer colours of one instance (layers 0 to 3).
struct tt_OneTemplateColors {
  u32 au32_Colors[4];
};

class K3D_material_modifier_coloradjust : public K3D_material_modifier {
 public:
  static constexpr u32 kType = 1;
  // Instance flag cleared so that the owner of the colours recomputes them.
  static constexpr u32 kInstanceColorsValid = 0x100000;
  // The layer-record variable of a template (GetSubTexVarPointer).
  static constexpr u32 kVarLayerRecord = 0xa0001;

  K3D_material_modifier_coloradjust();
  u32 u32_GetType() const override { return kType; }
  // Stores the first n colours (n up to 4) for the instance, adding or
  // replacing its entry; n above 4 is ignored. The colours past n are 0.
  void SetInstanceColors(K3D_VisualInstance* instance, const u32* colours, u32 n);
  // 1 when the instance had an entry (now removed).
  u32 b_RemoveInstanceColors(K3D_VisualInstance* instance);
  // The instance's colours, or null without an entry.
  const tt_OneTemplateColors* pt_GetInstanceColors(K3D_VisualInstance* instance) const;
  u32 u32_GetInstanceCount() const { return mo_Colors.u32_GetCount(); }
  void ResetValues() override { mo_Colors.Empty(); }
  void Clear() override;
  // With an entry for the display's current instance: each existing layer
  // of layers 0 to 3 of the owner has its colour saved and replaced.
  void BeforeDraw() override;
  // The saved colours put back when BeforeDraw swapped them in.
  void AfterDraw() override;
  std::unique_ptr<K3D_material_modifier> po_Clone() const override;
  // Clears kInstanceColorsValid of every instance that has an entry.
  void InvalidateInstances();

  TOOhash<K3D_VisualInstance*, tt_OneTemplateColors, 4> mo_Colors;
  u32 mb_Applied = 0;
  u32 au32_Saved[4] = {};
};
