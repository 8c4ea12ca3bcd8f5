// The sampler: address modes, LOD and mip choice, every format read back
// through a texture (DXT through the block decoder), cube faces, volume
// slices and vertex textures.

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "soft_test_support.h"

namespace {

using namespace gfx;
using softtest::SoftTest;
using Vec = std::array<f32, 4>;

// Fixture for tests that draw one quad into an 8x8 float target and read back what the pixel
// shader returned. A test binds a texture, sets sampler states and shaders, calls Quad and then
// Out. Sampler states and shaders stay set between draws, so a test that depends on one has to set
// it again.
class SoftSampler : public SoftTest {
 protected:
  void SetUp() override {
    SoftTest::SetUp();
    // The target holds 32-bit floats, so a sampled value comes back without being rounded or
    // clamped to [0, 1]. That is what lets many checks use exact equality, and lets the cube test
    // return face numbers up to 5.
    ASSERT_EQ(D().CreateTexture(8, 8, 1, Usage::RenderTarget, Format::A32B32G32R32F, Pool::Default, &mpo_Out, nullptr),
              Ok);
    ASSERT_EQ(mpo_Out->GetSurfaceLevel(0, &mpo_Target), Ok);
    ASSERT_EQ(D().SetRenderTarget(0, mpo_Target), Ok);
    // Without a depth surface, repeated quads at the same depth overwrite each other with no clear
    // in between.
    ASSERT_EQ(D().SetDepthStencilSurface(nullptr), Ok);
    // The layout must match the eight floats Quad writes for each vertex: the position at byte 0
    // and the texture coordinate at byte 16.
    Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
  }
  void TearDown() override {
    // The device is null when its creation failed; there is then nothing to unbind.
    if (mpo_Device != nullptr) {
      D().SetRenderTarget(0, BackBuffer());
      for (u32 s = 0; s < 16; ++s) D().SetTexture(s, nullptr);
      // The vertex sampler has an index outside the 0 to 15 range of the loop, so it needs a call
      // of its own.
      D().SetTexture(kVertexSampler0, nullptr);
    }
    // Each entry is released once, which gives back the reference its creation returned. Textures
    // are unbound first, so the device no longer samples them at this point.
    for (BaseTexture* t : m_Owned) t->Release();
    mpo_Target->Release();
    mpo_Out->Release();
    SoftTest::TearDown();
  }

  template <class T>
  T* Own(T* texture) {
    // Takes over the caller's reference without adding one. The caller must not release the
    // texture as well, and must not pass it in twice.
    m_Owned.push_back(texture);
    return texture;
  }

  // A full-target quad whose texture coordinate runs over [0, span] in x and y.
  void Quad(f32 span = 1.0f) {
    std::vector<f32> data;
    // The order is top left, top right, bottom left, bottom right, which a two-triangle strip
    // needs to cover the whole target.
    for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
      // Clip space has y pointing up while v runs down, so v = 0 maps to y = 1 and v = 1 to y =
      // -1. Only the texture coordinate is scaled by the span: the quad always covers the target,
      // and the coordinate moves by span / 8 per pixel.
      for (f32 f : {2.0f * u - 1.0f, 1.0f - 2.0f * v, 0.5f, 1.0f, u * span, v * span, 0.0f, 1.0f}) data.push_back(f);
    }
    ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, data, 8), Ok);
  }

  Vec Out(u32 x = 0, u32 y = 0) {
    // Each call reads the whole surface back, so the result includes the latest draw, at the cost
    // of one full read per pixel asked for.
    const SurfaceImage image = Read(mpo_Target);
    Vec v;
    // A pixel is four floats, 16 bytes. Rows are stepped by the image's pitch, not by width * 16.
    std::memcpy(v.data(), image.bytes.data() + static_cast<size_t>(y) * image.pitch + x * 16, 16);
    return v;
  }

  // A fatal assertion in a helper leaves only the helper: the test records the failure but goes on
  // running.
  void Sampler(u32 stage, SS state, u32 value) { ASSERT_EQ(D().SetSamplerState(stage, state, value), Ok); }

  // A texture whose level L is filled with (L / 8, 1 - L / 8, 0, 1) in
  // A32B32G32R32F.
  Texture* MipTexture(u32 size) {
    Texture* t = nullptr;
    // A level count of 0 asks for the full chain down to 1x1: size 32 gives six levels, 0 to 5.
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(D().CreateTexture(size, size, 0, 0, Format::A32B32G32R32F, Pool::Managed, &t, nullptr), Ok);
    for (u32 level = 0; level < t->GetLevelCount(); ++level) {
      LockedRect locked{};
      EXPECT_EQ(t->LockRect(level, &locked, nullptr, 0), Ok);
      const u32 edge = std::max(size >> level, 1u);
      for (u32 y = 0; y < edge; ++y) {
        // The pitch is in bytes, so the row offset is added to a byte pointer before the cast to
        // floats.
        f32* row = reinterpret_cast<f32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch);
        for (u32 x = 0; x < edge; ++x) {
          // Eighths are exact in binary floating point, so a test can compare red with level / 8
          // for equality. Red is also linear in the level, so a blend of two levels reads as a
          // fractional level.
          row[4 * x] = static_cast<f32>(level) / 8.0f;
          row[4 * x + 1] = 1.0f - static_cast<f32>(level) / 8.0f;
          row[4 * x + 2] = 0.0f;
          row[4 * x + 3] = 1.0f;
        }
      }
      EXPECT_EQ(t->UnlockRect(level), Ok);
    }
    return Own(t);
  }

  Texture* mpo_Out = nullptr;
  // Holds a reference of its own besides the one on the texture, so TearDown releases both.
  Surface* mpo_Target = nullptr;
  std::vector<BaseTexture*> m_Owned;
};

// Integer texel indices through each address mode on a 4-texel row whose
// red bytes are 10, 20, 30, 40; the border is blue.
TEST_P(SoftSampler, AddressModes) {
  Texture* row = nullptr;
  ASSERT_EQ(D().CreateTexture(4, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &row, nullptr), Ok);
  Own(row);
  LockedRect locked{};
  ASSERT_EQ(row->LockRect(0, &locked, nullptr, 0), Ok);
  // No texel has any blue, so blue in the result can only come from the border colour.
  const u32 texels[4] = {0xFF0A0000u, 0xFF140000u, 0xFF1E0000u, 0xFF280000u};
  // The texture is a single row, so one copy fills it and the pitch plays no part.
  std::memcpy(locked.pBits, texels, sizeof texels);
  ASSERT_EQ(row->UnlockRect(0), Ok);
  ASSERT_EQ(D().SetTexture(0, row), Ok);
  Sampler(0, SS::BorderColor, 0xFF0000FFu);
  Shaders(std::string(softtest::kPassThrough) + R"(
    sampler2D s : register(s0); float4 c : register(c0);
    float4 PS() : COLOR { return tex2Dlod(s, float4(c.x, 0.5, 0, 0)); })");
  // u, then the red byte read (0: the border) for wrap, mirror, clamp,
  // border, mirror-once.
  struct Case {
    f32 u;
    // The entries follow the order of the modes array below; changing one means changing the
    // other.
    u32 expected[5];
  };
  // The texel index is floor(u * 4), before the address mode is applied. For u = -1.125 that is
  // floor(-4.5) = -5: wrap gives -5 + 8 = 3 (40), mirror reflects it to 3 (40), clamp gives 0
  // (10), and mirror-once reflects it to 4 and then clamps to 3 (40).
  const Case cases[] = {
      {0.375f, {20, 20, 20, 20, 20}},    // texel 1
      {-0.125f, {40, 10, 10, 0, 10}},    // texel -1
      {1.125f, {10, 40, 40, 0, 40}},     // texel 4
      {1.875f, {40, 10, 40, 0, 40}},     // texel 7
      {-1.125f, {40, 40, 10, 0, 40}},    // texel -5
  };
  const u32 modes[5] = {TexAddress::Wrap, TexAddress::Mirror, TexAddress::Clamp, TexAddress::Border,
                        TexAddress::MirrorOnce};
  for (const Case& c : cases) {
    for (u32 m = 0; m < 5; ++m) {
      SCOPED_TRACE(testing::Message() << "u " << c.u << " mode " << modes[m]);
      Sampler(0, SS::AddressU, modes[m]);
      PixelConstant(0, c.u, 0, 0, 0);
      Quad();
      const Vec out = Out();
      EXPECT_EQ(out[0], static_cast<f32>(c.expected[m]) / 255.0f);
      // Tells a border read from a texel that merely came out with the wrong red.
      EXPECT_EQ(out[2], c.expected[m] == 0 ? 1.0f : 0.0f);
    }
  }
  // Linear: t = u * n - 0.5, blended between the two texels around it.
  Sampler(0, SS::MagFilter, TexFilter::Linear);
  // The loop left mirror-once set. The u = 0 case needs wrap: t = -0.5 lies halfway between texels
  // -1 and 0, and wrap makes these 40 and 10, so 25 is expected.
  Sampler(0, SS::AddressU, TexAddress::Wrap);
  // For u = 0.3125, t = 0.75, so the blend is 0.25 * 10 + 0.75 * 20 = 17.5.
  for (const auto& [u, expected] : {std::pair{0.5f, 25.0f}, {0.0f, 25.0f}, {0.3125f, 17.5f}}) {
    PixelConstant(0, u, 0, 0, 0);
    Quad();
    EXPECT_NEAR(Out()[0], expected / 255.0f, 1e-6f) << u;
  }
}

// LOD from the quad's derivatives (rho = texels per pixel), bias, the mip
// filters and the MaxMipLevel clamp, and texldl's own LOD.
TEST_P(SoftSampler, LodAndMipChoice) {
  ASSERT_EQ(D().SetTexture(0, MipTexture(32)), Ok);
  Shaders(std::string(softtest::kPassThrough) + R"(
    sampler2D s : register(s0); float4 c : register(c0);
    float4 implicitLod(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy); }
    float4 biased(float4 t : TEXCOORD0) : COLOR { return tex2Dbias(s, float4(t.xy, 0, c.y)); }
    float4 PS() : COLOR { return tex2Dlod(s, float4(0.5, 0.5, 0, c.x)); })",
          "VS", "implicitLod");
  struct Case {
    const char* name;
    f32 span;  // texture coordinates over the 8-pixel target: rho = span * 32 / 8
    u32 mip;
    u32 maxMip;
    f32 lodBias;
    f32 level;  // expected level (fractions: a linear blend)
  };
  // The expected level is log2(rho) plus the bias, then rounded or blended, then limited to the
  // chain. Span 0.5 gives rho 2 and LOD 1; a bias of 0.5 makes it 1.5, which rounds to 2. Span 8
  // gives LOD 5, and a bias of 4 makes it 9, held at level 5. MaxMipLevel is the finest level
  // allowed, so 3 raises LOD 1 to 3.
  const Case cases[] = {
      {"magnified: base level", 0.25f, TexFilter::Point, 0, 0.0f, 0.0f},
      {"rho 4: level 2", 1.0f, TexFilter::Point, 0, 0.0f, 2.0f},
      {"rho 2: level 1", 0.5f, TexFilter::Point, 0, 0.0f, 1.0f},
      {"mip none: base level", 1.0f, TexFilter::None, 0, 0.0f, 0.0f},
      {"clamped to MaxMipLevel", 0.5f, TexFilter::Point, 3, 0.0f, 3.0f},
      {"clamped to the last level", 8.0f, TexFilter::Point, 0, 4.0f, 5.0f},
      {"bias rounds up", 0.5f, TexFilter::Point, 0, 0.5f, 2.0f},
      {"linear blends levels", 0.5f, TexFilter::Linear, 0, 0.25f, 1.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sampler(0, SS::MipFilter, c.mip);
    Sampler(0, SS::MaxMipLevel, c.maxMip);
    // The state takes a 32-bit word holding the float's bits; a numeric conversion would turn 0.5
    // into 0.
    Sampler(0, SS::MipMapLodBias, std::bit_cast<u32>(c.lodBias));
    Quad(c.span);
    // Every level is one flat colour, so red gives the level wherever in the texture the pixel
    // samples.
    EXPECT_EQ(Out(2, 3)[0], c.level / 8.0f);
  }
  Sampler(0, SS::MaxMipLevel, 0);
  // The last case left a bias of 0.25 and linear mip blending, which would shift the levels
  // expected below.
  Sampler(0, SS::MipMapLodBias, 0);
  Sampler(0, SS::MipFilter, TexFilter::Point);
  // texldl takes the LOD it is given; texldb adds its bias.
  Shaders(std::string(softtest::kPassThrough) + R"(
    sampler2D s : register(s0); float4 c : register(c0);
    float4 PS() : COLOR { return tex2Dlod(s, float4(0.5, 0.5, 0, c.x)); })");
  // With point mip filtering 2.6 rounds to level 3, while -3 and 40 are held at the ends of the
  // chain, levels 0 and 5.
  for (const auto& [lod, level] : {std::pair{0.0f, 0.0f}, {2.6f, 3.0f}, {-3.0f, 0.0f}, {40.0f, 5.0f}}) {
    PixelConstant(0, lod, 0, 0, 0);
    Quad();
    EXPECT_EQ(Out()[0], level / 8.0f) << lod;
  }
  Shaders(std::string(softtest::kPassThrough) + R"(
    sampler2D s : register(s0); float4 c : register(c0);
    float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2Dbias(s, float4(t.xy, 0, c.y)); })");
  PixelConstant(0, 0, 1.0f, 0, 0);
  // Span 0.5 gives LOD 1 from the derivatives, and the shader's bias of 1 takes it to level 2.
  Quad(0.5f);
  EXPECT_EQ(Out(2, 3)[0], 2.0f / 8.0f);
}

// With a single level to choose from, the LOD still picks the magnifying
// (rho <= 1) or minifying filter, bias included; a linear mip blend of the
// only level with itself changes nothing.
TEST_P(SoftSampler, FilterChoiceOnOneLevel) {
  Texture* t = nullptr;
  ASSERT_EQ(D().CreateTexture(8, 8, 1, 0, Format::A32B32G32R32F, Pool::Managed, &t, nullptr), Ok);
  Own(t);
  LockedRect locked{};
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), Ok);
  for (u32 y = 0; y < 8; ++y) {
    f32* row = reinterpret_cast<f32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch);
    for (u32 x = 0; x < 8; ++x) {
      // A one-texel checkerboard: neighbours differ everywhere, so point sampling returns just 0
      // or 1 while linear sampling gives values in between.
      const f32 v = static_cast<f32>((x + y) % 2);
      for (u32 c = 0; c < 4; ++c) row[4 * x + c] = c == 3 ? 1.0f : v;
    }
  }
  ASSERT_EQ(t->UnlockRect(0), Ok);
  ASSERT_EQ(D().SetTexture(0, t), Ok);
  Shaders(std::string(softtest::kPassThrough) + R"(
    sampler2D s : register(s0);
    float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy); })");
  // Sets all the sampler states the cases vary before drawing, so a picture does not depend on the
  // call before it. Returns the 64 pixels row by row.
  auto render = [&](u32 mag, u32 min, u32 mip, f32 bias, f32 span) {
    Sampler(0, SS::MagFilter, mag);
    Sampler(0, SS::MinFilter, min);
    Sampler(0, SS::MipFilter, mip);
    Sampler(0, SS::MipMapLodBias, std::bit_cast<u32>(bias));
    Quad(span);
    std::vector<Vec> pixels;
    for (u32 y = 0; y < 8; ++y)
      for (u32 x = 0; x < 8; ++x) pixels.push_back(Out(x, y));
    return pixels;
  };
  struct Case {
    const char* name;
    f32 span;  // rho = span over the 8-pixel target and 8-texel texture
    u32 mip;
    f32 bias;
    bool minified;
  };
  // The sign of log2(rho) + bias decides. log2(0.9) is about -0.15, so a bias of 0.5 makes it
  // positive and picks the minifying filter; log2(1.1) is about 0.14, so a bias of -0.5 makes it
  // negative and picks the magnifying one.
  const Case cases[] = {
      {"rho 0.9: magnified", 0.9f, TexFilter::None, 0.0f, false},
      {"rho 1.1: minified", 1.1f, TexFilter::None, 0.0f, true},
      {"rho 1.1, mip point", 1.1f, TexFilter::Point, 0.0f, true},
      {"rho 1.1, mip linear", 1.1f, TexFilter::Linear, 0.0f, true},
      {"rho 0.9, mip linear", 0.9f, TexFilter::Linear, 0.0f, false},
      {"rho 0.9, bias up", 0.9f, TexFilter::None, 0.5f, true},
      {"rho 1.1, bias down", 1.1f, TexFilter::None, -0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec> point = render(TexFilter::Point, TexFilter::Point, c.mip, c.bias, c.span);
    const std::vector<Vec> linear = render(TexFilter::Linear, TexFilter::Linear, c.mip, c.bias, c.span);
    // Were the two reference pictures equal, the comparison below would pass whichever filter had
    // been used.
    ASSERT_NE(point, linear);
    // The two filters now differ, so the picture shows which was chosen: it equals the linear
    // reference when minified and the point one when magnified.
    EXPECT_EQ(render(TexFilter::Point, TexFilter::Linear, c.mip, c.bias, c.span), c.minified ? linear : point);
  }
}

// A colour written to a target of each format and read back through the
// sampler: the format's encoding (UNORM n-bit rounding, half floats,
// missing channels) as the shader sees it.
TEST_P(SoftSampler, FormatRoundTrips) {
  // The largest code of each UNORM channel width. Expected values are the nearest code over this
  // maximum: 0.25 in 8 bits is 63.75, so 64 / 255, and 0.5 in 5-6-5 green is 31.5, which rounds up
  // to 32 / 63.
  constexpr f32 k5 = 31.0f, k6 = 63.0f, k8 = 255.0f, k10 = 1023.0f, k16 = 65535.0f;
  struct Case {
    Format format;
    // Channels the format lacks read as 1, except the colour of A8, which reads as 0. The
    // luminance formats store the written red and return it in red, green and blue.
    Vec expected;
  };
  // The colour written: (0.25, 0.5, 0.75, 0.375).
  const Case cases[] = {
      {Format::A8R8G8B8, {64 / k8, 128 / k8, 191 / k8, 96 / k8}},
      {Format::X8R8G8B8, {64 / k8, 128 / k8, 191 / k8, 1}},
      {Format::R5G6B5, {8 / k5, 32 / k6, 23 / k5, 1}},
      {Format::A4R4G4B4, {4 / 15.0f, 8 / 15.0f, 11 / 15.0f, 6 / 15.0f}},
      {Format::A2R10G10B10, {256 / k10, 512 / k10, 767 / k10, 1 / 3.0f}},
      {Format::A2B10G10R10, {256 / k10, 512 / k10, 767 / k10, 1 / 3.0f}},
      {Format::G16R16, {16384 / k16, 32768 / k16, 1, 1}},
      {Format::A16B16G16R16, {16384 / k16, 32768 / k16, 49151 / k16, 24576 / k16}},
      {Format::A8, {0, 0, 0, 96 / k8}},
      {Format::L8, {64 / k8, 64 / k8, 64 / k8, 1}},
      {Format::A8L8, {64 / k8, 64 / k8, 64 / k8, 96 / k8}},
      {Format::L16, {16384 / k16, 16384 / k16, 16384 / k16, 1}},
      {Format::V16U16, {8192 / 32767.0f, 16384 / 32767.0f, 1, 1}},
      {Format::R16F, {0.25f, 1, 1, 1}},
      {Format::G16R16F, {0.25f, 0.5f, 1, 1}},
      {Format::A16B16G16R16F, {0.25f, 0.5f, 0.75f, 0.375f}},
      {Format::R32F, {0.25f, 1, 1, 1}},
      {Format::G32R32F, {0.25f, 0.5f, 1, 1}},
      {Format::A32B32G32R32F, {0.25f, 0.5f, 0.75f, 0.375f}},
  };
  const std::string write = std::string(softtest::kPassThrough) +
                            "float4 PS() : COLOR { return float4(0.25, 0.5, 0.75, 0.375); }";
  const std::string read = std::string(softtest::kPassThrough) +
                           "sampler2D s : register(s0); float4 PS() : COLOR { return tex2Dlod(s, float4(0.5, 0.5, 0, 0)); }";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<u32>(c.format));
    Texture* texture = nullptr;
    Surface* surface = nullptr;
    ASSERT_EQ(D().CreateTexture(8, 8, 1, Usage::RenderTarget, c.format, Pool::Default, &texture, nullptr), Ok);
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), Ok);
    ASSERT_EQ(D().SetRenderTarget(0, surface), Ok);
    Shaders(write);
    Quad();
    // The texture stops being the render target before it is bound for sampling, so the second
    // pass does not read the surface it writes.
    ASSERT_EQ(D().SetRenderTarget(0, mpo_Target), Ok);
    ASSERT_EQ(D().SetTexture(0, texture), Ok);
    Shaders(read);
    Quad();
    const Vec out = Out();
    for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.expected[k], 1e-7f) << "channel " << k;
    // These objects are not passed to Own: each format's pair is unbound and released here, before
    // the next iteration creates its own.
    ASSERT_EQ(D().SetTexture(0, nullptr), Ok);
    surface->Release();
    texture->Release();
  }
}

// DXT blocks decode through the block decoder; a three-colour DXT1 block's
// fourth colour is transparent black, DXT3 keeps 4-bit alpha and DXT5
// interpolates its alpha between two end points.
TEST_P(SoftSampler, CompressedTextures) {
  // v = 0.125 is the centre of row 0 in a four-texel texture, the row whose colours the cases
  // list.
  Shaders(std::string(softtest::kPassThrough) + R"(
    sampler2D s : register(s0); float4 c : register(c0);
    float4 PS() : COLOR { return tex2Dlod(s, float4(c.x, 0.125, 0, 0)); })");
  // Blue (0x001F) <= red (0xF800): three colours; row 0 uses indices 0-3.
  const u8 dxt1[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
  // DXT3: explicit alpha 0xF, 0x8, 0x0, 0x4 on row 0; colour block as above
  // but four-colour (red first).
  const u8 dxt3[16] = {0x8F, 0x40, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  // DXT5: alpha end points 252 > 0 (eight values, sevenths of 252 exact),
  // indices 0, 1, 2, 7 on row 0; the colour block of DXT3.
  const u8 dxt5[16] = {0xFC, 0x00, 0x88, 0x0E, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  struct Case {
    Format format;
    const u8* block;
    u32 bytes;
    Vec texels[4];
  };
  // With four colours the middle ones lie a third of the way along: 170 and 85 out of 255. The
  // three-colour block has just the midpoint, 127. DXT3's 4-bit alpha widens by 17, so 8 gives 136
  // and 4 gives 68. In DXT5, alpha index 2 is 6/7 of 252 = 216 and index 7 is 1/7 of it = 36.
  const Case cases[] = {
      {Format::DXT1, dxt1, 8, {{{0, 0, 1, 1}}, {{1, 0, 0, 1}}, {{127 / 255.0f, 0, 127 / 255.0f, 1}}, {{0, 0, 0, 0}}}},
      {Format::DXT3, dxt3, 16, {{{1, 0, 0, 1}}, {{0, 0, 1, 136 / 255.0f}}, {{170 / 255.0f, 0, 85 / 255.0f, 0}},
                                {{85 / 255.0f, 0, 170 / 255.0f, 68 / 255.0f}}}},
      {Format::DXT5, dxt5, 16, {{{1, 0, 0, 252 / 255.0f}}, {{0, 0, 1, 0}}, {{170 / 255.0f, 0, 85 / 255.0f, 216 / 255.0f}},
                                {{85 / 255.0f, 0, 170 / 255.0f, 36 / 255.0f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<u32>(c.format));
    Texture* texture = nullptr;
    ASSERT_EQ(D().CreateTexture(4, 4, 1, 0, c.format, Pool::Managed, &texture, nullptr), Ok);
    Own(texture);
    LockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), Ok);
    // A 4x4 texture is exactly one block, so a single copy of 8 or 16 bytes fills the level.
    std::memcpy(locked.pBits, c.block, c.bytes);
    ASSERT_EQ(texture->UnlockRect(0), Ok);
    ASSERT_EQ(D().SetTexture(0, texture), Ok);
    for (u32 i = 0; i < 4; ++i) {
      // Samples the texel centres 0.125, 0.375, 0.625 and 0.875, so each draw reads one texel of
      // the row.
      PixelConstant(0, (static_cast<f32>(i) + 0.5f) / 4.0f, 0, 0, 0);
      Quad();
      const Vec out = Out();
      for (u32 k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.texels[i][k], 1e-6f) << "texel " << i << " channel " << k;
    }
  }
}

// Cube faces by the major axis (ties: z, then y, then x); volume slices;
// a vertex shader reading a vertex texture.
TEST_P(SoftSampler, CubeVolumeAndVertexTextures) {
  CubeTexture* cube = nullptr;
  ASSERT_EQ(D().CreateCubeTexture(2, 1, 0, Format::A32B32G32R32F, Pool::Managed, &cube, nullptr), Ok);
  Own(cube);
  for (u32 face = 0; face < 6; ++face) {
    LockedRect locked{};
    ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), Ok);
    for (u32 y = 0; y < 2; ++y)
      for (u32 x = 0; x < 2; ++x) {
        f32* t = reinterpret_cast<f32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch) + 4 * x;
        // Each texel stores its own address: red is the face, green the column and blue the row.
        // One read then checks both the face choice and the orientation within the face.
        t[0] = static_cast<f32>(face);
        t[1] = static_cast<f32>(x);
        t[2] = static_cast<f32>(y);
        t[3] = 1;
      }
    ASSERT_EQ(cube->UnlockRect(face, 0), Ok);
  }
  ASSERT_EQ(D().SetTexture(0, cube), Ok);
  Shaders(std::string(softtest::kPassThrough) + R"(
    samplerCUBE s : register(s0); float4 c : register(c0);
    float4 PS() : COLOR { return texCUBElod(s, float4(c.xyz, 0)); })");
  struct Case {
    Vec dir;
    f32 face, x, y;
  };
  // The other two components are divided by the major one and mapped to [0, 1]. For (1, 0.5, 0.5)
  // on face 0 both coordinates come to 0.25, which is column 0, row 0. In the tie (1, 1, 1) z wins
  // and u is exactly 1, which has to stay in the last column, 1.
  const Case cases[] = {
      {{1, 0.5f, 0.5f, 0}, 0, 0, 0},    {{-1, 0.5f, 0.5f, 0}, 1, 1, 0},  {{0.5f, 1, 0.5f, 0}, 2, 1, 1},
      {{0.5f, -1, 0.5f, 0}, 3, 1, 0},   {{0.5f, 0.5f, 1, 0}, 4, 1, 0},   {{0.5f, 0.5f, -1, 0}, 5, 0, 0},
      {{1, 1, 1, 0}, 4, 1, 0},          {{1, -1, 0.5f, 0}, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir[0] << ", " << c.dir[1] << ", " << c.dir[2]);
    PixelConstant(0, c.dir[0], c.dir[1], c.dir[2], 0);
    Quad();
    const Vec out = Out();
    EXPECT_EQ(out[0], c.face);
    EXPECT_EQ(out[1], c.x);
    EXPECT_EQ(out[2], c.y);
  }

  VolumeTexture* volume = nullptr;
  ASSERT_EQ(D().CreateVolumeTexture(2, 2, 4, 1, 0, Format::L8, Pool::Managed, &volume, nullptr), Ok);
  Own(volume);
  LockedBox box{};
  ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), Ok);
  // z * 60 + y * 2 + x differs for every texel and peaks at 183, so it fits in a byte and names
  // the texel that was read.
  for (u32 z = 0; z < 4; ++z)
    for (u32 y = 0; y < 2; ++y)
      for (u32 x = 0; x < 2; ++x)
        static_cast<u8*>(box.pBits)[z * box.SlicePitch + y * box.RowPitch + x] = static_cast<u8>(z * 60 + y * 2 + x);
  ASSERT_EQ(volume->UnlockBox(0), Ok);
  // The volume goes to stage 1 to match register s1 in the shader; the cube stays bound to stage
  // 0.
  ASSERT_EQ(D().SetTexture(1, volume), Ok);
  Shaders(std::string(softtest::kPassThrough) + R"(
    sampler3D v : register(s1); float4 c : register(c0);
    float4 PS() : COLOR { return tex3Dlod(v, float4(c.xyz, 0)); })");
  PixelConstant(0, 0.75f, 0.25f, 0.6f, 0);  // texel (1, 0, 2)
  Quad();
  // The value of texel (1, 0, 2) is 2 * 60 + 0 * 2 + 1 = 121.
  EXPECT_EQ(Out()[0], 121 / 255.0f);
  ASSERT_EQ(D().SetSamplerState(1, SS::AddressW, TexAddress::Clamp), Ok);
  ASSERT_EQ(D().SetSamplerState(1, SS::MagFilter, TexFilter::Linear), Ok);
  // In x and y, 0.25 * 2 - 0.5 = 0 falls exactly on texel 0, so the linear filter blends in z
  // alone: t = 0.5 * 4 - 0.5 = 1.5, halfway between 60 and 120.
  PixelConstant(0, 0.25f, 0.25f, 0.5f, 0);  // halfway between slices 1 and 2
  Quad();
  EXPECT_NEAR(Out()[0], 90 / 255.0f, 1e-6f);

  // The vertex shader reads sampler 257 and hands the value on.
  Texture* heights = MipTexture(4);
  ASSERT_EQ(D().SetTexture(kVertexSampler0, heights), Ok);
  // The shader asks for LOD 1. With the mip filter off the base level would be read, and red would
  // be 0 instead of 1/8.
  ASSERT_EQ(D().SetSamplerState(kVertexSampler0, SS::MipFilter, TexFilter::Point), Ok);
  // This vertex shader replaces the pass-through one because it has to do the sampling itself. Its
  // s0 is the vertex sampler bound above, not pixel stage 0, which still holds the cube.
  Shaders(R"(
    sampler2D h : register(s0);
    struct V { float4 p : POSITION; float4 c : TEXCOORD0; };
    V VS(float4 p : POSITION) { V o; o.p = p; o.c = tex2Dlod(h, float4(0.5, 0.5, 0, 1)); return o; }
    float4 PS(float4 c : TEXCOORD0) : COLOR { return c; })");
  Quad();
  EXPECT_EQ(Out()[0], 1.0f / 8.0f);
  EXPECT_EQ(Out()[1], 7.0f / 8.0f);
}

// Google Test runs TEST_P bodies only for a suite that is instantiated, so the tests above depend
// on this line.
SOFT_TEST_BOTH_WAYS(SoftSampler);

}  // namespace
