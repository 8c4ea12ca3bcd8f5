#include "driver/grd_texture.h"

#include "driver/grd_driver.h"
#include "driver/grd_format.h"

GRD_BaseTexture::GRD_BaseTexture(u8 kind, const GRD_tt_TextureDesc& desc, u32 flags) : GRD_Resource(kind), mt_Desc(desc) {
  mu32_Flags = flags;
}

GRD_BaseTexture::~GRD_BaseTexture() {
  if (GRD_gpo_Driver != nullptr) GRD_gpo_Driver->ForgetTexture(this);
  if (mpo_Surface != nullptr) mpo_Surface->Release();
  if (mpo_DeviceObject != nullptr) mpo_DeviceObject->Release();
}

gfx::Surface* GRD_BaseTexture::po_GetTargetSurface(u32 mipLevel, u32 /*face*/) const {
  gfx::Texture* texture = static_cast<gfx::Texture*>(po_GetDeviceTexture());
  if (texture != nullptr && mipLevel != 0) {
    gfx::Surface* surface = nullptr;
    return gfx::Succeeded(texture->GetSurfaceLevel(mipLevel, &surface)) ? surface : nullptr;
  }
  if (mpo_Surface != nullptr) mpo_Surface->AddRef();
  return mpo_Surface;
}

u32 GRD_BaseTexture::b_LockLevel0(void** data, u32* pitch) {
  *data = nullptr;
  *pitch = 0;
  gfx::Texture* texture = static_cast<gfx::Texture*>(po_GetDeviceTexture());
  gfx::LockedRect locked{};
  if (texture == nullptr || gfx::Failed(texture->LockRect(0, &locked, nullptr, gfx::Lock::NoSysLock))) return 0;
  *data = locked.pBits;
  *pitch = static_cast<u32>(locked.Pitch);
  return 1;
}

void GRD_BaseTexture::UnlockLevel0() {
  if (auto* texture = static_cast<gfx::Texture*>(po_GetDeviceTexture())) texture->UnlockRect(0);
}

GRD_BaseTexture* GRD_po_CreateTexture(GRD_tt_TextureDesc* desc, u32 flags) {
  const u32 format = desc->ux_GetFormat();
  if (GRD_b_IsDepthFormat(format))
    flags |= GRD_kTexture_Depth;
  else
    flags &= ~0xC0u;
  if (desc->u8_MipCount == 0) desc->u8_MipCount = 1;  // full chains come with the texture module
  if (desc->u8_FaceCount == 6 || desc->u16_Depth != 1) return nullptr;
  gfx::Device* device = GRD_po_GetDevice();
  auto* texture = new GRD_BaseTexture(GRD_Resource::Kind_Texture2D, *desc, flags);
  if (texture == nullptr || device == nullptr) return texture;
  const gfx::Format deviceFormat = GRD_e_GetDeviceFormat(format);
  const u32 width = desc->ux_GetWidth(), height = desc->ux_GetHeight();
  if (flags & (GRD_kTexture_DeviceTexture | GRD_kTexture_SystemMem)) {
    u32 usage = 0;
    if (flags & GRD_kTexture_Dynamic) usage |= gfx::Usage::Dynamic;
    if (flags & GRD_kTexture_Depth)
      usage |= gfx::Usage::DepthStencil;
    else if (flags & GRD_kTexture_RenderTarget)
      usage |= gfx::Usage::RenderTarget;
    const gfx::Pool pool = (flags & (GRD_kTexture_Depth | GRD_kTexture_RenderTarget | GRD_kTexture_Dynamic))
                               ? gfx::Pool::Default
                               : ((flags & GRD_kTexture_SystemMem) ? gfx::Pool::SystemMem : gfx::Pool::Managed);
    gfx::Texture* deviceTexture = nullptr;
    if (gfx::Succeeded(device->CreateTexture(width, height, desc->u8_MipCount, usage, deviceFormat, pool, &deviceTexture,
                                             nullptr))) {
      texture->mpo_DeviceObject = deviceTexture;
      deviceTexture->GetSurfaceLevel(0, &texture->mpo_Surface);
    }
  } else if (flags & GRD_kTexture_RenderTarget) {
    gfx::Surface* surface = nullptr;
    const gfx::Result result =
        (flags & GRD_kTexture_Depth)
            ? device->CreateDepthStencilSurface(width, height, deviceFormat, 0, 0, 1, &surface, nullptr)
            : device->CreateRenderTarget(width, height, deviceFormat, 0, 0, 0, &surface, nullptr);
    if (gfx::Succeeded(result)) texture->mpo_Surface = surface;
  }
  return texture;
}

GRD_BaseTexture* GRD_po_WrapSurface(gfx::Surface* surface) {
  gfx::SurfaceDesc sd{};
  if (surface == nullptr || gfx::Failed(surface->GetDesc(&sd))) return nullptr;
  const u32 format = GRD_u32_FormatFromDevice(sd.Format);
  const u32 flags = GRD_kTexture_RenderTarget | (GRD_b_IsDepthFormat(format) ? GRD_kTexture_Depth : 0);
  auto* texture = new GRD_BaseTexture(GRD_Resource::Kind_Texture2D, GRD_tt_TextureDesc(sd.Width, sd.Height, format, 1, 1, 1), flags);
  if (texture == nullptr) return nullptr;
  surface->AddRef();
  texture->mpo_Surface = surface;
  return texture;
}
