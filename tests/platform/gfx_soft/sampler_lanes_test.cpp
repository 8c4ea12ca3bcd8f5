// The sampler's four-lane reads (2D levels under wrap and clamp, one level
// and filter per quad, the level taken from the gradient's exponent) against
// the one-lane-at-a-time reference (the device without SIMD lanes): the same
// float bits on every pixel, whatever the filters, mip filter, address mode,
// coordinate range and projection. Textures of one- and two-byte formats,
// kept in their own bytes, against the same texels given as floats: the
// same bits again, with the lanes on and off. A program reading two samplers
// several times, each read in place in compiled code, against the same
// reference.

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/texture_sampler.h"
#include "soft_test_support.h"

namespace {

using namespace gfx;
using softtest::SoftTest;

class SoftSamplerLanes : public SoftTest {
 protected:
  using MakeTexture = std::function<Texture*(u32 width, u32 height)>;

  // A device with the lanes on or off drawing into a 32x32 float target
  // (`out`; its surface is answered), a position and a coordinate a vertex.
  Surface* Begin(bool simd, Texture** out) {
    DeviceConfig config = softtest::SoftConfig();
    config.simdLanes = simd;
    Create(32, 32, config);
    Surface* target = nullptr;
    EXPECT_EQ(D().CreateTexture(32, 32, 1, Usage::RenderTarget, Format::A32B32G32R32F, Pool::Default, out, nullptr), Ok);
    EXPECT_EQ((*out)->GetSurfaceLevel(0, &target), Ok);
    EXPECT_EQ(D().SetRenderTarget(0, target), Ok);
    EXPECT_EQ(D().SetDepthStencilSurface(nullptr), Ok);
    Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
    return target;
  }

  // Every case drawn on a device with the lanes on or off; the target's
  // bytes of each case in order. Textures come from `make` (default: float
  // noise).
  std::vector<std::vector<u8>> RenderAll(bool simd, const MakeTexture& make = {}) {
    Texture* out = nullptr;
    Surface* target = Begin(simd, &out);
    // A power-of-two texture (wrap is a mask) and one of other sizes (wrap
    // takes the one-lane path), each with its whole chain.
    const MakeTexture noise = [this](u32 w, u32 h) { return NoiseTexture(w, h); };
    const MakeTexture& maker = make ? make : noise;
    Texture* textures[2] = {maker(32, 32), maker(24, 20)};
    std::vector<std::vector<u8>> images;
    for (const char* ps : {"PS", "Projected"}) {
      Shaders(std::string(softtest::kPassThrough) + R"(
        sampler2D s : register(s0);
        float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy); }
        float4 Projected(float4 t : TEXCOORD0) : COLOR { return tex2Dproj(s, float4(t.xy * 2, 0, 2)); })",
              "VS", ps);
      for (Texture* texture : textures) {
        EXPECT_EQ(D().SetTexture(0, texture), Ok);
        for (const auto& [mag, min] : {std::pair{TexFilter::Point, TexFilter::Point},
                                       {TexFilter::Linear, TexFilter::Linear}, {TexFilter::Point, TexFilter::Linear}})
          for (u32 mip : {TexFilter::None, TexFilter::Point, TexFilter::Linear})
            for (u32 mode : {TexAddress::Wrap, TexAddress::Clamp, TexAddress::Mirror, TexAddress::Border})
              for (f32 bias : {0.0f, 0.3f})
                for (const auto& [span, offset] : {std::pair{0.7f, 0.0f}, {3.7f, -2.3f}, {40.0f, 0.1f}, {1.5f, 5e6f}}) {
                  for (const auto& [state, value] : {std::pair{SS::MagFilter, mag}, {SS::MinFilter, min},
                                                     {SS::MipFilter, mip}, {SS::AddressU, mode}, {SS::AddressV, mode},
                                                     {SS::MipMapLodBias, std::bit_cast<u32>(bias)},
                                                     {SS::BorderColor, 0xFF3366CCu}}) {
                    EXPECT_EQ(D().SetSamplerState(0, state, value), Ok);
                  }
                  EXPECT_EQ(D().Clear(0, nullptr, Clear::Target, 0, 1.0f, 0), Ok);
                  Trapezoid(span, offset);
                  images.push_back(Read(target).bytes);
                }
      }
    }
    EXPECT_EQ(D().SetRenderTarget(0, BackBuffer()), Ok);
    EXPECT_EQ(D().SetTexture(0, nullptr), Ok);
    for (Texture* texture : textures) texture->Release();
    target->Release();
    out->Release();
    return images;
  }

  // Texels from a fixed generator (values off the byte grid, some above 1)
  // on every level of a full chain.
  Texture* NoiseTexture(u32 width, u32 height) {
    Texture* t = nullptr;
    EXPECT_EQ(D().CreateTexture(width, height, 0, 0, Format::A32B32G32R32F, Pool::Managed, &t, nullptr), Ok);
    u32 state = width * 7919u + height;
    for (u32 level = 0; level < t->GetLevelCount(); ++level) {
      LockedRect locked{};
      EXPECT_EQ(t->LockRect(level, &locked, nullptr, 0), Ok);
      const u32 w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
      for (u32 y = 0; y < h; ++y) {
        f32* row = reinterpret_cast<f32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch);
        for (u32 i = 0; i < 4 * w; ++i) {
          state = state * 1664525u + 1013904223u;
          row[i] = static_cast<f32>(state >> 8) / 7340033.0f;
        }
      }
      EXPECT_EQ(t->UnlockRect(level), Ok);
    }
    return t;
  }

  // Texels of L8, A8 or A8L8 from a fixed generator on every level of a
  // full chain: stored in `format` itself, or (asFloats) as the
  // A32B32G32R32F texels the format decodes to (each byte / 255; channels the
  // format lacks 0, alpha 1).
  Texture* ByteTexture(Format format, u32 width, u32 height, bool asFloats) {
    Texture* t = nullptr;
    EXPECT_EQ(D().CreateTexture(width, height, 0, 0, asFloats ? Format::A32B32G32R32F : format, Pool::Managed, &t,
                                nullptr),
              Ok);
    const u32 bytes = format == Format::A8L8 ? 2 : 1;
    u32 state = width * 7919u + height + static_cast<u32>(format);
    for (u32 level = 0; level < t->GetLevelCount(); ++level) {
      LockedRect locked{};
      EXPECT_EQ(t->LockRect(level, &locked, nullptr, 0), Ok);
      const u32 w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
      for (u32 y = 0; y < h; ++y) {
        u8* row = static_cast<u8*>(locked.pBits) + y * locked.Pitch;
        for (u32 x = 0; x < w; ++x) {
          u8 b[2];
          for (u8& v : b) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<u8>(state >> 24);
          }
          if (!asFloats) {
            std::memcpy(row + x * bytes, b, bytes);
            continue;
          }
          const auto unorm = [](u8 v) { return static_cast<f32>(v) / 255.0f; };
          f32 rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
          switch (format) {
            case Format::L8: rgba[0] = rgba[1] = rgba[2] = unorm(b[0]); break;
            case Format::A8: rgba[3] = unorm(b[0]); break;
            default:  // A8L8: luminance, then alpha
              rgba[0] = rgba[1] = rgba[2] = unorm(b[0]);
              rgba[3] = unorm(b[1]);
              break;
          }
          std::memcpy(row + x * 16, rgba, 16);
        }
      }
      EXPECT_EQ(t->UnlockRect(level), Ok);
    }
    return t;
  }

  // A quad leaning away from the viewer (w from 1 at the top to 4 at the
  // bottom), its coordinates over [offset, offset + span]: the gradients and
  // so the levels change from pixel to pixel, across level edges.
  void Trapezoid(f32 span, f32 offset) {
    std::vector<f32> data;
    for (const auto& [x, y, w] : {std::tuple{-0.6f, 1.0f, 1.0f}, {0.6f, 1.0f, 1.0f}, {-1.0f, -1.0f, 4.0f},
                                  {1.0f, -1.0f, 4.0f}}) {
      const f32 u = x < 0 ? 0.0f : 1.0f, v = y > 0 ? 0.0f : 1.0f;
      for (f32 f : {x * w, y * w, 0.5f * w, w, offset + u * span, offset + v * span, 0.0f, 1.0f}) data.push_back(f);
    }
    ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, data, 8), Ok);
  }
};

TEST_P(SoftSamplerLanes, FourLaneReadsMatchOneLaneAtATime) {
  const std::vector<std::vector<u8>> lanes = RenderAll(true);
  const std::vector<std::vector<u8>> reference = RenderAll(false);
  ASSERT_EQ(lanes.size(), reference.size());
  u32 different = 0;
  for (size_t i = 0; i < lanes.size(); ++i) {
    if (lanes[i] != reference[i]) ++different;
    EXPECT_EQ(lanes[i], reference[i]) << "case " << i;
    if (different > 3) break;
  }
}

// One program reading two samplers, one of them at three offsets: point
// reads of a clamped level beside bilinear reads of a chain under a point
// mip filter. Compiled code asks for each sampler's levels once a run and
// filters both kinds of read in place; every read must take its own
// sampler's level and give the one-lane reference's bits.
TEST_P(SoftSamplerLanes, ReadsOfTwoSamplersInOneProgramMatchOneLaneAtATime) {
  const auto render = [&](bool simd) {
    Texture* out = nullptr;
    Surface* target = Begin(simd, &out);
    Shaders(std::string(softtest::kPassThrough) + R"(
      sampler2D a : register(s0);
      sampler2D b : register(s1);
      float4 PS(float4 t : TEXCOORD0) : COLOR {
        float4 s = tex2D(a, t.xy - float2(0.07, 0)) * 0.25 + tex2D(b, t.xy * 3) * 0.5;
        return s + tex2D(a, t.xy) * 0.5 - tex2D(a, t.xy + float2(0, 0.11)) * 0.25;
      })");
    Texture* textures[2] = {NoiseTexture(24, 20), NoiseTexture(32, 32)};
    // (filter, mip filter, address mode) of each stage.
    const u32 states[2][3] = {{TexFilter::Point, TexFilter::None, TexAddress::Clamp},
                              {TexFilter::Linear, TexFilter::Point, TexAddress::Wrap}};
    for (u32 stage = 0; stage < 2; ++stage) {
      EXPECT_EQ(D().SetTexture(stage, textures[stage]), Ok);
      const auto [filter, mip, mode] = states[stage];
      for (const auto& [state, value] : {std::pair{SS::MagFilter, filter}, {SS::MinFilter, filter},
                                         {SS::MipFilter, mip}, {SS::AddressU, mode}, {SS::AddressV, mode}}) {
        EXPECT_EQ(D().SetSamplerState(stage, state, value), Ok);
      }
    }
    std::vector<std::vector<u8>> images;
    for (const auto& [span, offset] : {std::pair{0.7f, 0.0f}, {3.7f, -2.3f}, {1.5f, 5e6f}}) {
      EXPECT_EQ(D().Clear(0, nullptr, Clear::Target, 0, 1.0f, 0), Ok);
      Trapezoid(span, offset);
      images.push_back(Read(target).bytes);
    }
    EXPECT_EQ(D().SetRenderTarget(0, BackBuffer()), Ok);
    for (u32 stage = 0; stage < 2; ++stage) {
      EXPECT_EQ(D().SetTexture(stage, nullptr), Ok);
      textures[stage]->Release();
    }
    target->Release();
    out->Release();
    return images;
  };
  const std::vector<std::vector<u8>> lanes = render(true);
  const std::vector<std::vector<u8>> reference = render(false);
  ASSERT_EQ(lanes.size(), reference.size());
  for (size_t i = 0; i < lanes.size(); ++i) EXPECT_EQ(lanes[i], reference[i]) << "case " << i;
}

// A 4x2 level under the border mode, read across the whole 32x32 target at
// t = (pixel - 8) / 4 texels in x and (pixel - 8) / 8 in y: every pixel of
// the first and last eight columns and rows reads outside (left, right, top,
// bottom), the ninth and 25th land on the edges (t = 0 and t = width or
// height). Point and bilinear, with the lanes (and in compiled code) against
// one lane at a time, bit for bit; the border colour's channels all differ,
// so a swap or a wrong side shows in the computed check too: every point
// read well outside gives the border colour, every one well inside a texel.
TEST_P(SoftSamplerLanes, BorderReadsMatchOneLaneAtATime) {
  constexpr u32 kBorder = 0x80336699u;  // a 0x80, r 0x33, g 0x66, b 0x99
  const f32 border[4] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 0x80 / 255.0f};
  const auto texelOf = [](u32 x, u32 y) {
    return std::array<f32, 4>{0.1f * static_cast<f32>(x + 1), 0.3f * static_cast<f32>(y + 1),
                              0.05f * static_cast<f32>(x + 4 * y), 0.75f};
  };
  const auto render = [&](bool simd, u32 filter) {
    Texture* out = nullptr;
    Surface* target = Begin(simd, &out);
    Shaders(std::string(softtest::kPassThrough) + R"(
      sampler2D s : register(s0);
      float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy); })");
    Texture* texture = nullptr;
    EXPECT_EQ(D().CreateTexture(4, 2, 1, 0, Format::A32B32G32R32F, Pool::Managed, &texture, nullptr), Ok);
    LockedRect locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), Ok);
    for (u32 y = 0; y < 2; ++y)
      for (u32 x = 0; x < 4; ++x)
        std::memcpy(static_cast<u8*>(locked.pBits) + y * locked.Pitch + x * 16, texelOf(x, y).data(), 16);
    EXPECT_EQ(texture->UnlockRect(0), Ok);
    EXPECT_EQ(D().SetTexture(0, texture), Ok);
    for (const auto& [state, value] : {std::pair{SS::MagFilter, filter},
                                       {SS::MinFilter, filter},
                                       {SS::MipFilter, TexFilter::None},
                                       {SS::AddressU, TexAddress::Border},
                                       {SS::AddressV, TexAddress::Border},
                                       {SS::BorderColor, kBorder}}) {
      EXPECT_EQ(D().SetSamplerState(0, state, value), Ok);
    }
    // u and v of -8.5 / 32 at the left and top edge, 23.5 / 32 at the
    // other: pixel k's centre at (k - 8) / 16.
    std::vector<f32> data;
    for (const auto& [x, y] : {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}}) {
      const f32 u = x < 0 ? -8.5f / 16.0f : 23.5f / 16.0f, v = y > 0 ? -8.5f / 16.0f : 23.5f / 16.0f;
      for (f32 f : {x, y, 0.5f, 1.0f, u, v, 0.0f, 1.0f}) data.push_back(f);
    }
    EXPECT_EQ(D().Clear(0, nullptr, Clear::Target, 0, 1.0f, 0), Ok);
    EXPECT_EQ(DrawUP(Prim::TriangleStrip, 2, data, 8), Ok);
    SurfaceImage image = Read(target);
    EXPECT_EQ(D().SetRenderTarget(0, BackBuffer()), Ok);
    EXPECT_EQ(D().SetTexture(0, nullptr), Ok);
    texture->Release();
    target->Release();
    out->Release();
    return image;
  };
  for (const u32 filter : {TexFilter::Point, TexFilter::Linear}) {
    SCOPED_TRACE(testing::Message() << "filter " << filter);
    const SurfaceImage lanes = render(true, filter);
    const SurfaceImage reference = render(false, filter);
    ASSERT_EQ(lanes.bytes, reference.bytes);
    for (u32 py = 0; py < 32; ++py) {
      for (u32 px = 0; px < 32; ++px) {
        f32 got[4];
        std::memcpy(got, lanes.bytes.data() + py * lanes.pitch + px * 16, 16);
        // Texel coordinates of the pixel's centre, bilinear taps from t - 0.5.
        const f32 tx = (static_cast<f32>(px) - 8.0f) / 4.0f, ty = (static_cast<f32>(py) - 8.0f) / 8.0f;
        const f32 reach = filter == TexFilter::Linear ? 1.6f : 0.1f;
        const bool outside = tx < -reach || tx > 4.0f + reach || ty < -reach || ty > 2.0f + reach;
        // (Centres on a texel's edge may land on either side of it.)
        const bool inside = filter == TexFilter::Point && tx > 0.0f && tx < 4.0f && ty > 0.0f && ty < 2.0f &&
                            tx != std::floor(tx) && ty != std::floor(ty);
        if (outside) {
          EXPECT_EQ(std::vector<f32>(got, got + 4), std::vector<f32>(border, border + 4)) << px << ", " << py;
        }
        if (inside) {
          const auto want = texelOf(static_cast<u32>(tx), static_cast<u32>(ty));
          EXPECT_EQ(std::vector<f32>(got, got + 4), std::vector<f32>(want.begin(), want.end())) << px << ", " << py;
        }
      }
    }
  }
}

TEST_P(SoftSamplerLanes, ByteTexelsMatchTheirFloats) {
  for (Format format : {Format::L8, Format::A8, Format::A8L8}) {
    for (bool simd : {true, false}) {
      const auto bytes = RenderAll(simd, [&](u32 w, u32 h) { return ByteTexture(format, w, h, false); });
      const auto floats = RenderAll(simd, [&](u32 w, u32 h) { return ByteTexture(format, w, h, true); });
      ASSERT_EQ(bytes.size(), floats.size());
      u32 different = 0;
      for (size_t i = 0; i < bytes.size() && different <= 3; ++i) {
        if (bytes[i] != floats[i]) ++different;
        EXPECT_EQ(bytes[i], floats[i]) << "format " << static_cast<u32>(format) << " lanes " << simd << " case " << i;
      }
    }
  }
}

// The multiplication that stands in for the division by 255 gives the
// table's float for every byte.
TEST(SoftUnormLanes, EveryByteGivesTheTableFloat) {
  for (u32 v = 0; v < 256; v += 4) {
    alignas(16) f32 got[4];
    _mm_store_ps(got, gfx::detail::UnormLanes4(_mm_set_epi32(static_cast<i32>(v + 3), static_cast<i32>(v + 2),
                                                              static_cast<i32>(v + 1), static_cast<i32>(v))));
    for (u32 k = 0; k < 4; ++k) {
      EXPECT_EQ(std::bit_cast<u32>(got[k]), std::bit_cast<u32>(gfx::detail::kUnorm8[v + k])) << "byte " << v + k;
    }
  }
}

// 32-bit colour levels, decoded four texels at a time, hold DecodeColour's
// floats bit for bit: every byte value in every channel, widths with and
// without a remainder of four, a padded pitch, and X8R8G8B8's alpha as 255.
TEST(SoftDecodedLevel, ArgbLevelsHoldDecodeColoursFloats) {
  for (const Format format : {Format::A8R8G8B8, Format::X8R8G8B8}) {
    for (const u32 width : {7u, 8u, 1u}) {
      SCOPED_TRACE(testing::Message() << "format " << static_cast<u32>(format) << ", width " << width);
      gfx::detail::PixelStorage storage;
      ASSERT_EQ(storage.Allocate(format, width, 300, 1, 1, 1), Ok);
      const gfx::detail::LevelLayout& layout = storage.Level(0);
      u8* data = storage.p_Data(0, 0);
      for (u32 y = 0; y < layout.height; ++y)
        for (u32 x = 0; x < layout.width; ++x)
          for (u32 c = 0; c < 4; ++c) data[y * layout.pitch + x * 4 + c] = static_cast<u8>((y * width + x) * 5 + c * 67);
      const gfx::detail::DecodedLevel level = gfx::detail::DecodeLevel(storage, 0, 0);
      ASSERT_EQ(level.texels.size(), static_cast<size_t>(width) * 300 * 4);
      for (u32 y = 0; y < layout.height; ++y) {
        for (u32 x = 0; x < layout.width; ++x) {
          const gfx::detail::Colour c = gfx::detail::DecodeColour(format, data + y * layout.pitch + x * 4);
          const f32 want[4] = {c.r, c.g, c.b, c.a};
          const f32* got = level.texels.data() + (static_cast<size_t>(y) * width + x) * 4;
          for (u32 k = 0; k < 4; ++k) {
            ASSERT_EQ(std::bit_cast<u32>(got[k]), std::bit_cast<u32>(want[k])) << "texel " << x << ", " << y;
          }
        }
      }
    }
  }
}

SOFT_TEST_BOTH_WAYS(SoftSamplerLanes);

}  // namespace
