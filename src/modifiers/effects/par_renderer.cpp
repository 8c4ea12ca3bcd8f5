/*
 * Turns each emitter's live particles into vertices and draws them through one embedded visual
 * instance. The visual's Render picks a vertex format per element and calls the element's Render,
 * which publishes material, matrix, mask and camera axes, fills and binds the frame's geometry,
 * then issues one draw per phase through the current pass. The format chosen by the visual and the
 * fill chosen by the element depend on the same model type and flags, so the two choices must stay
 * in step. Sprite indices are shared through the display, while each element owns its trace index
 * set and phase table. InitBuffer must follow a change of pool size before anything is drawn
 * again.
 */
#include "modifiers/effects/par_renderer.h"

#include <cstring>

#include "base/loader/loa_loader.h"
#include "base/config/cfg_text.h"
#include "math/bv/bv_boxes.h"
#include "math/math_transforms.h"
#include "modifiers/effects/par_math.h"
#include "modifiers/effects/par_model.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_renderer.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visual_instance.h"

namespace pm = par_math;

void PAR_FreeTrail(K3D_tt_Particule* particle) {
  // Clearing the pointer after the free makes a second call on the same particle harmless.
  if (particle->p_Trail != nullptr) MEM_gpo_Main->Free(particle->p_Trail);
  particle->p_Trail = nullptr;
}

namespace {

// Sprite quads of a pool address 4 x pool vertices with 16-bit indices.
constexpr u32 kParRenderMaxQuads = 65536 / 4;

// The display's sprite index set holds at least 6 x pool indices: a
// smaller one is replaced (20 element records, one index buffer).
void ParRender_NeedSpriteSet(u32 pool) {
  K3D_S* d = K3D_gpo_Display;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  // Without a display, a buffer manager or a pool the current set stays as it is.
  if (d == nullptr || manager == nullptr || pool == 0) return;
  const u32 need = 6 * pool;
  K3D_IndexBufferSet* set = d->mpo_SpriteIndexSet.get();
  // The set is shared by every element, so it is replaced for a larger pool and kept for a smaller
  // one.
  if (set != nullptr && set->u32_GetIndexBufferCount() != 0 && set->pGetIndexBuffer(0) != nullptr &&
      set->pGetIndexBuffer(0)->uGetIndexNumber() >= need)
    return;
  // The old set goes before the new one is ready. If the lock below fails, the display has no
  // sprite set and SetPARticuleGeometry returns 0 for sprites until a later call succeeds.
  d->mpo_SpriteIndexSet.reset();
  auto* fresh = new K3D_IndexBufferSet(20, 1, K3D_kTopologyIndexedList);
  fresh->AddIndexBuffer(0, need, 2, K3D_kTopologyIndexedList, 0);
  K3D_IndexBuffer* ib = fresh->pGetIndexBuffer(0);
  void* out = nullptr;
  if (ib == nullptr || manager->LockIndexBuffer(ib, &out) == 0 || out == nullptr) {
    delete fresh;
    return;
  }
  auto* indices = static_cast<u16*>(out);
  for (u32 i = 0; i < pool; ++i) {
    // The caller caps the pool at 16384, so the last quad starts at 65532 and ends at 65535, the
    // largest 16-bit index.
    const u16 b = static_cast<u16>(4 * i);
    // Two triangles share the diagonal from corner 0 to corner 2. Quad 1 has b = 4 and gives 4, 5,
    // 6, 6, 7, 4.
    const u16 quad[6] = {b, static_cast<u16>(b + 1), static_cast<u16>(b + 2),
                         static_cast<u16>(b + 2), static_cast<u16>(b + 3), b};
    std::memcpy(indices + 6 * i, quad, sizeof quad);
  }
  manager->UnlockIndexBuffer(ib);
  ib->mu32_VertexCount = 4 * pool;
  // The display takes ownership here, once the indices are written and the buffer is unlocked.
  d->mpo_SpriteIndexSet.reset(fresh);
}

}  // namespace

// ---- Element: clocks, material, phase counts.

void K3D_PARticule_Elem::Reinit() {
  mf32_RunningTime = 0.0f;
  mf32_LoopTimer = 0.0f;
  mu32_Generated = 0;
  mf32_PreWarmDone = 0.0f;
  mu32_HandOffs = 0;
  // All bits set means that no hand-off has happened since the restart.
  mu32_LastHandOffType = 0xFFFFFFFF;
  InitBuffer();
}

void K3D_PARticule_Elem::ReleaseContent() {
  // Clear reads the trace set, so it has to run before DestroyBuffers deletes it.
  Clear();
  DestroyBuffers();
  SetMaterial(nullptr);
  mo_PhaseCounts.Reset();
  mu32_PhaseCount = 0;
  mpst_Particles = nullptr;
  mu32_Capacity = 0;
  mpo_Model = nullptr;
  mpo_Texture = nullptr;
}

void K3D_PARticule_Elem::SetMaterial(K3D_material* material) {
  if (material == mpo_Material) return;
  // The new reference is taken before the old one is given up. Setting the material already held
  // returns above and leaves its count alone.
  if (material != nullptr) LOA_AddRefToAddress(material, 1);
  K3D_material::DestroyMat(mpo_Material);
  mpo_Material = material;
}

void K3D_PARticule_Elem::SetPhaseCount(u32 count) {
  // An unchanged count keeps the present values; they are zeroed only when the array is made
  // again.
  if (count == mu32_PhaseCount) return;
  mo_PhaseCounts.Reset();
  mu32_PhaseCount = 0;
  if (count == 0) return;
  mo_PhaseCounts = MEM_Owned<u32>::Alloc(count);
  // The count is stored last, so after a failed allocation it stays 0 and agrees with the empty
  // array.
  if (!mo_PhaseCounts) return;
  std::memset(mo_PhaseCounts.Get(), 0, count * sizeof(u32));
  mu32_PhaseCount = count;
}

// ---- Element: buffers.

void K3D_PARticule_Elem::Clear() {
  mu32_NumVertices = 0;
  mu32_NumDraws = 0;
  if (mpo_TraceIndexSet != nullptr) mpo_TraceIndexSet->t_GetElement(0).mu16_IndexCount = 0;
}

void K3D_PARticule_Elem::SetParams() {
  if (mpo_Model == nullptr) return;
  switch (mpo_Model->me_Type) {
    case PAR_kTypeSprite:
    case PAR_kTypeTiledSprite:
      mu32_NumDraws = mpo_Model->mu32_NumPhases;
      mb_Trace = 0;
      // Four corners per live particle: 50 live sprites need 200 vertices.
      mu32_NumVertices = 4 * mu32_LiveCount;
      break;
    case PAR_kTypeTrace:
      mb_Trace = 1;
      mu32_NumDraws = 1;
      // Each trail point takes four vertices: 10 live particles with a trail length of 8 reserve
      // 320.
      mu32_NumVertices = 4 * mpo_Model->mu32_TrailLength * mu32_LiveCount;
      break;
    // Other types leave the counts as they were, which is 0 when InitBuffer has just called Clear.
    default: break;
  }
}

void K3D_PARticule_Elem::DestroyBuffers() {
  // Both trace pointers name the same set, so it is deleted once and both are cleared together.
  delete mpo_OwnTraceSet;
  mpo_OwnTraceSet = mpo_TraceIndexSet = nullptr;
  mb_TraceOwnIndices = 0;
  mo_PhaseSubMaterials.Reset();
  mpt_PhaseSubMaterials = nullptr;
  // The record is merely forgotten, since the vertices lie in the display's ring and not in memory
  // of this element.
  mpo_VertexBuffer = nullptr;
  mu32_PoolSize = 0;
}

void K3D_PARticule_Elem::CreateBuffers() {
  K3D_PArticleModel* m = mpo_Model;
  // Expects DestroyBuffers to have run, as InitBuffer arranges, because the trace set pointer is
  // overwritten below without freeing what it held.
  if (m == nullptr || m->mu32_MaxParticles == 0) return;
  const u32 pool = m->mu32_MaxParticles;
  // A refused pool leaves mu32_PoolSize at 0. It then differs from the model's maximum, and
  // SetPARticuleGeometry draws nothing for this element.
  if (pool > kParRenderMaxQuads) {
    CFG_Report("[PAR]ERR0003: a pool of %u particles is refused by the renderer (at most %u quads)\n", pool,
               kParRenderMaxQuads);
    return;
  }
  ParRender_NeedSpriteSet(pool);
  if (m->mu32_NumPhases != 0) {
    mo_PhaseSubMaterials = MEM_Owned<u32>::Alloc(m->mu32_NumPhases);
    // Zeroed entries select sub-material 0 for every phase until a fill writes others.
    if (mo_PhaseSubMaterials) std::memset(mo_PhaseSubMaterials.Get(), 0, m->mu32_NumPhases * sizeof(u32));
    mpt_PhaseSubMaterials = mo_PhaseSubMaterials.Get();
  }
  // The trace set: one element whose range lies in the shared index ring.
  mpo_OwnTraceSet = new K3D_IndexBufferSet(1, 1, K3D_kTopologyIndexedList);
  // Six indices per trail point: a pool of 100 with a trail length of 10 gives a range of 6000.
  mpo_OwnTraceSet->AddEmptyIndexBuffer(0, pool * m->mu32_TrailLength * 6, 2, K3D_kTopologyIndexedList);
  mpo_TraceIndexSet = mpo_OwnTraceSet;
  // Set last, as the mark that the buffers match this pool; SetPARticuleGeometry compares it with
  // the model's maximum.
  mu32_PoolSize = pool;
}

void K3D_PARticule_Elem::InitBuffer() {
  // The order matters: Clear touches the trace set while it still exists, and CreateBuffers needs
  // the old buffers gone.
  Clear();
  SetParams();
  DestroyBuffers();
  CreateBuffers();
}

// ---- Element: locks. Every layout reserves its vertices in the
// discardable ring.

namespace {

template <class V>
K3D_PARticule_Elem::eLock ParRender_Lock(u32 vertices, K3D_VertexBuffer* record, V** out) {
  *out = nullptr;
  K3D_VertexBufferManager_Base* manager = K3D_gpo_VBManager;
  if (manager == nullptr || record == nullptr || vertices == 0) return K3D_PARticule_Elem::kLockNone;
  void* data = nullptr;
  // The ring is reserved in bytes: 400 lit vertices of 28 bytes ask for 11200. A failed lock
  // leaves the output pointer null.
  if (manager->LockDiscardable(vertices * static_cast<u32>(sizeof(V)), record, &data) == 0 || data == nullptr)
    return K3D_PARticule_Elem::kLockNone;
  *out = static_cast<V*>(data);
  return K3D_PARticule_Elem::kLockWrite;
}

}  // namespace

K3D_PARticule_Elem::eLock K3D_PARticule_Elem::LockVertexBuffer(K3D_VertexBuffer* record, PAR_p_VBdata** out) {
  return ParRender_Lock(mu32_NumVertices, record, out);
}

K3D_PARticule_Elem::eLock K3D_PARticule_Elem::LockVertexBufferNOL(K3D_VertexBuffer* record, PAR_p_VBdataNOL** out) {
  return ParRender_Lock(mu32_NumVertices, record, out);
}

K3D_PARticule_Elem::eLock K3D_PARticule_Elem::LockVertexBufferBLD(K3D_VertexBuffer* record, PAR_p_VBdataBLD** out) {
  return ParRender_Lock(mu32_NumVertices, record, out);
}

void K3D_PARticule_Elem::UnLockVertexBuffer(K3D_VertexBuffer* record) {
  if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->UnlockDiscardable(record);
  // This assignment tells SetPARticuleGeometry that a fill succeeded, so a fill that skips the
  // unlock is not drawn.
  mpo_VertexBuffer = record;
}

// ---- Element: drawing.

u32 K3D_PARticule_Elem::SetPARticuleGeometry(K3D_VisualInstance* instance) {
  K3D_S* d = K3D_gpo_Display;
  K3D_PArticleModel* m = mpo_Model;
  if (d == nullptr || m == nullptr) return 0;
  d->DrawCurrentMaskOr(0x800);
  // The model's pool changed without InitBuffer, so the tables no longer fit. The counts drop to 0
  // and the frame is skipped.
  if (m->mu32_MaxParticles != mu32_PoolSize) {
    mu32_LiveCount = mu32_SlotCount = 0;
    return 0;
  }
  // Vertex counts follow the live count of this frame and must be known before a fill locks its
  // memory.
  SetParams();
  // Cleared so that a record from an earlier frame cannot pass for this one when the fill writes
  // nothing.
  mpo_VertexBuffer = nullptr;
  // Tile blending is tested before lighting, so a model with both flags and a non-zero tile blend
  // uses the 36-byte layout. K3D_PARticule::DrawElements tests in the same order; if they
  // differed, the bound format would misread the vertices.
  if (m->me_Type == PAR_kTypeTrace)
    FillTraceVertexBuffer();
  else if ((m->mu32_Flags & PAR_kModelTileBlendFlag) != 0 && m->mu32_TileBlend != 0)
    FillParticuleVertexBufferBLD(1);
  else if ((m->mu32_Flags & PAR_kModelLitFlag) != 0)
    FillParticuleVertexBufferLight(1);
  else
    FillParticuleVertexBuffer(1);
  if (mpo_VertexBuffer == nullptr) return 0;
  K3D_IndexBufferSet* set = m->me_Type == PAR_kTypeTrace ? mpo_TraceIndexSet : d->mpo_SpriteIndexSet.get();
  if (set == nullptr) return 0;
  mpo_DrawSet = set;
  K3D_VertexBuffer* streams[1] = {mpo_VertexBuffer};
  const K3D_renderer* pass = d->mpo_CurrentPass;
  d->SetGeometricStreams(instance != nullptr ? d->mpo_CurrentVertexFormat : nullptr, set, streams, 1,
                         pass != nullptr ? pass->mu8_PassByte : 0u);
  return 1;
}

void K3D_PARticule_Elem::Render(K3D_VisualInstance* instance) {
  K3D_S* d = K3D_gpo_Display;
  K3D_PArticleModel* m = mpo_Model;
  if (d == nullptr || m == nullptr) return;
  // Done before the visibility test below, so the distance stays current even while the element
  // draws nothing.
  if ((m->mu32_Flags & PAR_kModelRateLOD) != 0 && (m->me_Type == PAR_kTypeSprite || m->me_Type == PAR_kTypeTiledSprite) &&
      instance != nullptr && K3D_gpo_Camera != nullptr) {
    const MTH_tt_Vector3 c = *K3D_gpo_Camera->pt_GetTranslation();
    const MTH_tt_Vector3 sight = pm::Row(*K3D_gpo_Camera->pt_GetMatrix(), 2);
    // This is depth along the camera's third axis, not straight-line distance. An offset of (3, 0,
    // 4) with sight (0, 0, 1) gives 4 rather than 5, and a point behind the camera gives a
    // negative value.
    mf32_CameraDistance = pm::Dot(pm::Sub(instance->mst_Matrix.t_Translation, c), sight);
  }
  if (mu32_LiveCount == 0 || mb_Visible == 0 || (mu32_GeomDrawFlags & 1u) == 0) return;
  d->SetDrawCurrentMaterial(mpo_Material);
  d->mpo_CurrentGeometric = nullptr;
  d->mpt_CurrentMatrix = &mst_DisplayMatrix;
  d->SetDrawCurrentMatrix(&mst_DisplayMatrix);
  d->SetDrawCurrentMask(mu32_GeomDrawFlags);
  if (d->mpo_CurrentPass != nullptr) d->mpo_CurrentPass->PrepareInstance();
  d->SetWorldTrMatrix(&mst_DisplayMatrix);
  // The camera axes must be in place before SetPARticuleGeometry, because the fills orient the
  // quads and ribbons from them.
  if (K3D_gpo_Camera != nullptr) {
    const MTH_tt_Matrix44& c = *K3D_gpo_Camera->pt_GetMatrix();
    mv_CamRight = pm::Row(c, 0);
    mv_CamUp = pm::Row(c, 1);
    mv_CamDir = pm::Row(c, 2);
    mv_CamLeft = pm::Scale(mv_CamRight, -1.0f);
    mv_CamDown = pm::Scale(mv_CamUp, -1.0f);
    mv_CamBack = pm::Scale(mv_CamDir, -1.0f);
    mv_CamPosition = *K3D_gpo_Camera->pt_GetTranslation();
    const MTH_tt_Matrix44* view = d->getViewMatrix();
    mv_ViewColumn = {view->m02, view->m12, view->m22};
    mst_CameraMatrix.t_Rotation = c;
    mst_CameraMatrix.t_Scaled = c;
    mst_CameraMatrix.t_Translation = mv_CamPosition;
    mst_CameraMatrix.u32_Flags = 0;
  }
  if (SetPARticuleGeometry(instance) == 0) return;
  // An instance without bit 0x10 removes it from the draw mask set above from the element's flags.
  // This has to come after SetDrawCurrentMask, which would otherwise put the bit back.
  if (instance != nullptr && (instance->mu32_DrawMask & 0x10u) == 0) d->DrawCurrentMaskAnd(~0x10u);
  K3D_renderer* pass = d->mpo_CurrentPass;
  if (pass != nullptr) {
    pass->BeginInstance();
    DrawElements(instance, d->mpo_DrawCurrentMaterial, pass);
    pass->EndInstance();
  }
  if (K3D_gpo_VBManager != nullptr) K3D_gpo_VBManager->EndDraw();
}

void K3D_PARticule_Elem::DrawElements(K3D_VisualInstance* instance, K3D_material* material, K3D_renderer* pass) {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || pass == nullptr || material == nullptr || material->mu16_SubMaterialCount == 0) return;
  K3D_IndexBufferSet* set = mpo_DrawSet;
  if (set == nullptr) return;
  // One draw per phase, with element i of the set holding the range of phase i. The bound also
  // stops at the set's own element count, which is 20 for the sprite set.
  for (u32 i = 0; i < mu32_NumDraws && i < set->u32_GetElementCount(); ++i) {
    // The upper half of the entry is the sub-material: 0x00030000 selects 3. Without a table
    // entry, sub-material 0 is used.
    const u16 id = mpt_PhaseSubMaterials != nullptr && i < mu32_PhaseCount
                       ? static_cast<u16>(mpt_PhaseSubMaterials[i] >> 16)
                       : static_cast<u16>(0);
    K3D_material_atomic* sub = material->po_GetElementSub(i, id, instance);
    // A phase is skipped when its sub-material takes no part in this pass or when it has no
    // indices this frame.
    if (sub != nullptr && (sub->mu32_RenderMask & pass->mu32_ElementMask) != 0 &&
        set->t_GetElement(i).mu16_IndexCount != 0)
      pass->DrawElement(i, sub);
  }
}

// ---- The visual.

K3D_PARticule::K3D_PARticule() { mu8_Type = kVisualType; }

K3D_PARticule::~K3D_PARticule() {
  ReleaseContent();
  if (mpo_Instance != nullptr) {
    // The instance leaves the scene's sectors and drops its volume before it is deleted. The
    // volume is released afterwards, when the instance no longer points to it.
    K3D_Scene::RegisterInstanceVisibility(mpo_Instance, nullptr, 0);
    mpo_Instance->SetBV(nullptr);
    delete mpo_Instance;
    mpo_Instance = nullptr;
  }
  if (mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Release();
  mpo_BoundingVolume = nullptr;
  if (mpo_Material != nullptr) K3D_material::DestroyMat(mpo_Material);
  mpo_Material = nullptr;
}

void K3D_PARticule::InitVisualInstance() {
  // Volume and instance are made once, so a repeated call keeps them and just applies the settings
  // again.
  if (mpo_BoundingVolume == nullptr) mpo_BoundingVolume = new BV_OOBox(mst_WorldBox);
  if (mpo_Instance == nullptr) {
    mpo_Instance = new K3D_VisualInstance;
    if (mpo_Instance == nullptr) return;
    mpo_Instance->mu32_DrawMask = kInstanceDrawFlags;
  }
  K3D_VisualInstance& in = *mpo_Instance;
  in.mpo_Visual = in.mpo_CurrentVisual = this;
  MTH_tt_TrMatrix identity;
  MTH_TrMatrixSetIdentity(&identity);
  in.SetMatrix(identity);
  in.SetBV(mpo_BoundingVolume);
  // The two bytes are copied, so changing them on the visual later does not by itself alter the
  // instance.
  in.mu8_SortLayer = mu8_RenderByte1;
  in.mu8_RenderListOrder = mu8_RenderByte3;
  if (mpo_CurFormat == nullptr) UpdateVertexFormat();
  mpo_CurFormat = mpo_FormatLit;
  Reinit(&in);
}

void K3D_PARticule::Reinit(K3D_VisualInstance* instance) {
  if (instance == nullptr) return;
  // The instance carries the first element's material (the passes take
  // instances with a material) and the mask of every element's phases.
  K3D_material* material = nullptr;
  // Stops at the first element that has a material; elements without one are passed over.
  for (u32 i = 0; i < mu32_ElementCount && material == nullptr; ++i)
    if (mo_Elements[i] != nullptr) material = mo_Elements[i]->mpo_Material;
  instance->mpo_Material = material;
  instance->mu32_RenderMask = GetRenderMask(instance, material);
  instance->UpdateInternalDrawMask();
}

u32 K3D_PARticule::UpdateVertexFormat() {
  K3D_S* d = K3D_gpo_Display;
  K3D_VertexFormatManager* formats = d != nullptr ? d->mpo_VertexFormats : nullptr;
  if (formats != nullptr) {
    // Each format is fetched only while its pointer is null, which pairs one fetch with the one
    // release in ReleaseFormats.
    if (mpo_FormatLit == nullptr) mpo_FormatLit = formats->GetVertexFormat(PAR_kFormatLit);
    if (mpo_FormatBlend == nullptr) mpo_FormatBlend = formats->GetVertexFormat(PAR_kFormatBlend);
    if (mpo_FormatPlain == nullptr) mpo_FormatPlain = formats->GetVertexFormat(PAR_kFormatPlain);
  }
  mu32_VertexComponents = PAR_kFormatLit;
  return PAR_kFormatLit;
}

void K3D_PARticule::ReleaseFormats() {
  K3D_S* d = K3D_gpo_Display;
  K3D_VertexFormatManager* formats = d != nullptr ? d->mpo_VertexFormats : nullptr;
  for (K3D_VertexFormat** f : {&mpo_FormatLit, &mpo_FormatBlend, &mpo_FormatPlain}) {
    if (*f != nullptr && formats != nullptr) formats->ReleaseVertexFormat(*f);
    *f = nullptr;
  }
  mpo_CurFormat = nullptr;
}

u32 K3D_PARticule::GetRenderMask(K3D_VisualInstance* instance, K3D_material* material) {
  (void)instance;
  (void)material;
  u32 mask = 0;
  for (u32 i = 0; i < mu32_ElementCount; ++i) {
    K3D_PARticule_Elem* e = mo_Elements[i];
    if (e == nullptr || e->mpo_Model == nullptr) continue;
    K3D_material* mat = e->mpo_Material;
    if (mat == nullptr || mat->mu16_SubMaterialCount == 0 || mat->mapo_SubMaterials == nullptr) {
      // An element without a usable material contributes this default mask, the same one returned
      // when nothing sets a bit.
      mask |= 0x2002;
      continue;
    }
    // The sub-material masks read below may be out of date until this recomputes them.
    if (mat->mb_RenderMaskStale) mat->u32_ComputeRenderMask();
    const K3D_PArticleModel* m = e->mpo_Model;
    // A model without phases is treated as having one, which uses sub-material 0.
    const u32 phases = m->mu32_NumPhases != 0 ? m->mu32_NumPhases : 1u;
    for (u32 p = 0; p < phases; ++p) {
      u16 id = m->mpt_Phases != nullptr && p < m->mu32_NumPhases ? m->mpt_Phases[p].mu16_SubMaterial : u16{0};
      // An index past the end falls back to the last sub-material: 7 in a material of 4 becomes 3.
      // The count was checked above, so the subtraction cannot wrap.
      if (id >= mat->mu16_SubMaterialCount) id = static_cast<u16>(mat->mu16_SubMaterialCount - 1);
      if (const K3D_material_atomic* sub = mat->po_GetSub(id)) mask |= sub->mu32_RenderMask;
    }
  }
  return mask != 0 ? mask : 0x2002u;
}

void K3D_PARticule::Render(K3D_VisualInstance* instance) {
  K3D_S* d = K3D_gpo_Display;
  if (mu32_ElementCount == 0 || d == nullptr) return;
  d->mpo_CurrentVisualInstance = instance;
  if (mpo_FormatLit == nullptr) UpdateVertexFormat();
  DrawElements();
  d->mpo_CurrentVisualInstance = nullptr;
}

void K3D_PARticule::DrawElements() {
  K3D_S* d = K3D_gpo_Display;
  for (u32 i = 0; i < mu32_ElementCount; ++i) {
    K3D_PARticule_Elem* e = mo_Elements[i];
    if (e == nullptr || e->mpo_Model == nullptr || e->mpo_Model->mu32_Hidden != 0) continue;
    const K3D_PArticleModel* m = e->mpo_Model;
    if (m->me_Type != PAR_kTypeSprite && m->me_Type != PAR_kTypeTiledSprite && m->me_Type != PAR_kTypeTrace) continue;
    // Of the three types let through, only traces (type 1) have the low bit set; the sprite types
    // are 0 and 4.
    if ((static_cast<u32>(m->me_Type) & 1u) != 0)
      mpo_CurFormat = mpo_FormatLit;
    else if ((m->mu32_Flags & PAR_kModelTileBlendFlag) != 0 && m->mu32_TileBlend != 0)
      mpo_CurFormat = mpo_FormatBlend;
    else if ((m->mu32_Flags & PAR_kModelLitFlag) != 0)
      mpo_CurFormat = mpo_FormatLit;
    else
      mpo_CurFormat = mpo_FormatPlain;
    // Must precede the element's Render, since SetPARticuleGeometry reads the format from the
    // display when it binds the streams.
    if (d != nullptr) d->mpo_CurrentVertexFormat = mpo_CurFormat;
    e->Render(mpo_Instance);
  }
}

void K3D_PARticule::SetNumberSubSystemElement(u32 count) {
  if (count == mu32_ElementCount) return;
  if (count == 0) {
    mo_Elements.Reset();
    mu32_ElementCount = 0;
    return;
  }
  // If the table cannot be resized, the count keeps its old value.
  if (!mo_Elements.b_Resize(count)) return;
  // Runs only when the table grows. Null entries are valid, as the loops over the elements skip
  // them.
  for (u32 i = mu32_ElementCount; i < count; ++i) mo_Elements[i] = nullptr;
  mu32_ElementCount = count;
}

void K3D_PARticule::ReleaseContent() {
  // Frees the table alone; the elements belong to their emitters.
  mo_Elements.Reset();
  mu32_ElementCount = 0;
  ReleaseFormats();
}

void K3D_PARticule::Duplicate(K3D_PARticule* into) const {
  into->mu8_RenderByte1 = mu8_RenderByte1;
  into->mu8_RenderByte2 = mu8_RenderByte2;
  into->mu8_RenderByte3 = mu8_RenderByte3;
  into->mu32_DrawWord = mu32_DrawWord;
}

void K3D_PARticule::BuildBV(const MTH_tt_Box& box) {
  // Stored even when there is no volume yet, because InitVisualInstance later builds the volume
  // from this box.
  mst_WorldBox = box;
  ++mu32_BoxBuilds;
  if (mpo_BoundingVolume != nullptr) mpo_BoundingVolume->Build(box);
  if (mpo_Instance != nullptr) {
    mpo_Instance->UpdateBVChange(nullptr);
    Reinit(mpo_Instance);
  }
}

void K3D_PARticule::RegisterSectors(u32 visible, const u16* sectors, u32 count) {
  // At most eight sectors are kept: 12 become 8. A hidden visual or a null list gives 0.
  mu32_SectorCount = visible == 0 || sectors == nullptr ? 0 : count < 8 ? count : 8;
  for (u32 i = 0; i < mu32_SectorCount; ++i) mau16_Sectors[i] = sectors[i];
  mb_Registered = visible != 0 ? 1 : 0;
  // The material and mask are refreshed before the scene registers the instance.
  if (mpo_Instance != nullptr) Reinit(mpo_Instance);
  if (mpo_Instance != nullptr)
    K3D_Scene::RegisterInstanceVisibility(mpo_Instance, mb_Registered != 0 ? sectors : nullptr,
                                          mb_Registered != 0 ? mu32_SectorCount : 0u);
}
