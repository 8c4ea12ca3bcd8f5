// Textures and surfaces: one factory, GRD_po_CreateTexture, makes every
// device texture of the program from a packed description and creation
// flags: 2D, cube and volume textures, plain or render targets. Textures lock
// level by level (and face by face), hold the surface a render target binds,
// carry the marks that keep a render target away from the samplers, and those
// in the default pool are made again after a device reset.
#pragma once

#include "driver/grd_render_context.h"
#include "driver/grd_resource.h"
#include "platform/sys/types.h"

// Packed texture description: bits 0-12 width, 13-25 height, 26-31 engine
// format; mip count (0: the factory chooses), face count (6: cube), depth (1:
// 2D or cube, more: volume).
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

// Texture creation flags. Other bits are kept in the stored flags (so a
// texture made again after a reset is made alike) and otherwise ignored.
inline constexpr u32 GRD_kTexture_RenderTarget = 0x1;    // pool DEFAULT, made again after a reset
inline constexpr u32 GRD_kTexture_DeviceTexture = 0x2;   // 2D: make a device texture (mip count 0: full chain)
inline constexpr u32 GRD_kTexture_Dynamic = 0x4;         // pool DEFAULT, made again after a reset
inline constexpr u32 GRD_kTexture_SystemMem = 0x8;       // 2D: system-memory pool (also makes a device texture)
inline constexpr u32 GRD_kTexture_Depth = 0x40;          // set by the factory for depth formats
inline constexpr u32 GRD_kTexture_AutoGenMipMap = 0x100;

// Engine lock flags of textures.
inline constexpr u32 GRD_kTextureLock_ReadOnly = 0x1;
inline constexpr u32 GRD_kTextureLock_Discard = 0x2;

// One lock of a texture level: what to lock (rectangle of 2D levels, null
// for the whole level; mip level; cube face 0 to 5; engine lock flags) and
// what the lock gave (data, row pitch, slice pitch of volumes).
struct GRD_tt_TextureLockInfo {
  GRD_tt_TextureLockInfo(u32 lockFlags, u32 level, u32 face)
      : u8_MipLevel(static_cast<u8>(level)), u8_Face(static_cast<u8>(face)), u8_LockFlags(static_cast<u8>(lockFlags)) {}

  void* p_Data = nullptr;
  u32 u32_Pitch = 0;
  u32 u32_SlicePitch = 0;
  const GRD_tt_Rect* pt_Rect = nullptr;
  u8 u8_MipLevel = 0;
  u8 u8_Face = 0;
  u8 u8_LockFlags = 0;
  u8 u8_Spare = 0;
};

// Bytes per pixel of a device format, in halves (DXT1 is one half).
u32 GRD_u32_GetFormatHalfBytes(gfx::Format format);

// ---- Surfaces ----

class GRD_Surface_Base : public GRD_Resource {
 public:
  GRD_Surface_Base() : GRD_Resource(Kind_Surface) {}
};

class GRD_Surface_DX9 : public GRD_Surface_Base {
 public:
  gfx::Surface* po_GetSurface() const { return static_cast<gfx::Surface*>(mpo_DeviceObject); }
};

class GRD_Surface_DX9_PC : public GRD_Surface_DX9 {};

// One device surface, held with a reference of its own.
class GRD_Surface : public GRD_Surface_DX9_PC {
 public:
  // Takes a reference to the surface; `size` is its memory size in bytes.
  GRD_Surface(gfx::Surface* surface, u32 size);
  ~GRD_Surface() override;
};

// ---- Textures ----

class GRD_BaseTexture : public GRD_Resource {
 public:
  // Bits of the flag word.
  static constexpr u16 kFlag_VertexStages = 0x000F;
  static constexpr u16 kFlag_BoundAsTarget = 0x0010;
  static constexpr u16 kFlag_Released = 0x0020;  // set when the device texture went at a reset, cleared by restoring

  GRD_BaseTexture(u8 kind, const GRD_tt_TextureDesc& desc, u32 flags);
  // Leaves the driver's reset list, the shadow and the contexts; lets the
  // device texture go.
  ~GRD_BaseTexture() override;

  // Makes the device texture again from the stored description and flags
  // (after a reset); an empty texture of the same kind, size and format.
  u32 RestoreDeviceObject() override;
  void ReleaseDeviceObject() override;

  // Makes the device object of the description and flags: 1, or 0 when the
  // device refused (the object then has no device texture).
  virtual u32 b_Create(const GRD_tt_TextureDesc& desc, u32 flags) = 0;
  // Fills the data pointer and pitches and returns 1, or zeroes them and
  // returns 0.
  virtual u32 b_Lock(GRD_tt_TextureLockInfo* info) = 0;
  virtual void Unlock(const GRD_tt_TextureLockInfo& info) = 0;
  // The device lock flags of engine lock flags.
  virtual u32 u32_ConvertLockFlags(u32 engineFlags) const;

  const GRD_tt_TextureDesc& t_GetDesc() const { return mt_Desc; }
  u32 ux_GetWidth() const { return mt_Desc.ux_GetWidth(); }
  u32 ux_GetHeight() const { return mt_Desc.ux_GetHeight(); }
  u32 ux_GetFormat() const { return mt_Desc.ux_GetFormat(); }
  u32 ux_GetMipCount() const { return mt_Desc.u8_MipCount; }
  u32 b_IsCube() const { return mu8_Kind == Kind_TextureCube; }
  // The device texture (null for a render target that is a plain surface).
  gfx::BaseTexture* po_GetDeviceTexture() const { return static_cast<gfx::BaseTexture*>(mpo_DeviceObject); }
  // The level-0 surface of 2D kinds (or the surface of a target without
  // device texture); null for cube and volume textures.
  virtual gfx::Surface* po_GetSurface() const { return nullptr; }
  // A referenced surface of a level and face to bind as a target, or null.
  virtual gfx::Surface* po_GetTargetSurface(u32 mipLevel, u32 face) const = 0;

  u32 b_IsBoundAsRenderTarget() const { return (mu16_Flags & kFlag_BoundAsTarget) != 0; }
  void SetBoundAsRenderTarget(u32 on) {
    mu16_Flags = static_cast<u16>(on ? (mu16_Flags | kFlag_BoundAsTarget) : (mu16_Flags & ~kFlag_BoundAsTarget));
  }
  u16 mu16_PixelStages = 0;  // pixel stages holding the texture
  u16 mu16_Flags = 0;        // bits 0-3 vertex-texture stages, bit 4 bound as a render target, bit 5 released

 protected:
  // Lets the device objects go (the 2D kinds also their surface).
  virtual void DropDeviceObjects();
  // Keeps a new cube or volume texture; the mip count becomes its level
  // count, the size 0.
  u32 b_TakeLevels(gfx::BaseTexture* texture);
  GRD_tt_TextureDesc mt_Desc;
};

class GRD_Texture2D_DX9 : public GRD_BaseTexture {
 public:
  GRD_Texture2D_DX9(const GRD_tt_TextureDesc& desc, u32 flags) : GRD_BaseTexture(Kind_Texture2D, desc, flags) {}
};

class GRD_Texture2D_DX9_PC : public GRD_Texture2D_DX9 {
 public:
  GRD_Texture2D_DX9_PC(const GRD_tt_TextureDesc& desc, u32 flags) : GRD_Texture2D_DX9(desc, flags) {}
  ~GRD_Texture2D_DX9_PC() override;

  u32 b_Create(const GRD_tt_TextureDesc& desc, u32 flags) override;
  u32 b_Lock(GRD_tt_TextureLockInfo* info) override;
  void Unlock(const GRD_tt_TextureLockInfo& info) override;
  gfx::Surface* po_GetSurface() const override { return mpo_Surface != nullptr ? mpo_Surface->po_GetSurface() : nullptr; }
  gfx::Surface* po_GetTargetSurface(u32 mipLevel, u32 face) const override;
  GRD_Surface* po_GetSurfaceObject() const { return mpo_Surface; }
  // Holds a reference to a device surface as the level-0 surface (wrapping).
  void AdoptSurface(gfx::Surface* surface, u32 size);

 protected:
  void DropDeviceObjects() override;
  GRD_Surface* mpo_Surface = nullptr;
};

class GRD_Texture2DRT_DX9_PC : public GRD_Texture2D_DX9_PC {
 public:
  GRD_Texture2DRT_DX9_PC(const GRD_tt_TextureDesc& desc, u32 flags) : GRD_Texture2D_DX9_PC(desc, flags) {}
  // A 2D texture; without a device texture, a plain render-target or
  // depth-stencil surface of the description's size and format.
  u32 b_Create(const GRD_tt_TextureDesc& desc, u32 flags) override;
};

class GRD_TextureCube_DX9 : public GRD_BaseTexture {
 public:
  GRD_TextureCube_DX9(const GRD_tt_TextureDesc& desc, u32 flags) : GRD_BaseTexture(Kind_TextureCube, desc, flags) {}
};

class GRD_TextureCube_DX9_PC : public GRD_TextureCube_DX9 {
 public:
  GRD_TextureCube_DX9_PC(const GRD_tt_TextureDesc& desc, u32 flags) : GRD_TextureCube_DX9(desc, flags) {}
  u32 b_Create(const GRD_tt_TextureDesc& desc, u32 flags) override;
  u32 b_Lock(GRD_tt_TextureLockInfo* info) override;
  void Unlock(const GRD_tt_TextureLockInfo& info) override;
  u32 u32_ConvertLockFlags(u32 engineFlags) const override;
  gfx::Surface* po_GetTargetSurface(u32 mipLevel, u32 face) const override;
};

class GRD_TextureCubeRT_DX9_PC : public GRD_TextureCube_DX9_PC {
 public:
  GRD_TextureCubeRT_DX9_PC(const GRD_tt_TextureDesc& desc, u32 flags) : GRD_TextureCube_DX9_PC(desc, flags) {}
};

class GRD_Texture3D_DX9 : public GRD_BaseTexture {
 public:
  GRD_Texture3D_DX9(const GRD_tt_TextureDesc& desc, u32 flags) : GRD_BaseTexture(Kind_TextureVolume, desc, flags) {}
};

class GRD_Texture3D_DX9_PC : public GRD_Texture3D_DX9 {
 public:
  GRD_Texture3D_DX9_PC(const GRD_tt_TextureDesc& desc, u32 flags) : GRD_Texture3D_DX9(desc, flags) {}
  u32 b_Create(const GRD_tt_TextureDesc& desc, u32 flags) override;
  u32 b_Lock(GRD_tt_TextureLockInfo* info) override;
  void Unlock(const GRD_tt_TextureLockInfo& info) override;
  u32 u32_ConvertLockFlags(u32 engineFlags) const override;
  gfx::Surface* po_GetTargetSurface(u32, u32) const override { return nullptr; }
};

// The names the renderer uses.
using GRD_Texture2D = GRD_Texture2D_DX9_PC;
using GRD_Texture2DRT = GRD_Texture2DRT_DX9_PC;
using GRD_TextureCube = GRD_TextureCube_DX9_PC;
using GRD_TextureCubeRT = GRD_TextureCubeRT_DX9_PC;

// Makes a texture of the description and flags (the description's mip count
// is filled in when it was 0). Null only for a render-target request whose
// depth is not 1 and when memory runs out; a texture the device refused is
// returned without device texture. Render targets and dynamic textures that
// were made join the driver's reset list.
GRD_BaseTexture* GRD_po_CreateTexture(GRD_tt_TextureDesc* desc, u32 flags);
// The same from loose values (mip count 0: the factory chooses).
inline GRD_BaseTexture* GRD_po_CreateTexture(u32 width, u32 height, u32 format, u32 mipCount, u32 flags) {
  GRD_tt_TextureDesc desc(width, height, format, mipCount, 1, 1);
  return GRD_po_CreateTexture(&desc, flags);
}
// A render-target texture around a device surface, holding a reference to
// it (the back buffer, the automatic depth surface). Not on the reset list:
// the driver makes these again itself.
GRD_BaseTexture* GRD_po_WrapSurface(gfx::Surface* surface);
