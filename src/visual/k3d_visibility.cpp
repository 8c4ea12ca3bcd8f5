#include "visual/k3d_visibility.h"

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
