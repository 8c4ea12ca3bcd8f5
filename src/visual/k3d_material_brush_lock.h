// A level of a texture's device texture locked for the brush while the
// holder lives (unlocked when it goes). Not locked: no texture, no device
// texture, or the device refused.
#pragma once

#include "driver/grd_texture.h"
#include "platform/sys/types.h"
#include "visual/materials/k3d_texture.h"

class K3D_BrushLock {
 public:
  K3D_BrushLock(K3D_texture* texture, u32 level, u32 write) {
    if (texture == nullptr || texture->mpo_DeviceTexture == nullptr) return;
    void* bits = nullptr;
    if (texture->b_Lock(&bits, &mu32_Pitch, level, write, 0) == 0 || bits == nullptr) return;
    mpo_Texture = texture;
    mpu8_Bits = static_cast<u8*>(bits);
    const GRD_BaseTexture& device = *texture->mpo_DeviceTexture;
    mu32_Width = device.ux_GetWidth() >> level;
    mu32_Height = device.ux_GetHeight() >> level;
    if (mu32_Width == 0) mu32_Width = 1;
    if (mu32_Height == 0) mu32_Height = 1;
  }
  ~K3D_BrushLock() {
    if (mpo_Texture != nullptr) mpo_Texture->Unlock();
  }
  K3D_BrushLock(const K3D_BrushLock&) = delete;
  K3D_BrushLock& operator=(const K3D_BrushLock&) = delete;

  bool b_Locked() const { return mpu8_Bits != nullptr; }
  u32 u32_Width() const { return mu32_Width; }
  u32 u32_Height() const { return mu32_Height; }
  u32 u32_Pitch() const { return mu32_Pitch; }
  u8* pu8_Row(u32 y) const { return mpu8_Bits + static_cast<size_t>(y) * mu32_Pitch; }
  // The byte of a one-byte-per-texel level at texel (x, y) of a w x h
  // image mapped onto this level (the same texel when the sizes agree).
  u8 u8_ScaledByte(u32 x, u32 y, u32 w, u32 h) const {
    const u32 mx = w == mu32_Width ? x : static_cast<u32>(static_cast<u64>(x) * mu32_Width / w);
    const u32 my = h == mu32_Height ? y : static_cast<u32>(static_cast<u64>(y) * mu32_Height / h);
    return pu8_Row(my < mu32_Height ? my : mu32_Height - 1)[mx < mu32_Width ? mx : mu32_Width - 1];
  }

 private:
  K3D_texture* mpo_Texture = nullptr;
  u8* mpu8_Bits = nullptr;
  u32 mu32_Pitch = 0;
  u32 mu32_Width = 0;
  u32 mu32_Height = 0;
};
