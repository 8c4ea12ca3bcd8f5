// TGA decoder: colour-mapped, true-colour and grey images, raw or run-length
// encoded.

#include <algorithm>
#include <cstring>

#include "base/images/gdk_images.h"
#include "base/images/gdk_pixels.h"
#include "base/memory/memory_arena.h"

namespace {

// Joins the bytes one by one, so unaligned offsets and the byte order of the host do not matter:
// 0x34 0x12 gives 0x1234.
inline u16 Le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

inline bool b_PixelSize(u32 bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

inline bool b_ColourMapped(u8 type) { return type == 1 || type == 9; }

inline bool b_KnownType(u8 type) { return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11; }

constexpr u8 kTopFirst = 1u << 5;  // image descriptor: the first stored row is the top row

// Every index of a colour-mapped image must name a palette entry.
bool b_IndicesInPalette(const u8* pixels, u32 count, u32 bytesPerPixel, u32 paletteCount) {
  // The count is in pixels, not bytes; two-byte indices are read low byte first below. With a
  // palette of 256 entries or more, no one-byte index can fail.
  if (bytesPerPixel == 1) return std::all_of(pixels, pixels + count, [&](u8 index) { return index < paletteCount; });
  for (u32 i = 0; i < count; ++i)
    if (Le16(pixels + 2 * i) >= paletteCount) return false;
  return true;
}

// Fails the load: nothing allocated stays behind.
u32 Refuse(GDK_tt_images_Desc* desc) {
  // For failures after the palette step, when the descriptor may own blocks. Earlier failures
  // return 0 directly, since nothing has been allocated by then.
  GDK_images_FreeDesc(desc);
  return 0;
}

}  // namespace

// Copies the raw fields without judging them: 1 only means the header was long enough. Type, pixel
// size and dimensions are checked by the full load, which calls this first.
u32 GDK_images_TGA_b_LoadHeaderFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc) {
  *desc = {};
  if (!data || size < GDK_kTGAHeaderSize) return 0;
  const u8 type = data[2];
  desc->u16_PaletteCount = Le16(data + 5);
  desc->u8_PaletteBits = data[7];
  desc->u16_Width = Le16(data + 12);
  desc->u16_Height = Le16(data + 14);
  desc->u8_BitsPerPixel = data[16];
  if (type > 8) desc->u16_Flags |= GDK_kFlagRunLength;
  if (type == 3 || type == 11) desc->u16_Flags |= GDK_kFlagSingleChannel;
  return 1;
}

u32 GDK_images_TGA_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc) {
  if (!GDK_images_TGA_b_LoadHeaderFromBuffer(data, size, desc)) return 0;
  const u8 type = data[2];
  const u32 bits = desc->u8_BitsPerPixel;
  const u32 width = desc->u16_Width, height = desc->u16_Height;
  if (!b_KnownType(type) || !b_PixelSize(bits) || !width || !height) return 0;
  const u32 bytesPerPixel = bits / 8;
  // Needs 64 bits: 65535 x 65535 pixels of 4 bytes is about 17 billion. The limit below leaves
  // room for the 32 extra bytes allocated with the pixels, so the later casts to 32 bits lose
  // nothing.
  const u64 byteCount = u64{height} * bytesPerPixel * width;
  if (byteCount + 32 > 0xFFFFFFFFu) return 0;

  // The colour map follows the header and the ID field.
  u64 offset = GDK_kTGAHeaderSize + u64{data[0]};
  const u32 paletteCount = desc->u16_PaletteCount;
  if (b_ColourMapped(type) && (paletteCount == 0 || bytesPerPixel > 2)) return 0;
  if (paletteCount) {
    const u32 entryBytes = desc->u8_PaletteBits / 8u;
    // Entries are whole bytes of at most 4 (a 15-bit entry takes 2 bytes in
    // the file and would be misread as 1).
    if (desc->u8_PaletteBits % 8 || entryBytes == 0 || entryBytes > 4) return 0;
    const u32 mapBytes = paletteCount * entryBytes;
    if (offset + mapBytes > size) return 0;
    // Sized for 4 bytes an entry whatever the file stores, which gives the widening of 3-byte
    // entries its room.
    desc->pu8_Palette = static_cast<u8*>(MEM_gpo_Main->p_Alloc(paletteCount * 4));
    if (!desc->pu8_Palette) return 0;
    std::memcpy(desc->pu8_Palette, data + offset, mapBytes);
    offset += mapBytes;
    if (entryBytes == 3) {
      // Widened in place to 4 bytes an entry, alpha 255.
      GDK_ExpandRGBToRGBA(desc->pu8_Palette, desc->pu8_Palette, paletteCount);
      desc->u8_PaletteBits = 32;
    }
  } else if ((desc->u16_Flags & GDK_kFlagSingleChannel) && bits == 8) {
    // Grey without a map of its own gets an identity palette: value 100 becomes 100, 100, 100 with
    // alpha 255.
    desc->pu8_Palette = static_cast<u8*>(MEM_gpo_Main->p_Alloc(256 * 4));
    if (!desc->pu8_Palette) return 0;
    for (u32 i = 0; i < 256; ++i) {
      u8* e = desc->pu8_Palette + 4 * i;
      e[0] = e[1] = e[2] = static_cast<u8>(i);
      e[3] = 255;
    }
    desc->u16_PaletteCount = 256;
    desc->u8_PaletteBits = 32;
  }

  const bool runLength = desc->u16_Flags & GDK_kFlagRunLength;
  // The ID field alone may run past the file.
  if (offset > size || (!runLength && offset + byteCount > size)) return Refuse(desc);
  desc->pu8_Pixels = static_cast<u8*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(byteCount) + 32));
  if (!desc->pu8_Pixels) return Refuse(desc);
  if (runLength) {
    if (!GDK_images_TGA_Uncompress(static_cast<u8>(bits), desc->pu8_Pixels, data + offset,
                                   static_cast<u32>(size - offset), static_cast<u32>(byteCount)))
      return Refuse(desc);
    desc->u16_Flags &= static_cast<u16>(~GDK_kFlagRunLength);
  } else {
    std::memcpy(desc->pu8_Pixels, data + offset, byteCount);
  }
  // Indices can only be checked once unpacked. The pixel count fits 32 bits even at 65535 x 65535.
  if (b_ColourMapped(type) &&
      !b_IndicesInPalette(desc->pu8_Pixels, width * height, bytesPerPixel, desc->u16_PaletteCount))
    return Refuse(desc);

  // Rows leave bottom row first, so only images stored from the top are flipped.
  if (data[17] & kTopFirst) GDK_SwapRowsTopBottom(desc->pu8_Pixels, width * bytesPerPixel, height);
  return 1;
}

// Succeeds only when exactly byteCount bytes are produced; source bytes left over are ignored.
u32 GDK_images_TGA_Uncompress(u8 bitsPerPixel, u8* destination, const u8* source, u32 sourceSize, u32 byteCount) {
  if (!b_PixelSize(bitsPerPixel)) return 0;
  const u32 pixelBytes = bitsPerPixel / 8u;
  u32 written = 0, read = 0;
  while (written < byteCount) {
    if (read >= sourceSize) return 0;
    const u8 packet = source[read++];
    // The low seven bits hold the count less one, giving 1 to 128 pixels. At 24 bits, 0x82 repeats
    // one 3-byte pixel three times, while 0x02 copies 9 bytes as they are.
    const u32 count = (packet & 0x7Fu) + 1;
    const u32 bytes = count * pixelBytes;
    // A packet running past the image is refused, not cut short. Comparing with the room left
    // avoids an overflowing sum, as written never exceeds byteCount.
    if (bytes > byteCount - written) return 0;
    if (packet & 0x80u) {
      if (sourceSize - read < pixelBytes) return 0;
      for (u32 i = 0; i < count; ++i, written += pixelBytes) std::memcpy(destination + written, source + read, pixelBytes);
      read += pixelBytes;
    } else {
      if (sourceSize - read < bytes) return 0;
      std::memcpy(destination + written, source + read, bytes);
      read += bytes;
      written += bytes;
    }
  }
  return 1;
}
