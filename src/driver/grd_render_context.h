// Render contexts: the targets the renderer draws into (up to four colour
// targets and a depth-stencil target), with an optional viewport and scissor.
#pragma once

#include "platform/sys/types.h"

class GRD_BaseTexture;

struct GRD_tt_Viewport {
  GRD_tt_Viewport() = default;
  GRD_tt_Viewport(u32 x, u32 y, u32 width, u32 height, f32 minZ, f32 maxZ)
      : u16_X(static_cast<u16>(x)),
        u16_Y(static_cast<u16>(y)),
        u16_Width(static_cast<u16>(width)),
        u16_Height(static_cast<u16>(height)),
        f32_MinZ(minZ),
        f32_MaxZ(maxZ) {}
  bool operator==(const GRD_tt_Viewport&) const = default;

  u16 u16_X = 0, u16_Y = 0, u16_Width = 0, u16_Height = 0;
  f32 f32_MinZ = 0.0f, f32_MaxZ = 0.0f;
};

struct GRD_tt_Rect {
  bool operator==(const GRD_tt_Rect&) const = default;
  u16 u16_X = 0, u16_Y = 0, u16_W = 0, u16_H = 0;
};

// One target: a texture (or null), its mip level and layer (the cube face;
// ignored for 2D textures).
struct GRD_tt_RenderTargetInfo {
  bool operator==(const GRD_tt_RenderTargetInfo&) const = default;
  GRD_BaseTexture* po_Texture = nullptr;
  u16 u16_MipLevel = 0;
  u16 u16_Layer = 0;
};

// Four A8R8G8B8 clear colours, one per colour target: one colour fills all
// four; two (a, b) give a, b, a, a; three (a, b, c) give a, b, c, a.
struct GRD_tt_ClearColor {
  GRD_tt_ClearColor() : au32_Colors{0, 0, 0, 0} {}
  explicit GRD_tt_ClearColor(u32 a) : au32_Colors{a, a, a, a} {}
  GRD_tt_ClearColor(u32 a, u32 b) : au32_Colors{a, b, a, a} {}
  GRD_tt_ClearColor(u32 a, u32 b, u32 c) : au32_Colors{a, b, c, a} {}
  GRD_tt_ClearColor(u32 a, u32 b, u32 c, u32 d) : au32_Colors{a, b, c, d} {}
  u32 au32_Colors[4];
};

// Target slots: 0 to 3 colour, 8 depth-stencil.
inline constexpr u32 GRD_kDepthStencilSlot = 8;

class GRD_RenderContext {
 public:
  static constexpr u8 kFlag_Viewport = 0x1;
  static constexpr u8 kFlag_Scissor = 0x2;

  GRD_RenderContext() = default;
  GRD_RenderContext(const GRD_RenderContext&) = default;
  GRD_RenderContext& operator=(const GRD_RenderContext&) = default;

  // Index 0: the count becomes 1 (0 for null) and targets 1 to 3 are cleared
  // (target 0 too for null). Index 1 to 3 beyond the count: a texture raises
  // the count to index + 1, null changes nothing further.
  void SetColorBuffer(u32 index, GRD_BaseTexture* texture, u32 mipLevel, u32 layer);
  void SetDepthBuffer(GRD_BaseTexture* texture);
  void SetViewport(const GRD_tt_Viewport& viewport) {
    mt_Viewport = viewport;
    mu8_Flags |= kFlag_Viewport;
  }
  void SetScissor(const GRD_tt_Rect& rect) {
    mt_Scissor = rect;
    mu8_Flags |= kFlag_Scissor;
  }
  void SetFlags(u32 set, u32 mask) { mu8_Flags = static_cast<u8>(set | (mu8_Flags & ~mask)); }
  u32 b_TestFlags(u32 bits) const { return (mu8_Flags & bits) != 0; }
  void Reset() { *this = GRD_RenderContext(); }

  const GRD_tt_RenderTargetInfo* pt_GetRTInfo(u32 index) const { return &mat_Color[index]; }
  // index 8: the depth-stencil target.
  const GRD_tt_RenderTargetInfo* pt_GetRTorDSInfo(u32 index) const {
    return index == GRD_kDepthStencilSlot ? &mt_DepthStencil : &mat_Color[index];
  }
  GRD_BaseTexture* po_GetRenderTarget(u32 index) const { return mat_Color[index].po_Texture; }
  u32 ux_GetMipLevel(u32 index) const { return mat_Color[index].u16_MipLevel; }
  u32 ux_GetLayerIndex(u32 index) const { return mat_Color[index].u16_Layer; }
  const GRD_tt_Viewport* pt_GetViewport() const { return &mt_Viewport; }
  const GRD_tt_Rect* pt_GetScissor() const { return &mt_Scissor; }
  u32 ux_GetRTCount() const { return mu8_Count; }
  f32 f_GetAspectRatio() const { return mf32_AspectRatio; }
  GRD_BaseTexture* po_GetDepthBuffer() const { return mt_DepthStencil.po_Texture; }
  u32 b_IsUsingDepthStencil() const { return mt_DepthStencil.po_Texture != nullptr; }
  // Width and height of colour target 0, else of the depth-stencil target.
  u32 ux_GetWidth() const;
  u32 ux_GetHeight() const;
  // 0x100 with a depth-stencil target, plus 1, 3, 7 or 15 for 1 to 4 colour
  // targets.
  u32 ux_GetMRTMask() const;
  u32 b_IsFloatColorBuffer() const;
  void ComputeAspectRatio(const GRD_BaseTexture* texture);

  // The same object, or every field equal but the mip level and layer of
  // colour target 3.
  u32 b_IsSameRenderContext(const GRD_RenderContext& other) const;
  bool operator==(const GRD_RenderContext& other) const { return b_IsSameRenderContext(other) != 0; }

 private:
  u8 mu8_Flags = 0;
  u8 mu8_Count = 0;
  u16 mu16_Spare = 0;
  f32 mf32_AspectRatio = 0.0f;
  GRD_tt_Viewport mt_Viewport;
  GRD_tt_Rect mt_Scissor;
  GRD_tt_RenderTargetInfo mt_DepthStencil;
  GRD_tt_RenderTargetInfo mat_Color[4];
};
