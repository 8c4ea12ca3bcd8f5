/*
 * Creates, locks, restores and frees the 2D, cube and volume textures and the plain surfaces used
 * as render targets. The factory settles flags and mip count, picks the class and calls its
 * b_Create, which fills the device object and, for 2D kinds, a separately held level-0 surface.
 * Render targets and dynamic textures that were made are registered with the driver, so that
 * ReleaseDeviceObject and later RestoreDeviceObject can carry them over a device reset using the
 * stored description and flags. Locks share one finishing step, which gives failures the same form
 * in all kinds.
 */
#include "driver/grd_texture.h"


#include "driver/grd_driver.h"
#include "driver/grd_format.h"

// ---- Sizes ----

u32 GRD_u32_GetFormatHalfBytes(gfx::Format format) {
  using gfx::Format;
  // Counting in halves keeps DXT1 a whole number; R8G8B8, three bytes, gives 6. Formats not listed
  // count as four bytes per pixel.
  switch (format) {
    case Format::R8G8B8: return 6;
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::A8L8:
    case Format::V8U8:
    case Format::D16:
    case Format::L16:
    case Format::R16F:
    case Format::YUY2:
    case Format::DF16: return 4;
    case Format::A8:
    case Format::P8:
    case Format::L8:
    case Format::DXT2:
    case Format::DXT3:
    case Format::DXT4:
    case Format::DXT5: return 2;
    case Format::A16B16G16R16:
    case Format::A16B16G16R16F:
    case Format::G32R32F: return 16;
    case Format::A32B32G32R32F: return 32;
    case Format::DXT1: return 1;
    case Format::Null: return 0;
    default: return 8;
  }
}

namespace {

// Bytes of `levels` levels from width x height down, each level halving
// both sides (never below 1).
u32 LevelBytes(u32 width, u32 height, u32 levels, gfx::Format format) {
  const u64 half = GRD_u32_GetFormatHalfBytes(format);
  u64 total = 0;
  for (u32 i = 0; i < levels; ++i) {
    // Halves are summed in 64 bits and divided once at the end: 4 x 2 with 3 levels at four bytes
    // per pixel gives 64 + 16 + 8 = 88, so 44 bytes. Compressed levels are counted by pixel, not
    // by 4 x 4 block, so their smallest levels come out below their real size.
    total += static_cast<u64>(width) * height * half;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  total /= 2;
  // Sizes beyond 32 bits are held at the maximum instead of wrapping.
  return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(total);
}

u32 FloorLog2(u32 v) {
  u32 r = 0;
  while (v > 1) {
    v >>= 1;
    ++r;
  }
  return r;
}

// Cube and volume locks know only read-only.
u32 ReadOnlyLockFlags(u32 engineFlags) {
  return gfx::Lock::NoSysLock | ((engineFlags & GRD_kTextureLock_ReadOnly) ? gfx::Lock::ReadOnly : 0);
}

// Usage bits a cube or 2D texture takes from its flags.
u32 TextureUsage(u32 flags) {
  u32 usage = 0;
  if (flags & GRD_kTexture_Dynamic) usage |= gfx::Usage::Dynamic;
  // Depth wins when both flags are set, as Direct3D 9 does not accept both usages on one texture.
  if (flags & GRD_kTexture_Depth)
    usage |= gfx::Usage::DepthStencil;
  else if (flags & GRD_kTexture_RenderTarget)
    usage |= gfx::Usage::RenderTarget;
  if (flags & GRD_kTexture_AutoGenMipMap) usage |= gfx::Usage::AutoGenMipMap;
  return usage;
}

// Direct3D 9 does not allow these kinds in the managed pool, and default-pool resources must be
// released before a device reset.
bool InDefaultPool(u32 flags) {
  return (flags & (GRD_kTexture_Depth | GRD_kTexture_RenderTarget | GRD_kTexture_Dynamic)) != 0;
}

// Fills the lock's result: the data and pitches of a lock that worked, or
// null and zeroes.
u32 FinishLock(GRD_tt_TextureLockInfo* info, bool locked, void* data, i32 pitch, i32 slicePitch) {
  // A lock that reports success without data counts as failed, so the return value and the pointer
  // always agree.
  if (!locked || data == nullptr) {
    data = nullptr;
    pitch = 0;
    slicePitch = 0;
  }
  info->p_Data = data;
  info->u32_Pitch = static_cast<u32>(pitch);
  info->u32_SlicePitch = static_cast<u32>(slicePitch);
  return data != nullptr;
}

}  // namespace

// ---- Surfaces ----

GRD_Surface::GRD_Surface(gfx::Surface* surface, u32 size) {
  if (surface != nullptr) surface->AddRef();
  mpo_DeviceObject = surface;
  mu32_Size = size;
}

GRD_Surface::~GRD_Surface() {
  if (mpo_DeviceObject != nullptr) mpo_DeviceObject->Release();
}

// ---- Base texture ----

GRD_BaseTexture::GRD_BaseTexture(u8 kind, const GRD_tt_TextureDesc& desc, u32 flags) : GRD_Resource(kind), mt_Desc(desc) {
  mu32_Flags = flags;
}

GRD_BaseTexture::~GRD_BaseTexture() {
  if (GRD_gpo_Driver != nullptr) {
    // The same two flags decide registration in the factory. Wrapped surfaces also pass here,
    // although they never joined the list.
    if (mu32_Flags & (GRD_kTexture_RenderTarget | GRD_kTexture_Dynamic)) GRD_gpo_Driver->RegisterResource(this, 0);
    GRD_gpo_Driver->ForgetTexture(this);
  }
  if (mpo_DeviceObject != nullptr) mpo_DeviceObject->Release();
  mpo_DeviceObject = nullptr;
}

void GRD_BaseTexture::DropDeviceObjects() {
  if (mpo_DeviceObject != nullptr) mpo_DeviceObject->Release();
  mpo_DeviceObject = nullptr;
}

void GRD_BaseTexture::ReleaseDeviceObject() {
  DropDeviceObjects();
  mu32_Size = 0;
  mu16_Flags |= kFlag_Released;
}

u32 GRD_BaseTexture::RestoreDeviceObject() {
  DropDeviceObjects();
  // b_Create overwrites the pointers without releasing them, hence the drop before it. The
  // released mark is cleared even when creation fails; only the return value tells.
  const u32 ok = b_Create(mt_Desc, mu32_Flags);
  mu16_Flags &= static_cast<u16>(~kFlag_Released);
  return ok;
}

u32 GRD_BaseTexture::b_TakeLevels(gfx::BaseTexture* texture) {
  // Takes over the reference from the device's create call, so there is no AddRef.
  mpo_DeviceObject = texture;
  mt_Desc.u8_MipCount = static_cast<u8>(texture->GetLevelCount());
  mu32_Size = 0;
  return 1;
}

u32 GRD_BaseTexture::u32_ConvertLockFlags(u32 engineFlags) const {
  u32 flags = gfx::Lock::NoSysLock;
  if (engineFlags & GRD_kTextureLock_ReadOnly) flags |= gfx::Lock::ReadOnly;
  if (engineFlags & GRD_kTextureLock_Discard) flags |= gfx::Lock::Discard;
  return flags;
}

// ---- 2D textures ----

GRD_Texture2D_DX9_PC::~GRD_Texture2D_DX9_PC() {
  // The base destructor cannot reach this class's DropDeviceObjects, so the surface has to be
  // released here.
  if (mpo_Surface != nullptr) mpo_Surface->Release();
  mpo_Surface = nullptr;
}

void GRD_Texture2D_DX9_PC::DropDeviceObjects() {
  // A level surface keeps its parent texture alive in Direct3D 9, so both must go before the
  // texture is really freed.
  if (mpo_Surface != nullptr) mpo_Surface->Release();
  mpo_Surface = nullptr;
  GRD_BaseTexture::DropDeviceObjects();
}

void GRD_Texture2D_DX9_PC::AdoptSurface(gfx::Surface* surface, u32 size) {
  if (mpo_Surface != nullptr) mpo_Surface->Release();
  // The new GRD_Surface adds its own reference, so the caller keeps and must release the one it
  // has. With a null surface, or when memory runs out, no surface is held and the size is 0.
  mpo_Surface = surface != nullptr ? new GRD_Surface(surface, size) : nullptr;
  mu32_Size = mpo_Surface != nullptr ? size : 0;
}

u32 GRD_Texture2D_DX9_PC::b_Create(const GRD_tt_TextureDesc& desc, u32 flags) {
  // Success without a device object: neither flag asks for a texture. The render-target class
  // relies on this and makes a plain surface instead.
  if (!(flags & (GRD_kTexture_DeviceTexture | GRD_kTexture_SystemMem))) return 1;
  gfx::Device* device = GRD_po_GetDevice();
  if (device == nullptr || GRD_gpo_Driver == nullptr) return 0;
  const u32 format = desc.ux_GetFormat();
  u32 code = (flags & GRD_kTexture_Dynamic) ? 16 : 0;
  if (flags & GRD_kTexture_Depth)
    code |= 8;
  else if (flags & GRD_kTexture_RenderTarget)
    code |= 1;
  if (!GRD_gpo_Driver->b_CheckTextureFormat(format, code)) return 0;

  const u32 usage = TextureUsage(flags);
  // The default pool takes precedence, so a dynamic texture with the SystemMem flag does not end
  // up in system memory.
  const gfx::Pool pool = InDefaultPool(flags)
                             ? gfx::Pool::Default
                             : ((flags & GRD_kTexture_SystemMem) ? gfx::Pool::SystemMem : gfx::Pool::Managed);
  const gfx::Format deviceFormat = GRD_e_GetDeviceFormat(format);
  const u32 width = desc.ux_GetWidth(), height = desc.ux_GetHeight();
  gfx::Texture* texture = nullptr;
  if (gfx::Failed(device->CreateTexture(width, height, desc.u8_MipCount, usage, deviceFormat, pool, &texture, nullptr)))
    return 0;
  mpo_DeviceObject = texture;
  gfx::Surface* level0 = nullptr;
  if (gfx::Succeeded(texture->GetSurfaceLevel(0, &level0))) {
    AdoptSurface(level0, 0);
    level0->Release();
  }
  // Must follow AdoptSurface, which has just set the size to 0; the texture carries the bytes of
  // the whole chain.
  mu32_Size = LevelBytes(width, height, desc.u8_MipCount, deviceFormat);
  return 1;
}

u32 GRD_Texture2DRT_DX9_PC::b_Create(const GRD_tt_TextureDesc& desc, u32 flags) {
  GRD_Texture2D_DX9_PC::b_Create(desc, flags);
  // The result of the base call is not enough, as it is 1 also when no texture was asked for. The
  // device object decides, so a refused texture falls back to a plain surface too.
  if (mpo_DeviceObject != nullptr) return 1;
  gfx::Device* device = GRD_po_GetDevice();
  if (device == nullptr) return 0;
  const gfx::Format deviceFormat = GRD_e_GetDeviceFormat(desc.ux_GetFormat());
  const u32 width = desc.ux_GetWidth(), height = desc.ux_GetHeight();
  gfx::Surface* surface = nullptr;
  const gfx::Result result =
      (flags & GRD_kTexture_Depth)
          ? device->CreateDepthStencilSurface(width, height, deviceFormat, gfx::MultiSample::None, 0, 1, &surface, nullptr)
          : device->CreateRenderTarget(width, height, deviceFormat, gfx::MultiSample::None, 0, 0, &surface, nullptr);
  if (gfx::Failed(result)) return 0;
  // Adopt before releasing: the reference from the create call keeps the surface alive until
  // GRD_Surface holds its own.
  AdoptSurface(surface, LevelBytes(width, height, 1, deviceFormat));
  surface->Release();
  return mpo_Surface != nullptr;
}

u32 GRD_Texture2D_DX9_PC::b_Lock(GRD_tt_TextureLockInfo* info) {
  auto* texture = static_cast<gfx::Texture*>(po_GetDeviceTexture());
  gfx::LockedRect locked{};
  gfx::Rect rect{};
  const gfx::Rect* area = nullptr;
  if (info->pt_Rect != nullptr) {
    const GRD_tt_Rect& r = *info->pt_Rect;
    // The device wants edges, with right and bottom exclusive: X 8, Y 4, W 16, H 2 becomes 8, 4,
    // 24, 6.
    rect = {r.u16_X, r.u16_Y, r.u16_X + r.u16_W, r.u16_Y + r.u16_H};
    area = &rect;
  }
  const bool ok = texture != nullptr &&
                  gfx::Succeeded(texture->LockRect(info->u8_MipLevel, &locked, area, u32_ConvertLockFlags(info->u8_LockFlags)));
  return FinishLock(info, ok, locked.pBits, locked.Pitch, 0);
}

void GRD_Texture2D_DX9_PC::Unlock(const GRD_tt_TextureLockInfo& info) {
  if (auto* texture = static_cast<gfx::Texture*>(po_GetDeviceTexture())) texture->UnlockRect(info.u8_MipLevel);
}

gfx::Surface* GRD_Texture2D_DX9_PC::po_GetTargetSurface(u32 mipLevel, u32 /*face*/) const {
  auto* texture = static_cast<gfx::Texture*>(po_GetDeviceTexture());
  // Levels above 0 come from the device with a reference already added, while the held level-0
  // surface needs an AddRef, so the caller releases either one alike. A target without device
  // texture gives its one surface for any level.
  if (texture != nullptr && mipLevel != 0) {
    gfx::Surface* surface = nullptr;
    return gfx::Succeeded(texture->GetSurfaceLevel(mipLevel, &surface)) ? surface : nullptr;
  }
  gfx::Surface* surface = po_GetSurface();
  if (surface != nullptr) surface->AddRef();
  return surface;
}

// ---- Cube textures ----

u32 GRD_TextureCube_DX9_PC::b_Create(const GRD_tt_TextureDesc& desc, u32 flags) {
  gfx::Device* device = GRD_po_GetDevice();
  if (device == nullptr) return 0;
  gfx::CubeTexture* texture = nullptr;
  // The width serves as the edge length; the height is not used. The SystemMem flag has no effect
  // on cubes.
  if (gfx::Failed(device->CreateCubeTexture(desc.ux_GetWidth(), desc.u8_MipCount, TextureUsage(flags),
                                            GRD_e_GetDeviceFormat(desc.ux_GetFormat()),
                                            InDefaultPool(flags) ? gfx::Pool::Default : gfx::Pool::Managed, &texture,
                                            nullptr)))
    return 0;
  return b_TakeLevels(texture);
}

u32 GRD_TextureCube_DX9_PC::u32_ConvertLockFlags(u32 engineFlags) const { return ReadOnlyLockFlags(engineFlags); }

u32 GRD_TextureCube_DX9_PC::b_Lock(GRD_tt_TextureLockInfo* info) {
  auto* texture = static_cast<gfx::CubeTexture*>(po_GetDeviceTexture());
  // Faces 0 to 5 pass unchanged; 6 and above become 0x7FFFFFFF. Unlock maps the same way, so both
  // calls name the same face.
  const u32 face = info->u8_Face <= 5 ? info->u8_Face : 0x7FFFFFFFu;
  gfx::LockedRect locked{};
  const bool ok = texture != nullptr &&
                  gfx::Succeeded(texture->LockRect(face, info->u8_MipLevel, &locked, nullptr, u32_ConvertLockFlags(info->u8_LockFlags)));
  return FinishLock(info, ok, locked.pBits, locked.Pitch, 0);
}

void GRD_TextureCube_DX9_PC::Unlock(const GRD_tt_TextureLockInfo& info) {
  if (auto* texture = static_cast<gfx::CubeTexture*>(po_GetDeviceTexture()))
    texture->UnlockRect(info.u8_Face <= 5 ? info.u8_Face : 0x7FFFFFFFu, info.u8_MipLevel);
}

gfx::Surface* GRD_TextureCube_DX9_PC::po_GetTargetSurface(u32 mipLevel, u32 face) const {
  auto* texture = static_cast<gfx::CubeTexture*>(po_GetDeviceTexture());
  gfx::Surface* surface = nullptr;
  // The device call takes face before level, the reverse of this method. The caller owns the
  // reference it gives.
  if (texture == nullptr || gfx::Failed(texture->GetCubeMapSurface(face, mipLevel, &surface))) return nullptr;
  return surface;
}

// ---- Volume textures ----

u32 GRD_Texture3D_DX9_PC::b_Create(const GRD_tt_TextureDesc& desc, u32 flags) {
  gfx::Device* device = GRD_po_GetDevice();
  if (device == nullptr) return 0;
  const bool dynamic = (flags & GRD_kTexture_Dynamic) != 0;
  gfx::VolumeTexture* texture = nullptr;
  // Only the dynamic flag affects a volume; the other creation flags change neither usage nor
  // pool.
  if (gfx::Failed(device->CreateVolumeTexture(desc.ux_GetWidth(), desc.ux_GetHeight(), desc.u16_Depth, desc.u8_MipCount,
                                              dynamic ? gfx::Usage::Dynamic : 0u,
                                              GRD_e_GetDeviceFormat(desc.ux_GetFormat()),
                                              dynamic ? gfx::Pool::Default : gfx::Pool::Managed, &texture, nullptr)))
    return 0;
  return b_TakeLevels(texture);
}

u32 GRD_Texture3D_DX9_PC::u32_ConvertLockFlags(u32 engineFlags) const { return ReadOnlyLockFlags(engineFlags); }

u32 GRD_Texture3D_DX9_PC::b_Lock(GRD_tt_TextureLockInfo* info) {
  auto* texture = static_cast<gfx::VolumeTexture*>(po_GetDeviceTexture());
  gfx::LockedBox locked{};
  // Locks the whole level; pt_Rect is not looked at for volumes.
  const bool ok = texture != nullptr &&
                  gfx::Succeeded(texture->LockBox(info->u8_MipLevel, &locked, nullptr, u32_ConvertLockFlags(info->u8_LockFlags)));
  return FinishLock(info, ok, locked.pBits, locked.RowPitch, locked.SlicePitch);
}

void GRD_Texture3D_DX9_PC::Unlock(const GRD_tt_TextureLockInfo& info) {
  if (auto* texture = static_cast<gfx::VolumeTexture*>(po_GetDeviceTexture())) texture->UnlockBox(info.u8_MipLevel);
}

// ---- Factory ----

GRD_BaseTexture* GRD_po_CreateTexture(GRD_tt_TextureDesc* desc, u32 flags) {
  const u32 format = desc->ux_GetFormat();
  // The format alone decides the depth flag; whatever the caller passed for it is overwritten.
  if (GRD_b_IsDepthFormat(format))
    flags |= GRD_kTexture_Depth;
  else
    flags &= ~GRD_kTexture_Depth;
  const u32 renderTarget = flags & GRD_kTexture_RenderTarget;
  if (desc->u8_MipCount == 0) {
    const u32 w = desc->ux_GetWidth(), h = desc->ux_GetHeight();
    // The shorter side sets the chain: 256 x 64 gives 6 + 1 = 7 levels, ending at 4 x 1, not at 1
    // x 1.
    desc->u8_MipCount = (renderTarget || !(flags & GRD_kTexture_DeviceTexture))
                            ? 1
                            : static_cast<u8>(FloorLog2(w < h ? w : h) + 1);
  }
  GRD_BaseTexture* texture = nullptr;
  if (renderTarget) {
    // The face count is tested before the depth, so a cube's depth value does not matter.
    if (desc->u8_FaceCount == 6)
      texture = new GRD_TextureCubeRT_DX9_PC(*desc, flags);
    else if (desc->u16_Depth == 1)
      texture = new GRD_Texture2DRT_DX9_PC(*desc, flags);
    else
      return nullptr;
  } else if (desc->u8_FaceCount == 6) {
    texture = new GRD_TextureCube_DX9_PC(*desc, flags);
  } else if (desc->u16_Depth == 1) {
    texture = new GRD_Texture2D_DX9_PC(*desc, flags);
  } else {
    texture = new GRD_Texture3D_DX9_PC(*desc, flags);
  }
  if (texture == nullptr) return nullptr;
  const u32 made = texture->b_Create(*desc, flags);
  // Cube and volume textures learn their level count from the device.
  desc->u8_MipCount = static_cast<u8>(texture->ux_GetMipCount());
  // A texture whose creation failed is still returned but not registered.
  if (made && (flags & (GRD_kTexture_RenderTarget | GRD_kTexture_Dynamic)) && GRD_gpo_Driver != nullptr)
    GRD_gpo_Driver->RegisterResource(texture, 1);
  return texture;
}

GRD_BaseTexture* GRD_po_WrapSurface(gfx::Surface* surface) {
  gfx::SurfaceDesc sd{};
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&sd))) return nullptr;
  const u32 format = GRD_u32_FormatFromDevice(sd.Format);
  const u32 flags = GRD_kTexture_RenderTarget | (GRD_b_IsDepthFormat(format) ? GRD_kTexture_Depth : 0);
  // Only the constructor runs, not b_Create, so there is no device texture: locks fail and the
  // adopted surface is all it holds.
  auto* texture = new GRD_Texture2DRT_DX9_PC(GRD_tt_TextureDesc(sd.Width, sd.Height, format, 1, 1, 1), flags);
  if (texture == nullptr) return nullptr;
  texture->AdoptSurface(surface, LevelBytes(sd.Width, sd.Height, 1, sd.Format));
  return texture;
}
