/*
 * Keeps a table of pixel formats and does the arithmetic that depends on them: the byte layout of
 * a mip level, the length of a mip chain, and the conversion of single pixels to and from colour,
 * depth and stencil values. Layout and size queries look the format up in the table and answer
 * false or 0 when it has no row. The pixel converters switch on the format directly and share the
 * normalized and half-float helpers, so each encoder has a decoder with the same bit positions.
 * Nothing but constant data is shared, so calls may come in any order.
 */
#include "platform/gfx/formats.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace gfx::detail {
namespace {

// A nonzero block column gives the bytes of a 4x4 block, a nonzero pair column the bytes of two
// neighbouring pixels, and with both zero the bits per pixel decide the layout. The colour column
// is true for exactly the formats that EncodeColour and DecodeColour handle, so change them
// together. The last column names the format whose bit layout is used in memory: INTZ is kept as
// D24S8, and the depth and stencil functions expect that stored format.
constexpr FormatInfo kFormats[] = {
    // format, name, bits, block, pair, depth, stencil, colour, stored as
    {Format::R8G8B8, "R8G8B8", 24, 0, 0, false, false, false, Format::R8G8B8},
    {Format::A8R8G8B8, "A8R8G8B8", 32, 0, 0, false, false, true, Format::A8R8G8B8},
    {Format::X8R8G8B8, "X8R8G8B8", 32, 0, 0, false, false, true, Format::X8R8G8B8},
    {Format::R5G6B5, "R5G6B5", 16, 0, 0, false, false, true, Format::R5G6B5},
    {Format::X1R5G5B5, "X1R5G5B5", 16, 0, 0, false, false, false, Format::X1R5G5B5},
    {Format::A1R5G5B5, "A1R5G5B5", 16, 0, 0, false, false, false, Format::A1R5G5B5},
    {Format::A4R4G4B4, "A4R4G4B4", 16, 0, 0, false, false, true, Format::A4R4G4B4},
    {Format::A8, "A8", 8, 0, 0, false, false, true, Format::A8},
    {Format::A2B10G10R10, "A2B10G10R10", 32, 0, 0, false, false, true, Format::A2B10G10R10},
    {Format::G16R16, "G16R16", 32, 0, 0, false, false, true, Format::G16R16},
    {Format::A2R10G10B10, "A2R10G10B10", 32, 0, 0, false, false, true, Format::A2R10G10B10},
    {Format::A16B16G16R16, "A16B16G16R16", 64, 0, 0, false, false, true, Format::A16B16G16R16},
    {Format::P8, "P8", 8, 0, 0, false, false, false, Format::P8},
    {Format::L8, "L8", 8, 0, 0, false, false, true, Format::L8},
    {Format::A8L8, "A8L8", 16, 0, 0, false, false, true, Format::A8L8},
    {Format::A4L4, "A4L4", 8, 0, 0, false, false, true, Format::A4L4},
    {Format::V8U8, "V8U8", 16, 0, 0, false, false, false, Format::V8U8},
    {Format::V16U16, "V16U16", 32, 0, 0, false, false, true, Format::V16U16},
    {Format::D24S8, "D24S8", 32, 0, 0, true, true, false, Format::D24S8},
    {Format::D16, "D16", 16, 0, 0, true, false, false, Format::D16},
    {Format::L16, "L16", 16, 0, 0, false, false, true, Format::L16},
    {Format::R16F, "R16F", 16, 0, 0, false, false, true, Format::R16F},
    {Format::G16R16F, "G16R16F", 32, 0, 0, false, false, true, Format::G16R16F},
    {Format::A16B16G16R16F, "A16B16G16R16F", 64, 0, 0, false, false, true, Format::A16B16G16R16F},
    {Format::R32F, "R32F", 32, 0, 0, false, false, true, Format::R32F},
    {Format::G32R32F, "G32R32F", 64, 0, 0, false, false, true, Format::G32R32F},
    {Format::A32B32G32R32F, "A32B32G32R32F", 128, 0, 0, false, false, true, Format::A32B32G32R32F},
    {Format::DXT1, "DXT1", 4, 8, 0, false, false, false, Format::DXT1},
    {Format::DXT2, "DXT2", 8, 16, 0, false, false, false, Format::DXT2},
    {Format::DXT3, "DXT3", 8, 16, 0, false, false, false, Format::DXT3},
    {Format::DXT4, "DXT4", 8, 16, 0, false, false, false, Format::DXT4},
    {Format::DXT5, "DXT5", 8, 16, 0, false, false, false, Format::DXT5},
    {Format::YUY2, "YUY2", 16, 0, 4, false, false, false, Format::YUY2},
    {Format::DF16, "DF16", 16, 0, 0, true, false, false, Format::D16},
    {Format::DF24, "DF24", 32, 0, 0, true, true, false, Format::D24S8},
    {Format::INTZ, "INTZ", 32, 0, 0, true, true, false, Format::D24S8},
    {Format::RAWZ, "RAWZ", 32, 0, 0, true, true, false, Format::D24S8},
    {Format::Null, "NULL", 0, 0, 0, false, false, false, Format::Null},
};

u16 u16_Snorm(f32 value) {
  // NaN would pass both comparisons below unchanged, and converting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  const f64 clamped = value < -1.0f ? -1.0 : value > 1.0f ? 1.0 : static_cast<f64>(value);
  // Adding one half before floor rounds to the nearest step. The ends are symmetric: 1 gives 32767
  // and -1 gives -32767 (0x8001), so 0x8000 is not produced.
  return static_cast<u16>(static_cast<i16>(std::floor(clamped * 32767.0 + 0.5)));
}

f32 f32_FromUnorm(u32 bits, u32 max) { return static_cast<f32>(bits) / static_cast<f32>(max); }

f32 f32_FromSnorm(u16 bits) {
  // The cast to i16 brings back the sign before the value is widened.
  const f32 value = static_cast<f32>(static_cast<i16>(bits)) / 32767.0f;
  // 0x8000 is -32768, which divides to slightly less than -1, so it is raised to -1 like 0x8001.
  return value < -1.0f ? -1.0f : value;
}

template <class T>
void Store(u8* to, T value) {
  // memcpy allows a pixel address that is not aligned for T, where a cast pointer would be
  // undefined. The bytes go out in the machine's own order.
  std::memcpy(to, &value, sizeof value);
}

template <class T>
T Load(const u8* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

}  // namespace

u32 u32_Unorm(f32 value, u32 max) {
  if (!(value > 0.0f)) return 0;  // also NaN
  // Also catches infinity, and keeps a channel within its bits so that it cannot spill into its
  // neighbour when packed.
  if (value >= 1.0f) return max;
  // The product is formed in f64 because a 24-bit `max` plus one half does not fit the precision
  // of f32. With `max` 255, 0.5 gives 127.5 + 0.5 = 128.
  return static_cast<u32>(std::floor(static_cast<f64>(value) * max + 0.5));
}

// The pointer leads into the constant table and stays valid; null means the format has no row.
const FormatInfo* po_FindFormat(Format format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

bool b_LevelLayout(Format format, u32 width, u32 height, u32 depth, LevelLayout* layout) {
  const FormatInfo* info = po_FindFormat(format);
  // `*layout` is left untouched on failure.
  if (info == nullptr) return false;
  // The rows start out as the height; only block formats replace them below.
  LevelLayout result{width, height, depth, 0, height, 0, 0};
  if (info->blockBytes != 0) {
    // Partial blocks count as whole ones: a DXT1 level 5 pixels wide needs (5 + 3) / 4 = 2 blocks,
    // so its pitch is 16 bytes. A 1x1 level still takes one full block.
    result.pitch = (width + 3) / 4 * info->blockBytes;
    result.rows = (height + 3) / 4;
  } else if (info->pairBytes != 0) {
    // An odd width takes a whole last pair: 3 pixels of YUY2 make 2 pairs, or 8 bytes. The mask
    // then rounds the pitch up to a multiple of 4.
    result.pitch = ((width + 1) / 2 * info->pairBytes + 3) & ~3u;
  } else {
    // The bit count is formed in 64 bits because width times 128 can pass 32 bits. For R8G8B8 at
    // width 3, 72 bits are 9 bytes, and the pitch becomes 12. The Null format has 0 bits, so its
    // layout succeeds with a size of 0.
    const u64 rowBytes = (u64{width} * info->bitsPerPixel + 7) / 8;
    result.pitch = static_cast<u32>((rowBytes + 3) & ~u64{3});
  }
  result.slicePitch = result.pitch * result.rows;
  result.bytes = u64{result.slicePitch} * depth;
  *layout = result;
  return true;
}

u32 u32_FullChain(u32 width, u32 height, u32 depth) {
  u32 largest = width > height ? width : height;
  if (depth > largest) largest = depth;
  u32 levels = 1;
  // The longest side sets the count, as the chain runs until every side is 1: 256x64 takes 8
  // halvings and gives 9 levels. A size of 0 gives 1 level.
  while (largest > 1) {
    largest >>= 1;
    ++levels;
  }
  return levels;
}

u32 u32_PixelBytes(Format format) {
  const FormatInfo* info = po_FindFormat(format);
  // Block and pair formats have no bytes of a single pixel to address, so they answer 0 like an
  // unknown format.
  if (info == nullptr || info->blockBytes != 0 || info->pairBytes != 0) return 0;
  return info->bitsPerPixel / 8u;
}

Colour ColourFromD3D(u32 colour) {
  // The packed word holds alpha on top, then red, green and blue, while Colour is filled in the
  // order r, g, b, a. 0x80FF0000 becomes r = 1, g = b = 0 and a = 128/255.
  return {f32_FromUnorm((colour >> 16) & 0xFF, 255), f32_FromUnorm((colour >> 8) & 0xFF, 255),
          f32_FromUnorm(colour & 0xFF, 255), f32_FromUnorm(colour >> 24, 255)};
}

u32 u32_D3DFromColour(const Colour& colour) {
  return (u32_Unorm(colour.a, 255) << 24) | (u32_Unorm(colour.r, 255) << 16) | (u32_Unorm(colour.g, 255) << 8) |
         u32_Unorm(colour.b, 255);
}

// Writes just the bytes of one pixel, which the caller must provide. Normalized channels are
// clamped, float formats keep their range, and a format without a case leaves the memory as it
// was.
void EncodeColour(Format format, const Colour& c, u8* pixel) {
  switch (format) {
    case Format::A8R8G8B8: Store<u32>(pixel, u32_D3DFromColour(c)); break;
    // The unused top byte is filled with ones, so the stored word reads as opaque.
    case Format::X8R8G8B8: Store<u32>(pixel, u32_D3DFromColour(c) | 0xFF000000u); break;
    case Format::R5G6B5:
      Store<u16>(pixel, static_cast<u16>((u32_Unorm(c.r, 31) << 11) | (u32_Unorm(c.g, 63) << 5) | u32_Unorm(c.b, 31)));
      break;
    case Format::A4R4G4B4:
      Store<u16>(pixel, static_cast<u16>((u32_Unorm(c.a, 15) << 12) | (u32_Unorm(c.r, 15) << 8) |
                                         (u32_Unorm(c.g, 15) << 4) | u32_Unorm(c.b, 15)));
      break;
    case Format::A8: pixel[0] = static_cast<u8>(u32_Unorm(c.a, 255)); break;
    case Format::A2B10G10R10:
      // Alpha has only 2 bits, so 0.5 becomes floor(1.5 + 0.5) = 2 out of 3.
      Store<u32>(pixel, (u32_Unorm(c.a, 3) << 30) | (u32_Unorm(c.b, 1023) << 20) | (u32_Unorm(c.g, 1023) << 10) |
                            u32_Unorm(c.r, 1023));
      break;
    case Format::A2R10G10B10:
      Store<u32>(pixel, (u32_Unorm(c.a, 3) << 30) | (u32_Unorm(c.r, 1023) << 20) | (u32_Unorm(c.g, 1023) << 10) |
                            u32_Unorm(c.b, 1023));
      break;
    case Format::G16R16: Store<u32>(pixel, (u32_Unorm(c.g, 65535) << 16) | u32_Unorm(c.r, 65535)); break;
    case Format::A16B16G16R16:
      Store<u16>(pixel, static_cast<u16>(u32_Unorm(c.r, 65535)));
      Store<u16>(pixel + 2, static_cast<u16>(u32_Unorm(c.g, 65535)));
      Store<u16>(pixel + 4, static_cast<u16>(u32_Unorm(c.b, 65535)));
      Store<u16>(pixel + 6, static_cast<u16>(u32_Unorm(c.a, 65535)));
      break;
    // Luminance formats store red as it is, not a weighted mix; green and blue are lost.
    case Format::L8: pixel[0] = static_cast<u8>(u32_Unorm(c.r, 255)); break;
    case Format::A8L8: Store<u16>(pixel, static_cast<u16>((u32_Unorm(c.a, 255) << 8) | u32_Unorm(c.r, 255))); break;
    case Format::A4L4: pixel[0] = static_cast<u8>((u32_Unorm(c.a, 15) << 4) | u32_Unorm(c.r, 15)); break;
    case Format::L16: Store<u16>(pixel, static_cast<u16>(u32_Unorm(c.r, 65535))); break;
    case Format::V16U16:
      Store<u16>(pixel, u16_Snorm(c.r));
      Store<u16>(pixel + 2, u16_Snorm(c.g));
      break;
    case Format::R16F: Store<u16>(pixel, u16_HalfFromFloat(c.r)); break;
    case Format::G16R16F:
      Store<u16>(pixel, u16_HalfFromFloat(c.r));
      Store<u16>(pixel + 2, u16_HalfFromFloat(c.g));
      break;
    case Format::A16B16G16R16F:
      Store<u16>(pixel, u16_HalfFromFloat(c.r));
      Store<u16>(pixel + 2, u16_HalfFromFloat(c.g));
      Store<u16>(pixel + 4, u16_HalfFromFloat(c.b));
      Store<u16>(pixel + 6, u16_HalfFromFloat(c.a));
      break;
    case Format::R32F: Store<f32>(pixel, c.r); break;
    case Format::G32R32F:
      Store<f32>(pixel, c.r);
      Store<f32>(pixel + 4, c.g);
      break;
    case Format::A32B32G32R32F:
      Store<f32>(pixel, c.r);
      Store<f32>(pixel + 4, c.g);
      Store<f32>(pixel + 8, c.b);
      Store<f32>(pixel + 12, c.a);
      break;
    default: break;
  }
}

// Channels that a format does not store come back as 1, except that luminance is copied to r, g
// and b, and A8 gives black with its alpha. A format without a case gives all zeros.
Colour DecodeColour(Format format, const u8* pixel) {
  switch (format) {
    case Format::A8R8G8B8: return ColourFromD3D(Load<u32>(pixel));
    // Whatever the unused byte holds, alpha reads as 1.
    case Format::X8R8G8B8: return ColourFromD3D(Load<u32>(pixel) | 0xFF000000u);
    case Format::R5G6B5: {
      const u32 v = Load<u16>(pixel);
      // The 16-bit load leaves the upper half of `v` zero, so the topmost field needs no mask.
      return {f32_FromUnorm(v >> 11, 31), f32_FromUnorm((v >> 5) & 63, 63), f32_FromUnorm(v & 31, 31), 1.0f};
    }
    case Format::A4R4G4B4: {
      const u32 v = Load<u16>(pixel);
      return {f32_FromUnorm((v >> 8) & 15, 15), f32_FromUnorm((v >> 4) & 15, 15), f32_FromUnorm(v & 15, 15),
              f32_FromUnorm(v >> 12, 15)};
    }
    case Format::A8: return {0.0f, 0.0f, 0.0f, f32_FromUnorm(pixel[0], 255)};
    case Format::A2B10G10R10: {
      const u32 v = Load<u32>(pixel);
      return {f32_FromUnorm(v & 1023, 1023), f32_FromUnorm((v >> 10) & 1023, 1023),
              f32_FromUnorm((v >> 20) & 1023, 1023), f32_FromUnorm(v >> 30, 3)};
    }
    case Format::A2R10G10B10: {
      const u32 v = Load<u32>(pixel);
      return {f32_FromUnorm((v >> 20) & 1023, 1023), f32_FromUnorm((v >> 10) & 1023, 1023),
              f32_FromUnorm(v & 1023, 1023), f32_FromUnorm(v >> 30, 3)};
    }
    case Format::G16R16: {
      const u32 v = Load<u32>(pixel);
      return {f32_FromUnorm(v & 0xFFFF, 65535), f32_FromUnorm(v >> 16, 65535), 1.0f, 1.0f};
    }
    case Format::A16B16G16R16:
      return {f32_FromUnorm(Load<u16>(pixel), 65535), f32_FromUnorm(Load<u16>(pixel + 2), 65535),
              f32_FromUnorm(Load<u16>(pixel + 4), 65535), f32_FromUnorm(Load<u16>(pixel + 6), 65535)};
    case Format::L8: {
      const f32 l = f32_FromUnorm(pixel[0], 255);
      return {l, l, l, 1.0f};
    }
    case Format::A8L8: {
      const u32 v = Load<u16>(pixel);
      const f32 l = f32_FromUnorm(v & 0xFF, 255);
      return {l, l, l, f32_FromUnorm(v >> 8, 255)};
    }
    case Format::A4L4: {
      const f32 l = f32_FromUnorm(pixel[0] & 15u, 15);
      return {l, l, l, f32_FromUnorm(pixel[0] >> 4, 15)};
    }
    case Format::L16: {
      const f32 l = f32_FromUnorm(Load<u16>(pixel), 65535);
      return {l, l, l, 1.0f};
    }
    case Format::V16U16: return {f32_FromSnorm(Load<u16>(pixel)), f32_FromSnorm(Load<u16>(pixel + 2)), 1.0f, 1.0f};
    case Format::R16F: return {f32_FloatFromHalf(Load<u16>(pixel)), 1.0f, 1.0f, 1.0f};
    case Format::G16R16F:
      return {f32_FloatFromHalf(Load<u16>(pixel)), f32_FloatFromHalf(Load<u16>(pixel + 2)), 1.0f, 1.0f};
    case Format::A16B16G16R16F:
      return {f32_FloatFromHalf(Load<u16>(pixel)), f32_FloatFromHalf(Load<u16>(pixel + 2)),
              f32_FloatFromHalf(Load<u16>(pixel + 4)), f32_FloatFromHalf(Load<u16>(pixel + 6))};
    case Format::R32F: return {Load<f32>(pixel), 1.0f, 1.0f, 1.0f};
    case Format::G32R32F: return {Load<f32>(pixel), Load<f32>(pixel + 4), 1.0f, 1.0f};
    case Format::A32B32G32R32F:
      return {Load<f32>(pixel), Load<f32>(pixel + 4), Load<f32>(pixel + 8), Load<f32>(pixel + 12)};
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
  }
}

// Takes the stored format, not the one asked for: DF24 itself would match neither test and write
// nothing. D16 has no stencil, so `stencil` and `writeStencil` are ignored there.
void EncodeDepthStencil(Format storedFormat, f32 depth, u32 stencil, bool writeDepth, bool writeStencil, u8* pixel) {
  if (storedFormat == Format::D16) {
    if (writeDepth) Store<u16>(pixel, static_cast<u16>(u32_Unorm(depth, 0xFFFF)));
    return;
  }
  if (storedFormat != Format::D24S8) return;
  // Depth and stencil share one word, so the old word is read first and the part that is not being
  // written survives.
  u32 value = Load<u32>(pixel);
  // Depth takes the upper 24 bits and stencil the lower 8. Writing depth 1 and stencil 0x12 gives
  // 0xFFFFFF00 and then 0xFFFFFF12.
  if (writeDepth) value = (value & 0xFFu) | (u32_Unorm(depth, 0xFFFFFF) << 8);
  if (writeStencil) value = (value & ~0xFFu) | (stencil & 0xFFu);
  Store<u32>(pixel, value);
}

f32 f32_DecodeDepth(Format storedFormat, const u8* pixel) {
  if (storedFormat == Format::D16) return f32_FromUnorm(Load<u16>(pixel), 0xFFFF);
  if (storedFormat == Format::D24S8) {
    // The divisor is the 0xFFFFFF that EncodeDepthStencil scales by, so a full field reads as
    // exactly 1.
    return static_cast<f32>(static_cast<f64>(Load<u32>(pixel) >> 8) / 16777215.0);
  }
  return 0.0f;
}

u32 u32_DecodeStencil(Format storedFormat, const u8* pixel) {
  return storedFormat == Format::D24S8 ? Load<u32>(pixel) & 0xFFu : 0u;
}

u16 u16_HalfFromFloat(f32 value) {
  const u32 bits = std::bit_cast<u32>(value);
  const u32 sign = (bits >> 16) & 0x8000u;
  const u32 exponent = (bits >> 23) & 0xFFu;
  u32 mantissa = bits & 0x7FFFFFu;
  // Infinity keeps an empty mantissa. For NaN, bit 0x200 is set because the 13 dropped bits may be
  // the only ones in use, and an empty mantissa would turn it into infinity.
  if (exponent == 0xFF) return static_cast<u16>(sign | 0x7C00u | (mantissa != 0 ? 0x200u | (mantissa >> 13) : 0u));
  // Moves the exponent from the binary32 bias of 127 to the binary16 bias of 15.
  const i32 halfExponent = static_cast<i32>(exponent) - 127 + 15;
  // 65536 is 2^16 and arrives here with 31, the exponent reserved for infinity and NaN.
  if (halfExponent >= 31) return static_cast<u16>(sign | 0x7C00u);
  if (halfExponent <= 0) {
    // Such values are below 2^-25, less than half of the smallest subnormal, so they round to a
    // zero that keeps its sign.
    if (halfExponent < -10) return static_cast<u16>(sign);
    // Subnormals have no implied leading 1, so it must be made explicit before the shift.
    mantissa |= 0x800000u;
    // The shift runs from 14 to 24. For 2^-24 `halfExponent` is -9, the shift is 23, and 0x800000
    // becomes 1, the smallest subnormal.
    const u32 shift = static_cast<u32>(14 - halfExponent);
    u32 half = mantissa >> shift;
    const u32 rest = mantissa & ((1u << shift) - 1);
    const u32 halfway = 1u << (shift - 1);
    // Rounds to nearest, and ties go to the even result. A carry up to 0x400 is already the
    // encoding of the smallest normal number.
    if (rest > halfway || (rest == halfway && (half & 1u) != 0)) ++half;
    return static_cast<u16>(sign | half);
  }
  u32 half = (static_cast<u32>(halfExponent) << 10) | (mantissa >> 13);
  // The 13 dropped bits decide the rounding, with 0x1000 as the tie. 65520 gives 0x7BFF with a
  // rest of 0x1000; as that is odd, it goes up to 0x7C00, infinity.
  const u32 rest = mantissa & 0x1FFFu;
  // A carry out of the mantissa moves to the exponent, up to infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half;
  return static_cast<u16>(sign | half);
}

f32 f32_FloatFromHalf(u16 half) {
  const u32 sign = static_cast<u32>(half & 0x8000u) << 16;
  const u32 exponent = (half >> 10) & 0x1Fu;
  const u32 mantissa = half & 0x3FFu;
  if (exponent == 0) {
    // Zero or subnormal: mantissa * 2^-24, exact in binary32.
    const f32 magnitude = static_cast<f32>(mantissa) * 5.9604644775390625e-8f;
    // Negating, rather than setting bits, also gives -0 for a zero with the sign bit.
    return sign != 0 ? -magnitude : magnitude;
  }
  // Infinity and NaN need the all-ones exponent of binary32; rebiasing 31 would give a finite
  // number.
  if (exponent == 31) return std::bit_cast<f32>(sign | 0x7F800000u | (mantissa << 13));
  // Each normal half fits binary32 exactly, so nothing is rounded: 0x3C00 has exponent 15, which
  // becomes 127, and the result is 1.
  return std::bit_cast<f32>(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}

}  // namespace gfx::detail
