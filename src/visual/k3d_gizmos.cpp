// Gizmo arrays and the bounds instance's volume and matrix.

#include <cstring>

#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_visual.h"

void K3D_GizmosArray::ResetIndex() { std::memset(mau8_Index, 0xFF, sizeof(mau8_Index)); }

void K3D_GizmosArray::SetGizmosNumber(u32 n) { mast_Matrices.resize(n > kIndexSlots ? kIndexSlots : n); }

u32 K3D_GizmosArray::b_CopyGizmos2Matrix44(const K3D_GizmosArray* array, u32 gizmo, MTH_tt_Matrix44* out) {
  if (array == nullptr || gizmo >= array->mast_Matrices.size()) return 0;
  *out = array->mast_Matrices[gizmo];
  out->m33 = 0.0f;
  return 1;
}

K3D_BasicGraphicInstance::~K3D_BasicGraphicInstance() {
  if (mpo_BV != nullptr) mpo_BV->Release();
}

void K3D_GraphicInstance::SetBV(K3D_BasicGraphicInstance* instance, BV_BoundingVolume* volume) {
  if (instance == nullptr || instance->mpo_BV == volume) return;
  if (volume != nullptr) volume->po_IncRefCount();
  if (instance->mpo_BV != nullptr) instance->mpo_BV->Release();
  instance->mpo_BV = volume;
}

void K3D_GraphicInstance::SetMatrix(K3D_BasicGraphicInstance* instance, const MTH_tt_TrMatrix* matrix) {
  if (instance != nullptr && matrix != nullptr) instance->mst_Matrix = *matrix;
}
