// Image resources scripts load by key: TGA blocks and JPEG blocks.

#include <cstring>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "driver/grd_format.h"
#include "visual/materials/k3d_texture.h"

// The bytes may sit in streamed, so it has to live until p_TgaBlockFromBuffer has copied them. A
// failed read arrives there as null and gives null.
void* K3D_texture::p_Callback_LoadTga(LOA_tt_Ref* ref) {
  u32 size = 0;
  std::vector<u8> streamed;
  const u8* data = pu8_ReadEntry(ref, &size, &streamed);
  return p_TgaBlockFromBuffer(data, size);
}

// Returns a copy of header and texels from MEM_gpo_Main, which goes back through DestroyTga, or
// null when the image is refused.
void* K3D_texture::p_TgaBlockFromBuffer(const u8* data, u32 size) {
  if (data == nullptr || size < K3D_kTgaHeaderBytes) return nullptr;
  const u8* header = data;
  const u32 type = header[2];
  const u32 colourMapLength = header[5] | static_cast<u32>(header[6]) << 8;
  const u32 width = header[12] | static_cast<u32>(header[13]) << 8;
  const u32 height = header[14] | static_cast<u32>(header[15]) << 8;
  // Requiring 32-bit texels without a colour map is what makes four bytes per pixel right in the
  // sums below.
  if (header[16] != 32 || colourMapLength != 0 || type >= 9 || type == 3) return nullptr;
  const u32 pixels = width * height;  // at most 0xFFFE0001
  // Compared in 64 bits because pixels * 4 can pass 32 bits: 65535 by 65535 needs about 17 billion
  // bytes. The header check above keeps the subtraction from wrapping.
  if (static_cast<u64>(pixels) * 4 > size - K3D_kTgaHeaderBytes) return nullptr;
  u8* block = static_cast<u8*>(MEM_gpo_Main->p_Alloc(pixels * 4 + 50));
  if (block == nullptr) return nullptr;
  std::memcpy(block, header, K3D_kTgaHeaderBytes + static_cast<size_t>(pixels) * 4);
  return block;
}

void* K3D_texture::p_Callback_LoadJpeg(LOA_tt_Ref* ref) {
  u32 size = 0;
  std::vector<u8> streamed;
  const u8* data = pu8_ReadEntry(ref, &size, &streamed);
  // The upper limit keeps size + 4 from wrapping round to a tiny allocation.
  if (data == nullptr || size == 0 || size > 0xFFFFFFFFu - 4) return nullptr;
  u8* block = static_cast<u8*>(MEM_gpo_Main->p_Alloc(size + 4));
  if (block == nullptr) return nullptr;
  // The byte count goes in front of the data, so whoever gets the bare block pointer can still
  // tell its length.
  std::memcpy(block, &size, 4);
  std::memcpy(block + 4, data, size);
  return block;
}

void K3D_texture::DestroyTga(void* data) {
  if (data != nullptr && LOA_b_DeleteAddress(data) != 0) MEM_gpo_Main->Free(data);
}

// JPEG and TGA blocks both come from MEM_gpo_Main, so one release serves both.
void K3D_texture::DestroyJpeg(void* data) { DestroyTga(data); }

// ---- Texture levels.

K3D_texture::LoadTexDataFn K3D_texture::mpfn_LoadTexData = &K3D_texture::LoadTexDataFromBig;


u32 K3D_texture::u32_GetFormatBits(u32 format) {
  static constexpr u8 kBits[28] = {32, 16, 32, 64, 32, 64, 128, 16, 32, 4, 8, 8, 16, 32,
                                   16, 32, 32, 8, 8, 16, 16, 0, 0, 0, 64, 16, 0, 4};
  return format < 28 ? kBits[format] : 0u;
}

u32 K3D_texture::u32_GetMemNeeded(u32 width, u32 height, u32 format, u32 deviceRounding) {
  u32 bits = u32_GetFormatBits(format);
  // Compressed levels are counted in 4 by 4 blocks of bits * 16 / 8 = bits * 2 bytes. An 8 by 8
  // level at 4 bits is 2 by 2 blocks, so 4 * 2 * 2 * 2 = 32 bytes.
  if (b_IsCompressedFormat(format)) {
    const u32 m = deviceRounding ? 8u : 4u;
    const u32 small = deviceRounding ? 2u : 1u;
    const u64 across = width >= m ? width >> 2 : small;
    const u64 down = height >= m ? height >> 2 : small;
    return static_cast<u32>(bits * across * down * 2);
  }
  if (deviceRounding) {
    if (format == 21) bits = 8;
    const u32 minWidth = bits == 8 ? 8u : 4u;
    if (width < minWidth) width = minWidth;
    if (height < 4) height = 4;
  }
  return static_cast<u32>((static_cast<u64>(bits) * width * height) >> 3);
}

u32 K3D_texture::u32_GetMemNeededMipMapLevel(u32 level, u32 deviceRounding) const {
  // A 16-bit side is 0 after 16 shifts, so higher levels skip the shift. A side of 0 then counts
  // as 1.
  const u32 w = level < 16 ? static_cast<u32>(mu16_Width >> level) : 0u;
  const u32 h = level < 16 ? static_cast<u32>(mu16_Height >> level) : 0u;
  return u32_GetMemNeeded(w != 0 ? w : 1u, h != 0 ? h : 1u, mu8_Format, deviceRounding);
}

u32 K3D_texture::u32_GetMemNeeded(u32 fromSkipped, u32 deviceRounding) const {
  const u32 levels = u8_GetNumMipMapLevel();
  const u32 first = fromSkipped ? mu8_FirstMip : 0u;
  const u32 faces = (mu32_Flags & K3D_kTexFlag_CubeOrTarget) ? 6u : 1u;
  u32 total = 0;
  for (u32 i = first; i < levels; ++i) total += faces * u32_GetMemNeededMipMapLevel(i, deviceRounding);
  return total;
}

// Levels lie face after face, and within a face from mu8_FirstMip down. With 4 by 4 texels at 32
// bits and three levels, a face takes 64 + 16 + 4 = 84 bytes, so level 1 of face 1 starts at 84 +
// 64 = 148. The face number is not checked.
u8* K3D_texture::pu8_GetTexData(u32 level, u32 face) const {
  const u32 levels = u8_GetNumMipMapLevel();
  if (mpu8_Levels == nullptr || level < mu8_FirstMip || level >= levels) return nullptr;
  size_t faceBytes = 0;
  size_t before = 0;
  for (u32 l = mu8_FirstMip; l < levels; ++l) {
    if (l == level) before = faceBytes;
    faceBytes += u32_GetMemNeededMipMapLevel(l, 0);
  }
  return mpu8_Levels + face * faceBytes + before;
}

// Gives the first kept level for direct access. Locks do not nest: a second call returns null and
// leaves pitch untouched until K3D_TextureUnlock.
u8* K3D_pu8_TextureLock(K3D_texture* texture, u32* pitch, u32) {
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
