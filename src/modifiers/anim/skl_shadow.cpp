// The skeleton's merged shadow: one shadow instance that draws the
// mergeable shadows of the visuals on the bones.

#include "modifiers/anim/skl_skeleton.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_shadow_instance.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

// Gathers the shadows of the visuals on the bones into one merged instance, made on demand and
// deleted once nothing joins it. Each pass empties the member list and offers it the shadow of
// every type 3 modifier; a shadow either joins or is flagged to be drawn alone. Shadows are
// reached through this hook, so while it is null none is found.
SKL::VisualShadowQuery SKL::mpfn_VisualShadow = nullptr;

namespace {
constexpr u16 kSklVisualType = 3;
}  // namespace

void SKL::ComputeShadowInstance(u32 update) {
  K3D_ShadowInstance* before = mpo_ShadowInstance;
  // Rebuilt from nothing, so a shadow that no longer qualifies drops out.
  if (before != nullptr) before->mapo_Merged.clear();
  for (const SKL_tt_BoneInstance& b : mast_Bones) {
    if (b.po_Bone == nullptr) continue;
    for (u32 n = 0; MDF* visual = b.po_Bone->po_ModifierGetByType(kSklVisualType, n); ++n)
      AddShadowInstance(visual, update);
  }
  K3D_ShadowInstance* merged = mpo_ShadowInstance;
  if (merged == nullptr) return;
  if (merged->mapo_Merged.empty()) {
    DestroyBasicShadow();
    return;
  }
  // The first member's parameters were copied over the merged shadow's:
  // following the owner is the skeleton's own choice, given back here.
  if (mb_ShadowFollow != 0) {
    merged->mu32_ShadowFlags |= K3D_kShadowMatrixGiven;
    if (OBJ* owner = po_GetOwnerObject()) K3D_ShadowInstance::SetMatrix(merged, owner->pt_GetMatrix(0, 1));
  }
  merged->UpdateBVChange(nullptr);
  // Only a newly made instance still has to be linked into the owner's sectors.
  if (merged != before && update != 0) UpdateRenderState(0);
}

void SKL::AddShadowInstance(MDF* visual, u32 update) {
  K3D_ShadowInstance* s = visual != nullptr && mpfn_VisualShadow != nullptr ? mpfn_VisualShadow(visual) : nullptr;
  if (s == nullptr) return;
  const OBJ* bone = visual->po_GetOwnerObject();
  bool joined = false;
  if (bone != nullptr && (bone->mu32_Status & OBJ_kStatusRendered) != 0 &&
      (visual->mu32_Control & MDF_kControlRender) != 0 && (s->mu32_ShadowFlags & K3D_kShadowMergeable) != 0 &&
      s->mpo_Texture != nullptr) {
    // The pool may be out of room: the shadow then stays on its own.
    if (mpo_ShadowInstance == nullptr) mpo_ShadowInstance = new K3D_ShadowInstance(nullptr);
    K3D_ShadowInstance* merged = mpo_ShadowInstance;
    // The first shadow sets the merged parameters; later ones must be mergeable with them.
    if (merged != nullptr && (merged->mapo_Merged.empty() || K3D_ShadowInstance::b_IsMergeable(merged, s) != 0)) {
      if (merged->mapo_Merged.empty()) K3D_ShadowInstance::DuplicateShadow(merged, s);
      merged->mapo_Merged.push_back(s);
      s->mu32_ShadowFlags &= ~K3D_kShadowDrawnAlone;
      joined = true;
    }
  }
  if (!joined) s->mu32_ShadowFlags |= K3D_kShadowDrawnAlone;
  if (update != 0) visual->UpdateRenderState(0);
}

void SKL::DestroyBasicShadow() {
  if (mpo_ShadowInstance == nullptr) return;
  // Only the list is emptied, as the shadows belong to their visuals. The instance leaves the
  // sectors before it is deleted, so none keeps a dangling pointer.
  mpo_ShadowInstance->mapo_Merged.clear();
  K3D_Scene::RegisterInstanceVisibility(mpo_ShadowInstance, nullptr, 0);
  delete mpo_ShadowInstance;
  mpo_ShadowInstance = nullptr;
}

void SKL::ShadowFollowMB(u32 on) {
  mb_ShadowFollow = on != 0 ? 1 : 0;
  K3D_ShadowInstance* merged = mpo_ShadowInstance;
  if (merged == nullptr) return;
  const u32 before = merged->mu32_ShadowFlags;
  if (on != 0)
    merged->mu32_ShadowFlags |= K3D_kShadowMatrixGiven;
  else
    merged->mu32_ShadowFlags &= ~K3D_kShadowMatrixGiven;
  OBJ* owner = po_GetOwnerObject();
  // The matrix is given again only when the flag really changed.
  if (merged->mu32_ShadowFlags != before && owner != nullptr)
    K3D_ShadowInstance::SetMatrix(merged, owner->pt_GetMatrix(0, 1));
}
