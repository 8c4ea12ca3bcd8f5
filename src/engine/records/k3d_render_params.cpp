/*
 * Clears and copies render-parameter records as raw bytes, padding included, so the two records of
 * a copy must not overlap.
 */
#include "engine/records/k3d_render_params.h"

#include <cstring>

K3D_tt_RenderParams::K3D_tt_RenderParams() {
  st_Fog = K3D_tt_Fog_{};
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

void K3D_tt_RenderParams::Copy(K3D_tt_RenderParams* destination, const K3D_tt_RenderParams* source) {
  std::memcpy(static_cast<void*>(destination), source, sizeof(*destination));
}
