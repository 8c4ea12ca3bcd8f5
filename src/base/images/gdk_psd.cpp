// PSD reader: the flattened image of a PSD file (format notes in gdk_psd.h).

#include "base/images/gdk_psd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/images/gdk_images.h"
#include "base/loader/loa_readers.h"
#include "base/memory/memory_arena.h"

GDK_tt_PSDState GDK_gt_PSD;

namespace {

constexpr u8 kPsdMode = LOA_kModeAlways;

// The typed readers over the file, and the end of the file for the checks
// made before anything is set aside (section lengths, plane sizes).
struct Reader {
  char* pc_Cursor;
  const char* pc_End;
  u64 u64_Remaining() const { return static_cast<u64>(pc_End - pc_Cursor); }
};

u8 U8(Reader& r) { return LOA_u8_Read(&r.pc_Cursor, kPsdMode); }
u16 U16(Reader& r) {
  const u16 v = LOA_u16_Read(&r.pc_Cursor, kPsdMode);
  return static_cast<u16>((v >> 8) | (v << 8));
}
u32 U32(Reader& r) { return STD_u32_SwapBytes(LOA_u32_Read(&r.pc_Cursor, kPsdMode)); }

// n bytes into destination (null: passed over); false, with the failure mark
// set, when the file does not hold them (the readers check the bounds). Long
// counts go to the readers in pieces.
bool b_Bytes(Reader& r, void* destination, u64 n) {
  char* d = static_cast<char*>(destination);
  while (n && !LOA_b_ReadFailed()) {
    const u32 step = static_cast<u32>(std::min<u64>(n, 1u << 30));
    LOA_ReadCharArray(d, &r.pc_Cursor, static_cast<i32>(step), kPsdMode);
    if (d) d += step;
    n -= step;
  }
  return !LOA_b_ReadFailed();
}

// ---- Step 1: header

u32 u32_BitsPerPixel(const GDK_tt_PSDHeader& h) {
  const u32 d = h.u16_Depth, n = h.u16_Channels;
  switch (h.u16_Mode) {
    case GDK_kPSDBitmap: return 24;
    case GDK_kPSDGrey:
    case GDK_kPSDDuotone:
      if (d == 8) return std::min(n + 2, 4u) * 8;
      return h.u16_Mode == GDK_kPSDGrey ? d : 2 * d;
    case GDK_kPSDIndexed: return 8;
    case GDK_kPSDCMYK: return n ? std::min(n - 1, 4u) * d : 0;
    case GDK_kPSDMultichannel: return 3 * d;
    default: return std::min(n, 4u) * d;
  }
}

bool b_ReadHeader(Reader& r, GDK_tt_images_Desc* desc) {
  char signature[4];
  u8 reserved[6];
  LOA_ReadCharArray(signature, &r.pc_Cursor, 4, kPsdMode);
  const u16 version = U16(r);
  LOA_ReadCharArray(reinterpret_cast<char*>(reserved), &r.pc_Cursor, 6, kPsdMode);
  GDK_tt_PSDHeader& h = GDK_gt_PSD.t_Header;
  h.u16_Channels = U16(r);
  h.u32_Height = U32(r);
  h.u32_Width = U32(r);
  h.u16_Depth = U16(r);
  h.u16_Mode = U16(r);
  if (LOA_b_ReadFailed() || std::memcmp(signature, "8BPS", 4) != 0 || version != 1) return false;
  for (u8 b : reserved)
    if (b) return false;
  desc->u8_SourceKind = GDK_kSourcePSD;
  desc->u16_Width = static_cast<u16>(h.u32_Width);
  desc->u16_Height = static_cast<u16>(h.u32_Height);
  if (h.u16_Depth == 16) desc->u16_Flags |= GDK_kFlag16BitSamples;
  desc->u8_BitsPerPixel = static_cast<u8>(u32_BitsPerPixel(h));
  // The descriptor holds 16-bit sizes: a larger picture cannot be described.
  return h.u32_Width && h.u32_Height && h.u32_Width <= 0xFFFF && h.u32_Height <= 0xFFFF;
}

// ---- Step 2: colour-mode data

bool b_ReadColourModeData(Reader& r, GDK_tt_images_Desc* desc) {
  const u32 length = U32(r);
  if (LOA_b_ReadFailed()) return false;
  if (GDK_gt_PSD.t_Header.u16_Mode != GDK_kPSDIndexed) return b_Bytes(r, nullptr, length);
  u8 planes[768];
  if (length != sizeof planes || !b_Bytes(r, planes, sizeof planes)) return false;
  desc->pu8_Palette = static_cast<u8*>(MEM_gpo_Main->p_Alloc(256 * 4));
  if (!desc->pu8_Palette) return false;
  for (u32 i = 0; i < 256; ++i) {
    u8* e = desc->pu8_Palette + 4 * i;
    e[0] = planes[512 + i];
    e[1] = planes[256 + i];
    e[2] = planes[i];
    e[3] = 255;
  }
  desc->u8_PaletteBits = 32;
  return true;
}

// ---- Step 3: image resources

struct ResourceLayout {
  u16 u16_Id;
  u8 u8_FieldCount;
  u8 au8_FieldBytes[GDK_kPSDResourceFieldsMax];
};

constexpr ResourceLayout kResources[GDK_kPSDResourceCount] = {
    {1000, 5, {2, 2, 2, 2, 2}},              // channels, rows, columns, depth, mode of old files
    {1005, 6, {4, 2, 2, 4, 2, 2}},           // resolution: horizontal (16.16), units, vertical, units
    {1007, 8, {2, 2, 2, 2, 2, 2, 1, 1}},     // display: colour space, colour, opacity, kind, padding
    {1033, 8, {4, 4, 4, 4, 4, 4, 2, 2}},     // thumbnail header (its image is dropped)
    {1034, 1, {1}},                          // copyright flag
    {1036, 8, {4, 4, 4, 4, 4, 4, 2, 2}},     // thumbnail header (its image is dropped)
    {1037, 1, {4}},                          // global lighting angle
    {1046, 1, {2}},                          // indexed colour count
    {1047, 1, {2}},                          // transparency index
};

// The data of one block: the fields of a known resource, the rest passed over.
bool b_ReadResourceData(Reader& r, u16 id, u32 dataSize, u64 paddedSize) {
  for (u32 k = 0; k < GDK_kPSDResourceCount; ++k) {
    const ResourceLayout& layout = kResources[k];
    if (layout.u16_Id != id) continue;
    u32 fieldBytes = 0;
    for (u32 f = 0; f < layout.u8_FieldCount; ++f) fieldBytes += layout.au8_FieldBytes[f];
    if (fieldBytes > dataSize) return false;
    for (u32 f = 0; f < layout.u8_FieldCount; ++f) {
      const u8 bytes = layout.au8_FieldBytes[f];
      GDK_gt_PSD.aau32_Values[k][f] = bytes == 1 ? U8(r) : bytes == 2 ? U16(r) : U32(r);
    }
    GDK_gt_PSD.ab_Seen[k] = 1;
    return b_Bytes(r, nullptr, paddedSize - fieldBytes);
  }
  return b_Bytes(r, nullptr, paddedSize);
}

bool b_ReadResources(Reader& r) {
  const u64 section = U32(r);
  if (LOA_b_ReadFailed() || section > r.u64_Remaining()) return false;
  u64 consumed = 0;
  while (consumed < section) {
    char signature[4];
    LOA_ReadCharArray(signature, &r.pc_Cursor, 4, kPsdMode);
    consumed += 4;
    if (LOA_b_ReadFailed()) return false;
    if (std::memcmp(signature, "8BIM", 4) != 0) continue;
    const u16 id = U16(r);
    const u32 nameLength = U8(r);
    const u32 namePadding = (1 + nameLength) & 1;
    if (!b_Bytes(r, nullptr, nameLength + namePadding)) return false;
    const u32 dataSize = U32(r);
    consumed += 2 + 1 + nameLength + namePadding + 4;
    const u64 paddedSize = u64{dataSize} + (dataSize & 1);
    if (LOA_b_ReadFailed() || consumed > section || paddedSize > section - consumed) return false;
    if (!b_ReadResourceData(r, id, dataSize, paddedSize)) return false;
    consumed += paddedSize;
  }
  return consumed == section && !LOA_b_ReadFailed();
}

// ---- Step 5: image data

// Planes a mode needs at least.
u32 u32_MinPlanes(u16 mode) {
  switch (mode) {
    case GDK_kPSDRGB:
    case GDK_kPSDMultichannel:
    case GDK_kPSDLab: return 3;
    case GDK_kPSDCMYK: return 4;
    default: return 1;
  }
}

bool b_KnownMode(u16 mode, u32 depth) {
  switch (mode) {
    case GDK_kPSDBitmap: return depth == 1;
    case GDK_kPSDIndexed:
    case GDK_kPSDDuotone: return depth == 8;
    case GDK_kPSDGrey:
    case GDK_kPSDRGB:
    case GDK_kPSDCMYK:
    case GDK_kPSDMultichannel:
    case GDK_kPSDLab: return depth == 8 || depth == 16;
    default: return false;
  }
}

// One plane of PackBits packets: n below 128 copies n + 1 bytes, n above 128
// repeats the next byte 257 - n times, 128 is nothing. A packet that would
// overrun the plane is refused.
bool b_UnpackBits(Reader& r, u8* out, u32 size) {
  u32 done = 0;
  while (done < size) {
    const u32 n = U8(r);
    if (LOA_b_ReadFailed()) return false;
    if (n < 128) {
      if (n + 1 > size - done || !b_Bytes(r, out + done, n + 1)) return false;
      done += n + 1;
    } else if (n > 128) {
      const u8 value = U8(r);
      if (257 - n > size - done || LOA_b_ReadFailed()) return false;
      std::memset(out + done, value, 257 - n);
      done += 257 - n;
    }
  }
  return true;
}

// The decoded planes, each plane rows top first.
struct Planes {
  const u8* pu8_Data;
  u32 u32_PlaneBytes;
  u32 u32_RowBytes;
};

// Planes a pixel reads at most: CMYK and alpha.
constexpr u32 kPlanesRead = 5;

// CMYK: the stored values are inverted inks.
u32 u32_FromInks(f64 ink, f64 black, f64 maximum) {
  const f64 v = std::floor((1.0 - (ink * (1.0 - black) + black)) * maximum + 0.5);
  return static_cast<u32>(std::clamp(v, 0.0, maximum));
}

// Lab (D65) to sRGB, in the order red, green, blue; each channel scaled by
// maximum + 1 and truncated.
void LabToRGB(f64 l, f64 a, f64 b, f64 maximum, u32 rgb[3]) {
  const f64 fy = (l + 16.0) / 116.0, fx = a / 500.0 + fy, fz = fy - b / 200.0;
  auto inverse = [](f64 f) {
    const f64 f3 = f * f * f;
    return f3 > 0.008856 ? f3 : (f - 16.0 / 116.0) / 7.787;
  };
  const f64 x = inverse(fx) * 95.047 / 100.0, y = inverse(fy) * 100.0 / 100.0, z = inverse(fz) * 108.883 / 100.0;
  const f64 linear[3] = {3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                         0.0557 * x - 0.2040 * y + 1.0570 * z};
  for (u32 k = 0; k < 3; ++k) {
    const f64 v = linear[k];
    const f64 s = v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
    rgb[k] = static_cast<u32>(std::clamp(std::trunc(s * (maximum + 1.0)), 0.0, maximum));
  }
}

// Bitmap planes: one bit a pixel, most significant first, each row padded to
// a whole byte.
void ConvertBitmap(const Planes& planes, u32 width, u32 height, u8* pixels) {
  for (u32 y = 0; y < height; ++y) {
    const u8* in = planes.pu8_Data + static_cast<std::size_t>(height - 1 - y) * planes.u32_RowBytes;
    u8* out = pixels + static_cast<std::size_t>(y) * width * 3;
    for (u32 x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = (in[x / 8] >> (7 - x % 8)) & 1 ? 0x00 : 0xFF;
  }
}

// The first `used` planes into the pixel array, rows bottom first.
void ConvertPlanes(const Planes& planes, const GDK_tt_PSDHeader& h, u32 channels, u32 used, u32 pixelBytes,
                   u8* pixels) {
  const u32 width = h.u32_Width, height = h.u32_Height;
  if (h.u16_Mode == GDK_kPSDBitmap) {
    ConvertBitmap(planes, width, height, pixels);
    return;
  }
  const bool wide = h.u16_Depth == 16;
  const f64 maximum = wide ? 65535.0 : 255.0;
  const f64 labScale = maximum / 256.0;
  for (u32 y = 0; y < height; ++y) {
    // The stored row of every plane read, once a row.
    const std::size_t row = height - 1 - y;
    const u8* in[kPlanesRead] = {};
    for (u32 p = 0; p < used; ++p)
      in[p] = planes.pu8_Data + static_cast<std::size_t>(p) * planes.u32_PlaneBytes + row * planes.u32_RowBytes;
    u8* out = pixels + static_cast<std::size_t>(y) * width * pixelBytes;
    for (u32 x = 0; x < width; ++x, out += pixelBytes) {
      auto s = [&](u32 plane) -> u32 {
        const u8* q = in[plane];
        return wide ? (u32{q[2 * x]} << 8) | q[2 * x + 1] : q[x];
      };
      // Channels in stored order: blue, green, red, alpha (or one value).
      u32 c[4] = {0, 0, 0, 0};
      switch (h.u16_Mode) {
        case GDK_kPSDGrey:
        case GDK_kPSDDuotone:
        case GDK_kPSDIndexed:
          c[0] = c[1] = c[2] = s(0);
          if (channels == 4) c[3] = s(1);
          break;
        case GDK_kPSDCMYK: {
          const f64 black = 1.0 - s(3) / maximum;
          c[0] = u32_FromInks(1.0 - s(2) / maximum, black, maximum);
          c[1] = u32_FromInks(1.0 - s(1) / maximum, black, maximum);
          c[2] = u32_FromInks(1.0 - s(0) / maximum, black, maximum);
          if (channels == 4) c[3] = s(4);
          break;
        }
        case GDK_kPSDLab: {
          u32 rgb[3];
          LabToRGB(s(0) * 100.0 / maximum, s(1) / labScale - 128.0, s(2) / labScale - 128.0, maximum, rgb);
          c[0] = rgb[2];
          c[1] = rgb[1];
          c[2] = rgb[0];
          if (channels == 4) c[3] = s(3);
          break;
        }
        default:  // RGB, multichannel
          c[0] = s(2);
          c[1] = s(1);
          c[2] = s(0);
          if (channels == 4) c[3] = s(3);
          break;
      }
      for (u32 k = 0; k < channels; ++k) {
        if (wide) {
          out[2 * k] = static_cast<u8>(c[k]);
          out[2 * k + 1] = static_cast<u8>(c[k] >> 8);
        } else {
          out[k] = static_cast<u8>(c[k]);
        }
      }
    }
  }
}

bool b_ReadImageData(Reader& r, GDK_tt_images_Desc* desc) {
  const u16 compression = U16(r);
  const GDK_tt_PSDHeader& h = GDK_gt_PSD.t_Header;
  const u32 depth = h.u16_Depth, count = h.u16_Channels, mode = h.u16_Mode;
  if (LOA_b_ReadFailed() || compression > 1) return false;  // 2 and 3 are ZIP
  if (!b_KnownMode(h.u16_Mode, depth) || count < u32_MinPlanes(h.u16_Mode)) return false;

  // Channels of a pixel and the planes they come from.
  const u32 bits = u32_BitsPerPixel(h);
  const u32 pixelBytes = bits / 8;
  const u32 channels = depth == 1 ? 3 : bits / depth;
  u32 used = 1;
  if (mode == GDK_kPSDCMYK)
    used = channels + 1;
  else if (mode == GDK_kPSDGrey || mode == GDK_kPSDDuotone)
    used = channels == 4 ? 2 : 1;
  else if (mode == GDK_kPSDRGB || mode == GDK_kPSDMultichannel || mode == GDK_kPSDLab)
    used = channels;
  // Planes nobody reads are still decoded (into one spare plane), so that a
  // damaged or short file is noticed.
  const u32 kept = std::min(count, used + 1);

  const u32 width = h.u32_Width, height = h.u32_Height;
  const u64 rowBytes = (u64{width} * depth + 7) / 8;
  const u64 planeBytes = rowBytes * height;
  const u64 keptBytes = planeBytes * kept;
  const u64 allBytes = planeBytes * count;
  const u64 outBytes = u64{pixelBytes} * width * height;
  if (keptBytes > 0x7FFFFFFFu || outBytes > 0xFFFFFFFFu || outBytes == 0) return false;
  if (compression == 0 && allBytes > r.u64_Remaining()) return false;
  if (compression == 1) {
    // Row byte counts (not needed), then the packets; a two-byte packet makes
    // at most 128 bytes.
    if (!b_Bytes(r, nullptr, u64{height} * count * 2)) return false;
    if (r.u64_Remaining() * 128 < allBytes) return false;
  }

  u8* data = static_cast<u8*>(MEM_gpo_Main->p_AllocTmp(static_cast<u32>(keptBytes)));
  if (!data) return false;
  bool ok = true;
  for (u32 p = 0; ok && p < count; ++p) {
    u8* plane = data + static_cast<std::size_t>(std::min(p, kept - 1)) * planeBytes;
    if (compression == 1)
      ok = b_UnpackBits(r, plane, static_cast<u32>(planeBytes));
    else if (p < used)
      ok = b_Bytes(r, plane, planeBytes);
  }
  if (ok) {
    desc->pu8_Pixels = static_cast<u8*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(outBytes)));
    ok = desc->pu8_Pixels != nullptr;
  }
  if (ok) {
    const Planes planes{data, static_cast<u32>(planeBytes), static_cast<u32>(rowBytes)};
    ConvertPlanes(planes, h, channels, used, pixelBytes, desc->pu8_Pixels);
  }
  MEM_gpo_Main->FreeTmp(data);
  return ok;
}

}  // namespace

u32 GDK_images_PSD_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc) {
  *desc = {};
  GDK_gt_PSD = {};
  if (!data) return 0;
  LOA_ReadBufferScope scope(data, size);
  Reader r{reinterpret_cast<char*>(const_cast<u8*>(data)), reinterpret_cast<const char*>(data) + size};
  const bool ok = b_ReadHeader(r, desc) && b_ReadColourModeData(r, desc) && b_ReadResources(r) &&
                  b_Bytes(r, nullptr, U32(r)) && b_ReadImageData(r, desc);
  if (!ok) {
    GDK_images_FreeDesc(desc);
    return 0;
  }
  return 1;
}
