#include "visual/k3d_display.h"

#include "base/text/std_print.h"
#include "platform/window/window.h"

K3D_S* K3D_gpo_Display = nullptr;

u32 K3D::b_Create(wnd::Window* window, u32) {
  mpo_Window = window;
  return window != nullptr ? 1u : 0u;
}

u32 K3D::b_BeginFrame(u32) {
  if (mpo_Window == nullptr) return 0;
  i32 width = 0;
  i32 height = 0;
  mpo_Window->GetClientSize(&width, &height);
  return width > 0 && height > 0 ? 1u : 0u;
}

void K3D_S::SetShaderPath(const char* folder) {
  STD_snprintf(maz_ShaderPath, static_cast<i32>(sizeof maz_ShaderPath), "%s/shaders", folder != nullptr ? folder : "");
}
