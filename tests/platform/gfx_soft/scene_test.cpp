// Small scenes compared with golden images (a textured lit cube, four
// targets at once, a float target, a cube map, two-sided stencil shadows,
// wireframe), instancing against separate draws, draws whose indices or
// vertex counts leave their buffers, and captures of such scenes replayed.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/gfx/capture.h"
#include "soft_test_support.h"

namespace {

using namespace gfx;
using softtest::SoftTest;
using Matrix = std::array<std::array<f32, 4>, 4>;

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = 0; j < 4; ++j) {
      f32 s = 0.0f;
      for (u32 k = 0; k < 4; ++k) s = s + a[i][k] * b[k][j];
      r[i][j] = s;
    }
  return r;
}

// Row-vector conventions: p' = p * M.
Matrix Rotation(f32 yaw, f32 pitch) {
  const f32 cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  const Matrix y = {{{cy, 0, -sy, 0}, {0, 1, 0, 0}, {sy, 0, cy, 0}, {0, 0, 0, 1}}};
  const Matrix x = {{{1, 0, 0, 0}, {0, cp, sp, 0}, {0, -sp, cp, 0}, {0, 0, 0, 1}}};
  return Multiply(y, x);
}

Matrix Translation(f32 x, f32 y, f32 z) { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}; }

// Left-handed perspective, depth 0 at the near plane and 1 at the far one.
Matrix Perspective(f32 fovY, f32 aspect, f32 zn, f32 zf) {
  const f32 ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
  return {{{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, -zn * zf / (zf - zn), 0}}};
}

// The cube: 24 vertices of position, normal and uv; 36 indices, clockwise
// seen from outside.
struct Mesh {
  std::vector<f32> vertices;  // 8 floats a vertex
  std::vector<u16> indices;
};

Mesh Cube() {
  Mesh m;
  const f32 faces[6][3][3] = {
      // normal, u axis, v axis
      {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  for (u32 f = 0; f < 6; ++f) {
    const auto& n = faces[f][0];
    const auto& u = faces[f][1];
    const auto& v = faces[f][2];
    const u16 base = static_cast<u16>(m.vertices.size() / 8);
    for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}}) {
      for (u32 k = 0; k < 3; ++k) m.vertices.push_back(n[k] + a * u[k] + b * v[k]);
      for (u32 k = 0; k < 3; ++k) m.vertices.push_back(n[k]);
      m.vertices.push_back((a + 1) * 0.5f);
      m.vertices.push_back((b + 1) * 0.5f);
    }
    for (u16 i : {0, 1, 2, 2, 1, 3}) m.indices.push_back(static_cast<u16>(base + i));
  }
  return m;
}

class SoftScene : public SoftTest {
 protected:
  void TearDown() override {
    if (mpo_Device != nullptr) {
      D().SetRenderTarget(0, BackBuffer());
      for (u32 i = 1; i < 4; ++i) D().SetRenderTarget(i, nullptr);
      for (u32 s = 0; s < 16; ++s) D().SetTexture(s, nullptr);
      for (u32 s = 0; s < 16; ++s) D().SetStreamSource(s, nullptr, 0, 0);
      D().SetIndices(nullptr);
    }
    for (Object* o : m_Owned) o->Release();
    m_Owned.clear();
    SoftTest::TearDown();
  }

  template <class T>
  T* Own(T* object) {
    m_Owned.push_back(object);
    return object;
  }

  void Upload(u32 first, const Matrix& m) {
    f32 t[4][4];
    for (u32 r = 0; r < 4; ++r)
      for (u32 c = 0; c < 4; ++c) t[c][r] = m[r][c];
    ASSERT_EQ(D().SetVertexShaderConstantF(first, &t[0][0], 4), Ok);
  }

  VertexBuffer* Vertices(const void* data, u32 bytes) {
    VertexBuffer* vb = nullptr;
    EXPECT_EQ(D().CreateVertexBuffer(bytes, 0, 0, Pool::Managed, &vb, nullptr), Ok);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, data, bytes);
    EXPECT_EQ(vb->Unlock(), Ok);
    return Own(vb);
  }

  IndexBuffer* Indices(const std::vector<u16>& indices) {
    IndexBuffer* ib = nullptr;
    const u32 bytes = static_cast<u32>(indices.size() * 2);
    EXPECT_EQ(D().CreateIndexBuffer(bytes, 0, Format::Index16, Pool::Managed, &ib, nullptr), Ok);
    void* p = nullptr;
    EXPECT_EQ(ib->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, indices.data(), bytes);
    EXPECT_EQ(ib->Unlock(), Ok);
    return Own(ib);
  }

  // A checker texture with a full mip chain, each level tinted.
  Texture* Checker(u32 size) {
    Texture* t = nullptr;
    EXPECT_EQ(D().CreateTexture(size, size, 0, 0, Format::A8R8G8B8, Pool::Managed, &t, nullptr), Ok);
    const u32 tints[] = {0xFFFFFFFFu, 0xFFFFC0C0u, 0xFFC0FFC0u, 0xFFC0C0FFu, 0xFFFFFFC0u, 0xFFC0FFFFu};
    for (u32 level = 0; level < t->GetLevelCount(); ++level) {
      LockedRect locked{};
      EXPECT_EQ(t->LockRect(level, &locked, nullptr, 0), Ok);
      const u32 edge = std::max(size >> level, 1u);
      for (u32 y = 0; y < edge; ++y) {
        u32* row = reinterpret_cast<u32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch);
        for (u32 x = 0; x < edge; ++x) {
          const bool dark = ((x * 4 / edge) + (y * 4 / edge)) % 2 == 0;
          row[x] = dark ? (tints[level % 6] & 0xFF606060u) : tints[level % 6];
        }
      }
      EXPECT_EQ(t->UnlockRect(level), Ok);
    }
    return Own(t);
  }

  // Draws the lit, textured cube with the current state.
  void DrawCube(f32 yaw, f32 pitch, u32 width, u32 height) {
    const Mesh cube = Cube();
    Declare({{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
             {0, 12, DeclType::Float3, 0, DeclUsage::Normal, 0},
             {0, 24, DeclType::Float2, 0, DeclUsage::TexCoord, 0}});
    Shaders(R"(
      float4x4 World : register(c0);
      float4x4 WorldViewProjection : register(c4);
      float4 LightDirection : register(c8);
      sampler2D Diffuse : register(s0);
      struct V { float4 p : POSITION; float4 light : COLOR0; float2 uv : TEXCOORD0; };
      V VS(float3 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) {
        V o;
        o.p = mul(float4(p, 1), WorldViewProjection);
        float3 wn = mul(float4(n, 0), World).xyz;
        o.light = 0.25 + 0.75 * saturate(dot(wn, -LightDirection.xyz));
        o.uv = uv;
        return o;
      }
      float4 PS(float4 light : COLOR0, float2 uv : TEXCOORD0) : COLOR { return tex2D(Diffuse, uv) * light; })");
    const Matrix world = Rotation(yaw, pitch);
    const Matrix wvp = Multiply(Multiply(world, Translation(0, 0, 4.5f)),
                                Perspective(0.9f, static_cast<f32>(width) / static_cast<f32>(height), 1.0f, 10.0f));
    Upload(0, world);
    Upload(4, wvp);
    const f32 light[4] = {0.4f, -0.5f, 0.77f, 0};
    ASSERT_EQ(D().SetVertexShaderConstantF(8, light, 1), Ok);
    ASSERT_EQ(D().SetTexture(0, Checker(16)), Ok);
    for (SS s : {SS::MinFilter, SS::MagFilter, SS::MipFilter})
      ASSERT_EQ(D().SetSamplerState(0, s, TexFilter::Linear), Ok);
    ASSERT_EQ(D().SetStreamSource(0, Vertices(cube.vertices.data(), static_cast<u32>(cube.vertices.size() * 4)), 0, 32),
              Ok);
    ASSERT_EQ(D().SetIndices(Indices(cube.indices)), Ok);
    ASSERT_EQ(D().DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 24, 0, 12), Ok);
  }

  std::vector<Object*> m_Owned;
};

TEST_P(SoftScene, TexturedLitCube) {
  Create(80, 64);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF203040u, 1.0f, 0), Ok);
  DrawCube(0.6f, 0.45f, 80, 64);
  softtest::ExpectGolden("lit_cube", Read(BackBuffer()));
}

TEST_P(SoftScene, Wireframe) {
  Create(48, 48);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF000000u, 1.0f, 0), Ok);
  Set(RS::FillMode, Fill::Wireframe);
  DrawCube(0.3f, 0.5f, 48, 48);
  softtest::ExpectGolden("wireframe", Read(BackBuffer()));
}

// Four targets of different formats and sizes, one of them masked, all cut
// by the scissor.
TEST_P(SoftScene, FourTargets) {
  const Format formats[4] = {Format::A8R8G8B8, Format::R5G6B5, Format::A8R8G8B8, Format::A16B16G16R16F};
  const u32 sizes[4] = {32, 16, 32, 24};
  Surface* targets[4] = {};
  for (u32 i = 0; i < 4; ++i) {
    Texture* t = nullptr;
    ASSERT_EQ(D().CreateTexture(sizes[i], sizes[i], 1, Usage::RenderTarget, formats[i], Pool::Default, &t, nullptr),
              Ok);
    Own(t);
    ASSERT_EQ(t->GetSurfaceLevel(0, &targets[i]), Ok);
    Own(targets[i]);
    ASSERT_EQ(D().SetRenderTarget(i, targets[i]), Ok);
  }
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF102030u, 1.0f, 0), Ok);
  Set(RS::ColorWriteEnable2, 0x9);  // red and alpha
  Set(RS::ScissorTestEnable, 1);
  const Rect scissor{2, 3, 29, 27};
  ASSERT_EQ(D().SetScissorRect(&scissor), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
  Shaders(std::string(softtest::kPassThrough) + R"(
    struct O { float4 c0 : COLOR0; float4 c1 : COLOR1; float4 c2 : COLOR2; float4 c3 : COLOR3; };
    O PS(float4 t : TEXCOORD0) {
      O o;
      o.c0 = float4(t.x, t.y, 1 - t.x, 1);
      o.c1 = float4(t.y, 0.5, t.x, 1);
      o.c2 = float4(1, t.x * t.y, 0.25, 0.5);
      o.c3 = float4(t.x * 4 - 1, -t.y, 2.5, 1);
      return o;
    })");
  std::vector<f32> triangle = {-0.9f, 0.95f, 0.5f, 1, 0, 0, 0, 0, 0.8f, 0.5f, 0.5f, 1, 1, 0, 0, 0,
                               -0.7f, -0.9f, 0.5f, 1, 0, 1, 0, 0};
  ASSERT_EQ(DrawUP(Prim::TriangleList, 1, triangle, 8), Ok);
  for (u32 i = 0; i < 4; ++i) softtest::ExpectGolden("mrt" + std::to_string(i), Read(targets[i]));
}

// A half-float target keeps values outside [0, 1] and blends without
// clamping.
TEST_P(SoftScene, FloatTarget) {
  Texture* t = nullptr;
  Surface* target = nullptr;
  ASSERT_EQ(D().CreateTexture(40, 24, 1, Usage::RenderTarget, Format::A16B16G16R16F, Pool::Default, &t, nullptr), Ok);
  Own(t);
  ASSERT_EQ(t->GetSurfaceLevel(0, &target), Ok);
  Own(target);
  ASSERT_EQ(D().SetRenderTarget(0, target), Ok);
  ASSERT_EQ(D().SetDepthStencilSurface(nullptr), Ok);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target, 0x80404040u, 1.0f, 0), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
  Shaders(std::string(softtest::kPassThrough) +
          "float4 PS(float4 t : TEXCOORD0) : COLOR { return float4(t.x * 8 - 2, exp2(t.y * 6), -t.x, t.y * 3); }");
  Set(RS::AlphaBlendEnable, 1);
  Set(RS::SrcBlend, Blend::SrcAlpha);
  Set(RS::DestBlend, Blend::One);
  std::vector<f32> quad;
  for (const auto& [x, y] : {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}})
    for (f32 f : {x * 0.9f, y * 0.8f, 0.5f, 1.0f, (x + 1) / 2, (1 - y) / 2, 0.0f, 0.0f}) quad.push_back(f);
  ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, quad, 8), Ok);
  softtest::ExpectGolden("float_target", Read(target));
}

// A full-screen pass turning screen positions into directions into a cube
// map whose faces hold gradients, filtered linearly.
TEST_P(SoftScene, CubeMap) {
  Create(48, 48);
  CubeTexture* cube = nullptr;
  ASSERT_EQ(D().CreateCubeTexture(8, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube, nullptr), Ok);
  Own(cube);
  const u32 tint[6] = {0xFF0000u, 0x00FFFFu, 0x00FF00u, 0xFF00FFu, 0x0000FFu, 0xFFFF00u};
  for (u32 face = 0; face < 6; ++face) {
    LockedRect locked{};
    ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), Ok);
    for (u32 y = 0; y < 8; ++y) {
      u32* row = reinterpret_cast<u32*>(static_cast<u8*>(locked.pBits) + y * locked.Pitch);
      for (u32 x = 0; x < 8; ++x) row[x] = 0xFF000000u | (tint[face] & (((x * 32) << 16) | ((y * 32) << 8) | 0x808080u));
    }
    ASSERT_EQ(cube->UnlockRect(face, 0), Ok);
  }
  ASSERT_EQ(D().SetTexture(0, cube), Ok);
  ASSERT_EQ(D().SetSamplerState(0, SS::MagFilter, TexFilter::Linear), Ok);
  ASSERT_EQ(D().SetSamplerState(0, SS::MinFilter, TexFilter::Linear), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
  Shaders(std::string(softtest::kPassThrough) + R"(
    samplerCUBE s : register(s0);
    float4 PS(float4 t : TEXCOORD0) : COLOR {
      float2 p = t.xy * 2 - 1;
      float3 d = float3(p.x, -p.y, 1 - dot(p, p));
      float3 r = reflect(float3(0.3, 0.2, 1), normalize(d));
      return texCUBE(s, r);
    })");
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  std::vector<f32> quad;
  for (const auto& [x, y] : {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}})
    for (f32 f : {x, y, 0.5f, 1.0f, (x + 1) / 2, (1 - y) / 2, 0.0f, 0.0f}) quad.push_back(f);
  ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, quad, 8), Ok);
  softtest::ExpectGolden("cube_map", Read(BackBuffer()));
}

// Stencil shadow volume in one pass: a box, front faces incrementing and
// back faces decrementing where depth passes, then a shadow quad where
// the stencil is not 0.
TEST_P(SoftScene, TwoSidedStencilShadow) {
  Create(64, 48);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer | Clear::Stencil, 0xFF6080A0u, 1.0f, 0), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
  Shaders(std::string(softtest::kPassThrough) + "float4 PS(float4 t : TEXCOORD0) : COLOR { return t; }");
  // A floor whose depth rises from bottom to top.
  std::vector<f32> floor;
  for (const auto& [x, y, z] : {std::array{-1.0f, 0.4f, 0.9f}, {1.0f, 0.4f, 0.9f}, {-1.0f, -1.0f, 0.3f},
                                {1.0f, -1.0f, 0.3f}})
    for (f32 f : {x, y, z, 1.0f, 0.8f, 0.7f, (x + 1) / 2, 1.0f}) floor.push_back(f);
  ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, floor, 8), Ok);
  // The volume: a box from z 0.5 to 0.7 in screen depth, skewed.
  const std::array<f32, 3> corners[8] = {{-0.5f, 0.3f, 0.5f}, {0.3f, 0.2f, 0.5f}, {-0.4f, -0.6f, 0.5f},
                                         {0.4f, -0.5f, 0.5f}, {-0.3f, 0.3f, 0.7f}, {0.5f, 0.2f, 0.7f},
                                         {-0.2f, -0.6f, 0.7f}, {0.6f, -0.5f, 0.7f}};
  const u32 faces[12][3] = {{0, 1, 2}, {2, 1, 3}, {5, 4, 7}, {7, 4, 6}, {4, 0, 6}, {6, 0, 2},
                            {1, 5, 3}, {3, 5, 7}, {4, 5, 0}, {0, 5, 1}, {2, 3, 6}, {6, 3, 7}};
  std::vector<f32> volume;
  for (const auto& face : faces)
    for (u32 k : face)
      for (f32 f : {corners[k][0], corners[k][1], corners[k][2], 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}) volume.push_back(f);
  Set(RS::ColorWriteEnable, 0);
  Set(RS::ZWriteEnable, 0);
  Set(RS::CullMode, Cull::None);
  Set(RS::StencilEnable, 1);
  Set(RS::TwoSidedStencilMode, 1);
  Set(RS::StencilFunc, Cmp::Always);
  Set(RS::StencilPass, StencilOp::Incr);
  Set(RS::CCW_StencilFunc, Cmp::Always);
  Set(RS::CCW_StencilPass, StencilOp::Decr);
  ASSERT_EQ(DrawUP(Prim::TriangleList, 12, volume, 8), Ok);
  // The shadow where the floor lies inside the volume.
  Set(RS::ColorWriteEnable, 0xF);
  Set(RS::TwoSidedStencilMode, 0);
  Set(RS::ZEnable, 0);
  Set(RS::StencilFunc, Cmp::NotEqual);
  Set(RS::StencilRef, 0);
  Set(RS::StencilPass, StencilOp::Keep);
  Set(RS::AlphaBlendEnable, 1);
  Set(RS::SrcBlend, Blend::Zero);
  Set(RS::DestBlend, Blend::SrcColor);
  std::vector<f32> shade;
  for (const auto& [x, y] : {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}})
    for (f32 f : {x, y, 0.0f, 1.0f, 0.4f, 0.4f, 0.5f, 1.0f}) shade.push_back(f);
  ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, shade, 8), Ok);
  softtest::ExpectGolden("two_sided_stencil", Read(BackBuffer()));
}

// Five instances of a quad through instance data give the same picture as
// five draws, each with its own offset.
TEST_P(SoftScene, InstancedDrawEqualsSeparateDraws) {
  const f32 quad[4][4] = {{-0.2f, 0.2f, 0.5f, 1}, {0.2f, 0.2f, 0.5f, 1}, {-0.2f, -0.2f, 0.5f, 1}, {0.2f, -0.2f, 0.5f, 1}};
  f32 offsets[5][4];
  for (u32 i = 0; i < 5; ++i) {
    offsets[i][0] = -0.7f + 0.33f * static_cast<f32>(i);
    offsets[i][1] = 0.5f - 0.25f * static_cast<f32>(i);
    offsets[i][2] = 0.05f * static_cast<f32>(i);
    offsets[i][3] = 0.2f * static_cast<f32>(i);
  }
  VertexBuffer* geometry = Vertices(quad, sizeof quad);
  VertexBuffer* instances = Vertices(offsets, sizeof offsets);
  ASSERT_EQ(D().SetIndices(Indices({0, 1, 2, 2, 1, 3})), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {1, 0, DeclType::Float4, 0, DeclUsage::TexCoord, 1}});
  Shaders(R"(
    struct V { float4 p : POSITION; float4 c : TEXCOORD0; };
    V VS(float4 p : POSITION, float4 o : TEXCOORD1) { V v; v.p = p + float4(o.xyz, 0); v.c = float4(o.w, 1 - o.w, 0.5, 1); return v; }
    float4 PS(float4 c : TEXCOORD0) : COLOR { return c; })");
  ASSERT_EQ(D().SetStreamSource(0, geometry, 0, 16), Ok);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  ASSERT_EQ(D().SetStreamSourceFreq(0, StreamFreq::IndexedData | 5), Ok);
  ASSERT_EQ(D().SetStreamSource(1, instances, 0, 16), Ok);
  ASSERT_EQ(D().SetStreamSourceFreq(1, StreamFreq::InstanceData | 1), Ok);
  ASSERT_EQ(D().DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 4, 0, 2), Ok);
  const SurfaceImage instanced = Read(BackBuffer());

  ASSERT_EQ(D().SetStreamSourceFreq(0, 1), Ok);
  ASSERT_EQ(D().SetStreamSourceFreq(1, 1), Ok);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  for (u32 i = 0; i < 5; ++i) {
    ASSERT_EQ(D().SetStreamSource(1, instances, i * 16, 0), Ok);  // stride 0: one element for every vertex
    ASSERT_EQ(D().DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 4, 0, 2), Ok);
  }
  const SurfaceImage separate = Read(BackBuffer());
  EXPECT_EQ(instanced.bytes, separate.bytes);
  u32 lit = 0;
  for (u32 y = 0; y < 32; ++y)
    for (u32 x = 0; x < 32; ++x) lit += (instanced.pixel(x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
  EXPECT_GT(lit, 100u);
}

// Indices past the index buffer are refused; indices and vertex counts past
// the vertex buffer read (0, 0, 0, 1) with a trace error, never outside.
TEST_P(SoftScene, DrawsPastTheirBuffersAreRefusedOrReadNothingOutside) {
  DeviceConfig config = softtest::SoftConfig();
  config.strict = false;
  Create(32, 32, config);
  const f32 triangle[3][4] = {{-1, 1, 0.5f, 1}, {1, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
  ASSERT_EQ(D().SetStreamSource(0, Vertices(triangle, sizeof triangle), 0, 16), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}});
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1; }");
  ASSERT_EQ(D().SetIndices(Indices({0, 1, 2, 0, 1, 60000})), Ok);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  EXPECT_EQ(D().DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 3, 3, 2), InvalidCall);  // indices 3-8 of 6
  EXPECT_EQ(D().debug().errors().size(), 1u);
  EXPECT_EQ(D().DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 3, 0, 2), Ok);  // vertex 60000 of 3
  EXPECT_EQ(D().debug().errors().size(), 2u);
  EXPECT_EQ(D().DrawPrimitive(Prim::TriangleList, 0, 1000), Ok);  // 3000 vertices of 3
  EXPECT_EQ(D().debug().errors().size(), 3u);
  EXPECT_EQ(D().DrawIndexedPrimitive(Prim::TriangleList, 100000, 0, 3, 0, 1), Ok);  // base vertex past the buffer
  EXPECT_EQ(D().debug().errors().size(), 4u);
  // The in-range triangle is drawn; the others collapse to (0, 0, 0, 1).
  EXPECT_EQ(Pixel(BackBuffer(), 2, 2) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(Pixel(BackBuffer(), 30, 30) & 0xFFFFFFu, 0u);
}

// Tests of the tile workers: three of them on a 32x32 target of four tiles.
class SoftWorker : public SoftScene {
 protected:
  void SetUp() override { Create(32, 32, softtest::SoftConfig(16, 3)); }

  // Two triangles for each cell of a grid of vertices, row by row.
  static std::vector<u16> GridIndices(u32 across, u32 down) {
    std::vector<u16> indices;
    for (u32 j = 0; j + 1 < down; ++j) {
      for (u32 i = 0; i + 1 < across; ++i) {
        const u16 a = static_cast<u16>(j * across + i), b = static_cast<u16>(a + 1),
                  c = static_cast<u16>(a + across), d = static_cast<u16>(c + 1);
        indices.insert(indices.end(), {a, b, c, c, b, d});
      }
    }
    return indices;
  }
};

// Workers take whole tiles and each tile runs its commands in draw order:
// any worker count and tile size give the same bytes. The fast paths (SSE2
// shader lanes, depth tested before shading) give the same bytes as the
// plain ones: a second pass of the cube without culling fails depth on its
// back faces (whole quads skip shading) and counts the failures in the
// stencil, which the last pass shows; the occlusion counts agree too.
TEST_P(SoftWorker, WorkerCountsTileSizesAndFastPathsGiveIdenticalBytes) {
  struct Case {
    u32 workers, tile;
    bool simd, early;
  };
  std::vector<u8> first, firstDepth;
  u32 firstSamples = 0;
  for (const Case c : {Case{1, 64, true, true}, Case{3, 64, true, true}, Case{1, 16, true, true},
                       Case{3, 16, true, true}, Case{8, 16, true, true}, Case{8, 64, true, true},
                       Case{8, 30, true, true}, Case{1, 64, false, false}, Case{3, 16, false, true},
                       Case{3, 16, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, tile " << c.tile << ", simd " << c.simd << ", early "
                                    << c.early);
    for (Object* o : m_Owned) o->Release();
    m_Owned.clear();
    DeviceConfig config = softtest::SoftConfig(c.tile, c.workers);
    config.simdLanes = c.simd;
    config.earlyDepth = c.early;
    Create(80, 64, config);
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer | Clear::Stencil, 0xFF203040u, 1.0f, 0), Ok);
    DrawCube(0.6f, 0.45f, 80, 64);
    Set(RS::CullMode, Cull::None);
    Set(RS::ZFunc, Cmp::LessEqual);  // the front faces pass again, the back faces fail
    Set(RS::StencilEnable, 1);
    Set(RS::StencilFunc, Cmp::Always);
    Set(RS::StencilZFail, StencilOp::Incr);
    Query* query = nullptr;
    ASSERT_EQ(D().CreateQuery(QueryType::Occlusion, &query), Ok);
    ASSERT_EQ(query->Issue(Issue::Begin), Ok);
    DrawCube(0.6f, 0.45f, 80, 64);
    ASSERT_EQ(query->Issue(Issue::End), Ok);
    u32 samples = 0;
    ASSERT_EQ(query->GetData(&samples, 4, GetData::Flush), Ok);
    query->Release();
    Set(RS::FillMode, Fill::Wireframe);
    Set(RS::ZFunc, Cmp::Always);
    Set(RS::StencilFunc, Cmp::LessEqual);  // ref 1 <= stencil: only where a back face failed
    Set(RS::StencilRef, 1);
    Set(RS::StencilZFail, StencilOp::Keep);
    DrawCube(1.1f, 0.2f, 80, 64);
    Surface* depth = nullptr;
    ASSERT_EQ(D().GetDepthStencilSurface(&depth), Ok);
    const SurfaceImage depthImage = D().debug().readSurface(depth);
    depth->Release();
    const SurfaceImage image = Read(BackBuffer());
    if (first.empty()) {
      first = image.bytes;
      firstDepth = depthImage.bytes;
      firstSamples = samples;
    }
    EXPECT_EQ(image.bytes, first);
    EXPECT_EQ(depthImage.bytes, firstDepth);
    EXPECT_EQ(samples, firstSamples);
    EXPECT_GT(samples, 0u);
  }
}

// Vertex shading runs in chunks on the workers: a draw of 1800 vertices
// gives the same shaded values (the draw record) and the same pixels with
// any worker count, with the SSE2 lanes and without them.
TEST_P(SoftWorker, VertexChunksShadeAlikeOnAnyWorkerCount) {
  std::vector<f32> vertices;
  for (u32 t = 0; t < 600; ++t) {
    const f32 x = -0.95f + 1.8f * static_cast<f32>(t % 30) / 30.0f, y = -0.95f + 1.8f * static_cast<f32>(t / 30) / 20.0f;
    for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {0.07f, 0.01f}, {0.02f, 0.09f}}) {
      const f32 v[4] = {x + dx, y + dy, 0.5f, static_cast<f32>(t)};
      vertices.insert(vertices.end(), v, v + 4);
    }
  }
  std::vector<u8> firstImage;
  std::vector<f32> firstShaded;
  for (const auto& [workers, simd] : {std::pair{1u, true}, {3u, true}, {8u, true}, {3u, false}}) {
    SCOPED_TRACE(testing::Message() << workers << " workers, simd " << simd);
    DeviceConfig config = softtest::SoftConfig(16, workers);
    config.simdLanes = simd;
    config.trace = TraceLevel::CallsAndDraws;
    Create(80, 64, config);
    Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}});
    Shaders(R"(
      struct V { float4 p : POSITION; float4 c : COLOR0; };
      V VS(float4 p : POSITION) {
        V o;
        o.p = float4(p.xy, 0.5, 1);
        o.c = float4(frac(sin(p.w * 0.37) * 43.1), frac(p.x * 3.3 + p.y), saturate(cos(p.w)), 1);
        return o;
      }
      float4 PS(float4 c : COLOR0) : COLOR { return c; })");
    ASSERT_EQ(DrawUP(Prim::TriangleList, 600, vertices, 4), Ok);
    const std::vector<DrawRecord> draws = D().debug().draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].shaded.vertexCount, 1800u);
    const SurfaceImage image = Read(BackBuffer());
    if (firstImage.empty()) {
      firstImage = image.bytes;
      firstShaded = draws[0].shaded.values;
    }
    EXPECT_EQ(image.bytes, firstImage);
    EXPECT_EQ(draws[0].shaded.values, firstShaded);
  }
}

// A large draw is assembled and binned in chunks on the workers and joined
// in draw order: a crumpled indexed mesh of 9216 triangles (overlapping,
// both windings with one culled, corners behind the near plane shared with
// kept triangles), blended so that any change of order shows, gives the
// bytes of the calling thread's assembly (one worker) on 3 and 8 workers
// and two tile sizes.
TEST_P(SoftWorker, LargeDrawsAssembledInChunksKeepTheirOrder) {
  constexpr u32 kAcross = 73, kDown = 65;  // vertices
  std::vector<f32> vertices;
  for (u32 j = 0; j < kDown; ++j) {
    for (u32 i = 0; i < kAcross; ++i) {
      const f32 x = static_cast<f32>(i), y = static_cast<f32>(j);
      const f32 depth = -0.2f + 0.9f * (0.5f + 0.5f * std::sin(x * 0.71f + y * 0.43f));
      vertices.insert(vertices.end(), {1.1f * std::sin(x * 0.3f + y * 0.1f), 1.1f * std::cos(x * 0.23f - y * 0.17f),
                                       depth, 1.0f, x / kAcross, y / kDown, 0.5f, 0.3f});
    }
  }
  const std::vector<u16> indices = GridIndices(kAcross, kDown);
  std::vector<u8> first;
  for (const auto& [workers, tile] : {std::pair{1u, 16u}, {3u, 16u}, {8u, 16u}, {8u, 64u}}) {
    SCOPED_TRACE(testing::Message() << workers << " workers, tile " << tile);
    for (Object* o : m_Owned) o->Release();
    m_Owned.clear();
    Create(80, 64, softtest::SoftConfig(tile, workers));
    Declare(
        {{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
    Shaders(std::string(softtest::kPassThrough) + "float4 PS(float4 t : TEXCOORD0) : COLOR { return t; }");
    Set(RS::CullMode, Cull::CCW);
    Set(RS::AlphaBlendEnable, 1);
    Set(RS::SrcBlend, Blend::SrcAlpha);
    Set(RS::DestBlend, Blend::InvSrcAlpha);
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF000000u, 1.0f, 0), Ok);
    DrawIndexedMesh(vertices, 8, indices);
    const SurfaceImage image = Read(BackBuffer());
    if (first.empty()) {
      first = image.bytes;
      u32 lit = 0;
      for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 80; ++x) lit += (image.pixel(x, y) & 0xFFFFFFu) != 0 ? 1u : 0u;
      EXPECT_GT(lit, 80u * 64u / 2u);
    }
    EXPECT_EQ(image.bytes, first);
  }
}

// With several workers each draw's tiles go to the workers while the next
// draws are set up, and a tile still runs its commands in draw order: six
// crumpled, overlapping, blended draws that change the bound texture, the
// blend factors, the depth state and a pixel constant between them, with a
// scissored clear after the third, give one worker's bytes (handed out at
// the end) on 3 and 8 workers and two tile sizes, and the bytes of the
// same frame whose first draws were finished before the clear.
TEST_P(SoftWorker, DrawsHandedOutWhileLaterOnesAreSetUpKeepTheirOrder) {
  constexpr u32 kAcross = 33, kDown = 25, kDraws = 6, kPerMesh = kAcross * kDown;
  std::vector<f32> vertices;
  for (u32 d = 0; d < kDraws; ++d) {
    const f32 phase = 0.9f * static_cast<f32>(d);
    for (u32 j = 0; j < kDown; ++j) {
      for (u32 i = 0; i < kAcross; ++i) {
        const f32 x = static_cast<f32>(i), y = static_cast<f32>(j);
        const f32 depth = 0.1f + 0.8f * (0.5f + 0.5f * std::sin(x * 0.61f + y * 0.37f + phase));
        vertices.insert(vertices.end(),
                        {1.1f * std::sin(x * 0.3f + y * 0.1f + phase), 1.1f * std::cos(x * 0.23f - y * 0.17f + phase),
                         depth, 1.0f, x / kAcross, y / kDown, 0.1f + 0.05f * static_cast<f32>(d), 0.0f});
      }
    }
  }
  const std::vector<u16> indices = GridIndices(kAcross, kDown);
  std::vector<u8> first, firstDepth;
  struct Case {
    u32 workers, tile;
    bool flushBeforeClear;
  };
  for (const auto& [workers, tile, flushBeforeClear] :
       {Case{1, 16, false}, {3, 16, false}, {8, 16, false}, {8, 64, false}, {8, 16, true}}) {
    SCOPED_TRACE(testing::Message() << workers << " workers, tile " << tile << (flushBeforeClear ? ", flushed" : ""));
    for (Object* o : m_Owned) o->Release();
    m_Owned.clear();
    Create(80, 64, softtest::SoftConfig(tile, workers));
    Texture* textures[2] = {Checker(8), Checker(16)};
    // Buffers made first: releasing an object is a flush point.
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(D().CreateVertexBuffer(static_cast<u32>(vertices.size() * 4), 0, 0, Pool::Managed, &vb, nullptr), Ok);
    Own(vb);
    ASSERT_EQ(D().CreateIndexBuffer(static_cast<u32>(indices.size() * 2), 0, Format::Index16, Pool::Managed, &ib,
                                    nullptr),
              Ok);
    Own(ib);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, vertices.data(), vertices.size() * 4);
    ASSERT_EQ(vb->Unlock(), Ok);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, indices.data(), indices.size() * 2);
    ASSERT_EQ(ib->Unlock(), Ok);
    Declare(
        {{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
    Shaders(std::string(softtest::kPassThrough) + R"(
      sampler2D s : register(s0); float4 c : register(c0);
      float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy) * t.z + c * float4(t.x, t.y, 1, 1); })");
    ASSERT_EQ(D().SetStreamSource(0, vb, 0, 32), Ok);
    ASSERT_EQ(D().SetIndices(ib), Ok);
    Set(RS::CullMode, Cull::CCW);
    Set(RS::AlphaBlendEnable, 1);
    Set(RS::ZFunc, Cmp::LessEqual);
    ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF000000u, 1.0f, 0), Ok);
    for (u32 d = 0; d < kDraws; ++d) {
      ASSERT_EQ(D().SetTexture(0, textures[d % 2]), Ok);
      Set(RS::SrcBlend, d % 3 == 0 ? Blend::SrcAlpha : Blend::One);
      Set(RS::DestBlend, d % 3 == 1 ? Blend::One : Blend::InvSrcAlpha);
      Set(RS::ZEnable, d % 2);
      Set(RS::ZWriteEnable, d < 3 ? 1 : 0);
      PixelConstant(0, 0.1f * static_cast<f32>(d), 0.05f, 0.2f, 0.3f + 0.1f * static_cast<f32>(d));
      ASSERT_EQ(D().DrawIndexedPrimitive(Prim::TriangleList, static_cast<i32>(d * kPerMesh), 0, kPerMesh, 0,
                                         static_cast<u32>(indices.size() / 3)),
                Ok);
      // A clear between draws, inside a scissor across tile edges: queued
      // after the draws before it unless a read of the target has finished
      // them.
      if (d == 2) {
        if (flushBeforeClear) Read(BackBuffer());
        const Rect scissor{5, 3, 47, 41};
        ASSERT_EQ(D().SetScissorRect(&scissor), Ok);
        Set(RS::ScissorTestEnable, 1);
        ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF405060u, 0.5f, 0), Ok);
        Set(RS::ScissorTestEnable, 0);
      }
    }
    ASSERT_EQ(D().SetStreamSource(0, nullptr, 0, 0), Ok);
    ASSERT_EQ(D().SetIndices(nullptr), Ok);
    ASSERT_EQ(D().SetTexture(0, nullptr), Ok);
    Surface* depth = nullptr;
    ASSERT_EQ(D().GetDepthStencilSurface(&depth), Ok);
    const SurfaceImage depthImage = Read(depth);
    depth->Release();
    const SurfaceImage image = Read(BackBuffer());
    if (first.empty()) {
      first = image.bytes;
      firstDepth = depthImage.bytes;
      std::set<u32> colours;
      for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 80; ++x) colours.insert(image.pixel(x, y));
      EXPECT_GT(colours.size(), 200u);
    }
    EXPECT_EQ(image.bytes, first);
    EXPECT_EQ(depthImage.bytes, firstDepth);
  }
}

// An occlusion query counts the samples that passed depth and stencil; its
// GetData waits for the queued tiles.
TEST_P(SoftWorker, OcclusionQueryCountsPassedSamples) {
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}});
  Shaders(std::string(softtest::kPassThrough) + "float4 PS() : COLOR { return 1; }");
  auto rect = [&](f32 x0, f32 x1, f32 z) {
    std::vector<f32> data;
    // Screen [x0, x1) x [7.5, 23.5) of the 32x32 target.
    for (const auto& [x, y] : {std::pair{x0, 7.5f}, {x1, 7.5f}, {x0, 23.5f}, {x1, 23.5f}})
      for (f32 f : {x / 16.0f - 1.0f, 1.0f - y / 16.0f, z, 1.0f}) data.push_back(f);
    ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, data, 4), Ok);
  };
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  rect(7.5f, 15.5f, 0.1f);  // the left half in front
  Query* query = nullptr;
  ASSERT_EQ(D().CreateQuery(QueryType::Occlusion, &query), Ok);
  ASSERT_EQ(query->Issue(Issue::Begin), Ok);
  rect(7.5f, 23.5f, 0.5f);
  ASSERT_EQ(query->Issue(Issue::End), Ok);
  u32 samples = 0;
  ASSERT_EQ(query->GetData(&samples, 4, GetData::Flush), Ok);
  EXPECT_EQ(samples, 128u);
  query->Release();
}

// A draw that samples a texture written by queued draws sees their result;
// a draw that samples its own target sees it as it was when the draw began.
TEST_P(SoftWorker, SampledTargetsAreSnapshotsAtTheDraw) {
  Texture* texture = nullptr;
  Surface* target = nullptr;
  ASSERT_EQ(D().CreateTexture(32, 32, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &texture, nullptr), Ok);
  Own(texture);
  ASSERT_EQ(texture->GetSurfaceLevel(0, &target), Ok);
  Own(target);
  ASSERT_EQ(D().SetRenderTarget(0, target), Ok);
  ASSERT_EQ(D().SetDepthStencilSurface(nullptr), Ok);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target, 0, 1.0f, 0), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
  Shaders(std::string(softtest::kPassThrough) + R"(
    sampler2D s : register(s0); float4 c : register(c0);
    float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy - float2(1.0 / 32, 0)) + c; })");
  std::vector<f32> quad;
  for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
    const f32 x = u - 0.5f / 32.0f, y = v - 0.5f / 32.0f;
    for (f32 f : {2.0f * x - 1.0f, 1.0f - 2.0f * y, 0.0f, 1.0f, u, v, 0.0f, 0.0f}) quad.push_back(f);
  }
  ASSERT_EQ(D().SetSamplerState(0, SS::AddressU, TexAddress::Clamp), Ok);
  // First draw: nothing bound, samples read (0, 0, 0, 1): red 0.5 everywhere.
  PixelConstant(0, 0.5f, 0, 0, 0);
  ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, quad, 8), Ok);
  // Second draw reads its own target one texel to the left, plus 0.25.
  ASSERT_EQ(D().SetTexture(0, texture), Ok);
  PixelConstant(0, 0.25f, 0, 0, 0);
  ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, quad, 8), Ok);
  const SurfaceImage image = Read(target);
  for (u32 x = 0; x < 32; ++x) EXPECT_EQ(image.pixel(x, 5), 0xFFC00000u) << x;  // 128 / 255 + 0.25
}

// Queued draws keep the textures they sample as they were at the draw: a
// lock and rewrite afterwards changes only later draws.
TEST_P(SoftWorker, QueuedDrawsKeepTheTexturesTheySampled) {
  Texture* texture = nullptr;
  ASSERT_EQ(D().CreateTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture, nullptr), Ok);
  Own(texture);
  auto fill = [&](u32 colour) {
    LockedRect locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), Ok);
    std::memcpy(locked.pBits, &colour, 4);
    ASSERT_EQ(texture->UnlockRect(0), Ok);
  };
  fill(0xFF112233u);
  ASSERT_EQ(D().SetTexture(0, texture), Ok);
  Declare({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
  Shaders(std::string(softtest::kPassThrough) +
          "sampler2D s : register(s0); float4 PS(float4 t : TEXCOORD0) : COLOR { return tex2D(s, t.xy); }");
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0, 1.0f, 0), Ok);
  auto half = [&](f32 x0, f32 x1) {
    std::vector<f32> data;
    for (const auto& [x, y] : {std::pair{x0, 1.0f}, {x1, 1.0f}, {x0, -1.0f}, {x1, -1.0f}})
      for (f32 f : {x, y, 0.5f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f}) data.push_back(f);
    ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, data, 8), Ok);
  };
  half(-1.0f, 0.0f);
  fill(0xFF445566u);
  half(0.0f, 1.0f);
  EXPECT_EQ(Pixel(BackBuffer(), 4, 4), 0xFF112233u);
  EXPECT_EQ(Pixel(BackBuffer(), 28, 4), 0xFF445566u);
}

// A render target drawn, sampled, drawn again and sampled again, in two
// frames: each read sees the target's latest draw, on any worker count. The
// target (256x256) is decoded again after each draw into it, in bands of
// rows across the workers, into the memory of its previous decode once no
// queued draw holds that. Each draw into it moves a random source texture
// by some texels and permutes its channels; each read copies the target
// into a target of its own, checked texel by texel.
TEST_P(SoftWorker, TargetDrawnAndSampledTwiceAFrameReadsItsLatestDraw) {
  constexpr u32 kSize = 256, kReads = 4;
  std::vector<u32> source(kSize * kSize);
  u32 seed = 12345;
  for (u32& word : source) {
    seed = seed * 1664525u + 1013904223u;
    word = seed;
  }
  // Per read: the source's shift in x and where each output channel
  // (r, g, b, a) comes from.
  const i32 shifts[kReads] = {3, -7, 0, 21};
  const u32 from[kReads][4] = {{2, 1, 0, 3}, {3, 0, 1, 2}, {0, 1, 2, 3}, {1, 3, 2, 0}};
  const auto channel = [](u32 word, u32 c) { return c == 3 ? word >> 24 : (word >> (16 - 8 * c)) & 0xFFu; };
  for (const u32 workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    for (Object* o : m_Owned) o->Release();
    m_Owned.clear();
    Create(kSize, kSize, softtest::SoftConfig(64, workers));
    const auto texture = [&](u32 usage, Pool pool) {
      Texture* t = nullptr;
      EXPECT_EQ(D().CreateTexture(kSize, kSize, 1, usage, Format::A8R8G8B8, pool, &t, nullptr), Ok);
      Own(t);
      return t;
    };
    const auto surface = [&](Texture* t) {
      Surface* s = nullptr;
      EXPECT_EQ(t->GetSurfaceLevel(0, &s), Ok);
      Own(s);
      return s;
    };
    Texture* src = texture(0, Pool::Managed);
    LockedRect locked{};
    ASSERT_EQ(src->LockRect(0, &locked, nullptr, 0), Ok);
    for (u32 y = 0; y < kSize; ++y)
      std::memcpy(static_cast<u8*>(locked.pBits) + y * locked.Pitch, &source[y * kSize], kSize * 4);
    ASSERT_EQ(src->UnlockRect(0), Ok);
    Texture* target = texture(Usage::RenderTarget, Pool::Default);
    Surface* targetSurface = surface(target);
    Surface* copies[kReads];
    for (Surface*& copy : copies) copy = surface(texture(Usage::RenderTarget, Pool::Default));
    ASSERT_EQ(D().SetDepthStencilSurface(nullptr), Ok);
    Declare(
        {{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
    Shaders(std::string(softtest::kPassThrough) + R"(
      sampler2D s : register(s0);
      float4 shift : register(c0); float4 r : register(c1); float4 g : register(c2); float4 b : register(c3);
      float4 a : register(c4);
      float4 PS(float4 t : TEXCOORD0) : COLOR {
        float4 v = tex2D(s, t.xy + shift.xy);
        return float4(dot(v, r), dot(v, g), dot(v, b), dot(v, a));
      })");
    ASSERT_EQ(D().SetSamplerState(0, SS::AddressU, TexAddress::Clamp), Ok);
    ASSERT_EQ(D().SetSamplerState(0, SS::AddressV, TexAddress::Clamp), Ok);
    std::vector<f32> quad;  // texel centres on pixel centres
    for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
      const f32 x = u - 0.5f / kSize, y = v - 0.5f / kSize;
      for (f32 f : {2.0f * x - 1.0f, 1.0f - 2.0f * y, 0.0f, 1.0f, u, v, 0.0f, 0.0f}) quad.push_back(f);
    }
    const auto pass = [&](Surface* to, Texture* read, i32 shift, const u32* channels) {
      ASSERT_EQ(D().SetRenderTarget(0, to), Ok);
      ASSERT_EQ(D().SetTexture(0, read), Ok);
      PixelConstant(0, static_cast<f32>(shift) / kSize, 0, 0, 0);
      for (u32 c = 0; c < 4; ++c) {
        f32 row[4] = {0, 0, 0, 0};
        row[channels[c]] = 1.0f;
        PixelConstant(1 + c, row[0], row[1], row[2], row[3]);
      }
      ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, quad, 8), Ok);
    };
    const u32 identity[4] = {0, 1, 2, 3};
    for (u32 frame = 0; frame < 2; ++frame) {
      for (u32 k = frame * 2; k < frame * 2 + 2; ++k) {
        pass(targetSurface, src, shifts[k], from[k]);
        pass(copies[k], target, 0, identity);
      }
      ASSERT_EQ(D().SetTexture(0, nullptr), Ok);
      ASSERT_EQ(D().EndScene(), Ok);
      ASSERT_EQ(D().Present(nullptr, nullptr, 0, nullptr), Ok);
      ASSERT_EQ(D().BeginScene(), Ok);
    }
    for (u32 k = 0; k < kReads; ++k) {
      SCOPED_TRACE(testing::Message() << "read " << k);
      const SurfaceImage image = Read(copies[k]);
      u32 wrong = 0;
      for (u32 y = 0; y < kSize; ++y) {
        for (u32 x = 0; x < kSize; ++x) {
          const i32 sx = std::clamp(static_cast<i32>(x) + shifts[k], 0, static_cast<i32>(kSize) - 1);
          const u32 word = source[y * kSize + static_cast<u32>(sx)];
          const u32 expected = channel(word, from[k][3]) << 24 | channel(word, from[k][0]) << 16 |
                               channel(word, from[k][1]) << 8 | channel(word, from[k][2]);
          if (image.pixel(x, y) != expected && ++wrong <= 3) {
            ADD_FAILURE() << "texel " << x << ", " << y << ": " << std::hex << image.pixel(x, y) << " for " << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

// A change of render target does not finish the queued draws; a target of
// another size (another tile grid) does first. Two targets drawn in turn,
// the first again after the second, keep every draw.
TEST_P(SoftWorker, DrawsQueuedForTargetsOfOtherSizesKeepTheirPixels) {
  for (const u32 workers : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    for (Object* o : m_Owned) o->Release();
    m_Owned.clear();
    Create(64, 64, softtest::SoftConfig(16, workers));
    const auto target = [&](u32 width, u32 height) {
      Texture* t = nullptr;
      EXPECT_EQ(D().CreateTexture(width, height, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &t, nullptr),
                Ok);
      Own(t);
      Surface* s = nullptr;
      EXPECT_EQ(t->GetSurfaceLevel(0, &s), Ok);
      Own(s);
      return s;
    };
    Surface* big = target(64, 64);
    Surface* small = target(40, 24);
    ASSERT_EQ(D().SetDepthStencilSurface(nullptr), Ok);
    Declare(
        {{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
    Shaders(std::string(softtest::kPassThrough) + R"(
      float4 c : register(c0);
      float4 PS(float4 t : TEXCOORD0) : COLOR { return c; })");
    std::vector<f32> quad;
    for (const auto& [x, y] : {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}})
      for (f32 f : {x, y, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}) quad.push_back(f);
    // Clears `to` with `clear` (when not 0), then draws `colour` inside `scissor`.
    const auto pass = [&](Surface* to, u32 clear, const Rect& scissor, f32 r, f32 g, f32 b) {
      ASSERT_EQ(D().SetRenderTarget(0, to), Ok);
      if (clear != 0) {
        ASSERT_EQ(D().Clear(0, nullptr, Clear::Target, clear, 1.0f, 0), Ok);
      }
      ASSERT_EQ(D().SetScissorRect(&scissor), Ok);
      Set(RS::ScissorTestEnable, 1);
      PixelConstant(0, r, g, b, 1.0f);
      ASSERT_EQ(DrawUP(Prim::TriangleStrip, 2, quad, 8), Ok);
      Set(RS::ScissorTestEnable, 0);
    };
    pass(big, 0xFF800000u, {0, 0, 32, 64}, 0, 1, 0);
    pass(small, 0xFF008000u, {0, 0, 20, 24}, 1, 1, 1);
    pass(big, 0, {0, 0, 64, 16}, 0, 0, 1);
    const SurfaceImage bigImage = Read(big), smallImage = Read(small);
    for (u32 y = 0; y < 64; ++y) {
      for (u32 x = 0; x < 64; ++x) {
        const u32 expected = y < 16 ? 0xFF0000FFu : x < 32 ? 0xFF00FF00u : 0xFF800000u;
        ASSERT_EQ(bigImage.pixel(x, y), expected) << x << ", " << y;
      }
    }
    for (u32 y = 0; y < 24; ++y) {
      for (u32 x = 0; x < 40; ++x)
        ASSERT_EQ(smallImage.pixel(x, y), x < 20 ? 0xFFFFFFFFu : 0xFF008000u) << x << ", " << y;
    }
  }
}

}  // namespace

// ---- Capture and replay ----

class SoftCapture : public SoftScene {
 protected:
  void SetUp() override {}

  // The runs of both ways may run at once: each writes files of its own.
  static std::string Way() { return softtest::UseJit() ? "_jit" : "_interpreter"; }

  static std::vector<u8> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Two frames of the lit cube (texture, buffer and rectangle locks, user-
  // pointer draws, an occlusion query, a render-target copy), then every
  // object and the device released: the capture is complete.
  std::vector<PresentedImage> RecordTwoFrames(const std::string& path) {
    DeviceConfig config = softtest::SoftConfig(16, 3);
    config.capturePath = path;
    Create(80, 64, config);
    std::vector<PresentedImage> frames;
    for (u32 frame = 0; frame < 2; ++frame) {
      EXPECT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF203040u + frame, 1.0f, 0), Ok);
      Query* query = nullptr;
      EXPECT_EQ(D().CreateQuery(QueryType::Occlusion, &query), Ok);
      EXPECT_EQ(query->Issue(Issue::Begin), Ok);
      DrawCube(0.6f + 0.3f * static_cast<f32>(frame), 0.45f, 80, 64);
      EXPECT_EQ(query->Issue(Issue::End), Ok);
      u32 samples = 0;
      EXPECT_EQ(query->GetData(&samples, 4, GetData::Flush), Ok);
      query->Release();
      Set(RS::ZEnable, 0);
      const std::vector<f32> strip = {-1, 1,    0.5f, 1, 0, 0, 0, 0, -0.5f, 1,    0.5f, 1, 1, 0, 0, 0,
                                      -1, 0.5f, 0.5f, 1, 0, 1, 0, 0, -0.5f, 0.5f, 0.5f, 1, 1, 1, 0, 0};
      Declare(
          {{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::TexCoord, 0}});
      Shaders(std::string(softtest::kPassThrough) + "float4 PS(float4 t : TEXCOORD0) : COLOR { return t; }");
      EXPECT_EQ(DrawUP(Prim::TriangleStrip, 2, strip, 8), Ok);
      Set(RS::ZEnable, 1);
      EXPECT_EQ(D().EndScene(), Ok);
      Surface* copy = nullptr;
      EXPECT_EQ(D().CreateRenderTarget(16, 16, Format::A8R8G8B8, 0, 0, 1, &copy, nullptr), Ok);
      LockedRect locked{};
      const Rect rect{4, 4, 12, 8};
      EXPECT_EQ(copy->LockRect(&locked, &rect, 0), Ok);
      for (u32 y = 0; y < 4; ++y) std::memset(static_cast<u8*>(locked.pBits) + y * locked.Pitch, 0x5A + y, 32);
      EXPECT_EQ(copy->UnlockRect(), Ok);
      copy->Release();
      EXPECT_EQ(D().Present(nullptr, nullptr, 0, nullptr), Ok);
      frames.push_back(*D().debug().presented(1));
      EXPECT_EQ(D().BeginScene(), Ok);
    }
    TearDown();
    return frames;
  }
};

// A replay gives the presented images of the run it captured, byte for byte,
// with another worker count and tile size; capturing the replay gives the
// same file again.
TEST_P(SoftCapture, ReplayGivesIdenticalFramesAndCapture) {
  const std::string path = testing::TempDir() + "gfx_capture_run" + Way() + ".zcap";
  const std::string again = testing::TempDir() + "gfx_capture_replay" + Way() + ".zcap";
  const std::vector<PresentedImage> frames = RecordTwoFrames(path);
  ASSERT_EQ(frames.size(), 2u);
  std::string error;
  const std::optional<CaptureFile> capture = CaptureFile::Load(path, &error);
  ASSERT_TRUE(capture) << error;
  EXPECT_EQ(capture->u32_Presents(), 2u);
  ReplayOptions options;
  options.config = softtest::SoftConfig(64, 1);
  options.config.capturePath = again;
  u32 replayed = 0;
  options.onPresent = [&](Device& device, u32 number) {
    ASSERT_LE(number, frames.size());
    const std::optional<PresentedImage> image = device.debug().presented(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, frames[number - 1].pixels) << "frame " << number;
    ++replayed;
  };
  ASSERT_TRUE(b_Replay(*capture, options, &error)) << error;
  EXPECT_EQ(replayed, 2u);
  EXPECT_EQ(LastReleaseCensus().total, 0u);
  EXPECT_EQ(Bytes(again), Bytes(path));
  std::remove(path.c_str());
  std::remove(again.c_str());
}

// Damaged captures are refused before anything is replayed, saying why.
TEST_P(SoftCapture, TruncatedOrCorruptCapturesAreRefused) {
  const std::string path = testing::TempDir() + "gfx_capture_damaged" + Way() + ".zcap";
  RecordTwoFrames(path);
  const std::vector<u8> whole = Bytes(path);
  std::remove(path.c_str());
  ASSERT_GT(whole.size(), 100u);
  std::string error;
  ASSERT_TRUE(CaptureFile::Parse(whole, &error)) << error;
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    const char* says;
  };
  std::vector<u8> flipped = whole;
  flipped[whole.size() / 2] ^= 0x10;
  std::vector<u8> header = whole;
  header[3] = 'x';
  const std::vector<u8> cut(whole.begin(), whole.end() - 5);
  const std::vector<u8> noEnd(whole.begin(), whole.end() - 16);  // the end record: 8-byte header, 8-byte body
  const std::vector<u8> onlyHeader(whole.begin(), whole.begin() + 8);
  for (const Case& c :
       {Case{"cut inside a record", cut, "truncated at byte"}, Case{"no end record", noEnd, "no end record"},
        Case{"a flipped bit", flipped, "corrupt (checksum)"}, Case{"bad header", header, "not a capture"},
        Case{"no records", onlyHeader, "no device"}, Case{"empty", {}, "not a capture"}}) {
    SCOPED_TRACE(c.name);
    error.clear();
    EXPECT_FALSE(CaptureFile::Parse(c.bytes, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  EXPECT_FALSE(CaptureFile::Load(testing::TempDir() + "gfx_capture_missing.zcap", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

namespace {
SOFT_TEST_BOTH_WAYS(SoftScene);
SOFT_TEST_BOTH_WAYS(SoftWorker);
SOFT_TEST_BOTH_WAYS(SoftCapture);
// A clear is filled tile by tile (tiles of 64 over 300 pixels: the last
// ones partly outside): inside the scissor every pixel takes the clear (the
// depth clear keeping each pixel's stencil), outside every pixel keeps what
// it held.
TEST_P(SoftWorker, ClearsWriteExactlyTheirArea) {
  Create(300, 300, softtest::SoftConfig(64, 3));
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer | Clear::Stencil, 0xFF223344u, 1.0f, 0x3C), Ok);
  const Rect scissor{1, 7, 299, 293};
  ASSERT_EQ(D().SetScissorRect(&scissor), Ok);
  ASSERT_EQ(D().SetRenderState(RS::ScissorTestEnable, 1), Ok);
  ASSERT_EQ(D().Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF00FF00u, 0.25f, 0), Ok);
  Surface* depth = nullptr;
  ASSERT_EQ(D().GetDepthStencilSurface(&depth), Ok);
  const SurfaceImage colour = Read(BackBuffer()), depths = Read(depth);
  depth->Release();
  for (u32 y = 0; y < 300; ++y) {
    for (u32 x = 0; x < 300; ++x) {
      const bool inside = x >= 1 && x < 299 && y >= 7 && y < 293;
      ASSERT_EQ(colour.pixel(x, y), inside ? 0xFF00FF00u : 0xFF223344u) << x << ", " << y;
      ASSERT_EQ(depths.pixel(x, y), inside ? 0x4000003Cu : 0xFFFFFF3Cu) << x << ", " << y;
    }
  }
}

}  // namespace
