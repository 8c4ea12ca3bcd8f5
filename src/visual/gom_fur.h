// Fur: chooses a number of fur shells from the camera distance of the drawn
// instance and publishes it, with the shell spacing, in the display's
// drawing state.
#pragma once

#include "visual/gom_registry.h"

class GOM_fur : public GOM {
 public:
  static constexpr u32 kType = 10;

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override { return GOM_po_ReadNew<GOM_fur>(reader); }
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  void Reinit(K3D_VisualInstance*) override {}
  void Destroy() override { delete this; }
  // Shells for the owner's box under the current instance's matrix, seen
  // from the display camera.
  void Apply() override;

  // The shell count at that camera distance (0: none): all of them up to
  // the near distance, fewer towards the far distance, none from it on.
  u32 u32_ShellsAt(f32 distance) const;
  // Publishes the shells for that distance (what Apply does once the
  // distance is known).
  void Publish(f32 distance);

  u32 b_Read(GOM_Reader& r);

  // ---- Fields after the base.
  f32 mf32_Near = 0.0f;
  f32 mf32_Far = 0.0f;
  f32 mf32_ShellLength = 3.5f;
  f32 maf32_Unused[2] = {};
  u32 mu32_ShellCount = 0;
  u32 mu32_MaxShells = 10;
};
