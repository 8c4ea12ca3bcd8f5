// Formats: memory sizes, the capability table and colour conversions.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/gfx/capabilities.h"
#include "platform/gfx/formats.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_debug.h"

namespace {

using gfx::Format;
using namespace gfx::detail;

// Checks pitch, rows and byte size together: in this table bytes is pitch times rows, and pitches
// are rounded up to a multiple of 4, so R5G6B5 at width 5 needs 10 bytes and gets 12. For block
// formats rows counts block rows: DXT1 at 8x8 is 2 blocks of 8 bytes by 2 rows, 32 bytes, and DXT3
// at 6x6 rounds up to 2x2 blocks of 16 bytes, 64 in all. Null takes no memory yet keeps its row
// count.
TEST(GfxFormats, LevelSizesFollowTheSizeTable) {
  struct Case {
    Format format;
    u32 width, height;
    u32 pitch, rows;
    u64 bytes;
  };
  const Case cases[] = {
      {Format::A8R8G8B8, 32, 32, 128, 32, 4096},
      {Format::X8R8G8B8, 3, 2, 12, 2, 24},
      {Format::R8G8B8, 3, 1, 12, 1, 12},  // 9 bytes, rows rounded to 4
      {Format::R5G6B5, 5, 3, 12, 3, 36},
      {Format::A8, 5, 2, 8, 2, 16},
      {Format::L8, 4, 4, 4, 4, 16},
      {Format::A8L8, 1, 1, 4, 1, 4},
      {Format::A16B16G16R16F, 2, 2, 16, 2, 32},
      {Format::A32B32G32R32F, 3, 1, 48, 1, 48},
      {Format::R16F, 3, 3, 8, 3, 24},
      {Format::D24S8, 8, 8, 32, 8, 256},
      {Format::D16, 3, 3, 8, 3, 24},
      {Format::DXT1, 8, 8, 16, 2, 32},  // 8-byte blocks
      {Format::DXT1, 1, 1, 8, 1, 8},
      {Format::DXT5, 8, 4, 32, 1, 32},  // 16-byte blocks
      {Format::DXT3, 6, 6, 32, 2, 64},
      {Format::YUY2, 3, 2, 8, 2, 16},  // pairs of pixels in 4 bytes
      {Format::INTZ, 4, 4, 16, 4, 64},
      {Format::DF16, 4, 4, 8, 4, 32},
      {Format::Null, 16, 16, 0, 16, 0},
  };
  for (const Case& c : cases) {
    LevelLayout layout{};
    // The assertion ends the test on a refused format, since the comparisons below would then read
    // a layout that was not filled in.
    ASSERT_TRUE(b_LevelLayout(c.format, c.width, c.height, 1, &layout)) << po_FindFormat(c.format)->name;
    EXPECT_EQ(layout.pitch, c.pitch) << po_FindFormat(c.format)->name;
    EXPECT_EQ(layout.rows, c.rows) << po_FindFormat(c.format)->name;
    EXPECT_EQ(layout.bytes, c.bytes) << po_FindFormat(c.format)->name;
  }
  // The out pointer is null here, so an unknown format has to be turned down before the layout is
  // written.
  EXPECT_FALSE(b_LevelLayout(static_cast<Format>(999), 4, 4, 1, nullptr));
  // The chain counts levels down to 1x1x1 and is led by the largest side: 5x3 goes to 2x1 and 1x1,
  // 3 levels, and 4x4x16 needs 5 because of its depth of 16.
  EXPECT_EQ(u32_FullChain(1, 1, 1), 1u);
  EXPECT_EQ(u32_FullChain(256, 1, 1), 9u);
  EXPECT_EQ(u32_FullChain(5, 3, 1), 3u);
  EXPECT_EQ(u32_FullChain(4, 4, 16), 5u);
}

// Asks about formats in two ways: through CheckDeviceFormat under a default configuration, then
// through b_FormatSupported with a configuration changed by hand. The second half needs no
// Direct3D object, so d3d is released in between.
TEST(GfxFormats, CapabilityTableAnswersCheckDeviceFormat) {
  namespace Usage = gfx::Usage;
  gfx::DeviceConfig config;
  gfx::Direct3D* d3d = gfx::Direct3DCreateWithConfig(gfx::kSdkVersion, config);
  ASSERT_NE(d3d, nullptr);
  struct Case {
    u32 usage;
    gfx::ResourceType resource;
    Format format;
    bool supported;
  };
  const gfx::ResourceType texture = gfx::ResourceType::Texture;
  const Case cases[] = {
      {0, texture, Format::A8R8G8B8, true},
      {0, texture, Format::DXT5, true},
      {0, texture, Format::A2B10G10R10, true},
      {0, texture, Format::G16R16, true},
      {0, texture, Format::V16U16, true},
      {0, texture, Format::D24S8, false},
      {0, texture, Format::R8G8B8, false},  // size table only
      {Usage::Dynamic, texture, Format::DXT1, true},
      {Usage::QueryFilter, texture, Format::A32B32G32R32F, true},
      {Usage::RenderTarget, texture, Format::A16B16G16R16F, true},
      {Usage::RenderTarget, texture, Format::L8, true},
      {Usage::RenderTarget, texture, Format::DXT1, false},
      {Usage::RenderTarget, gfx::ResourceType::VolumeTexture, Format::A8R8G8B8, false},
      {Usage::QueryPostPixelShaderBlending, texture, Format::R32F, true},
      {Usage::QueryPostPixelShaderBlending, texture, Format::DXT3, false},
      {Usage::DepthStencil, texture, Format::D24S8, true},
      {Usage::DepthStencil, gfx::ResourceType::Surface, Format::D16, true},
      {Usage::DepthStencil, texture, Format::INTZ, false},
      {Usage::DepthStencil, texture, Format::DF24, false},
      {Usage::DepthStencil, texture, Format::A8R8G8B8, false},
      {Usage::QueryVertexTexture, texture, Format::A32B32G32R32F, true},
      {Usage::RenderTarget | Usage::QueryFilter, texture, Format::R16F, true},
      {0, gfx::ResourceType::VertexBuffer, Format::A8R8G8B8, false},
  };
  for (const Case& c : cases) {
    // X8R8G8B8 stays the display format for the whole table, so only usage, resource and format
    // decide the answer.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, gfx::DevType::HAL, Format::X8R8G8B8, c.usage, c.resource, c.format),
              c.supported ? gfx::Ok : gfx::NotAvailable)
        << "usage " << std::hex << c.usage << " format " << po_FindFormat(c.format)->name;
  }
  EXPECT_EQ(d3d->CheckDeviceFormat(0, gfx::DevType::HAL, Format::A8R8G8B8, 0, texture, Format::A8R8G8B8),
            gfx::NotAvailable);
  // Only the adapter number differs from a supported query. That is an invalid call, whereas the
  // unsuited display format above is merely not available.
  EXPECT_EQ(d3d->CheckDeviceFormat(1, gfx::DevType::HAL, Format::X8R8G8B8, 0, texture, Format::A8R8G8B8),
            gfx::InvalidCall);
  d3d->Release();

  // The configuration offers the depth-texture formats and overrides entries.
  config.depthTextureFormats = true;
  // An override is matched by usage and format together. Turning L8 off as a render target leaves
  // it usable as a plain texture (usage 0), and R32F loses filtering but stays a render target.
  config.capabilities = {{Usage::RenderTarget, Format::L8, false}, {Usage::QueryFilter, Format::R32F, false}};
  EXPECT_TRUE(b_FormatSupported(config, Usage::DepthStencil, texture, Format::INTZ));
  EXPECT_TRUE(b_FormatSupported(config, Usage::DepthStencil, texture, Format::Null));
  EXPECT_FALSE(b_FormatSupported(config, Usage::RenderTarget, texture, Format::L8));
  EXPECT_TRUE(b_FormatSupported(config, 0, texture, Format::L8));
  EXPECT_FALSE(b_FormatSupported(config, Usage::QueryFilter, texture, Format::R32F));
  EXPECT_TRUE(b_FormatSupported(config, Usage::RenderTarget, texture, Format::R32F));
}

// Encodes each colour into a pixel and compares raw bytes, so channel order and byte order both
// count. Packed formats are little-endian words: opaque red in A2R10G10B10 is 0xFFF00000, stored
// as 00 00 F0 FF, while A2B10G10R10 keeps red in the low ten bits, 0xC00003FF, stored as FF 03 00
// C0.
TEST(GfxFormats, ColoursLandInMemoryInTheFormatsLayout) {
  struct Case {
    Format format;
    u32 colour;  // D3DCOLOR
    std::vector<u8> bytes;
  };
  const Case cases[] = {
      {Format::A8R8G8B8, 0x80112233, {0x33, 0x22, 0x11, 0x80}},  // B, G, R, A
      {Format::X8R8G8B8, 0x00112233, {0x33, 0x22, 0x11, 0xFF}},
      {Format::R5G6B5, 0xFFFF8000, {0x00, 0xFC}},    // 11111 100000 00000
      {Format::A4R4G4B4, 0xFF8040C0, {0x4B, 0xF8}},  // 0x80 -> 8, 0x40 -> 4, 0xC0 -> 11.29 -> 11
      {Format::A8, 0x7F000000, {0x7F}},
      {Format::L8, 0xFF402010, {0x40}},  // luminance from red
      {Format::A8L8, 0x10FF0000, {0xFF, 0x10}},
      {Format::A2R10G10B10, 0xFFFF0000, {0x00, 0x00, 0xF0, 0xFF}},
      {Format::A2B10G10R10, 0xFFFF0000, {0xFF, 0x03, 0x00, 0xC0}},
      {Format::G16R16, 0xFF00FF00, {0x00, 0x00, 0xFF, 0xFF}},
      {Format::V16U16, 0xFFFF0000, {0xFF, 0x7F, 0x00, 0x00}},  // U = +1, V = 0
      {Format::R16F, 0xFFFF0000, {0x00, 0x3C}},
      {Format::R32F, 0xFF000000, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    u8 pixel[16] = {};
    EncodeColour(c.format, ColourFromD3D(c.colour), pixel);
    EXPECT_EQ(std::vector<u8>(pixel, pixel + c.bytes.size()), c.bytes) << po_FindFormat(c.format)->name;
  }
  // Every colour format turns a D3DCOLOR back into itself where it has the
  // bits (8-bit channels and more).
  for (Format format : {Format::A8R8G8B8, Format::A16B16G16R16, Format::A16B16G16R16F, Format::A32B32G32R32F}) {
    // Sixteen bytes hold the widest of these pixels, four 32-bit floats. The channel values 0x80,
    // 0xFF, 0x40 and 0x01 all differ, so swapped channels show.
    u8 pixel[16] = {};
    EncodeColour(format, ColourFromD3D(0x80FF4001), pixel);
    EXPECT_EQ(u32_D3DFromColour(DecodeColour(format, pixel)), 0x80FF4001u) << po_FindFormat(format)->name;
  }
  u8 pixel[4] = {};
  // The initialiser is in r, g, b, a order while the pixel is stored B, G, R, A, so the NaN red is
  // checked at pixel[2] and the negative blue at pixel[0].
  EncodeColour(Format::A8R8G8B8, {std::numeric_limits<f32>::quiet_NaN(), 2.0f, -1.0f, 0.5f}, pixel);
  EXPECT_EQ(pixel[2], 0x00);  // NaN -> 0
  EXPECT_EQ(pixel[1], 0xFF);  // clamped
  EXPECT_EQ(pixel[0], 0x00);
  EXPECT_EQ(pixel[3], 0x80);  // 127.5 + 0.5 -> 128
  // Single bytes of the pixel above serve as one-byte formats: byte 3 holds 0x80 and decodes as
  // alpha with zero red, byte 1 holds 0xFF and decodes as luminance, which reaches green, with
  // alpha 1.
  const gfx::detail::Colour a8 = DecodeColour(Format::A8, pixel + 3);
  EXPECT_EQ(a8.r, 0.0f);
  EXPECT_EQ(a8.a, 128.0f / 255.0f);
  const gfx::detail::Colour l8 = DecodeColour(Format::L8, pixel + 1);
  EXPECT_EQ(l8.g, 1.0f);
  EXPECT_EQ(l8.a, 1.0f);
}

// Compares bit patterns, which keeps -0.0 (0x8000) apart from 0.0. 65504 is the largest finite
// half; 65520 lies midway between it and 65536 and the tie goes up to infinity, while 65519 is
// nearer to 65504 and stays finite.
TEST(GfxFormats, HalfFloatsRoundToNearestEven) {
  struct Case {
    f32 value;
    u16 half;
  };
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7C00},  // rounds up to infinity
      {65519.0f, 0x7BFF},
      {std::ldexp(1.0f, -24), 0x0001},         // smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},         // half of it: tie to even (0)
      {std::ldexp(3.0f, -25), 0x0002},         // 1.5 units: tie to even (2)
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},  // tie below an even mantissa
      {1.0f + std::ldexp(3.0f, -11), 0x3C02},  // tie above an odd mantissa
      {std::ldexp(1.0f, -14), 0x0400},         // smallest normal
      {std::numeric_limits<f32>::infinity(), 0x7C00},
  };
  for (const Case& c : cases) EXPECT_EQ(u16_HalfFromFloat(c.value), c.half) << c.value;
  // A NaN compares unequal to itself, so this goes through isnan instead of joining the table.
  EXPECT_TRUE(std::isnan(f32_FloatFromHalf(u16_HalfFromFloat(std::numeric_limits<f32>::quiet_NaN()))));
  // 0x3555 has exponent field 13 and mantissa 341: (1 + 341/1024) / 4 is 0.333251953125, the half
  // nearest to a third.
  EXPECT_EQ(f32_FloatFromHalf(0x3555), 0.333251953125f);
  // Every half survives the way there and back.
  for (u32 half = 0; half < 0x10000; ++half) {
    // An exponent field of all ones with a non-zero mantissa is a NaN. Both infinities, 0x7C00 and
    // 0xFC00, have a zero mantissa and stay in the loop.
    if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0) continue;  // NaN payloads
    ASSERT_EQ(u16_HalfFromFloat(f32_FloatFromHalf(static_cast<u16>(half))), half) << std::hex << half;
  }
}

}  // namespace
