// Visual instances: life, pre-process, masks, colour-set selection, sorting
// and cull distance. The transform work (billboards, mirrors, subsurface
// matrix) is in k3d_visual_instance_matrix.cpp.

#include "visual/k3d_visual_instance.h"

#include "math/bv/bv_bounding_volume.h"
#include "math/math_transforms.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visual.h"

namespace {

// Null while there is no display; callers test for it and then leave the vertex format's count
// untouched.
K3D_VertexFormatManager* VertexFormats() {
  return K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_VertexFormats : nullptr;
}

}  // namespace

K3D_VisualInstance::K3D_VisualInstance() : K3D_GraphicInstance(K3D_kRM_NoMaterial) {
  mu32_DrawMask = K3D_kVisualInstanceDrawMask;
}

// Each resource goes back to the manager that made it, and steps whose manager is already gone are
// skipped.
K3D_VisualInstance::~K3D_VisualInstance() {
  if (mpo_VertexFormat != nullptr) {
    if (K3D_VertexFormatManager* formats = VertexFormats()) formats->ReleaseVertexFormat(mpo_VertexFormat);
    mpo_VertexFormat = nullptr;
  }
  // The gizmo array keeps a pointer to each client and writes to its clients when it is destroyed,
  // so this instance must leave the list before its memory goes.
  if (mpo_Gizmos != nullptr) mpo_Gizmos->UnlinkClientInstance(this);
  mpo_Gizmos = nullptr;
  DestroyLightmap();
  DestroySortingPlane();
  for (K3D_VertexBuffer** slot : {&mapo_DynGeom[0], &mapo_DynGeom[1], &mapo_DynGeom[2], &mapo_SkinStreams[0],
                                  &mapo_SkinStreams[1], &mapo_SkinStreams[2]}) {
    if (*slot != nullptr && K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->DestroyStorage(*slot);
    *slot = nullptr;
  }
  DestroySubMatAnims();
  // Must run before the colour set is reset: the set holds its stream as a plain pointer, which
  // would be lost with it.
  InvalidateAllColorVertexBuffer();
  mpst_InstanceColors.reset();
}

// ---- Per-frame work.

void K3D_VisualInstance::Preprocess(u32 frame) {
  K3D_GraphicInstance::Preprocess(frame);
  mu16_InstancingSlot = 0xFFFF;
  // Comes before UpdateRLI, which reads the K3D_kIDM_UseRLI bit computed here.
  UpdateInternalDrawMask();
  if ((mu32_Flags & (K3D_kInstFlag_Mirrors | K3D_kInstFlag_Billboard)) != 0) MatrixPreprocess();
  // Type 2 is the level-of-detail visual, the one kind that picks a level here. The others show
  // themselves, and mu8_LODLevel is left as it was.
  if (mpo_Visual != nullptr && mpo_Visual->u8_GetType() == 2)
    mpo_Visual->ApplyLod(this);
  else
    mpo_CurrentVisual = mpo_Visual;
  if (mpo_CurrentVisual != nullptr) UpdateRLI();
  // Follows the level choice because the visual's GetRenderMask may look at the mesh currently
  // shown, and precedes the back-buffer test, which reads the result.
  UpdateRenderMask();
  if ((mu32_RenderMask & K3D_kRM_BackBufferCopy) != 0 && K3D_gpo_Display != nullptr)
    K3D_gpo_Display->RequestBackBufferCopy();
}

void K3D_VisualInstance::CleanIfOld() {
  if (mpo_CurrentVisual != nullptr) mpo_CurrentVisual->CleanIfOld();
}

// ---- Masks.

void K3D_VisualInstance::UpdateRenderMask() {
  if (mpo_Visual == nullptr) {
    mu32_RenderMask = 0;
  } else if (mpo_Material == nullptr) {
    mu32_RenderMask = K3D_kRM_NoMaterial;
  } else if (mpo_Material->mu32_ChangeCounter != mu32_MaterialStamp) {
    // Walking the mesh elements is the costly path, so it is taken only when the material's change
    // counter differs from the stamp; otherwise the mask of an earlier frame stands.
    mu32_RenderMask = mpo_Visual->GetRenderMask(this, mpo_Material);
    mu32_MaterialStamp = mpo_Material->mu32_ChangeCounter;
  }
  if (!mo_SubMatAnims.empty()) mu32_RenderMask |= K3D_kRM_AnimatedSubMaterials;
}

// Unlike UpdateRenderMask, this ignores the stamp and leaves it unchanged, and without a visual it
// gives K3D_kRM_NoMaterial instead of 0.
void K3D_VisualInstance::ComputeRenderMask() {
  mu32_RenderMask = mpo_Visual == nullptr ? K3D_kRM_NoMaterial : mpo_Visual->GetRenderMask(this, mpo_Material);
  if (!mo_SubMatAnims.empty()) mu32_RenderMask |= K3D_kRM_AnimatedSubMaterials;
}

void K3D_VisualInstance::UpdateInternalDrawMask() {
  // Without a display the default mask stands in, so the instance's own mask alone decides the
  // bits that both must enable.
  const u32 global = K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetDrawGlobalMask() : K3D_kVisualInstanceDrawMask;
  const u32 own = mu32_DrawMask;
  // For example, global 0xC42F5 with own 0xC42B5 (bit 0x40 off) gives 0x442B5 from the first half
  // and 0x80000 from the second, so 0xC42B5: one side is enough to switch 0x40 off.
  u32 mask = (global & own & K3D_kDM_BothMustEnable) | ((global | own) & ~K3D_kDM_BothMustEnable);
  for (u32 bit : {K3D_kInstFlag_MirrorX, K3D_kInstFlag_MirrorY, K3D_kInstFlag_MirrorZ})
    if ((mu32_Flags & bit) != 0) mask ^= K3D_kIDM_InvertCulling;
  if (mpo_Material == nullptr) mask |= K3D_kIDM_NoMaterial;
  mu32_InternalDrawMask = mask;
}

// ---- Volume, cull distance and sorting.

void K3D_VisualInstance::UpdateBVChange(BV_BoundingVolume* changed) {
  // A null argument means the change applies whatever volume the instance holds.
  if (changed != nullptr && changed != mpo_BV) return;
  if (mpo_Visual != nullptr && mpo_Visual->mpo_BoundingVolume != mpo_BV) SetBV(mpo_Visual->mpo_BoundingVolume);
  ComputeCullDistanceFromFactor();
}

namespace {

// The world radius of the instance's volume times its largest scale and
// the display's far-culling reference; 0 when there is nothing to scale.
f32 CullUnit(BV_BoundingVolume* volume, const MTH_tt_TrMatrix& matrix) {
  if (volume == nullptr) return 0.0f;
  MTH_tt_Sphere sphere{};
  volume->ToAASphere(matrix, sphere);
  // Written as a negated comparison so that a NaN radius is refused along with zero and negative
  // ones.
  if (!(sphere.f32_Radius > 0.0f)) return 0.0f;
  const f32 reference = K3D_gpo_Display != nullptr ? K3D_gpo_Display->f32_GetAutoFarCullingDistRef() : 100.0f;
  // With a largest scale of 1.5, a reference of 100 and a sphere radius of 2 the unit is 300; a
  // cull factor of 0.5 then gives a distance of 150.
  return MTH_f32_TrMatrixGetMaxScaleDiag(&matrix) * reference * sphere.f32_Radius;
}

}  // namespace

void K3D_VisualInstance::ComputeCullDistanceFromFactor() {
  const f32 unit = CullUnit(mpo_BV, mst_Matrix);
  // Zero means nothing to scale by: the previous distance stays and the scene is not told to sort
  // again.
  if (unit == 0.0f) return;
  mf32_CullDistance = unit * mf32_CullFactor;
  K3D_Scene::UpdateInstanceSorting(this);
}

void K3D_VisualInstance::ComputeCullFactorFromDistance() {
  const f32 unit = CullUnit(mpo_BV, mst_Matrix);
  // Also keeps the division below from having a zero divisor.
  if (unit == 0.0f) return;
  mf32_CullFactor = mf32_CullDistance / unit;
  K3D_Scene::UpdateInstanceSorting(this);
}

void K3D_VisualInstance::GetSortInfo(MTH_tt_Vector3& centre, f32& depth,
                                     K3D_geometric_tt_SortingPlane_*& plane) const {
  K3D_GraphicInstance::GetSortInfo(centre, depth, plane);
  // Layer 3 adds nothing, layer 0 adds 15000, and a layer above 3 gives a negative step: layer 5
  // subtracts 10000.
  depth += static_cast<f32>(3 - static_cast<i32>(mu8_SortLayer)) * K3D_kSortLayerStep;
  // Replaces whatever plane the base gave, with null when the instance has none. The pointer stays
  // owned by the instance.
  plane = mpst_SortingPlane.get();
}

K3D_geometric* K3D_VisualInstance::po_GetGeometric(long level) {
  if (mpo_Visual == nullptr) return nullptr;
  return level == -1 ? mpo_Visual->GetCurGeometric(this) : mpo_Visual->GetGeometric(static_cast<i32>(level));
}

void K3D_VisualInstance::CreateSortingPlane(const K3D_geometric_tt_SortingPlane_* plane) {
  if (mpst_SortingPlane != nullptr) return;
  mpst_SortingPlane = std::make_unique<K3D_geometric_tt_SortingPlane_>();
  if (plane != nullptr) *mpst_SortingPlane = *plane;
}

// The display keeps no texture list yet: the instance only forgets it.
void K3D_VisualInstance::DestroyLightmap() { mpo_Lightmap = nullptr; }

// ---- Vertex-colour sets.

void K3D_VisualInstance::UpdateRLI() {
  if (mpo_CurrentVisual == nullptr) return;
  const K3D_geometric* mesh = mpo_CurrentVisual->GetCurGeometric(this);
  if (mesh == nullptr) return;
  // Only the selection is cleared; the requests survive, so the sets come back once the bit is on
  // again.
  if ((mu32_InternalDrawMask & K3D_kIDM_UseRLI) == 0) {
    mai32_RLISelected[0] = mai32_RLISelected[1] = K3D_kRLINone;
    return;
  }
  mu32_RLIInEntryOrder = 1;
  u32 appended = 0;
  const u8 enable[2] = {K3D_kRLIFlag_Entry0, K3D_kRLIFlag_Entry1};
  for (u32 j = 0; j < 2; ++j) {
    // Taken by reference, so that turning a request into none lasts beyond this call.
    i32& request = mai32_RLIRequest[j];
    if (request == 0) request = K3D_kRLINone;  // 0 means none, for good
    if (request == K3D_kRLINone) continue;
    i32 selection = K3D_kRLIInstanceSet;
    if (request != K3D_kRLIInstanceSet) {
      const u32 index = mesh->u32_SearchRLI(request);
      if (index == 0xFFFFFFFFu) {
        request = K3D_kRLINone;  // a key the mesh does not hold is dropped
        continue;
      }
      selection = static_cast<i32>(index);
    }
    // Tested after the key lookup: a disabled or zero-weight entry keeps a valid request and
    // merely takes no slot this time.
    if ((mu8_RLIFlags & enable[j]) == 0 || maf32_RLIWeight[j] == 0.0f) continue;
    // Live entries are packed from slot 0. If only entry 1 is live, it lands in slot 0 and the
    // word becomes 0, showing that slots and entries no longer match; with both live it ends at 1.
    mu32_RLIInEntryOrder = appended == j ? 1u : 0u;
    mai32_RLISelected[appended++] = selection;
  }
  for (u32 k = appended; k < 2; ++k) mai32_RLISelected[k] = K3D_kRLINone;
}

// Changes the requests and weights only; the selection follows at the next UpdateRLI.
void K3D_VisualInstance::SetOneRLI(i32 key) {
  mai32_RLIRequest[0] = key;
  mai32_RLIRequest[1] = K3D_kRLINone;
  maf32_RLIWeight[0] = 1.0f;
  maf32_RLIWeight[1] = 0.0f;
  mf32_RLIBlendWeight = 0.0f;
}

void K3D_VisualInstance::ForceUseFirstRLI() {
  mai32_RLIRequest[0] = 0;
  mai32_RLISelected[0] = 0;
  mai32_RLIRequest[1] = mai32_RLISelected[1] = K3D_kRLINone;
  maf32_RLIWeight[0] = 1.0f;
  maf32_RLIWeight[1] = 0.0f;
  mf32_RLIBlendWeight = 0.0f;
}

// Clears the selection along with the requests, so it takes effect without waiting for UpdateRLI.
void K3D_VisualInstance::ForceUseNoRLI() {
  mai32_RLIRequest[0] = mai32_RLIRequest[1] = K3D_kRLINone;
  mai32_RLISelected[0] = mai32_RLISelected[1] = K3D_kRLINone;
  maf32_RLIWeight[0] = 1.0f;
  maf32_RLIWeight[1] = 0.0f;
  mf32_RLIBlendWeight = 0.0f;
}

void K3D_VisualInstance::InvalidateAllColorVertexBuffer() {
  // The colours themselves are kept; only the stream built from them is dropped.
  if (mpst_InstanceColors == nullptr || mpst_InstanceColors->po_VertexBuffer == nullptr) return;
  if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->DestroyStatic(mpst_InstanceColors->po_VertexBuffer);
  mpst_InstanceColors->po_VertexBuffer = nullptr;
}

// ---- Animated sub-materials.

K3D_material_atomic* K3D_VisualInstance::po_FindSubMatAnim(u32 key) const {
  // The first entry with the key wins, and the clone returned still belongs to the instance.
  for (const K3D_tt_SubMatAnim& entry : mo_SubMatAnims)
    if (entry.u32_MaterialKey == key) return entry.po_Clone;
  return nullptr;
}

void K3D_VisualInstance::DestroySubMatAnims() {
  for (K3D_tt_SubMatAnim& entry : mo_SubMatAnims) {
    // A copy's original is the material's own sub-material: the copy's
    // last release must not take it along.
    if (entry.po_Clone != nullptr && entry.po_Clone->mu32_RefCount == 1) entry.po_Clone->mpo_Source = nullptr;
    K3D_material_atomic::Destroy(entry.po_Clone);
  }
  mo_SubMatAnims.clear();
}

void K3D_VisualInstance::Reinit() {
  DestroySubMatAnims();
  // A zero stamp differs from any non-zero change counter, so the mask is rebuilt and loses the
  // animated sub-material bit.
  mu32_MaterialStamp = 0;
}

// ---- Copies.

void K3D_VisualInstance::Duplicate(const K3D_VisualInstance& other) {
  K3D_GraphicInstance::Duplicate(other);
  for (K3D_VertexBuffer*& buffer : mapo_DynGeom) buffer = nullptr;
  for (K3D_VertexBuffer*& buffer : mapo_SkinStreams) buffer = nullptr;
  mu32_DynGeomWord = 0;
  mpo_Visual = other.mpo_Visual;
  mpo_CurrentVisual = other.mpo_CurrentVisual;
  mpo_Material = other.mpo_Material;
  mu8_LODLevel = other.mu8_LODLevel;
  mu8_SortLayer = other.mu8_SortLayer;
  mu8_RenderListOrder = other.mu8_RenderListOrder;
  mu8_LightChannelMask = other.mu8_LightChannelMask;
  mu16_UserWord = other.mu16_UserWord;
  mf32_ShadingFactor1 = other.mf32_ShadingFactor1;
  mf32_ShadingFactor2 = other.mf32_ShadingFactor2;
  mf32_ShadingFactor3 = other.mf32_ShadingFactor3;
  mf32_CullFactor = other.mf32_CullFactor;
  mu32_FadeNearCullDistance = other.mu32_FadeNearCullDistance;
  for (u32 j = 0; j < 2; ++j) {
    mai32_RLIRequest[j] = other.mai32_RLIRequest[j];
    mai32_RLISelected[j] = other.mai32_RLISelected[j];
    maf32_RLIWeight[j] = other.maf32_RLIWeight[j];
  }
  mu8_RLIFlags = other.mu8_RLIFlags;
  mf32_RLIBlendWeight = other.mf32_RLIBlendWeight;
  mu32_Spare1 = other.mu32_Spare1;
  mu8_InstancedThisFrame = 0;
  mu16_InstancingSlot = 0xFFFF;
  mpo_Lightmap = nullptr;
  // Copying onto itself must skip this block, which would otherwise destroy the sorting plane
  // before reading it.
  if (&other != this) {
    // CreateSortingPlane keeps an existing plane, so the old one has to go first for the copy to
    // take effect.
    DestroySortingPlane();
    DuplicateSortingPlane(other.mpst_SortingPlane.get());
    if (K3D_VertexFormatManager* formats = VertexFormats()) formats->SetVertexFormat(&mpo_VertexFormat, other.mpo_VertexFormat);
    DestroySubMatAnims();
  }
}
