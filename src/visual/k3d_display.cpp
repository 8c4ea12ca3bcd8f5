#include "visual/k3d_display.h"

#include "base/text/std_print.h"
#include "input/io_input.h"
#include "math/math_matrix44.h"
#include "platform/window/window.h"
#include "visual/k3d_trace.h"

K3D_S* K3D_gpo_Display = nullptr;
volatile u32 K3D::mb_Loading = 0;
volatile u32 K3D::mb_AbortLoading = 0;
volatile u32 K3D::mb_AsyncLoading = 0;
u32 K3D::mu32_TextureLoadLock = 0;

u32 K3D::b_Create(wnd::Window* window, u32) {
  mpo_Window = window;
  return window != nullptr ? 1u : 0u;
}

u32 K3D::b_BeginFrame(u32 windowIndex) {
  K3D_Trace("beginFrame(%u)", windowIndex);
  if (mpo_Window == nullptr) return 0;
  i32 width = 0;
  i32 height = 0;
  mpo_Window->GetClientSize(&width, &height);
  return width > 0 && height > 0 ? 1u : 0u;
}

void K3D::Render_BeginScene() { K3D_Trace("beginScene"); }
void K3D::Render_EndScene() { K3D_Trace("endScene"); }
void K3D::Present() { K3D_Trace("present"); }

void K3D::AssignViewport(f32 x, f32 y, f32 w, f32 h) {
  K3D_Trace("assign(%g,%g,%g,%g)", static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
            static_cast<double>(h));
  // The input layer measures the pointer against the viewport in window
  // pixels. The target is the window's client area, drawn from its top-left
  // corner (no display offset).
  i32 width = 0;
  i32 height = 0;
  if (mpo_Window != nullptr) mpo_Window->GetClientSize(&width, &height);
  const auto pixels = [](f32 fraction, i32 size) { return static_cast<i32>(fraction * static_cast<f32>(size)); };
  IO_ViewportRectSet(pixels(x, width), pixels(y, height), pixels(w, width), pixels(h, height));
}

void K3D::BeforeFrame() { K3D_Trace("beforeFrame"); }
void K3D::AfterFrame() { K3D_Trace("afterFrame"); }
void K3D::RenderViewport(u32 yes) { K3D_Trace("renderViewport(%u)", yes); }
void K3D::RenderViewpoint(u32 yes) { K3D_Trace("renderViewpoint(%u)", yes); }
void K3D::Flush2D() { K3D_Trace("flush2D"); }

void K3D::ComputeProjectionMatrix(MTH_tt_Matrix44* matrix, MTH_tt_Matrix44* second, u32 kind) {
  K3D_Trace("projection(%u)", kind);
  MTH_Matrix44SetIdentity(matrix);
  MTH_Matrix44SetIdentity(second);
}

void K3D::VP_SetViewPoints(K3D_tt_ViewPoint* viewpoint) {
  K3D_Trace("viewpoint(%u)", viewpoint != nullptr ? viewpoint->u32_Kind : 0u);
  mpt_ViewPoint = viewpoint;
}

void K3D::VP_SetParam(u32 type, u32 slot, u32 value) {
  K3D_Trace("vpParam(%u,%u,%u)", type, slot, value);
  if (type != K3D_kVPParamCubeFace || slot >= K3D_kVPParamSlots) return;
  mau32_CubeFaces[slot] = value;
  if (value != 0) mu32_CubeFaceCode = slot;
}

u32 K3D::VP_u32_GetParam(u32 type, u32 slot) const {
  if (type != K3D_kVPParamCubeFace || slot >= K3D_kVPParamSlots) return 0xFFFFFFFFu;
  return mau32_CubeFaces[slot];
}

void K3D::SetEngineViewNum(u32 number) {
  K3D_Trace("view(%u)", number);
  mu32_EngineViewNum = number;
}

void K3D_S::SetShaderPath(const char* folder) {
  STD_snprintf(maz_ShaderPath, static_cast<i32>(sizeof maz_ShaderPath), "%s/shaders", folder != nullptr ? folder : "");
}

void K3D_S::SetFogParams(const K3D_tt_Fog_* fog) {
  mst_Fog = *fog;
  const f32 range = fog->f32_Float2 - fog->f32_Float1;
  maf32_FogConstants[0] = range != 0.0f ? 1.0f / range : 0.0f;
  maf32_FogConstants[1] = range != 0.0f ? 1.0f - fog->f32_Float2 / range : 0.0f;
  mb_Fog = fog->u32_Word1 != 0 ? 1u : 0u;
}
