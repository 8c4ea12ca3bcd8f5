// Image resources scripts load by key: TGA blocks and JPEG textures.

#include <cstring>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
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
  if (static_cast<u64>(pixels) * 4 > size - K3D_kTgaHeaderBytes) return nullptr;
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
