// Textures as the driver's render targets and samplers need them: 2D textures
// and render targets, with or without a device texture, and wrapped device
// surfaces (the back buffer, the automatic depth surface).
//
// This is the least form the render contexts and the state cache stand on:
// cube and volume textures, memory sizes, general locking and re-creation
// after a reset come with the full texture module.
#pragma once

#include "driver/grd_resource.h"
#include "platform/sys/types.h"

// Packed texture description: bits 0-12 width, 13-25 height, 26-31 engine
// format; mip count (0: the factory chooses), face count, depth.
struct GRD_tt_TextureDesc {
  GRD_tt_TextureDesc() = default;
  GRD_tt_TextureDesc(u32 width, u32 height, u32 format, u32 mips, u32 faces, u32 depth)
      : u32_Packed((width & 0x1FFF) | ((height & 0x1FFF) << 13) | ((format & 0x3F) << 26)),
        u8_MipCount(static_cast<u8>(mips)),
        u8_FaceCount(static_cast<u8>(faces)),
        u16_Depth(static_cast<u16>(depth)) {}

  u32 ux_GetWidth() const { return u32_Packed & 0x1FFF; }
  u32 ux_GetHeight() const { return (u32_Packed >> 13) & 0x1FFF; }
  u32 ux_GetFormat() const { return u32_Packed >> 26; }

  u32 u32_Packed = 0;
  u8 u8_MipCount = 0;
  u8 u8_FaceCount = 0;
  u16 u16_Depth = 0;
};

// Texture creation flags.
inline constexpr u32 GRD_kTexture_RenderTarget = 0x1;
inline constexpr u32 GRD_kTexture_DeviceTexture = 0x2;
inline constexpr u32 GRD_kTexture_Dynamic = 0x4;
inline constexpr u32 GRD_kTexture_SystemMem = 0x8;
inline constexpr u32 GRD_kTexture_Depth = 0x40;

class GRD_BaseTexture : public GRD_Resource {
 public:
  // Bits of the flag word.
  static constexpr u16 kFlag_VertexStages = 0x000F;
  static constexpr u16 kFlag_BoundAsTarget = 0x0010;

  GRD_BaseTexture(u8 kind, const GRD_tt_TextureDesc& desc, u32 flags);
  ~GRD_BaseTexture() override;

  const GRD_tt_TextureDesc& t_GetDesc() const { return mt_Desc; }
  u32 ux_GetWidth() const { return mt_Desc.ux_GetWidth(); }
  u32 ux_GetHeight() const { return mt_Desc.ux_GetHeight(); }
  u32 ux_GetFormat() const { return mt_Desc.ux_GetFormat(); }
  u32 b_IsCube() const { return mu8_Kind == Kind_TextureCube; }
  // The device texture (null for a render target that is a plain surface).
  gfx::BaseTexture* po_GetDeviceTexture() const { return static_cast<gfx::BaseTexture*>(mpo_DeviceObject); }
  // The level-0 surface (or the surface of a target without device texture).
  gfx::Surface* po_GetSurface() const { return mpo_Surface; }
  // A referenced surface of a level and face to bind as a target, or null.
  gfx::Surface* po_GetTargetSurface(u32 mipLevel, u32 face) const;

  u32 b_IsBoundAsRenderTarget() const { return (mu16_Flags & kFlag_BoundAsTarget) != 0; }
  void SetBoundAsRenderTarget(u32 on) {
    mu16_Flags = static_cast<u16>(on ? (mu16_Flags | kFlag_BoundAsTarget) : (mu16_Flags & ~kFlag_BoundAsTarget));
  }
  u16 mu16_PixelStages = 0;  // pixel stages holding the texture
  u16 mu16_Flags = 0;        // bits 0-3 vertex-texture stages, bit 4 bound as a render target

  // Locks level 0 of a 2D device texture: 1 with data and pitch, else 0.
  u32 b_LockLevel0(void** data, u32* pitch);
  void UnlockLevel0();

 protected:
  friend GRD_BaseTexture* GRD_po_CreateTexture(GRD_tt_TextureDesc*, u32);
  friend GRD_BaseTexture* GRD_po_WrapSurface(gfx::Surface*);
  GRD_tt_TextureDesc mt_Desc;
  gfx::Surface* mpo_Surface = nullptr;
};

// Makes a 2D texture or render target (null for anything else, and for
// formats the device does not support). A render-target texture without
// flag 2 is a plain render-target or depth-stencil surface.
GRD_BaseTexture* GRD_po_CreateTexture(GRD_tt_TextureDesc* desc, u32 flags);
// A render-target texture around a device surface, holding a reference to it.
GRD_BaseTexture* GRD_po_WrapSurface(gfx::Surface* surface);
