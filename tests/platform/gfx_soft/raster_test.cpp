// Coverage, snapping and the fill rule, the half-pixel shift of screen
// quads, clipping, points and lines.

#include <cmath>
#include <cstring>

#include "soft_test_support.h"

namespace {

using namespace gfx;
using softtest::SoftTest;

using SoftRaster = SoftTest;

// Clip-space position of a screen point of a 32x32 target.
std::vector<f32> At(f32 x, f32 y) { return {x / 16.0f - 1.0f, 1.0f - y / 16.0f, 0.5f, 1.0f}; }

struct Fan {
  const char* name;
  f32 cx, cy;                                   // the shared centre
  std::vector<std::pair<f32, f32>> boundary;  // around the target, in order
};

// Triangles sharing edges cover every pixel of the target exactly once:
// each adds 1/255, so every pixel must read 1.
TEST_P(SoftRaster, TrianglesSharingEdgesCoverEachPixelOnce) {
  const std::vector<Fan> fans = {
      {"fractional", 13.37f, 17.8f, {{0, 0}, {7.3f, 0}, {32, 0}, {32, 11.5f}, {32, 32}, {20.25f, 32}, {0, 32}, {0, 5.5f}}},
      {"on pixel centres", 16, 16, {{0, 0}, {8, 0}, {32, 0}, {32, 16}, {32, 32}, {16, 32}, {0, 32}, {0, 8}}},
      {"tiny slivers", 16.001f, 3.999f, {{0, 0}, {16.0f, 0}, {16.002f, 0}, {32, 0}, {32, 32}, {0, 32}}},
      {"far outside (guard band)", 5.5f, 6.25f, {{-40000, -40000}, {40000, -40000}, {40000, 40000}, {-40000, 40000}}},
  };
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}});
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1.0 / 255.0; }");
  Set(RS::CullMode, Cull::None);
  Set(RS::AlphaBlendEnable, 1);
  Set(RS::SrcBlend, Blend::One);
  Set(RS::DestBlend, Blend::One);
  for (const Fan& fan : fans) {
    SCOPED_TRACE(fan.name);
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
    std::vector<f32> data;
    const size_t n = fan.boundary.size();
    for (size_t i = 0; i < n; ++i) {
      // Alternate the winding: culling is off.
      const auto& a = fan.boundary[i];
      const auto& b = fan.boundary[(i + 1) % n];
      for (const auto& v : i % 2 == 0 ? std::vector<std::pair<f32, f32>>{{fan.cx, fan.cy}, a, b}
                                      : std::vector<std::pair<f32, f32>>{b, a, {fan.cx, fan.cy}}) {
        const std::vector<f32> p = At(v.first, v.second);
        data.insert(data.end(), p.begin(), p.end());
      }
    }
    ASSERT_EQ(DrawUP(Prim::TriangleList, static_cast<u32>(n), data, 4), Ok);
    const SurfaceImage image = Read(BackBuffer());
    for (u32 y = 0; y < 32; ++y)
      for (u32 x = 0; x < 32; ++x) ASSERT_EQ(image.pixel(x, y) & 0xFFFFFFu, 0x010101u) << x << ", " << y;
  }
}

// A quad shifted by half a pixel puts texel centres on pixel centres: a copy
// of a texture through it, point or linear, is bit-identical to the source.
TEST_P(SoftRaster, HalfPixelShiftedQuadCopiesATextureExactly) {
  Texture* source = nullptr;
  Texture* copy = nullptr;
  ASSERT_EQ(D().CreateTexture(32, 32, 1, 0, Format::A8R8G8B8, Pool::Managed, &source, nullptr), Ok);
  ASSERT_EQ(D().CreateTexture(32, 32, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &copy, nullptr), Ok);
  LockedRect locked{};
  ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), Ok);
  u32 seed = 12345;
  for (u32 y = 0; y < 32; ++y) {
    u8* row = static_cast<u8*>(locked.pBits) + y * locked.Pitch;
    for (u32 i = 0; i < 128; ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = static_cast<u8>(seed >> 24);
    }
  }
  ASSERT_EQ(source->UnlockRect(0), Ok);
  Surface* target = nullptr;
  ASSERT_EQ(copy->GetSurfaceLevel(0, &target), Ok);
  ASSERT_EQ(D().SetRenderTarget(0, target), Ok);
  ASSERT_EQ(D().SetTexture(0, source), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float2, 0, DeclUsage::TexCoord, 0}});
  Shaders(std::string(softtest::kPassThrough) +
          "sampler2D s : register(s0); float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy); }");
  // The display's quad: [0, 1] with y down, shifted by -0.5 pixel.
  std::vector<f32> quad;
  for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
    const f32 x = u - 0.5f / 32.0f, y = v - 0.5f / 32.0f;
    for (f32 f : {2.0f * x - 1.0f, 1.0f - 2.0f * y, 0.0f, 1.0f, u, v}) quad.push_back(f);
  }
  for (u32 filter : {TexFilter::Point, TexFilter::Linear}) {
    SCOPED_TRACE(filter);
    ASSERT_EQ(D().SetSamplerState(0, SS::MagFilter, filter), Ok);
    ASSERT_EQ(D().SetSamplerState(0, SS::MinFilter, filter), Ok);
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
    ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, quad, 6), Ok);
    const SurfaceImage out = Read(target);
    const SurfaceImage in = D().debug().readLevel(source, 0, 0);
    EXPECT_EQ(out.bytes, in.bytes);
  }
  ASSERT_EQ(D().SetRenderTarget(0, BackBuffer()), Ok);
  ASSERT_EQ(D().SetTexture(0, nullptr), Ok);
  target->Release();
  copy->Release();
  source->Release();
}

// Near, far and user clip planes cut triangles; culling follows the
// winding on screen (clockwise is front).
TEST_P(SoftRaster, ClippingAndCulling) {
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}});
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1; }");
  struct Case {
    const char* name;
    u32 cull;
    bool clockwise;
    f32 zLeft, zRight;  // of a full-screen quad
    u32 userPlanes;
    i32 firstLit, lastLit;  // columns lit (-1: none)
  };
  const Case cases[] = {
      {"front drawn", Cull::CCW, true, 0.5f, 0.5f, 0, 0, 31},
      {"back culled", Cull::CCW, false, 0.5f, 0.5f, 0, -1, -1},
      {"CW culls front", Cull::CW, true, 0.5f, 0.5f, 0, -1, -1},
      {"none draws back", Cull::None, false, 0.5f, 0.5f, 0, 0, 31},
      {"near plane keeps z >= 0", Cull::None, true, -1.0f, 1.0f, 0, 16, 31},
      {"far plane keeps z <= w", Cull::None, true, 0.0f, 2.0f, 0, 0, 15},
      {"user plane x <= 0", Cull::None, true, 0.5f, 0.5f, 1, 0, 15},
  };
  const f32 plane[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_EQ(D().SetClipPlane(0, plane), Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(RS::CullMode, c.cull);
    Set(RS::ClipPlaneEnable, c.userPlanes);
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
    // Left column at x = -1, right at x = 1; depth varies along x.
    std::vector<f32> tl = {-1, 1, c.zLeft, 1}, tr = {1, 1, c.zRight, 1}, bl = {-1, -1, c.zLeft, 1},
                     br = {1, -1, c.zRight, 1};
    std::vector<f32> data;
    for (const auto* v : c.clockwise ? std::vector<const std::vector<f32>*>{&tl, &tr, &bl, &bl, &tr, &br}
                                     : std::vector<const std::vector<f32>*>{&tl, &bl, &tr, &bl, &br, &tr}) {
      data.insert(data.end(), v->begin(), v->end());
    }
    ASSERT_EQ(DrawUP(Prim::TriangleList, 2, data, 4), Ok);
    const SurfaceImage image = Read(BackBuffer());
    for (i32 x = 0; x < 32; ++x) {
      const bool lit = x >= c.firstLit && x <= c.lastLit;
      EXPECT_EQ(image.pixel(static_cast<u32>(x), 10) & 0xFFFFFFu, lit ? 0xFFFFFFu : 0u) << "column " << x;
    }
  }
}

// An indexed mesh shades and places each vertex once for all the triangles
// naming it: its image is the image of the same triangles drawn one by one,
// also where the near plane cuts triangles whose corners other triangles
// share (column 0 lies behind it, column 1 crosses it).
TEST_P(SoftRaster, IndexedMeshDrawsAsItsTrianglesOneByOne) {
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
  Shaders(std::string(softtest::kPassThrough) + "float4 PS(float4 t : TEXCOORD0) : COLOR { return t; }");
  Set(RS::CullMode, Cull::None);
  constexpr u32 kSide = 5;  // vertices a side
  std::vector<f32> vertices;
  for (u32 j = 0; j < kSide; ++j) {
    for (u32 i = 0; i < kSide; ++i) {
      const f32 x = static_cast<f32>(i), y = static_cast<f32>(j);
      vertices.insert(vertices.end(), {-1.0f + 0.5f * x, 1.0f - 0.5f * y, -0.6f + 0.4f * x, 1.0f, x / 4.0f, y / 4.0f,
                                       0.3f, 1.0f});
    }
  }
  std::vector<u16> indices;
  for (u32 j = 0; j + 1 < kSide; ++j) {
    for (u32 i = 0; i + 1 < kSide; ++i) {
      const u16 a = static_cast<u16>(j * kSide + i), b = static_cast<u16>(a + 1), c = static_cast<u16>(a + kSide),
                d = static_cast<u16>(c + 1);
      indices.insert(indices.end(), {a, b, c, c, b, d});
    }
  }
  const u32 triangles = static_cast<u32>(indices.size() / 3);
  std::vector<f32> oneByOne;
  for (u16 index : indices) oneByOne.insert(oneByOne.end(), &vertices[index * 8u], &vertices[index * 8u] + 8);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  DrawIndexedMesh(vertices, 8, indices);
  const SurfaceImage got = Read(BackBuffer());
  // Drawn after the mesh: the device's reused vertex arrays then hold
  // nothing of these triangles while the mesh is drawn.
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  ASSERT_EQ(DrawUP(Prim::TriangleList, triangles, oneByOne, 8), Ok);
  const SurfaceImage want = Read(BackBuffer());
  u32 lit = 0;
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 32; ++x) {
      ASSERT_EQ(got.pixel(x, y), want.pixel(x, y)) << x << ", " << y;
      lit += (want.pixel(x, y) & 0xFFFFFFu) != 0 ? 1u : 0u;
    }
  }
  // Columns 12-31 (z >= 0 from x = -0.25 on) are drawn, the rest is not.
  EXPECT_EQ(lit, 20u * 32u);
}

// A point covers pixel floor(x + 0.5); a line steps through pixel centres
// along its major axis and includes its last pixel.
TEST_P(SoftRaster, PointsAndLines) {
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}});
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1; }");
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  std::vector<f32> points;
  for (const auto& [x, y] : {std::pair{3.49f, 3.5f}, {10.0f, 20.7f}}) {
    const std::vector<f32> p = At(x, y);
    points.insert(points.end(), p.begin(), p.end());
  }
  ASSERT_EQ(DrawUP(Prim::PointList, 2, points, 4), Ok);
  std::vector<f32> line = At(20.2f, 2.0f);
  const std::vector<f32> end = At(26.0f, 5.0f);
  line.insert(line.end(), end.begin(), end.end());
  ASSERT_EQ(DrawUP(Prim::LineList, 1, line, 4), Ok);
  const SurfaceImage image = Read(BackBuffer());
  std::vector<std::pair<u32, u32>> lit;
  for (u32 y = 0; y < 32; ++y)
    for (u32 x = 0; x < 32; ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) != 0) lit.push_back({x, y});
  // Line: x 20..26, y = 2 + (x - 20.2) * 0.5172 rounded.
  const std::vector<std::pair<u32, u32>> expected = {{3, 4},  {20, 2}, {21, 2}, {22, 3}, {23, 3}, {24, 4},
                                                     {25, 4}, {26, 5}, {10, 21}};
  std::vector<std::pair<u32, u32>> sortedExpected = expected;
  std::sort(sortedExpected.begin(), sortedExpected.end(),
            [](const auto& a, const auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
  EXPECT_EQ(lit, sortedExpected);
}

SOFT_TEST_BOTH_WAYS(SoftRaster);

}  // namespace
