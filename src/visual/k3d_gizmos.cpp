// Gizmo arrays: the bone matrices a skeleton gives the instances it drives.

#include <algorithm>
#include <cstring>

#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

// Clients hold a plain pointer back to this array, so it is cleared here before it can dangle.
K3D_GizmosArray::~K3D_GizmosArray() {
  for (K3D_VisualInstance* client : mapo_Clients)
    if (client != nullptr && client->mpo_Gizmos == this) client->mpo_Gizmos = nullptr;
}

// 0xFF marks a bone without a slot; pt_GetBoneMatrix answers null for it.
void K3D_GizmosArray::ResetIndex() { std::memset(mau8_Index, 0xFF, sizeof(mau8_Index)); }

// Slots are looked up through one-byte entries, and the count is capped at kIndexSlots. Matrix
// pointers obtained earlier should not be kept across this call.
void K3D_GizmosArray::SetGizmosNumber(u32 n) { mast_Matrices.resize(n > kIndexSlots ? kIndexSlots : n); }

// Here gizmo is a slot in the matrix array, whereas the overload taking a bone goes through the
// index first.
u32 K3D_GizmosArray::b_CopyGizmos2Matrix44(const K3D_GizmosArray* array, u32 gizmo, MTH_tt_Matrix44* out) {
  if (array == nullptr || gizmo >= array->mast_Matrices.size()) return 0;
  *out = array->mast_Matrices[gizmo];
  // Only the copy is changed; the stored matrix keeps its m33.
  out->m33 = 0.0f;
  return 1;
}

const MTH_tt_Matrix44* K3D_GizmosArray::pt_GetBoneMatrix(u32 bone) const {
  if (bone >= kIndexSlots) return nullptr;
  const u8 slot = mau8_Index[bone];
  // The index may still name a slot beyond the present number of matrices, hence the second test.
  return slot != 0xFF && slot < mast_Matrices.size() ? &mast_Matrices[slot] : nullptr;
}

u32 K3D_GizmosArray::b_CopyGizmos2Matrix44(u8 bone, MTH_tt_Matrix44* out) const {
  const MTH_tt_Matrix44* m = pt_GetBoneMatrix(bone);
  if (m == nullptr) return 0;
  *out = *m;
  out->m33 = 0.0f;
  return 1;
}

u32 K3D_GizmosArray::b_GetGizmosMatrixPtr(u32 bone, MTH_tt_Matrix44** out) {
  MTH_tt_Matrix44* m = const_cast<MTH_tt_Matrix44*>(pt_GetBoneMatrix(bone));
  if (m == nullptr) return 0;
  *out = m;
  return 1;
}

// The result points into the stored matrix at m30, so writing through it moves the bone itself.
u32 K3D_GizmosArray::b_GetGizmosPositionPtr(u32 bone, MTH_tt_Vector3** out) {
  MTH_tt_Matrix44* m = const_cast<MTH_tt_Matrix44*>(pt_GetBoneMatrix(bone));
  if (m == nullptr) return 0;
  *out = reinterpret_cast<MTH_tt_Vector3*>(&m->m30);
  return 1;
}

void K3D_GizmosArray::LinkClientInstance(K3D_VisualInstance* instance) {
  // Linking again to the same array does nothing, which keeps an instance from being listed twice.
  if (instance == nullptr || instance->mpo_Gizmos == this) return;
  if (instance->mpo_Gizmos != nullptr) instance->mpo_Gizmos->UnlinkClientInstance(instance);
  instance->mpo_Gizmos = this;
  // Entries emptied by UnlinkClientInstance are reused before the list grows.
  auto free = std::find(mapo_Clients.begin(), mapo_Clients.end(), nullptr);
  if (free != mapo_Clients.end())
    *free = instance;
  else
    mapo_Clients.push_back(instance);
}

void K3D_GizmosArray::UnlinkClientInstance(K3D_VisualInstance* instance) {
  if (instance == nullptr) return;
  for (K3D_VisualInstance*& client : mapo_Clients)
    if (client == instance) client = nullptr;
  if (instance->mpo_Gizmos == this) instance->mpo_Gizmos = nullptr;
}

void K3D_GizmosArray::Compute(u16 mask) {
  if ((mau16_Words[1] & mask) == mask) return;
  // The matrices are multiplied by the owner's inverse, so asking for them also asks for the
  // inverse.
  if (mask & kComputedInReference) mask |= kInverseValid;
  if ((mask & kInverseValid) && !(mau16_Words[1] & kInverseValid)) {
    MTH_TrMatrixInvert(&mst_OwnerInverse, &mst_OwnerMatrix);
    mau16_Words[1] |= kInverseValid;
  }
  if ((mask & kComputedInReference) && !(mau16_Words[1] & kComputedInReference)) {
    MTH_tt_Matrix44 inverse{};
    MTH_Matrix44Copy(&inverse, &mst_OwnerInverse);
    for (MTH_tt_Matrix44& m : mast_Matrices) {
      // The product is written over its own operand, so the old value is copied first.
      const MTH_tt_Matrix44 source = m;
      MTH_Matrix44Mul(&m, &source, &inverse);
    }
    // The bit makes this happen once; a second pass would apply the inverse twice.
    mau16_Words[1] |= kComputedInReference;
  }
}
