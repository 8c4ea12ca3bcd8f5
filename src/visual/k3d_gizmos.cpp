// Gizmo arrays.

#include <cstring>

#include "visual/k3d_visual.h"

void K3D_GizmosArray::ResetIndex() { std::memset(mau8_Index, 0xFF, sizeof(mau8_Index)); }

void K3D_GizmosArray::SetGizmosNumber(u32 n) { mast_Matrices.resize(n > kIndexSlots ? kIndexSlots : n); }

u32 K3D_GizmosArray::b_CopyGizmos2Matrix44(const K3D_GizmosArray* array, u32 gizmo, MTH_tt_Matrix44* out) {
  if (array == nullptr || gizmo >= array->mast_Matrices.size()) return 0;
  *out = array->mast_Matrices[gizmo];
  out->m33 = 0.0f;
  return 1;
}
