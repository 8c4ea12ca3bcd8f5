// Device services of the display for textures: making, filling and
// re-making device textures, binding them with their own sampler state or a
// preset, copying a render target into a vertex buffer and the main target
// into a texture; the display's texture list and a texture as the colour
// target, which the textures below the display reach through
// K3D_TextureDisplay.

#include <cstring>
#include <vector>

#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_render_context.h"
#include "visual/materials/k3d_texpro.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

// Device-texture creation usages of the texture kinds.
constexpr u32 kUsageLoaded = GRD_kTexture_DeviceTexture;
constexpr u32 kUsageZeroed = GRD_kTexture_DeviceTexture | GRD_kTexture_Dynamic;
constexpr u32 kTexCubeFaces = 6;
// Keys that name no resource.
constexpr u32 kTexNoKey = 0xFFFFFFFFu;
constexpr u32 kTexNoShortKey = 0xFFFFu;

u32 u32_TexHalved(u32 size, u32 steps) {
  const u32 v = steps < 16 ? size >> steps : 0u;
  return v != 0 ? v : 1u;
}

// Rows of a level as the device lays them out (block rows for compressed
// formats) and the bytes of each.
void TexLevelRows(u32 width, u32 height, u32 format, u32* rows, u32* rowBytes) {
  *rows = K3D_texture::b_IsCompressedFormat(format) ? (height + 3) / 4 : height;
  const u32 bytes = K3D_texture::u32_GetMemNeeded(width, height, format, 0);
  *rowBytes = *rows != 0 ? bytes / *rows : 0u;
}

// Copies rows of rowBytes at the pitch of each side: one block when they
// agree, else row by row.
void TexCopyRows(u8* to, u32 toPitch, const u8* from, u32 fromPitch, u32 rows, u32 rowBytes) {
  if (toPitch == rowBytes && fromPitch == rowBytes) {
    std::memcpy(to, from, static_cast<size_t>(rows) * rowBytes);
    return;
  }
  for (u32 r = 0; r < rows; ++r)
    std::memcpy(to + static_cast<size_t>(r) * toPitch, from + static_cast<size_t>(r) * fromPitch, rowBytes);
}

// Zeroes rowBytes of every row of level 0, face 0.
void ZeroLevel0(GRD_BaseTexture* device, u32 rows, u32 rowBytes) {
  GRD_tt_TextureLockInfo lock(0, 0, 0);
  if (device->b_Lock(&lock) == 0 || lock.p_Data == nullptr) return;
  for (u32 r = 0; r < rows; ++r) std::memset(static_cast<u8*>(lock.p_Data) + static_cast<size_t>(r) * lock.u32_Pitch, 0, rowBytes);
  device->Unlock(lock);
}

// The levels a stored texture skips on the device (at most all but one).
u32 u32_SkippedLevels(const K3D_texture& texture) {
  const u32 levels = texture.u8_GetNumMipMapLevel();
  return texture.mu8_FirstMip < levels ? texture.mu8_FirstMip : levels - 1;
}

// The device description of a texture with loaded data: the stored size
// shifted by the skipped levels (at least 4 x 4 for compressed formats), the
// kept levels, six faces for cube textures.
GRD_tt_TextureDesc t_LoadedDesc(const K3D_texture& texture) {
  const u32 skipped = u32_SkippedLevels(texture);
  u32 width = u32_TexHalved(texture.mu16_Width, skipped);
  u32 height = u32_TexHalved(texture.mu16_Height, skipped);
  if (K3D_texture::b_IsCompressedFormat(texture.mu8_Format)) {
    if (width < 4) width = 4;
    if (height < 4) height = 4;
  }
  const u32 faces = (texture.mu32_Flags & K3D_kTexFlag_CubeOrTarget) ? kTexCubeFaces : 1u;
  return GRD_tt_TextureDesc(width, height, texture.mu8_Format, texture.u8_GetNumMipMapLevel() - skipped, faces, 1);
}

// A device texture the device really made (with a texture or a surface),
// or null (the refused object is let go).
GRD_BaseTexture* po_TexMade(GRD_BaseTexture* device) {
  if (device == nullptr) return nullptr;
  if (device->po_GetDeviceTexture() != nullptr || device->po_GetSurface() != nullptr) return device;
  device->Release();
  return nullptr;
}

}  // namespace

void K3D_S::TexCreateDevice(K3D_texture* texture) {
  if (texture == nullptr || (texture->mu32_Flags & K3D_kTexFlag_NeverReleased) || GRD_gpo_Driver == nullptr) return;
  if (texture->mpo_DeviceTexture == nullptr) {
    GRD_BaseTexture* device = nullptr;
    const u32 flags = texture->mu32_Flags;
    if (flags & K3D_kTexFlag_Procedural) {
      // The generator may adjust the texture's size first.
      if (texture->mp_Procedural != nullptr) texture->mp_Procedural->b_AdjustSize(&texture->mu16_Width, &texture->mu16_Height);
      const u32 width = texture->mu16_Width;
      const u32 height = texture->mu16_Height;
      if (width != 0 && height != 0 && width < 8192 && height < 8192) {
        // A video texture is drawn into by its conversion: a render target.
        const u32 usage = texture->mu32_ProKind == K3D_kTexProVideo ? (kUsageZeroed | GRD_kTexture_RenderTarget) : kUsageZeroed;
        device = po_TexMade(GRD_po_CreateTexture(width, height, K3D_kTexFormatBGRA, 1, usage));
        if (device != nullptr && (usage & GRD_kTexture_RenderTarget) == 0) ZeroLevel0(device, height, width * 4);
      }
    } else if (flags & K3D_kTexFlag_Empty) {
      const u32 width = texture->mu16_Width;
      const u32 height = texture->mu16_Height;
      if (width != 0 && height != 0) {
        device = po_TexMade(
            GRD_po_CreateTexture(width, height, texture->mu8_Format, texture->u8_GetNumMipMapLevel(), kUsageZeroed));
        u32 rows = 0;
        u32 rowBytes = 0;
        TexLevelRows(width, height, texture->mu8_Format, &rows, &rowBytes);
        if (device != nullptr) ZeroLevel0(device, rows, rowBytes);
      }
    } else if (flags & K3D_kTexFlag_DataLoaded) {
      if (texture->mu16_Width != 0 && texture->mu16_Height != 0) {
        GRD_tt_TextureDesc desc = t_LoadedDesc(*texture);
        device = po_TexMade(GRD_po_CreateTexture(&desc, kUsageLoaded));
      }
    }
    if (device == nullptr) return;
    texture->mpo_DeviceTexture = device;
    texture->CreateSamplerState();
  }
  TexUpload(texture);
}

void K3D_S::TexUpload(K3D_texture* texture) {
  if (texture == nullptr || texture->mpo_DeviceTexture == nullptr || texture->mpu8_Levels == nullptr) return;
  GRD_BaseTexture* device = texture->mpo_DeviceTexture;
  const u32 faces = (texture->mu32_Flags & K3D_kTexFlag_CubeOrTarget) ? kTexCubeFaces : 1u;
  const u32 levels = texture->u8_GetNumMipMapLevel();
  const u32 skipped = u32_SkippedLevels(*texture);
  const u32 format = texture->mu8_Format;
  for (u32 face = 0; face < faces; ++face) {
    for (u32 level = skipped; level < levels && level - skipped < device->ux_GetMipCount(); ++level) {
      const u8* data = texture->pu8_GetTexData(level, face);
      if (data == nullptr) continue;
      u32 rows = 0;
      u32 rowBytes = 0;
      TexLevelRows(u32_TexHalved(texture->mu16_Width, level), u32_TexHalved(texture->mu16_Height, level), format, &rows, &rowBytes);
      GRD_tt_TextureLockInfo lock(0, level - skipped, face);
      if (device->b_Lock(&lock) == 0 || lock.p_Data == nullptr) continue;
      TexCopyRows(static_cast<u8*>(lock.p_Data), lock.u32_Pitch, data, rowBytes, rows, rowBytes);
      device->Unlock(lock);
    }
  }
}

void K3D_S::TexReload(K3D_texture* texture, BIG* bigfile) {
  if (texture == nullptr || (texture->mu32_Flags & K3D_kTexFlag_NeverReleased)) return;
  const u32 flags = texture->mu32_Flags;
  GRD_BaseTexture* device = texture->mpo_DeviceTexture;
  if (device == nullptr && (texture->mu32_Key == kTexNoKey || texture->mu32_Key == kTexNoShortKey)) return;
  if (device != nullptr && !(flags & K3D_kTexFlag_DataLoaded)) {
    // A procedural texture is made again when its size changed.
    if (texture->mp_Procedural == nullptr) return;
    texture->mp_Procedural->b_AdjustSize(&texture->mu16_Width, &texture->mu16_Height);
    if (texture->mu16_Width == device->ux_GetWidth() && texture->mu16_Height == device->ux_GetHeight()) return;
    TexReleaseDevice(texture);
    TexCreateDevice(texture);
    return;
  }

  // Stored data is read again when absent, and freed once uploaded.
  std::vector<u8> loaded;
  if ((flags & K3D_kTexFlag_DataLoaded) && texture->mpu8_Levels == nullptr) {
    if (K3D_texture::mpfn_LoadTexData != nullptr) loaded = K3D_texture::mpfn_LoadTexData(bigfile, texture);
    if (!loaded.empty()) texture->mpu8_Levels = loaded.data();
  }
  if (device == nullptr) {
    TexCreateDevice(texture);
  } else {
    const GRD_tt_TextureDesc wanted = t_LoadedDesc(*texture);
    if (device->ux_GetWidth() == wanted.ux_GetWidth() && device->ux_GetHeight() == wanted.ux_GetHeight() &&
        device->ux_GetMipCount() == wanted.u8_MipCount && device->ux_GetFormat() == wanted.ux_GetFormat()) {
      TexUpload(texture);
    } else {
      TexReleaseDevice(texture);
      TexCreateDevice(texture);
    }
  }
  if (!loaded.empty()) texture->mpu8_Levels = nullptr;
}

// ---- Binding

void K3D_S::SetTextureWithLodBias(u32 stage, K3D_texture* texture) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr || texture == nullptr) return;
  GRD_BaseTexture* device = texture->mpo_DeviceTexture != nullptr ? texture->mpo_DeviceTexture : mo_DefaultTexture.mpo_DeviceTexture;
  driver->SetTexture(stage, device);
  if (texture->mpo_SamplerState == nullptr) texture->CreateSamplerState();
  GRD_SamplerState* state = texture->mpo_SamplerState;
  if (state == nullptr) return;
  GRD_tt_SamplerStateDesc desc = state->t_Desc;
  desc.SetMipLodBias(texture->f32_GetMipBias());
  if (!(desc == state->t_Desc)) {
    // States are shared by descriptor: the texture takes the one with its
    // bias (the cache keeps every state alive).
    GRD_SamplerState* biased = driver->o_GetStateCache().po_GetSamplerState(desc);
    if (biased != nullptr) {
      state->Release();
      texture->mpo_SamplerState = state = biased;
    }
  }
  driver->SetSamplerState(stage, state);
}

void K3D_S::SetVertexTexture(u32 stage, K3D_texture* texture, u32 samplerIndex) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  GRD_BaseTexture* device = texture != nullptr ? texture->mpo_DeviceTexture : nullptr;
  driver->SetVertexTexture(stage, device != nullptr ? device : mo_DefaultTexture.mpo_DeviceTexture);
  if (GRD_SamplerState* sampler = po_GetSamplerPreset(samplerIndex)) driver->SetVertexSamplerState(stage, sampler);
}

void K3D_S::BindTexture(u32 stage, K3D_texture* texture) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr) return;
  GRD_BaseTexture* device = texture != nullptr ? texture->mpo_DeviceTexture : nullptr;
  driver->SetTexture(stage, device != nullptr ? device : mo_DefaultTexture.mpo_DeviceTexture);
}

// ---- Copies

void K3D_S::CopyTextureDataToVB(K3D_texture* texture, K3D_VertexBuffer* buffer) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr || texture == nullptr || texture->mpo_DeviceTexture == nullptr || buffer == nullptr ||
      mpo_VertexBuffers == nullptr)
    return;
  GRD_BaseTexture* source = texture->mpo_DeviceTexture;
  const u32 width = source->ux_GetWidth();
  const u32 height = source->ux_GetHeight();
  const u32 format = source->ux_GetFormat();
  GRD_BaseTexture* copy = GRD_po_CreateTexture(width, height, format, 1, GRD_kTexture_SystemMem);
  if (copy == nullptr) return;
  GRD_tt_TextureLockInfo lock(GRD_kTextureLock_ReadOnly, 0, 0);
  if (driver->b_GetRenderTargetData(source, copy, 0) != 0 && copy->b_Lock(&lock) != 0 && lock.p_Data != nullptr) {
    u32 rows = 0;
    u32 rowBytes = 0;
    TexLevelRows(width, height, format, &rows, &rowBytes);
    u32 bytes = rows * rowBytes;
    K3D_VertexBufferManager_G1_G0PC& m = *mpo_VertexBuffers;
    void* out = nullptr;
    u32 locked = 0;
    switch (buffer->u32_GetKind()) {
      case K3D_kVB_Static:
        if (bytes > buffer->mu32_Size) bytes = buffer->mu32_Size;
        locked = m.LockStatic(buffer, &out, 0);
        break;
      case K3D_kVB_Storage: locked = m.LockStorage(bytes, 0, buffer, &out); break;
      case K3D_kVB_Discardable: locked = m.LockDiscardable(bytes, buffer, &out); break;
      default: break;
    }
    if (locked != 0 && out != nullptr && rowBytes != 0) {
      // Whole rows, and the part of the last one a static buffer still holds.
      const u32 fullRows = bytes / rowBytes;
      TexCopyRows(static_cast<u8*>(out), rowBytes, static_cast<const u8*>(lock.p_Data), lock.u32_Pitch, fullRows, rowBytes);
      if (bytes % rowBytes != 0)
        std::memcpy(static_cast<u8*>(out) + static_cast<size_t>(fullRows) * rowBytes,
                    static_cast<const u8*>(lock.p_Data) + static_cast<size_t>(fullRows) * lock.u32_Pitch, bytes % rowBytes);
    }
    if (locked != 0) {
      switch (buffer->u32_GetKind()) {
        case K3D_kVB_Static: m.UnlockStatic(buffer); break;
        case K3D_kVB_Storage: m.UnlockStorage(buffer); break;
        default: m.UnlockDiscardable(buffer); break;
      }
    }
    copy->Unlock(lock);
  }
  copy->Release();
}

void K3D_S::CopyMainToTexture(K3D_texture* texture) {
  GRD_Driver* driver = GRD_gpo_Driver;
  if (driver == nullptr || texture == nullptr || texture->mpo_DeviceTexture == nullptr || mpo_MainTarget == nullptr) return;
  GRD_DepthStencilState* held = driver->t_GetShadow().po_DepthStencil;
  K3D_RenderContext* context = RenderContext_pt_Inherit();
  if (context == nullptr) return;
  context->SetColorBuffer(0, texture, 0, 0);
  context->SetClippingPlaneNbr(0);
  context->SetClippingPlaneUsed(0);
  // The destination's own size decides the viewport and scissor.
  context->st_Driver.SetFlags(0, GRD_RenderContext::kFlag_Viewport | GRD_RenderContext::kFlag_Scissor);
  RenderContext_Set();
  DrawCopy(mpo_MainTarget);
  RenderContext_UnsetAndPop();
  RenderContext_Restore();
  if (held != nullptr) driver->SetDepthStencilState(held);
}

// ---- The display's texture list: its forwarding methods.

u32 K3D::TL_u32_Load(BIG* bigfile, u32 first, u32 count) {
  if (K3D_gpo_Display == nullptr) return 0;
  K3D_texturelist& list = K3D_gpo_Display->mo_TextureList;
  list.SetDisplay(K3D_gpo_Display);
  return list.u32_Load(bigfile, first, count);
}

u32 K3D::TL_u32_LoadBinData(BIG* bigfile) {
  if (K3D_gpo_Display == nullptr) return 0;
  K3D_texturelist& list = K3D_gpo_Display->mo_TextureList;
  list.SetDisplay(K3D_gpo_Display);
  return list.u32_LoadBinData(bigfile);
}

u32 K3D::TL_u32_CreateExtraData(BIG* bigfile) {
  if (K3D_gpo_Display == nullptr) return 0;
  K3D_texturelist& list = K3D_gpo_Display->mo_TextureList;
  list.SetDisplay(K3D_gpo_Display);
  return list.u32_CreateExtraData(bigfile);
}

void K3D::TL_AddTex(K3D_texture* texture) {
  mo_TextureList.SetDisplay(K3D_gpo_Display);
  mo_TextureList.AddTex(texture);
}

void K3D::TL_DelTex(K3D_texture* texture) {
  mo_TextureList.SetDisplay(K3D_gpo_Display);
  mo_TextureList.DelTex(texture);
}

// ---- A texture as the colour target (a video frame drawn into it).

u32 K3D::b_BeginTextureTarget(K3D_texture* target) {
  K3D_RenderContext* context = RenderContext_pt_Alloc();
  if (context == nullptr) return 0;
  context->SetColorBuffer(0, target, 0, 0);
  context->SetViewport(0, 0, target->mpo_DeviceTexture->ux_GetWidth(), target->mpo_DeviceTexture->ux_GetHeight(), 0.0f,
                       1.0f);
  RenderContext_Set();
  Clear(0x10, 0);
  return 1;
}
