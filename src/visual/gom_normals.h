// Normal recomputation: rebuilds the normals from the current (deformed)
// points as full floats.
#pragma once

#include "visual/gom_registry.h"

class GOM_recnor : public GOM {
 public:
  static constexpr u32 kType = 4;

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override;
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  void Reinit(K3D_VisualInstance*) override {}
  void Destroy() override { delete this; }
  // The owner's normals from the current points into the normal output,
  // made current (display: float normals, not packed). Nothing when the
  // current points are fewer than the owner's (the computation reads one
  // per mesh point).
  void Apply() override;
  u32 GetVertexComponents() const override { return 0x200000; }
};
