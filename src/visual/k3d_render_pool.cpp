/*
 * Routes the visible instances of one scene render into the lists that the passes draw, then puts
 * those lists in drawing order. A frame runs Clear, Add for the offered instances, then
 * PostProcess; Add only appends, so without Clear the previous frame's instances would be drawn
 * again. In K3D_RL_PoolOldGen the per-view arrays exist from AllocOrders on, and mu8_ViewCount is
 * the bound that Clear, Add and PostProcess share. The shadow pool batches its lists instead of
 * sorting them.
 */
#include "visual/k3d_render_pool.h"

#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_visual_instance.h"

namespace {

// The camera plane visibility measures fading against (the display's
// visibility manager's; depth along +z without a display).
MTH_tt_Plane FadePlane() {
  if (K3D_gpo_Display != nullptr) return K3D_gpo_Display->mo_Visibility.t_GetCameraPlane();
  // With this plane a point at z = 5 lies at distance -5, which ComputeFadeFactor negates into
  // depth 5.
  return MTH_tt_Plane{{0.0f, 0.0f, -1.0f}, 0.0f};
}

// 0 nearer than two thirds of the cull distance, then from 1 down to 0
// over the last third.
void ComputeFadeFactor(K3D_VisualInstance& instance) {
  f32 fade = 0.0f;
  if (BV_BoundingVolume* volume = instance.GetBV()) {
    f32 farthest = 0.0f, nearest = 0.0f;
    volume->GetDistFromPlane(instance.mst_Matrix, FadePlane(), farthest, nearest);
    // Distances are negative in front of the camera plane, so the greatest one, negated, is the
    // depth of the volume's nearest point. With a cull distance of 90 the fade starts past depth
    // 60: depth 75 gives (90 - 75) / 30 = 0.5, while depth 60 itself still gives 0.
    const f32 nearDepth = -farthest;
    const f32 length = instance.mf32_CullDistance;
    if (length - length / 3.0f < nearDepth) fade = (length - nearDepth) / (length / 3.0f);
  }
  instance.mf32_FadeFactor = fade;
}

// Fits plain lists only. A depth-sorted list must run Sort even when empty, because that drops the
// plane tree of the previous sort, which AddSorted would otherwise still follow.
void SortIfSeveral(K3D_RenderList& list) {
  if (list.u32_GetCount() > 1) list.Sort();
}

}  // namespace

u32 K3D_RenderListPool::b_Accepts(const K3D_GraphicInstance* instance) const {
  return (instance->mu32_RenderMask & (mu32_AcceptMask | K3D_kRM_EveryView)) != 0 ? 1u : 0u;
}

// ---- K3D_RL_PoolOldGen ----

K3D_RL_PoolOldGen::K3D_RL_PoolOldGen() : K3D_RenderListPool(kAcceptMask) {
  mo_FrontToBackSpare.b_Create(128);
  mo_ShadowCasters.b_Create(64);
  mo_List10000.b_Create(16);
  mo_Glow.b_Create(16);
  mo_Lights.b_Create(16);
  mo_Spare.b_Create(16);
  mo_OcclusionSilhouettes.b_Create(mcu32_ListSize_OcclusionSilhouettes);
  mo_Movies.b_Create(16);
}

K3D_RL_PoolOldGen::~K3D_RL_PoolOldGen() { FreeOrders(); }

void K3D_RL_PoolOldGen::FreeOrders() {
  mpo_Opaque.reset();
  mpo_OpaqueSecond.reset();
  mpo_Refraction.reset();
  mpo_RefractionAfterCopy.reset();
  mpo_Transparent.reset();
  mpo_Water.reset();
  // A count of 0 keeps the loops and Add away from the arrays that were just freed.
  mu8_ViewCount = 0;
}

void K3D_RL_PoolOldGen::AllocOrders(u8 count) {
  FreeOrders();
  mpo_Opaque = std::make_unique<K3D_RenderList_FrontToBack[]>(count);
  mpo_OpaqueSecond = std::make_unique<K3D_RenderList_BackToFront[]>(count);
  mpo_Refraction = std::make_unique<K3D_RenderList[]>(count);
  mpo_RefractionAfterCopy = std::make_unique<K3D_RenderList[]>(count);
  mpo_Transparent = std::make_unique<K3D_RenderList_BackToFront[]>(count);
  mpo_Water = std::make_unique<K3D_RenderList_BackToFront[]>(count);
  for (u32 v = 0; v < count; ++v) {
    mpo_Opaque[v].b_Create(128);
    mpo_OpaqueSecond[v].b_Create(128);
    mpo_Transparent[v].b_Create(128);
    mpo_Refraction[v].b_Create(16);
    mpo_RefractionAfterCopy[v].b_Create(16);
    mpo_Water[v].b_Create(16);
  }
  // Set last, once the arrays exist and have their storage, since this count is what lets Add
  // index them.
  mu8_ViewCount = count;
}

void K3D_RL_PoolOldGen::Clear() {
  for (u32 v = 0; v < mu8_ViewCount; ++v) {
    mpo_Opaque[v].Clear();
    mpo_OpaqueSecond[v].Clear();
    mpo_Refraction[v].Clear();
    mpo_RefractionAfterCopy[v].Clear();
    mpo_Transparent[v].Clear();
    mpo_Water[v].Clear();
  }
  for (K3D_RenderList* list : {static_cast<K3D_RenderList*>(&mo_FrontToBackSpare),
                               static_cast<K3D_RenderList*>(&mo_ShadowCasters), &mo_List10000, &mo_Glow, &mo_Lights,
                               &mo_Spare, &mo_OcclusionSilhouettes, static_cast<K3D_RenderList*>(&mo_Movies)})
    list->Clear();
}

void K3D_RL_PoolOldGen::Add(K3D_GraphicInstance* instance) {
  auto* visual = dynamic_cast<K3D_VisualInstance*>(instance);
  const u32 v = visual != nullptr ? visual->mu8_RenderListOrder : 0u;
  // Before AllocOrders the count is 0, so even order 0, which non-visual instances take, is out of
  // range.
  const bool inRange = v < mu8_ViewCount;
  const u32 mask = instance->mu32_RenderMask;

  // This route tests the flags word, not the render mask, so a movie instance still needs a mask
  // bit that passes b_Accepts to be offered here.
  if ((instance->mu32_Flags & K3D_kInstFlag_Movie) != 0) mo_Movies.Add(instance);
  if ((mask & K3D_kRM_Opaque) != 0 && inRange) {
    K3D_SymmetryData::Process(&mpo_Opaque[v], instance);
    mpo_Opaque[v].Add(instance);
  }
  if ((mask & K3D_kRM_Transparent) != 0) {
    if (!inRange) return;
    if (visual != nullptr && visual->mu32_FadeNearCullDistance != 0) ComputeFadeFactor(*visual);
    K3D_SymmetryData::Process(&mpo_Transparent[v], instance);
    mpo_Transparent[v].Add(instance);
  }
  if ((mask & K3D_kRM_ShadowCaster) != 0) mo_ShadowCasters.Add(instance);
  if ((mask & K3D_kRM_Glow) != 0) mo_Glow.Add(instance);
  if ((mask & K3D_kRM_Refraction) != 0) {
    if (!inRange) return;
    mpo_Refraction[v].Add(instance);
  }
  if ((mask & K3D_kRM_RefractionAfterCopy) != 0) {
    if (!inRange) return;
    mpo_RefractionAfterCopy[v].Add(instance);
  }
  if ((mask & K3D_kRM_List10000) != 0) mo_List10000.Add(instance);
  if ((mask & K3D_kRM_Water) != 0) {
    if (!inRange) return;
    mpo_Water[v].Add(instance);
  }
  if ((mask & K3D_kRM_Light) != 0) mo_Lights.Add(instance);
  if ((mask & K3D_kRM_Silhouette) != 0) mo_OcclusionSilhouettes.Add(instance);
}

void K3D_RL_PoolOldGen::PostProcess() {
  for (u32 v = 0; v < mu8_ViewCount; ++v) {
    mpo_Opaque[v].Sort();
    mpo_OpaqueSecond[v].Sort();
    mpo_Transparent[v].Sort();
    mpo_Water[v].Sort();
    SortIfSeveral(mpo_Refraction[v]);
    SortIfSeveral(mpo_RefractionAfterCopy[v]);
  }
  mo_FrontToBackSpare.Sort();
  mo_ShadowCasters.Sort();
  // These lists use the base Sort, which does nothing, so they are drawn in the order Add filled
  // them.
  SortIfSeveral(mo_List10000);
  SortIfSeveral(mo_Glow);
  SortIfSeveral(mo_Lights);
  mo_Movies.Sort();
}

// ---- K3D_RL_PoolShadow ----

K3D_RL_PoolShadow::K3D_RL_PoolShadow() : K3D_RenderListPool(K3D_kRM_Shadow) {
  // Add takes nothing in this pool, so whatever these lists hold was put into mao_Lists directly.
  for (K3D_RenderList& list : mao_Lists) list.b_Create(128);
}

void K3D_RL_PoolShadow::Clear() {
  for (K3D_RenderList& list : mao_Lists) list.Clear();
}

void K3D_RL_PoolShadow::PostProcess() {
  K3D_InstancingManager* manager = K3D_po_GetInstancingManager();
  if (manager == nullptr || K3D_gpo_Display->mb_InstancingOn == 0) return;
  // A list of one instance cannot reach kInstancingMinimum, which is 2.
  for (K3D_RenderList& list : mao_Lists)
    if (list.u32_GetCount() > 1) manager->ProcessInstancing(&list, kInstancingMinimum);
}

// ---- K3D_RL_FullPool ----

K3D_RL_FullPool::K3D_RL_FullPool() : K3D_RenderListPool(0x200A) { mo_List.b_Create(64); }
