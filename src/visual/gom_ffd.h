// Free-form deformation: the points inside a box are moved by a Bezier
// lattice of control points over that box (a regular lattice leaves them in
// place).
#pragma once

#include <vector>

#include "visual/gom_registry.h"

class GOM_ffd : public GOM {
 public:
  static constexpr u32 kType = 6;
  // Control points per axis.
  static constexpr u32 kMinSize = 2;
  static constexpr u32 kMaxSize = 64;

  GOM_ffd() { BuildRegularLattice(); }

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override { return GOM_po_ReadNew<GOM_ffd>(reader); }
  // Defaults over the owner's bounding box, regular lattice.
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  void Reinit(K3D_VisualInstance*) override {}
  void Destroy() override { delete this; }
  // Every current point inside the box becomes the lattice's weighted sum.
  void Apply() override;
  u32 GetVertexComponents() const override { return 0x100000; }

  // The control points evenly spread over the box (size and box kept);
  // sizes outside 2-64 are clamped into it first.
  void BuildRegularLattice();
  // Control point (i, j, k), or null past the size.
  MTH_tt_Vector3* pst_GetPoint(u32 i, u32 j, u32 k);
  // Where the lattice takes the point (the point itself outside the box).
  MTH_tt_Vector3 st_Deform(const MTH_tt_Vector3& p) const;

  u32 b_Read(GOM_Reader& r);

  // ---- Fields after the base.
  u8 mau8_Size[3] = {3, 3, 3};
  MTH_tt_Vector3 mst_Max = {5.0f, 5.0f, 5.0f};
  MTH_tt_Vector3 mst_Min = {0.0f, 0.0f, 0.0f};
  std::vector<MTH_tt_Vector3> mast_Points;  // (i x ny + j) x nz + k
};

// The n Bernstein weights of degree n - 1 at t (n from 1 to 64), by the
// recurrence b(k, j) = (1 - t) b(k - 1, j) + t b(k - 1, j - 1) in double
// (no factorials, exact sums of 1).
void GOM_FfdBernstein(f64* out, u32 n, f64 t);
