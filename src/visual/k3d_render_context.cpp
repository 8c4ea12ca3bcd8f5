/*
 * Records the targets, viewport, scissor, clip planes and camera matrices for coming draws, and
 * sends them to the display in one step. Setters only change the record; SetToAPI passes the
 * driver part on, then the clip planes, and finishes with SetMatrixToAPI. The applied flag makes a
 * second SetToAPI do nothing, and the setters do not clear it, so a context changed after being
 * applied must have the flag reset before it is applied again.
 */
#include "visual/k3d_render_context.h"

#include <cstring>

#include "math/math_matrix44.h"
#include "visual/k3d_display.h"
#include "visual/materials/k3d_texture.h"

void K3D_RenderContext::Reset() {
  for (K3D_texture*& texture : mapo_Color) texture = nullptr;
  mpo_Depth = nullptr;
  st_Driver.Reset();
  mu8_ClipPlanes = 0;
  mu16_Flags = kFlag_ClipPlanesUsed;
  std::memset(mat_ClipPlanes, 0, sizeof mat_ClipPlanes);
  std::memset(&mst_Proj, 0, sizeof mst_Proj);
  std::memset(&mst_ProjWithoutScissor, 0, sizeof mst_ProjWithoutScissor);
  std::memset(&mst_View, 0, sizeof mst_View);
}

void K3D_RenderContext::SetColorBuffer(u32 n, K3D_texture* texture, u32 mipLevel, u32 layer) {
  if (n >= kColorBuffers) return;
  mapo_Color[n] = texture;
  // The device texture is looked up now, not when the context is applied, so a texture whose
  // device object is replaced later must be set again.
  st_Driver.SetColorBuffer(n, texture != nullptr ? texture->mpo_DeviceTexture : nullptr, mipLevel, layer);
}

void K3D_RenderContext::SetDepthBuffer(K3D_texture* texture) {
  mpo_Depth = texture;
  st_Driver.SetDepthBuffer(texture != nullptr ? texture->mpo_DeviceTexture : nullptr);
}

void K3D_RenderContext::SetViewport(i32 x, i32 y, i32 width, i32 height, f32 minZ, f32 maxZ) {
  const auto clamp = [](i32 v) { return static_cast<u32>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
  st_Driver.SetViewport(GRD_tt_Viewport(clamp(x), clamp(y), clamp(width), clamp(height), minZ, maxZ));
}

void K3D_RenderContext::SetScissor(i32 left, i32 top, i32 right, i32 bottom) {
  const auto clamp = [](i32 v) { return static_cast<u16>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
  GRD_tt_Rect rect;
  rect.u16_X = clamp(left);
  rect.u16_Y = clamp(top);
  // Reversed edges give an empty rectangle: left 100 and right 50 make -50, which is clamped to 0.
  rect.u16_W = clamp(right - left);
  rect.u16_H = clamp(bottom - top);
  st_Driver.SetScissor(rect);
}

void K3D_RenderContext::SetClippingPlane(u32 n, const MTH_tt_Vector4& plane) {
  if (n >= kClipPlanes) return;
  mat_ClipPlanes[n] = plane;
  // The count only grows here. Setting plane 2 alone on a reset context makes it 3, with planes 0
  // and 1 still all zero.
  if (mu8_ClipPlanes < n + 1) mu8_ClipPlanes = static_cast<u8>(n + 1);
}

void K3D_RenderContext::SetProj(const MTH_tt_Matrix44* proj, const MTH_tt_Matrix44* projWithoutScissor) {
  // Both matrices are copied and neither pointer may be null.
  mst_Proj = *proj;
  mst_ProjWithoutScissor = *projWithoutScissor;
  mu16_Flags |= kFlag_ProjSet;
}

void K3D_RenderContext::SetView(const MTH_tt_Matrix44* view) {
  mst_View = *view;
  mu16_Flags |= kFlag_ViewSet;
}

void K3D_RenderContext::SetToAPI(u32 restore) {
  if ((mu16_Flags & kFlag_Applied) != 0) return;
  mu16_Flags |= kFlag_Applied;
  K3D* display = K3D_gpo_Display;
  if (display == nullptr) return;
  if (mapo_Color[0] != nullptr) {
    display->mu32_AppliedTargetWidth = mapo_Color[0]->mu16_Width;
    display->mu32_AppliedTargetHeight = mapo_Color[0]->mu16_Height;
  }
  st_Driver.SetFlags((mu16_Flags & kFlag_DriverOption) != 0 ? kDriverFlag_Option : 0u, kDriverFlag_Option);
  display->ApplyDriverContext(&st_Driver, restore != 0 ? kRestoreOptions : 0u);
  // One bit per plane: a count of 3 gives 8 - 1 = 7, and a count of 0 gives 0, which turns all
  // planes off.
  display->SetClipPlaneState((1u << mu8_ClipPlanes) - 1u);
  for (u32 i = 0; i < mu8_ClipPlanes; ++i) display->SetClipPlane(i, &mat_ClipPlanes[i]);
  SetMatrixToAPI();
}

void K3D_RenderContext::SetMatrixToAPI() const {
  K3D* display = K3D_gpo_Display;
  if (display == nullptr) return;
  // A matrix that was not set in this context leaves the display's current one in force.
  if ((mu16_Flags & kFlag_ProjSet) != 0) {
    display->mst_Proj = mst_Proj;
    display->mst_CameraProj = mst_ProjWithoutScissor;
    MTH_Matrix44InvertReal(&display->mst_InvProj, &display->mst_Proj);
    MTH_Matrix44Transpose(&display->mst_InvProjT, &display->mst_InvProj);
  }
  if ((mu16_Flags & kFlag_ViewSet) != 0) {
    display->mst_View = mst_View;
    MTH_Matrix44InvertOrtho(&display->mst_ViewInv, &display->mst_View);
    MTH_Matrix44Transpose(&display->mst_ViewInvT, &display->mst_ViewInv);
  }
  // Runs last because the combined matrices depend on the projection and view loaded above.
  display->UpdateViewProjMatrixInternal();
}
