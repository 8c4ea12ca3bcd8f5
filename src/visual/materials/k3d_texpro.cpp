/*
 * Gives texture generators their shared base: binding to an owner texture, an update that runs
 * only while that texture is bound, and a clipped copy of 32-bit texels into its level 0. Init has
 * to come first, because without a texture both the update and the copy do nothing. The viewpoint
 * kind adds a parameter reader and a texture flag, and draws nothing itself.
 */
#include "visual/materials/k3d_texpro.h"

#include <cstring>

#include "driver/grd_texture.h"
#include "visual/materials/k3d_texture.h"

BIG* K3D_texpro::mpo_Big = nullptr;

void K3D_texpro::Init(BIG* bigfile, K3D_texture* texture) {
  mpo_Big = bigfile;
  mpo_Texture = texture;
}

void K3D_texpro::UpdateIfBound() {
  if (mpo_Texture != nullptr && mpo_Texture->b_IsBound()) u32_Update();
}

u32 K3D_texpro::b_WriteLevel0(const u32* texels, u32 width, u32 height) {
  if (mpo_Texture == nullptr || mpo_Texture->mpo_DeviceTexture == nullptr) return 0;
  // Never more than the device texture holds.
  const GRD_BaseTexture* device = mpo_Texture->mpo_DeviceTexture;
  const u32 rows = height < device->ux_GetHeight() ? height : device->ux_GetHeight();
  const u32 columns = width < device->ux_GetWidth() ? width : device->ux_GetWidth();
  void* bits = nullptr;
  u32 pitch = 0;
  if (mpo_Texture->b_Lock(&bits, &pitch, 0, 1, 0) == 0) return 0;
  const size_t rowBytes = static_cast<size_t>(columns) * 4;
  // The pitch is the distance in bytes between locked rows and may exceed a row's own bytes, which
  // is why rows are copied one by one. A smaller pitch would make rows overlap, so the lock is
  // ended and 0 returned.
  if (pitch < rowBytes) return mpo_Texture->Unlock(), 0u;
  for (u32 row = 0; row < rows; ++row)
    std::memcpy(static_cast<u8*>(bits) + static_cast<size_t>(row) * pitch, texels + static_cast<size_t>(row) * width, rowBytes);
  mpo_Texture->Unlock();
  return 1;
}

// ---- ViewPoint

K3D_texpro* K3D_texpro_viewpoint::po_Create(BIG* bigfile, K3D_texture* texture) {
  auto* generator = new K3D_texpro_viewpoint;
  generator->Init(bigfile, texture);
  return generator;
}

const u8* K3D_texpro_viewpoint::pu32_LoadParams(const u8* cursor, const u8* end) {
  if (cursor == nullptr || end < cursor || end - cursor < 4) return nullptr;
  u32 first;
  std::memcpy(&first, cursor, 4);
  cursor += 4;
  // The block is 4 bytes long when its first word is nonzero and 8 bytes when it is 0.
  if (first != 0) return cursor;
  return end - cursor < 4 ? nullptr : cursor + 4;
}

u32 K3D_texpro_viewpoint::u32_GetTextureFlags() const { return K3D_kTexFlag_NeverReleased; }
