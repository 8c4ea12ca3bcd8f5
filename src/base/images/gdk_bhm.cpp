// BHM decoder: raw value images (height fields) of 32-bit floats or 16-bit
// signed integers, read through the typed readers.

#include <cstring>

#include "base/images/gdk_images.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"

namespace {

constexpr u8 kMode = LOA_kModeAlways;

// The header fields, at the cursor (the bytes the decoder does not use are
// skipped).
void ReadHeader(char** cursor, GDK_tt_images_Desc* desc) {
  LOA_ReadCharArray(nullptr, cursor, 2, kMode);
  const u8 letter = LOA_u8_Read(cursor, kMode);
  const u8 digit = LOA_u8_Read(cursor, kMode);
  desc->u16_Width = LOA_u16_Read(cursor, kMode);
  desc->u16_Height = LOA_u16_Read(cursor, kMode);
  LOA_ReadCharArray(nullptr, cursor, 12, kMode);
  const u32 sampleBits = digit >= '0' && digit <= '9' ? (digit - '0') * 8u : 0;
  desc->u16_Flags |= GDK_kFlagSingleChannel;
  desc->u8_SourceKind = GDK_kSourceBHM;
  desc->u8_BitsPerPixel = static_cast<u8>(sampleBits);
  desc->u8_SampleKind = letter == 'F' && sampleBits == 32   ? GDK_kSampleFloat32
                        : letter == 'I' && sampleBits == 16 ? GDK_kSampleInt16
                                                            : GDK_kSampleUnsupported;
}

}  // namespace

u32 GDK_images_BHM_b_LoadHeaderFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc) {
  *desc = {};
  if (!data || size < GDK_kBHMHeaderSize) return 0;
  LOA_ReadBufferScope scope(data, size);
  char* cursor = reinterpret_cast<char*>(const_cast<u8*>(data));
  ReadHeader(&cursor, desc);
  return LOA_b_ReadFailed() ? 0 : 1;
}

u32 GDK_images_BHM_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc) {
  *desc = {};
  if (!data || size < GDK_kBHMHeaderSize) return 0;
  LOA_ReadBufferScope scope(data, size);
  char* cursor = reinterpret_cast<char*>(const_cast<u8*>(data));
  ReadHeader(&cursor, desc);
  const u8 kind = desc->u8_SampleKind;
  if (LOA_b_ReadFailed() || kind == GDK_kSampleUnsupported) return 0;

  // A block the decoder does not use, then the samples; all of them must be
  // in the file before the value array is allocated.
  const u32 blockBytes = kind == GDK_kSampleFloat32 ? 12 : 6;
  const u32 sampleBytes = kind == GDK_kSampleFloat32 ? 4 : 2;
  const u32 count = u32{desc->u16_Width} * desc->u16_Height;
  if (count == 0 || u64{count} * 4 > 0xFFFFFFFFu) return 0;
  if (GDK_kBHMHeaderSize + blockBytes + u64{count} * sampleBytes > size) return 0;
  f32* values = static_cast<f32*>(MEM_gpo_Main->p_Alloc(count * 4));
  if (!values) return 0;
  desc->pu8_Pixels = reinterpret_cast<u8*>(values);

  LOA_ReadCharArray(nullptr, &cursor, static_cast<i32>(blockBytes), kMode);
  if (kind == GDK_kSampleFloat32) {
    LOA_ReadU32Array(reinterpret_cast<u32*>(values), &cursor, count, kMode);
  } else {
    for (u32 i = 0; i < count; ++i) {
      const u16 raw = LOA_u16_Read(&cursor, kMode);
      if (raw == 0x8000u) {
        std::memcpy(values + i, &GDK_kBHMNoDataBits, 4);
      } else {
        values[i] = static_cast<f32>(static_cast<i16>(raw));
      }
    }
  }
  if (LOA_b_ReadFailed()) {
    GDK_images_FreeDesc(desc);
    return 0;
  }
  desc->u8_BitsPerPixel = 32;
  desc->u8_SampleKind = GDK_kSampleFloat32;
  return 1;
}
