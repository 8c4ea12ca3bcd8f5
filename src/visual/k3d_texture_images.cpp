// Image resources scripts load by key: TGA blocks and JPEG textures.

#include <cstring>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "driver/grd_format.h"
#include "visual/k3d_texture.h"

void* K3D_texture::p_Callback_LoadTga(LOA_tt_Ref* ref) {
  u32 size = 0;
  const void* data = LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF);
  return p_TgaBlockFromBuffer(static_cast<const u8*>(data), size);
}

void* K3D_texture::p_TgaBlockFromBuffer(const u8* data, u32 size) {
  if (data == nullptr || size < K3D_kTgaHeaderBytes) return nullptr;
  const u8* header = data;
  const u32 type = header[2];
  const u32 colourMapLength = header[5] | static_cast<u32>(header[6]) << 8;
  const u32 width = header[12] | static_cast<u32>(header[13]) << 8;
  const u32 height = header[14] | static_cast<u32>(header[15]) << 8;
  if (header[16] != 32 || colourMapLength != 0 || type >= 9 || type == 3) return nullptr;
  const u32 pixels = width * height;  // at most 0xFFFE0001
  // The product is taken in 64 bits because 65535 x 65535 x 4 does not fit in 32; the subtraction
  // cannot wrap, as shorter input was refused above.
  if (static_cast<u64>(pixels) * 4 > size - K3D_kTgaHeaderBytes) return nullptr;
  // A 2 x 2 image takes 66 bytes: 18 of header, 16 of pixels and 32 more that the copy below
  // leaves unwritten.
  u8* block = static_cast<u8*>(MEM_gpo_Main->p_Alloc(pixels * 4 + 50));
  if (block == nullptr) return nullptr;
  std::memcpy(block, header, K3D_kTgaHeaderBytes + static_cast<size_t>(pixels) * 4);
  return block;
}

void* K3D_texture::p_Callback_LoadJpeg(LOA_tt_Ref*) { return nullptr; }

void K3D_texture::DestroyTga(void* data) {
  if (data != nullptr && LOA_b_DeleteAddress(data) != 0) MEM_gpo_Main->Free(data);
}

void K3D_texture::DestroyJpeg(void* data) { DestroyTga(data); }

// ---- Texture levels.

K3D_texture::LoadTexDataFn K3D_texture::mpfn_LoadTexData = nullptr;


u32 K3D_texture::u32_GetMemNeeded(u32 width, u32 height, u32 format, u32) {
  const u32 bits = GRD_u32_GetFormatBitsPerPixel(format);
  // Compressed formats store 4 x 4 blocks of 16 texels, hence bits x 2 bytes a block. Partial
  // blocks count whole: 5 x 5 at 4 bits is 2 x 2 x 8 = 32 bytes.
  if (b_IsCompressedFormat(format)) return ((width + 3) / 4) * ((height + 3) / 4) * bits * 2;
  return width * height * bits / 8;
}

u32 K3D_texture::u32_GetMemNeededMipMapLevel(u32 level, u32) const {
  // Each side halves per level but does not drop below 1; levels past 15 skip the shift.
  const u32 w = level < 16 && (mu16_Width >> level) != 0 ? static_cast<u32>(mu16_Width >> level) : 1u;
  const u32 h = level < 16 && (mu16_Height >> level) != 0 ? static_cast<u32>(mu16_Height >> level) : 1u;
  return u32_GetMemNeeded(w, h, mu8_Format, 0);
}

u8* K3D_texture::pu8_GetTexData(u32 level, u32 face) const {
  const u32 levels = u8_GetNumMipMapLevel();
  if (mpu8_Levels == nullptr || level < mu8_FirstMip || level >= levels) return nullptr;
  // Faces lie one after another, each with its levels from mu8_FirstMip on. For 4 x 4 at 32 bits
  // with three levels a face is 64 + 16 + 4 = 84 bytes, so level 1 of face 1 starts at 84 + 64 =
  // 148.
  size_t faceBytes = 0;
  size_t before = 0;
  for (u32 l = mu8_FirstMip; l < levels; ++l) {
    if (l == level) before = faceBytes;
    faceBytes += u32_GetMemNeededMipMapLevel(l, 0);
  }
  return mpu8_Levels + face * faceBytes + before;
}

u8* K3D_pu8_TextureLock(K3D_texture* texture, u32* pitch, u32) {
  // One lock at a time: a second call gets null until K3D_TextureUnlock clears the flag. The
  // pointer and pitch are those of the first stored level.
  if (texture == nullptr || texture->mpu8_Levels == nullptr || texture->mb_Locked != 0) return nullptr;
  texture->mb_Locked = 1;
  if (pitch != nullptr) {
    const u32 first = texture->mu8_FirstMip;
    const u32 w = first < 16 && (texture->mu16_Width >> first) != 0 ? texture->mu16_Width >> first : 1u;
    const u32 bytes = texture->u32_GetMemNeededMipMapLevel(first, 0);
    const u32 h = first < 16 && (texture->mu16_Height >> first) != 0 ? texture->mu16_Height >> first : 1u;
    *pitch = w != 0 && h != 0 ? bytes / h : 0;
  }
  return texture->mpu8_Levels;
}

void K3D_TextureUnlock(K3D_texture* texture) {
  if (texture != nullptr) texture->mb_Locked = 0;
}
