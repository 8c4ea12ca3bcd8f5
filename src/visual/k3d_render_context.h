// Render contexts: where and how the next draws go (colour and depth
// targets, viewport, scissor, user clip planes, projection and view). The
// display keeps a stack of ten (K3D::RenderContext_*); applying a context
// hands its driver part to the graphics driver and loads its matrices into
// the display's cached matrix set.
#pragma once

#include "driver/grd_render_context.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_texture;

// A viewport in pixels with its depth range.
struct K3D_tt_TmpViewport {
  i32 i32_X = 0;
  i32 i32_Y = 0;
  i32 i32_Width = 0;
  i32 i32_Height = 0;
  f32 f32_MinZ = 0.0f;
  f32 f32_MaxZ = 1.0f;
};

class K3D_RenderContext {
 public:
  // Flag word.
  static constexpr u16 kFlag_ProjSet = 0x1;
  static constexpr u16 kFlag_ViewSet = 0x2;
  static constexpr u16 kFlag_ClipPlanesUsed = 0x4;
  static constexpr u16 kFlag_Applied = 0x8;
  static constexpr u16 kFlag_DriverOption = 0x10;
  // The driver context's own flag bit that carries kFlag_DriverOption.
  static constexpr u8 kDriverFlag_Option = 0x4;
  static constexpr u32 kColorBuffers = 4;
  static constexpr u32 kClipPlanes = 4;
  // The option word the driver gets when a context is applied to restore.
  static constexpr u32 kRestoreOptions = 0x103;

  K3D_RenderContext() { Reset(); }

  // Zeroes the record; the flags become 4 (clip planes used).
  void Reset();

  // Stores the texture and hands its device texture (or none) to the
  // driver context's target n with that mip level and layer.
  void SetColorBuffer(u32 n, K3D_texture* texture, u32 mipLevel, u32 layer);
  void SetDepthBuffer(K3D_texture* texture);
  void SetViewport(i32 x, i32 y, i32 width, i32 height, f32 minZ, f32 maxZ);
  void SetViewport(const K3D_tt_TmpViewport& viewport) {
    SetViewport(viewport.i32_X, viewport.i32_Y, viewport.i32_Width, viewport.i32_Height, viewport.f32_MinZ,
                viewport.f32_MaxZ);
  }
  // Driver scissor {left, top, right - left, bottom - top}.
  void SetScissor(i32 left, i32 top, i32 right, i32 bottom);
  // Stores plane n (0 to 3); the count becomes at least n + 1.
  void SetClippingPlane(u32 n, const MTH_tt_Vector4& plane);
  void SetProj(const MTH_tt_Matrix44* proj, const MTH_tt_Matrix44* projWithoutScissor);
  void SetView(const MTH_tt_Matrix44* view);

  // Applies the context once (the applied flag keeps it from being sent
  // again): the driver context (option word 0x103 when restoring, else 0),
  // the clip planes and the matrices.
  void SetToAPI(u32 restore);
  // Clears the applied flag.
  void UnsetToAPI() { ResetIsSet(); }
  // Loads the matrices only.
  void SetMatrixToAPI() const;

  K3D_texture* po_GetColorBuffer(u32 n) const { return n < kColorBuffers ? mapo_Color[n] : nullptr; }
  K3D_texture* po_GetDepthBuffer() const { return mpo_Depth; }
  const MTH_tt_Matrix44& t_GetProj() const { return mst_Proj; }
  const MTH_tt_Matrix44& t_GetProjWithoutScissor() const { return mst_ProjWithoutScissor; }
  const MTH_tt_Matrix44& t_GetView() const { return mst_View; }
  const MTH_tt_Vector4& t_GetClippingPlane(u32 n) const { return mat_ClipPlanes[n]; }
  u32 u32_GetClippingPlaneNbr() const { return mu8_ClipPlanes; }
  u32 u32_GetFlags() const { return mu16_Flags; }
  u32 b_GetIsSet() const { return (mu16_Flags & kFlag_Applied) != 0 ? 1u : 0u; }
  void ResetIsSet() { mu16_Flags = static_cast<u16>(mu16_Flags & ~kFlag_Applied); }
  void SetFlags(u32 set, u32 mask) { mu16_Flags = static_cast<u16>(set | (mu16_Flags & ~mask)); }
  u32 b_TestFlags(u32 bits) const { return (mu16_Flags & bits) != 0 ? 1u : 0u; }
  void SetScissorUsed(u32 on) { st_Driver.SetFlags(on != 0 ? GRD_RenderContext::kFlag_Scissor : 0u, GRD_RenderContext::kFlag_Scissor); }
  void SetClippingPlaneUsed(u32 on) { SetFlags(on != 0 ? kFlag_ClipPlanesUsed : 0u, kFlag_ClipPlanesUsed); }
  void SetClippingPlaneNbr(u32 n) { mu8_ClipPlanes = static_cast<u8>(n <= kClipPlanes ? n : kClipPlanes); }

  K3D_texture* mapo_Color[kColorBuffers];
  K3D_texture* mpo_Depth;
  GRD_RenderContext st_Driver;
  u8 mu8_ClipPlanes;
  u16 mu16_Flags;
  MTH_tt_Vector4 mat_ClipPlanes[kClipPlanes];
  MTH_tt_Matrix44 mst_Proj;
  MTH_tt_Matrix44 mst_ProjWithoutScissor;
  MTH_tt_Matrix44 mst_View;
};
