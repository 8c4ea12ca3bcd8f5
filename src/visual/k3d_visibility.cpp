#include "visual/k3d_visibility.h"

#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_render_pool.h"
#include "visual/k3d_trace.h"

void K3D_VisibilityManager::SetSpecialCamera(const MTH_tt_Matrix44* matrix) {
  K3D_Trace("visi.special(%g,%g,%g)", static_cast<double>(matrix->m30), static_cast<double>(matrix->m31),
            static_cast<double>(matrix->m32));
  mst_SpecialCamera = *matrix;
}

void K3D_VisibilityManager::PushMode(u32 mode) {
  K3D_Trace("visi.push(%u)", mode);
  if (mu32_ModeDepth < K3D_kVisibilityModeDepth) mau32_Modes[mu32_ModeDepth] = mode;
  ++mu32_ModeDepth;
}

void K3D_VisibilityManager::PopMode() {
  K3D_Trace("visi.pop");
  if (mu32_ModeDepth > 0) --mu32_ModeDepth;
}

u32 K3D_VisibilityManager::u32_GetMode() const {
  if (mu32_ModeDepth == 0) return 0;
  const u32 top = mu32_ModeDepth - 1;
  return top < K3D_kVisibilityModeDepth ? mau32_Modes[top] : mau32_Modes[K3D_kVisibilityModeDepth - 1];
}

void K3D_VisibilityManager::RegisterInstance(K3D_GraphicInstance* instance) {
  if (instance == nullptr) return;
  instance->mu32_Flags |= K3D_kInstFlag_Registered;
  if (mo_InstanceIndex.emplace(instance, static_cast<u32>(mo_Instances.size())).second)
    mo_Instances.push_back(instance);
}

void K3D_VisibilityManager::UnregisterInstance(K3D_GraphicInstance* instance) {
  const auto at = mo_InstanceIndex.find(instance);
  if (at == mo_InstanceIndex.end()) return;
  const u32 index = at->second;
  mo_InstanceIndex.erase(at);
  K3D_GraphicInstance* last = mo_Instances.back();
  mo_Instances.pop_back();
  if (last != instance) {
    mo_Instances[index] = last;
    mo_InstanceIndex[last] = index;
  }
}

void K3D_VisibilityManager::ComputeVisibility(K3D_RenderListPool* pool, u32 frame, const MTH_tt_Matrix44& view) {
  mst_CameraPlane = MTH_tt_Plane{{-view.m02, -view.m12, -view.m22}, -view.m32};
  if (pool == nullptr) return;
  pool->Clear();
  for (K3D_GraphicInstance* instance : mo_Instances) {
    instance->CheckPreprocess(frame);
    if (pool->b_Accepts(instance)) pool->Add(instance);
  }
}
