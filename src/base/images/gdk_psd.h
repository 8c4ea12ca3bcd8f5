// GDK: the PSD reader (GDK_images_PSD_b_LoadFromBuffer, declared in
// gdk_images.h).
//
// It reads the flattened image of a PSD file (layers are skipped) through the
// typed readers, all numbers big-endian, in five steps:
// 1. header, 26 bytes: "8BPS", version 1, 6 zero bytes, channels (16 bits),
//    height and width (32 bits, at most 65535), depth (16 bits), colour mode
//    (16 bits);
// 2. colour-mode data: a 32-bit length and the data (indexed images: 768
//    bytes, 256 red, 256 green, 256 blue values, which become a 256-entry
//    palette of blue, green, red, 255 with palette bits 32 and palette count
//    0);
// 3. image resources: a 32-bit section length, then blocks of "8BIM", a
//    16-bit id, a name (length byte and bytes, padded to an even total) and a
//    32-bit size padded to even with the data; a word that is not "8BIM" is
//    passed over. The blocks must end exactly at the section length;
// 4. layer and mask information: a 32-bit length, skipped;
// 5. image data: compression 0 (raw planes) or 1 (PackBits: row byte counts,
//    then the packets of each plane), every plane decoded in full.
//
// Planes are stored top row first, each row padded to a whole byte (1-bit
// planes), samples big-endian (16-bit planes). The pixels come out bottom row
// first, colour bytes blue, green, red, alpha, 16-bit samples little-endian:
//
//   mode               depth  bits per pixel (N channels)   pixel
//   0 bitmap           1      24                             0x00 for a set bit, 0xFF for a clear bit
//   1 grey, 8 duotone  8      24 (N = 1) or 32 (N >= 2)      grey in three bytes, second plane as alpha
//   1 grey             16     16                             one sample of the first plane
//   2 indexed          8      8                              the index
//   3 RGB              8, 16  min(N, 4) x depth              blue, green, red (, alpha)
//   4 CMYK             8, 16  min(N - 1, 4) x depth          converted to RGB, a fifth plane as alpha
//   7 multichannel     8, 16  3 x depth                      the first three planes as red, green, blue
//   9 Lab              8, 16  min(N, 4) x depth              converted to sRGB (D65), a fourth plane as alpha
//
// CMYK and Lab results span the full range of the depth (0..255 or
// 0..65535). Other modes, other depths, duotone at depth 16, too few planes
// for the mode, ZIP and unknown compression, and any size that does not fit
// the file or the planes are refused.
//
// The reader keeps the header and the values of the image resources 1000,
// 1005, 1007, 1033, 1034, 1036, 1037, 1046 and 1047 in module state for the
// duration of a load: one load at a time.
#pragma once

#include "base/text/std_memory.h"
#include "platform/sys/types.h"

// Header of the file being read.
struct GDK_tt_PSDHeader {
  u16 u16_Channels;
  u32 u32_Height;
  u32 u32_Width;
  u16 u16_Depth;
  u16 u16_Mode;
};

enum : u16 {
  GDK_kPSDBitmap = 0,
  GDK_kPSDGrey = 1,
  GDK_kPSDIndexed = 2,
  GDK_kPSDRGB = 3,
  GDK_kPSDCMYK = 4,
  GDK_kPSDMultichannel = 7,
  GDK_kPSDDuotone = 8,
  GDK_kPSDLab = 9,
};

// Image resources read field by field (their values are kept, not used).
inline constexpr u32 GDK_kPSDResourceCount = 9;
inline constexpr u32 GDK_kPSDResourceFieldsMax = 8;

struct GDK_tt_PSDState {
  GDK_tt_PSDHeader t_Header;
  // Per resource of the table in gdk_psd.cpp: 1 when the file had it, and
  // its fields in stored order.
  u8 ab_Seen[GDK_kPSDResourceCount];
  u32 aau32_Values[GDK_kPSDResourceCount][GDK_kPSDResourceFieldsMax];
};

// State of the last (or running) load.
extern GDK_tt_PSDState GDK_gt_PSD;
