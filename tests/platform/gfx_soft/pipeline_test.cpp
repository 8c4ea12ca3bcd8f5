// The pixel pipeline after the shader, one pixel at a time: depth
// functions, stencil operations (two-sided too), alpha test and texkill,
// depth bias and depth output, blend factors and operations.

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/gfx/formats.h"
#include "platform/gfx/soft_raster.h"
#include "soft_test_support.h"

namespace {

using namespace gfx;
using softtest::SoftTest;

// A depth as the 24 bits of D24S8 hold it.
u32 Depth24(f32 z) { return static_cast<u32>(std::floor(static_cast<f64>(z) * 16777215.0 + 0.5)); }

// Every test draws through the same path: Quad covers the whole target, and Colour and
// DepthStencil then read back one pixel to see what the pipeline kept. Culling is off so that
// counter-clockwise quads are drawn too.
class SoftPipeline : public SoftTest {
 protected:
  void SetUp() override {
    SoftTest::SetUp();
    Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}});
    Set(RS::CullMode, Cull::None);
  }

  // A full-screen quad at depth z, clockwise (front) or not.
  void Quad(f32 z, bool clockwise = true) {
    // With w = 1 the perspective divide leaves z unchanged, so the depth a test passes is the
    // depth the pixel gets.
    std::vector<f32> tl = {-1, 1, z, 1}, tr = {1, 1, z, 1}, bl = {-1, -1, z, 1}, br = {1, -1, z, 1};
    std::vector<f32> data;
    // Both triangles of a quad have the same winding and share the diagonal from bl to tr.
    // Swapping two corners in each turns the quad around without changing the area covered.
    for (const auto* v : clockwise ? std::vector<const std::vector<f32>*>{&tl, &tr, &bl, &bl, &tr, &br}
                                   : std::vector<const std::vector<f32>*>{&tl, &bl, &tr, &bl, &br, &tr}) {
      data.insert(data.end(), v->begin(), v->end());
    }
    ASSERT_EQ(DrawUP(Prim::TriangleList, 2, data, 4), Ok);
  }

  // The top byte is masked off, so the tests using this compare red, green and blue only. The
  // pixel is the one DepthStencil reads, and the two must stay together.
  u32 Colour() { return Pixel(BackBuffer(), 5, 7) & 0xFFFFFFu; }
  // Returns the packed word with depth in the upper 24 bits and stencil in the low 8, so callers
  // shift by 8 or mask with 0xFF. The surface reference obtained here is released before
  // returning.
  u32 DepthStencil() {
    Surface* depth = nullptr;
    EXPECT_EQ(D().GetDepthStencilSurface(&depth), Ok);
    const u32 v = Read(depth).pixel(5, 7);
    depth->Release();
    return v;
  }
};

// Each function is tried with a nearer, an equal and a farther quad against a cleared depth of
// 0.5. The outcome is checked twice, by the colour and by the stored depth, so a pixel that is
// drawn without updating the depth, or the reverse, is noticed.
TEST_P(SoftPipeline, DepthFunctions) {
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1; }");
  struct Case {
    u32 func;
    const char* passes;  // of z = 0.25, 0.5, 0.75 against 0.5
  };
  const Case cases[] = {{Cmp::Never, "---"},        {Cmp::Less, "x--"},    {Cmp::Equal, "-x-"},
                        {Cmp::LessEqual, "xx-"},    {Cmp::Greater, "--x"}, {Cmp::NotEqual, "x-x"},
                        {Cmp::GreaterEqual, "-xx"}, {Cmp::Always, "xxx"}};
  const f32 depths[3] = {0.25f, 0.5f, 0.75f};
  for (const Case& c : cases) {
    for (u32 i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "func " << c.func << " z " << depths[i]);
      // Clearing for every quad keeps the depth written by the one before from becoming the
      // reference value.
      ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 0.5f, 0), Ok);
      Set(RS::ZFunc, c.func);
      Quad(depths[i]);
      const bool pass = c.passes[i] == 'x';
      EXPECT_EQ(Colour(), pass ? 0xFFFFFFu : 0u);
      EXPECT_EQ(DepthStencil() >> 8, Depth24(pass ? depths[i] : 0.5f));
    }
  }
  // No write with ZWriteEnable 0; ZEnable 0 neither tests nor writes.
  Set(RS::ZFunc, Cmp::Less);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 0.5f, 0), Ok);
  Set(RS::ZWriteEnable, 0);
  Quad(0.25f);
  EXPECT_EQ(Colour(), 0xFFFFFFu);
  // 0x800000 is the cleared 0.5: 0.5 * 16777215 + 0.5 is 8388608. The quad at 0.25 was drawn but
  // did not replace it.
  EXPECT_EQ(DepthStencil() >> 8, 0x800000u);
  Set(RS::ZWriteEnable, 1);
  Set(RS::ZEnable, 0);
  // Only the colour is cleared, so the depth is still 0.5. The quad at 0.75 would fail the Less
  // function set above, and its appearance shows that the test is off.
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target, 0, 0.5f, 0), Ok);
  Quad(0.75f);
  EXPECT_EQ(Colour(), 0xFFFFFFu);
  EXPECT_EQ(DepthStencil() >> 8, 0x800000u);
}

// Each case steers the pixel to one of the three outcomes, puts the operation under test in that
// slot and compares the stencil byte with the expected value.
TEST_P(SoftPipeline, StencilOperations) {
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1; }");
  enum Path { Fail, DepthFail, Pass };
  struct Case {
    const char* name;
    Path path;
    u32 op;
    u32 start, ref, writeMask;
    u32 expected;
  };
  // Under write mask 0x0F only the low four bits change: 0xA5 keeps its high digit A and takes the
  // low digit C of 0x3C, giving 0xAC. The saturating operations stop at 255 and 0, where the plain
  // ones wrap to 0 and 255.
  const Case cases[] = {
      {"keep", Pass, StencilOp::Keep, 5, 9, 0xFF, 5},
      {"zero", Fail, StencilOp::Zero, 5, 9, 0xFF, 0},
      {"replace", DepthFail, StencilOp::Replace, 5, 9, 0xFF, 9},
      {"incr sat at 255", Pass, StencilOp::IncrSat, 255, 0, 0xFF, 255},
      {"incr sat", Pass, StencilOp::IncrSat, 5, 0, 0xFF, 6},
      {"decr sat at 0", Pass, StencilOp::DecrSat, 0, 0, 0xFF, 0},
      {"invert", Fail, StencilOp::Invert, 0x0F, 0, 0xFF, 0xF0},
      {"incr wraps", Pass, StencilOp::Incr, 255, 0, 0xFF, 0},
      {"decr wraps", DepthFail, StencilOp::Decr, 0, 0, 0xFF, 255},
      {"replace under a write mask", Pass, StencilOp::Replace, 0xA5, 0x3C, 0x0F, 0xAC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer | Clear::Stencil, 0, 0.5f, c.start), Ok);
    Set(RS::StencilEnable, 1);
    // Never as the stencil function forces the stencil failure, and Never as the depth function
    // forces the depth failure. Always in both lets the pixel pass, whatever the reference value.
    Set(RS::StencilFunc, c.path == Fail ? Cmp::Never : Cmp::Always);
    Set(RS::ZFunc, c.path == DepthFail ? Cmp::Never : Cmp::Always);
    // The two slots not under test hold Keep, so an operation taken from the wrong slot leaves the
    // start value and shows up in the cases that expect a change.
    Set(RS::StencilFail, c.path == Fail ? c.op : StencilOp::Keep);
    Set(RS::StencilZFail, c.path == DepthFail ? c.op : StencilOp::Keep);
    Set(RS::StencilPass, c.path == Pass ? c.op : StencilOp::Keep);
    Set(RS::StencilRef, c.ref);
    Set(RS::StencilWriteMask, c.writeMask);
    Quad(0.25f);
    EXPECT_EQ(DepthStencil() & 0xFFu, c.expected);
    EXPECT_EQ(Colour(), c.path == Pass ? 0xFFFFFFu : 0u);
  }
  // The test compares ref and stencil under the mask.
  Set(RS::StencilWriteMask, 0xFF);
  Set(RS::ZFunc, Cmp::Always);
  Set(RS::StencilFunc, Cmp::Equal);
  Set(RS::StencilMask, 0x0F);
  // Under mask 0x0F the reference 0x15 and the stencil 0x25 both become 5 and compare equal.
  // Unmasked they differ, so the quad would not be drawn.
  Set(RS::StencilRef, 0x15);
  Set(RS::StencilPass, StencilOp::Keep);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::Stencil, 0, 0.5f, 0x25), Ok);
  Quad(0.25f);
  EXPECT_EQ(Colour(), 0xFFFFFFu);
}

// Back-facing triangles take the counter-clockwise operations only in
// two-sided mode; front faces, points and lines take the clockwise ones.
TEST_P(SoftPipeline, TwoSidedStencilPicksTheOperationsByFacing) {
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1; }");
  Set(RS::StencilEnable, 1);
  Set(RS::StencilFunc, Cmp::Always);
  // Opposite operations make the choice visible: from a start of 10, the clockwise set gives 11
  // and the counter-clockwise set gives 9.
  Set(RS::StencilPass, StencilOp::Incr);
  Set(RS::CCW_StencilFunc, Cmp::Always);
  Set(RS::CCW_StencilPass, StencilOp::Decr);
  struct Case {
    bool twoSided, clockwise;
    u32 expected;
  };
  // Only the last case, a counter-clockwise quad in two-sided mode, expects 9. The second shows
  // that the same quad takes the ordinary operations when the mode is off.
  for (const Case& c : {Case{false, true, 11}, Case{false, false, 11}, Case{true, true, 11}, Case{true, false, 9}}) {
    SCOPED_TRACE(testing::Message() << "two-sided " << c.twoSided << " clockwise " << c.clockwise);
    // The stencil goes back to 10 for each case, since the operations would otherwise add up
    // across draws.
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer | Clear::Stencil, 0, 1.0f, 10), Ok);
    Set(RS::TwoSidedStencilMode, c.twoSided ? 1 : 0);
    Quad(0.5f, c.clockwise);
    EXPECT_EQ(DepthStencil() & 0xFFu, c.expected);
  }
}

// Alpha test on round(saturate(a) * 255) against the low 8 bits of the
// reference; a failed test or a kill leaves colour, depth and stencil.
TEST_P(SoftPipeline, AlphaTestAndKill) {
  // The constant drives both mechanisms: c.x is the output alpha and c.y goes to clip, which
  // discards on a negative value only. A kill of 0 therefore keeps the pixel and leaves the
  // decision to the alpha test.
  Shaders(std::string(softtest::kPassThrough) + R"(
    float4 c : register(c0);
    float4 PS() : COLOR { clip(c.y); return float4(1, 1, 1, c.x); })");
  const f32 alpha = 0.5f;  // 127.5 rounds to 128
  struct Case {
    u32 func, ref;
    f32 kill;
    bool drawn;
  };
  // The reference 0x180 has the low byte 0x80, which is 128, so Equal passes. The case with Always
  // and kill -1 would pass the alpha test, so the kill alone must stop it.
  const Case cases[] = {{Cmp::Less, 128, 0, false},        {Cmp::LessEqual, 128, 0, true},
                        {Cmp::GreaterEqual, 128, 0, true}, {Cmp::Equal, 0x180, 0, true},
                        {Cmp::Greater, 127, 0, true},      {Cmp::NotEqual, 128, 0, false},
                        {Cmp::Always, 0, -1.0f, false},    {Cmp::Never, 0, 0, false}};
  Set(RS::AlphaTestEnable, 1);
  Set(RS::StencilEnable, 1);
  // A drawn pixel replaces the cleared stencil value 1 with 7, so a stencil update by a rejected
  // pixel would be seen.
  Set(RS::StencilPass, StencilOp::Replace);
  Set(RS::StencilRef, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "func " << c.func << " ref " << c.ref << " kill " << c.kill);
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer | Clear::Stencil, 0, 1.0f, 1), Ok);
    Set(RS::AlphaFunc, c.func);
    Set(RS::AlphaRef, c.ref);
    PixelConstant(0, alpha, c.kill, 0, 0);
    Quad(0.5f);
    EXPECT_EQ(Colour(), c.drawn ? 0xFFFFFFu : 0u);
    // The whole word is compared. A drawn pixel holds depth 0x800000 and stencil 7, which is
    // 0x80000007; a rejected one still holds the cleared depth 1.0 and stencil 1, which is
    // 0xFFFFFF01.
    EXPECT_EQ(DepthStencil(), c.drawn ? (Depth24(0.5f) << 8) | 7u : 0xFFFFFF01u);
  }
}

// Depth bias moves z before the test; a written depth replaces it, clamped.
TEST_P(SoftPipeline, DepthBiasAndDepthOutput) {
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1; }");
  Set(RS::ZFunc, Cmp::Always);
  // The bias is added to the quad's depth, so 0.5 is stored as 0.625. The depth function is Always
  // so that the stored value does not depend on the comparison.
  SetF(RS::DepthBias, 0.125f);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::ZBuffer, 0, 1.0f, 0), Ok);
  Quad(0.5f);
  EXPECT_EQ(DepthStencil() >> 8, Depth24(0.625f));
  // The bias is removed so that the next draw shows the shader's depth by itself.
  SetF(RS::DepthBias, 0.0f);
  Shaders(std::string(softtest::kPassThrough) +
          "struct O { float4 c : COLOR; float d : DEPTH; }; O PS() { O o; o.c = 1; o.d = 2; return o; }");
  // Clearing to 0 makes the expected 0xFFFFFF attributable to the draw: the shader writes 2, which
  // is clamped to 1.
  ASSERT_EQ(D().Clear(0, nullptr, Clear::ZBuffer, 0, 0.0f, 0), Ok);
  Quad(0.5f);
  EXPECT_EQ(DepthStencil() >> 8, 0xFFFFFFu);
}

TEST_P(SoftPipeline, BlendFactorsAndOperations) {
  // Destination (0.2, 0.4, 0.6, 0.8).
  constexpr u32 kDest = 0xCC336699u;
  struct Case {
    const char* name;
    u32 src, dst, op;
    u32 expected;
    // With separate false, the alpha channel must follow the colour factors although the alpha
    // factors are set to One and Zero. In the "src alpha" case using those by mistake would give
    // alpha 0x80 in place of 0xA6.
    bool separate = false;
    u32 srcAlpha = Blend::One, dstAlpha = Blend::Zero;
  };
  // The source is (1, 0.5, 0.25, 0.5), or 0x80FF8040 as a word. For "src alpha", red is 1 * 0.5 +
  // 0.2 * 0.5 = 0.6, or 0x99, and alpha is 0.25 + 0.4 = 0.65, or 0xA6. For "src alpha saturate",
  // the colour factor is min(0.5, 1 - 0.8) = 0.2, so red is 0.2 + 0.2 = 0.4, or 0x66, while alpha
  // uses factor 1 and clamps to 0xFF.
  const Case cases[] = {
      {"one zero", Blend::One, Blend::Zero, BlendOp::Add, 0x80FF8040u},
      {"src alpha", Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, 0xA699736Cu},
      {"additive clamps", Blend::One, Blend::One, BlendOp::Add, 0xFFFFE5D9u},
      {"modulate", Blend::Zero, Blend::SrcColor, BlendOp::Add, 0x66333326u},
      {"subtract", Blend::One, Blend::One, BlendOp::Subtract, 0x00CC1900u},
      {"reverse subtract", Blend::One, Blend::One, BlendOp::RevSubtract, 0x4D000059u},
      {"min ignores factors", Blend::Zero, Blend::Zero, BlendOp::Min, 0x80336640u},
      {"max ignores factors", Blend::Zero, Blend::Zero, BlendOp::Max, 0xCCFF8099u},
      {"inverse dest colour", Blend::InvDestColor, Blend::Zero, BlendOp::Add, 0x19CC4D19u},
      {"src alpha saturate", Blend::SrcAlphaSat, Blend::One, BlendOp::Add, 0xFF6680A6u},
      {"blend factor", Blend::BlendFactor, Blend::InvBlendFactor, BlendOp::Add, 0x80338099u},
      {"dest alpha", Blend::DestAlpha, Blend::InvDestAlpha, BlendOp::Add, 0x8FD67A52u},
      {"separate alpha", Blend::One, Blend::Zero, BlendOp::Add, 0xCCFF8040u, true, Blend::Zero, Blend::One},
  };
  // With a depth test each pixel is blended on its own; without one a
  // quad's four pixels are blended together: the same words. With the SSE2
  // lanes on, a processor with AVX2 converts a quad's colours four doubles
  // to a vector; with them off it takes the two-lane conversions.
  for (const bool simd : {true, false}) {
    DeviceConfig config = softtest::SoftConfig();
    config.simdLanes = simd;
    // The lane setting is part of the device configuration, so each pass creates its own device,
    // and the declaration and cull mode from SetUp are set again for it.
    Create(32, 32, config);
    Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}});
    Set(RS::CullMode, Cull::None);
    Texture* texture = nullptr;
    Surface* target = nullptr;
    // A target with an alpha channel lets the cases compare all four channels, which Colour does
    // not do.
    ASSERT_EQ(D().CreateTexture(32, 32, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &texture, nullptr),
              Ok);
    ASSERT_EQ(texture->GetSurfaceLevel(0, &target), Ok);
    ASSERT_EQ(D().SetRenderTarget(0, target), Ok);
    Shaders(std::string(softtest::kPassThrough) + "float4 c : register(c0); float4 PS() : COLOR { return c; }");
    PixelConstant(0, 1.0f, 0.5f, 0.25f, 0.5f);
    Set(RS::AlphaBlendEnable, 1);
    // As a blend factor this is 0 for red and blue and 1 for green and alpha. The "blend factor"
    // case thus takes green and alpha from the source and red and blue from the destination.
    Set(RS::BlendFactor, 0xFF00FF00u);
    for (const u32 depthTest : {1u, 0u}) {
      Set(RS::ZEnable, depthTest);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (depthTest != 0 ? ", depth test" : ", no depth test") +
                     (simd ? ", lanes" : ", no lanes"));
        // Blending reads what is already in the target, so the destination colour is restored for
        // each case. The depth is reset too, so that the previous quad at 0.5 does not affect the
        // next one.
        ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, kDest, 1.0f, 0), Ok);
        Set(RS::SrcBlend, c.src);
        Set(RS::DestBlend, c.dst);
        Set(RS::BlendOp, c.op);
        Set(RS::SeparateAlphaBlendEnable, c.separate ? 1 : 0);
        Set(RS::SrcBlendAlpha, c.srcAlpha);
        Set(RS::DestBlendAlpha, c.dstAlpha);
        Quad(0.5f);
        EXPECT_EQ(Pixel(target, 3, 3), c.expected) << std::hex << Pixel(target, 3, 3);
      }
    }
    // The back buffer is bound again before the test gives up its references, so the device is not
    // left drawing to a texture the test has released.
    ASSERT_EQ(D().SetRenderTarget(0, BackBuffer()), Ok);
    target->Release();
    texture->Release();
  }
  // A float target is not clamped: twice 0.75 added gives 1.5.
  Texture* floating = nullptr;
  Surface* floatTarget = nullptr;
  ASSERT_EQ(D().CreateTexture(32, 32, 1, Usage::RenderTarget, Format::R32F, Pool::Default, &floating, nullptr), Ok);
  ASSERT_EQ(floating->GetSurfaceLevel(0, &floatTarget), Ok);
  ASSERT_EQ(D().SetRenderTarget(0, floatTarget), Ok);
  // The last table entry left separate alpha on, so it is switched off. The rest carries over from
  // the second device: blending is enabled, the shader still outputs c0, and the depth test is
  // off, so two quads at the same depth both draw.
  Set(RS::SeparateAlphaBlendEnable, 0);
  Set(RS::SrcBlend, Blend::One);
  Set(RS::DestBlend, Blend::One);
  Set(RS::BlendOp, BlendOp::Add);
  PixelConstant(0, 0.75f, 0, 0, 1);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target, 0, 1.0f, 0), Ok);
  Quad(0.5f);
  Quad(0.5f);
  // The target starts at 0, the first quad makes it 0.75 and the second 1.5. The pixel is read as
  // a 32-bit word and reinterpreted as the float it stores.
  EXPECT_EQ(std::bit_cast<f32>(Pixel(floatTarget, 3, 3)), 1.5f);
  ASSERT_EQ(D().SetRenderTarget(0, BackBuffer()), Ok);
  floatTarget->Release();
  floating->Release();
}

SOFT_TEST_BOTH_WAYS(SoftPipeline);

// The single-precision colour conversions of the AVX2 pipeline against their
// references: every byte decodes to byte / 255 rounded (DecodeArgbWord's
// division), and every float of [0, 1] (about 2^30 of them, a second or two)
// with negatives, values above 1, infinities and NaNs, encodes to the
// double form u32_Unorm computes.
[[gnu::target("avx2,fma")]] __m256i DoubleEncode8(__m256 v) {
  // The operand order matters: the maximum instruction returns its second operand when either is
  // NaN, so v has to come first for NaN to become 0.
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));  // NaN: 0
  // Adding 0.5 and truncating rounds halves up, as the values are no longer negative: 0.5 gives
  // 127.5 + 0.5 = 128. In double the product with 255 is exact, as a 24-bit significand times an
  // 8-bit number needs at most 32 bits.
  const __m256d scale = _mm256_set1_pd(255.0), half = _mm256_set1_pd(0.5);
  const __m128i low =
      _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), scale), half));
  const __m128i high =
      _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), scale), half));
  // A vector holds four doubles, so the eight floats are converted in two halves. The halves are
  // joined in their original order to match the lanes of the form under test.
  return _mm256_set_m128i(high, low);
}

// The target attribute lets this function use AVX2 and FMA even if the rest of the build does not,
// so the caller must check the processor before entering it.
[[gnu::target("avx2,fma")]] void CompareConversions() {
  using gfx::detail::UnormBytes8;
  using gfx::detail::UnormEncode8;
  for (u32 b = 0; b < 256; b += 8) {
    alignas(32) f32 got[8];
    _mm256_store_ps(got, UnormBytes8(_mm256_add_epi32(_mm256_set1_epi32(static_cast<i32>(b)),
                                                      _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))));
    for (u32 k = 0; k < 8; ++k) {
      // Comparing bit patterns demands the exactly rounded quotient; a difference in the last bit
      // is a failure.
      EXPECT_EQ(std::bit_cast<u32>(got[k]), std::bit_cast<u32>(static_cast<f32>(b + k) / 255.0f)) << "byte " << b + k;
    }
  }
  const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  u32 wrong = 0;
  // Non-negative floats are ordered like their bit patterns, so counting from 0 to 0x3F800000, the
  // pattern of 1.0, visits every float of the range. The last step starts at 1.0 itself and also
  // takes in the seven floats just above it.
  for (u32 bits = 0; bits <= 0x3F800000u; bits += 8) {
    const __m256 v = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_set1_epi32(static_cast<i32>(bits)), step));
    const __m256i same = _mm256_cmpeq_epi32(UnormEncode8(v), DoubleEncode8(v));
    // The mask is -1 only when all 32 bytes agree. wrong counts groups of eight, not single
    // floats, and only the first five are reported, each by the bits of its first float, so a
    // broken conversion does not flood the log.
    if (_mm256_movemask_epi8(same) != -1 && ++wrong <= 5) ADD_FAILURE() << "a float from bits " << std::hex << bits;
  }
  EXPECT_EQ(wrong, 0u);
  const f32 inf = std::bit_cast<f32>(0x7F800000u), nan = std::bit_cast<f32>(0x7FC00000u);
  // These are outside the sweep: negative zero, a negative subnormal, values below 0 and above 1,
  // both infinities and a NaN. The scalar function supplies the expected result for each.
  alignas(32) const f32 special[8] = {-0.0f, -1e-40f, -1.0f, 1.0000001f, 255.0f, inf, -inf, nan};
  alignas(32) u32 got[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(got), UnormEncode8(_mm256_load_ps(special)));
  for (u32 k = 0; k < 8; ++k) EXPECT_EQ(got[k], gfx::detail::u32_Unorm(special[k], 255)) << special[k];
}

TEST(SoftColourConversion, SinglePrecisionFormsMatchTheirReferences) {
  // The check must come before the call, as running AVX2 or FMA instructions on a processor
  // without them ends the process. Both are tested because the target attribute allows the
  // compiler to use either.
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
  CompareConversions();
}

}  // namespace
