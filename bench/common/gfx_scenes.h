// The fill workloads of the graphics benchmarks: generated geometry and
// textures, and their rendering on the Soft back end of the device. Every
// workload draws into a 640x480 target; positions are given so that the
// image matches a renderer that samples pixels at their centres (the device
// samples pixel (i, j) at the point (i, j), so its vertex shaders move
// geometry by half a pixel).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gfx_debug.h"
#include "platform/gfx/gfxx.h"

namespace bench::gfxscene {

// Builds geometry and textures from fixed seeds, then draws them one workload at a time on a
// software device. MakeScene fills a SceneData once; OurRenderer uploads it in its constructor and
// keeps a reference to it, so the scene must outlive the renderer. Frame then sets the state its
// workload needs, draws, and waits on a fence, after which Image can read the back buffer. Vertex
// layouts are agreed by hand between MakeScene, the vertex declarations and the strides in Frame,
// so a change to one needs the others. Device calls whose result goes through Check end the
// process on failure.
inline constexpr u32 kWidth = 640;
inline constexpr u32 kHeight = 480;

// The values index the name table in WorkloadName, so both lists keep the same order; Count only
// marks the end and has no name.
enum class Workload : u32 { BlendedQuads, LitSpheres, Blur, TinyTriangles, Count };
inline const char* WorkloadName(Workload w) {
  static const char* const kNames[] = {"W1_BlendedQuads", "W2_LitSpheres", "W3_Blur", "W4_TinyTriangles"};
  return kNames[static_cast<u32>(w)];
}

// A texture with its whole chain of levels, RGBA bytes, each level the 2x2
// box filter of the one above.
struct MipTexture {
  // Edge of level 0 in texels. For the blur image, which is not square, it holds the width and the
  // height is passed to Texture separately.
  u32 size = 0;
  // Rows are packed without padding, so level n of a square texture holds (size >> n) squared
  // times 4 bytes.
  std::vector<std::vector<u8>> levels;
};

using Matrix = std::array<std::array<f32, 4>, 4>;

// With row vectors the left matrix applies first: Multiply(world, projection) takes a point to the
// world, then to clip space.
inline Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (u32 i = 0; i < 4; ++i)
    for (u32 j = 0; j < 4; ++j) {
      f32 s = 0.0f;
      for (u32 k = 0; k < 4; ++k) s = s + a[i][k] * b[k][j];
      r[i][j] = s;
    }
  return r;
}

// Everything the workloads draw, made once from fixed seeds.
struct SceneData {
  // W1: 200 quads of 128x128 pixels: position (clip, w = 1), uv, colour.
  std::vector<f32> quads;  // 10 floats a vertex, 6 vertices a quad
  // 256 texels spread over 128 pixels make 2 texels a pixel, and log2(2) = 1 selects level 1.
  MipTexture quadTexture;  // 256x256: the quads show level 1
  // W2: one sphere of 1024 triangles (position, normal, uv) drawn 64 times.
  std::vector<f32> sphere;  // 8 floats a vertex
  // 16 bits are enough: the sphere has 17 * 33 = 561 vertices.
  std::vector<u16> sphereIndices;
  // Parallel arrays: entry k of both belongs to sphere k.
  std::vector<Matrix> sphereWorld, sphereWvp;  // row-vector matrices
  MipTexture albedo, detail;                   // 128x128
  // W3: the image the two blur passes read.
  std::vector<u8> blurSource;  // 640x480 RGBA
  // W4: 200k triangles of about 4 pixels: position (clip, w = 1), colour.
  std::vector<f32> tiny;  // 8 floats a vertex
};

// A small fixed generator (the same numbers on every machine).
class Random {
 public:
  explicit Random(u32 seed) : m_State(seed) {}
  // A linear congruential step modulo 2^32 by unsigned wrap-around. The low 8 bits are dropped
  // because they repeat with short periods, which leaves a 24-bit result.
  u32 Next() {
    m_State = m_State * 1664525u + 1013904223u;
    return m_State >> 8;
  }
  // Dividing by 65535 rather than 65536 lets the result reach both 0 and 1 exactly.
  f32 Unit() { return static_cast<f32>(Next() & 0xFFFF) / 65535.0f; }

 private:
  u32 m_State;
};

// The size must be a power of two, so that each halving is exact and the 2x2 filter covers the
// whole level above. A size of 256 gives 9 levels, from 256 down to 1.
inline MipTexture MakeTexture(u32 size, u32 seed, bool alpha) {
  MipTexture t;
  t.size = size;
  std::vector<u8> base(static_cast<size_t>(size) * size * 4);
  Random r(seed);
  // Whole numbers of waves, 1 to 3, so that opposite edges meet when the texture wraps.
  const f32 fx = 1.0f + static_cast<f32>(r.Next() % 3), fy = 1.0f + static_cast<f32>(r.Next() % 3);
  for (u32 y = 0; y < size; ++y) {
    for (u32 x = 0; x < size; ++x) {
      const f32 u = static_cast<f32>(x) / static_cast<f32>(size), v = static_cast<f32>(y) / static_cast<f32>(size);
      u8* p = &base[(static_cast<size_t>(y) * size + x) * 4];
      // Smooth waves: filtering differences between renderers stay small.
      p[0] = static_cast<u8>(128 + 100 * std::sin(6.2831853f * fx * u));
      p[1] = static_cast<u8>(128 + 100 * std::sin(6.2831853f * fy * v + 1.0f));
      p[2] = static_cast<u8>(128 + 100 * std::cos(6.2831853f * (u + v)));
      // The amplitudes keep the values within a byte: colours stay in 28 to 228 and this alpha in
      // 60 to 220, so the casts don't overflow.
      p[3] = alpha ? static_cast<u8>(140 + 80 * std::sin(6.2831853f * (u - v))) : 255;
    }
  }
  t.levels.push_back(std::move(base));
  // Integer division ends the chain: after the level of edge 1, edge becomes 0. A texture of size
  // 1 skips the loop and keeps its base level alone.
  for (u32 edge = size / 2; edge >= 1; edge /= 2) {
    // This reference is valid only until the push_back below, which may move the vector's
    // elements; the next round takes a new one.
    const std::vector<u8>& above = t.levels.back();
    const u32 from = edge * 2;
    std::vector<u8> level(static_cast<size_t>(edge) * edge * 4);
    for (u32 y = 0; y < edge; ++y)
      for (u32 x = 0; x < edge; ++x)
        for (u32 c = 0; c < 4; ++c) {
          const auto at = [&](u32 xx, u32 yy) { return above[(static_cast<size_t>(yy) * from + xx) * 4 + c]; };
          const u32 sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
          // Adding 2 rounds to nearest instead of down: texels 1, 2, 3 and 4 sum to 10, and (10 +
          // 2) / 4 gives 3.
          level[(static_cast<size_t>(y) * edge + x) * 4 + c] = static_cast<u8>((sum + 2) / 4);
        }
    t.levels.push_back(std::move(level));
  }
  return t;
}

// Clip x and y of a pixel position (pixel centres at +0.5, y down).
inline f32 ClipX(f32 x) { return x / static_cast<f32>(kWidth) * 2.0f - 1.0f; }
// Clip y points up while pixel y points down, hence the flip: 0 gives 1, 240 gives 0 and 480 gives
// -1.
inline f32 ClipY(f32 y) { return 1.0f - y / static_cast<f32>(kHeight) * 2.0f; }

// One generator runs through W1, W3 and W4 in turn, so an added or removed draw in one part
// changes the data of the parts after it. The textures have seeds of their own and are not
// affected.
inline SceneData MakeScene() {
  SceneData s;
  Random r(12345);
  // W1
  s.quadTexture = MakeTexture(256, 7, true);
  for (u32 q = 0; q < 200; ++q) {
    // Whole-pixel corners, at most 511 and 351, keep the 128-pixel quad inside the target: 511 +
    // 128 = 639.
    const f32 x0 = static_cast<f32>(r.Next() % (kWidth - 128)), y0 = static_cast<f32>(r.Next() % (kHeight - 128));
    // Values in a braced list are evaluated from left to right, so the draws keep a fixed order.
    // Colours fall in 0.5 to 1 and alpha in 0.35 to 0.85, so the quads stay partly transparent.
    const f32 colour[4] = {0.5f + 0.5f * r.Unit(), 0.5f + 0.5f * r.Unit(), 0.5f + 0.5f * r.Unit(),
                           0.35f + 0.5f * r.Unit()};
    // Two triangles that share the diagonal from (1, 0) to (0, 1). The same numbers serve as
    // texture coordinates.
    const f32 corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
    for (const auto& c : corners) {
      const f32 v[10] = {ClipX(x0 + 128 * c[0]),
                         ClipY(y0 + 128 * c[1]),
                         0.5f,
                         1,
                         c[0],
                         c[1],
                         colour[0],
                         colour[1],
                         colour[2],
                         colour[3]};
      // 10 floats make the 40-byte stride, and 200 quads make the 400 triangles, that Frame passes
      // as literals.
      s.quads.insert(s.quads.end(), v, v + 10);
    }
  }
  // W2: 16 rings of 32 segments, two triangles a cell.
  constexpr u32 kRings = 16, kSegments = 32;
  // Both loops include their end, giving 17 rows of 33 vertices. The last column repeats the first
  // position with u = 1; without it the final segment would run from u = 31/32 back to 0. At the
  // poles a row shrinks to practically one point, so one triangle of each cell there has almost no
  // area.
  for (u32 i = 0; i <= kRings; ++i) {
    const f32 theta = 3.14159265f * static_cast<f32>(i) / kRings;
    for (u32 j = 0; j <= kSegments; ++j) {
      const f32 phi = 6.2831853f * static_cast<f32>(j) / kSegments;
      const f32 n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
      // On a unit sphere the position is also the normal, so n is written twice.
      const f32 v[8] = {
          n[0], n[1], n[2], n[0], n[1], n[2], static_cast<f32>(j) / kSegments, static_cast<f32>(i) / kRings};
      s.sphere.insert(s.sphere.end(), v, v + 8);
    }
  }
  for (u32 i = 0; i < kRings; ++i)
    for (u32 j = 0; j < kSegments; ++j) {
      // a is on ring i and b is straight below it on ring i + 1, one row of 33 vertices later. For
      // i = 1 and j = 2, a = 35 and b = 68.
      const u16 a = static_cast<u16>(i * (kSegments + 1) + j), b = static_cast<u16>(a + kSegments + 1);
      for (u16 index : {a, b, static_cast<u16>(a + 1), static_cast<u16>(a + 1), b, static_cast<u16>(b + 1)})
        s.sphereIndices.push_back(index);
    }
  // 0.45 is half the vertical view angle in radians. The product is evaluated from the left, in
  // floats; kHeight / kWidth on its own would be an integer division giving 0.
  const f32 zn = 1.0f, zf = 40.0f, ys = 1.0f / std::tan(0.45f), xs = ys * kHeight / kWidth;
  // The last column copies z into w for the perspective divide. Depth then runs from 0 at z = 1 to
  // 1 at z = 40.
  const Matrix projection = {
      {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zf / (zf - zn), 1}, {0, 0, -zn * zf / (zf - zn), 0}}};
  for (u32 k = 0; k < 64; ++k) {
    // A grid of 8 by 8: x from -7 to 7, y from 5.25 down to -5.25. The integer division k / 8
    // picks the row, so k = 10 lands in column 2 of row 1, at (-3, 3.75). The centres are closer
    // than the 2.2 diameter and their depths vary, so neighbours can hide parts of each other.
    const f32 x = -7.0f + 2.0f * static_cast<f32>(k % 8), y = 5.25f - 1.5f * static_cast<f32>(k / 8);
    const f32 a = 0.3f * static_cast<f32>(k);
    // A turn about y with the same scale of 1.1 on all axes. Because the scale is uniform, the
    // shader can turn normals with this same matrix and only has to normalise them.
    const Matrix world = {{{1.1f * std::cos(a), 0, -1.1f * std::sin(a), 0},
                           {0, 1.1f, 0, 0},
                           {1.1f * std::sin(a), 0, 1.1f * std::cos(a), 0},
                           {x, y, 12.0f + static_cast<f32>(k % 3), 1}}};
    s.sphereWorld.push_back(world);
    // There is no view matrix: the camera stands at the origin and looks along +z, so world space
    // is also view space.
    s.sphereWvp.push_back(Multiply(world, projection));
  }
  s.albedo = MakeTexture(128, 11, false);
  s.detail = MakeTexture(128, 13, false);
  // W3
  s.blurSource.resize(static_cast<size_t>(kWidth) * kHeight * 4);
  // Red is a ramp that wraps at 256, green a checkerboard of 8-pixel cells with the values 20 and
  // 220, and blue is noise, so the blur meets both hard edges and fine detail.
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) {
      u8* p = &s.blurSource[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = static_cast<u8>((x * 7 + y * 3) & 0xFF);
      p[1] = static_cast<u8>(((x / 8 + y / 8) % 2) * 200 + 20);
      p[2] = static_cast<u8>(r.Next() & 0xFF);
      p[3] = 255;
    }
  // W4: right triangles with legs of 2.75 pixels at positions on a 1/8 grid.
  for (u32 t = 0; t < 200000; ++t) {
    // The position stays at or below 635.9375, so a leg of 2.75 still ends inside the 640 pixels.
    // The added 1/16 puts the legs on odd sixteenths, while pixel centres lie at 8/16, so neither
    // leg runs through a centre, where coverage would hang on a tie rule.
    const f32 x = static_cast<f32>(r.Next() % (kWidth * 8 - 32)) / 8.0f + 0.0625f;
    const f32 y = static_cast<f32>(r.Next() % (kHeight * 8 - 32)) / 8.0f + 0.0625f;
    const f32 colour[4] = {r.Unit(), r.Unit(), r.Unit(), 1};
    const f32 corners[3][2] = {{0, 0}, {2.75f, 0}, {0, 2.75f}};
    for (const auto& c : corners) {
      const f32 v[8] = {ClipX(x + c[0]), ClipY(y + c[1]), 0.5f, 1, colour[0], colour[1], colour[2], colour[3]};
      // Three vertices of 8 floats make 24 floats a triangle, the divisor Frame uses to get the
      // count.
      s.tiny.insert(s.tiny.end(), v, v + 8);
    }
  }
  return s;
}

// ---- The device's side ----

// Pass-through vertex shader with the half-pixel move; c0 = (-1/W, 1/H).
inline const char* kOurShaders = R"(
float4 PixelShift : register(c0);
float4x4 World : register(c4);
float4x4 Wvp : register(c8);
float4 LightDir : register(c12);
float4 HalfDir : register(c13);
float4 BlurStep : register(c1);
sampler2D Base : register(s0);
sampler2D Detail : register(s1);

struct QuadOut { float4 p : POSITION; float2 uv : TEXCOORD0; float4 c : COLOR0; };
QuadOut QuadVS(float4 p : POSITION, float2 uv : TEXCOORD0, float4 c : COLOR0) {
  QuadOut o; o.p = p + float4(PixelShift.xy * p.w, 0, 0); o.uv = uv; o.c = c; return o;
}
float4 QuadPS(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR { return tex2D(Base, uv) * c; }

struct SphereOut { float4 p : POSITION; float2 uv : TEXCOORD0; float3 n : TEXCOORD1; };
SphereOut SphereVS(float3 p : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0) {
  SphereOut o;
  o.p = mul(float4(p, 1), Wvp);
  o.p.xy = o.p.xy + PixelShift.xy * o.p.w;
  o.n = mul(float4(n, 0), World).xyz;
  o.uv = uv;
  return o;
}
float4 SpherePS(float2 uv : TEXCOORD0, float3 n : TEXCOORD1) : COLOR {
  float3 N = normalize(n);
  float diffuse = saturate(dot(N, -LightDir.xyz));
  float specular = pow(saturate(dot(N, HalfDir.xyz)), 32);
  float4 albedo = tex2D(Base, uv) * tex2D(Detail, uv * 4);
  return float4(albedo.rgb * (0.2 + diffuse) + specular, 1);
}

float4 BlurPS(float2 uv : TEXCOORD0) : COLOR {
  float4 s = tex2D(Base, uv - 2 * BlurStep.xy) * 0.0625;
  s = s + tex2D(Base, uv - BlurStep.xy) * 0.25;
  s = s + tex2D(Base, uv) * 0.375;
  s = s + tex2D(Base, uv + BlurStep.xy) * 0.25;
  s = s + tex2D(Base, uv + 2 * BlurStep.xy) * 0.0625;
  return s;
}

float4 FlatPS(float4 c : COLOR0) : COLOR { return c; }
)";

// Compiles the whole shader text for one entry point and returns its tokens. A failure prints the
// compiler's message, if there is one, and aborts.
inline std::vector<u32> CompileOrDie(const char* entry, const char* profile) {
  gfx::x::Buffer* code = nullptr;
  gfx::x::Buffer* errors = nullptr;
  const std::string text = kOurShaders;
  const gfx::Result result = gfx::x::CompileShader(text.data(), static_cast<u32>(text.size()), nullptr, nullptr, entry,
                                                   profile, 0, &code, &errors, nullptr);
  if (result != gfx::Ok) {
    std::fprintf(stderr, "%s: %s\n", entry,
                 errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "compile failed");
    std::abort();
  }
  // Messages can also come with a successful compile; they are dropped unread.
  if (errors != nullptr) errors->Release();
  const u32* p = static_cast<const u32*>(code->GetBufferPointer());
  // The tokens are copied because p points into the buffer released on the next line. The buffer
  // size is in bytes, hence the division by 4.
  std::vector<u32> tokens(p, p + code->GetBufferSize() / 4);
  code->Release();
  return tokens;
}

// Any result other than Ok aborts, so a frame with a failed call is not timed as if it had been
// drawn.
inline void Check(gfx::Result result, const char* what) {
  if (result != gfx::Ok) {
    std::fprintf(stderr, "gfx bench: %s failed (0x%08X)\n", what, static_cast<u32>(result));
    std::abort();
  }
}

// A device on the Soft back end with the resources of every workload.
class OurRenderer {
 public:
  // capturePath: the device also writes its calls there (empty: not).
  OurRenderer(const SceneData& scene, u32 workers, const std::string& capturePath = {}, bool jit = true)
      : m_Scene(scene) {
    gfx::DeviceConfig config;
    config.backend = gfx::BackendKind::Soft;
    config.jit = jit;
    config.workers = workers;
    config.windowSink = false;
    config.capturePath = capturePath;
    mpo_D3D = gfx::Direct3DCreateWithConfig(gfx::kSdkVersion, config);
    // The empty braces zero the fields that are not set below.
    gfx::PresentParameters p{};
    p.BackBufferWidth = kWidth;
    p.BackBufferHeight = kHeight;
    p.BackBufferFormat = gfx::Format::A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = gfx::SwapEffect::Copy;
    p.hDeviceWindow = 1;
    p.Windowed = 1;
    // LitSpheres tests against this depth buffer. The blur target has the same size as the back
    // buffer, so the depth buffer can stay bound when Frame switches targets.
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = gfx::Format::D24S8;
    p.PresentationInterval = gfx::Interval::Immediate;
    Check(mpo_D3D->CreateDevice(0, gfx::DevType::HAL, 1, gfx::Behaviour::HardwareVertexProcessing, &p, &mpo_Device),
          "CreateDevice");
    gfx::Device& d = *mpo_Device;
    Check(d.GetBackBuffer(0, 0, 0, &mpo_Back), "GetBackBuffer");
    Check(d.CreateQuery(gfx::QueryType::Event, &mpo_Fence), "CreateQuery");
    m_QuadVS = VertexShader("QuadVS");
    m_SphereVS = VertexShader("SphereVS");
    m_QuadPS = PixelShader("QuadPS");
    m_SpherePS = PixelShader("SpherePS");
    m_BlurPS = PixelShader("BlurPS");
    m_FlatPS = PixelShader("FlatPS");
    namespace DeclType = gfx::DeclType;
    namespace DeclUsage = gfx::DeclUsage;
    // Offsets 0, 16 and 24 follow the 10 floats of a quad vertex, which FullScreen uses as well.
    m_QuadDecl = Declaration({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0},
                              {0, 16, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
                              {0, 24, DeclType::Float4, 0, DeclUsage::Color, 0}});
    m_SphereDecl = Declaration({{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
                                {0, 12, DeclType::Float3, 0, DeclUsage::Normal, 0},
                                {0, 24, DeclType::Float2, 0, DeclUsage::TexCoord, 0}});
    // TinyTriangles runs through QuadVS too, but its vertices carry no texture coordinates; FlatPS
    // reads only the colour, so the image does not depend on them.
    m_TinyDecl = Declaration(
        {{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}, {0, 16, DeclType::Float4, 0, DeclUsage::Color, 0}});
    m_QuadVB = Buffer(scene.quads);
    m_SphereVB = Buffer(scene.sphere);
    m_TinyVB = Buffer(scene.tiny);
    const u32 indexBytes = static_cast<u32>(scene.sphereIndices.size() * 2);
    Check(d.CreateIndexBuffer(indexBytes, 0, gfx::Format::Index16, gfx::Pool::Managed, &mpo_SphereIB, nullptr), "IB");
    void* bits = nullptr;
    Check(mpo_SphereIB->Lock(0, 0, &bits, 0), "Lock");
    std::memcpy(bits, scene.sphereIndices.data(), indexBytes);
    mpo_SphereIB->Unlock();
    m_QuadTexture = Texture(scene.quadTexture);
    m_Albedo = Texture(scene.albedo);
    m_Detail = Texture(scene.detail);
    // The blur image has a single level and is not square, so its height goes to Texture as a
    // separate argument.
    MipTexture source;
    source.size = kWidth;
    source.levels.push_back(scene.blurSource);
    m_BlurSource = Texture(source, kHeight);
    // The first blur pass draws into this texture and the second samples it. The surface taken
    // from level 0 below is a second reference, with its own Release in the destructor.
    Check(d.CreateTexture(kWidth, kHeight, 1, gfx::Usage::RenderTarget, gfx::Format::A8R8G8B8, gfx::Pool::Default,
                          &mpo_BlurTarget, nullptr),
          "CreateTexture");
    Check(mpo_BlurTarget->GetSurfaceLevel(0, &mpo_BlurSurface), "GetSurfaceLevel");
  }

  // Unbinds first, so that the device holds none of the objects when they are released, then
  // releases the resources, the device and finally the object that created it.
  ~OurRenderer() {
    gfx::Device& d = *mpo_Device;
    // Puts the back buffer in place of whatever target the last frame left, since target 0 is
    // replaced rather than cleared.
    d.SetRenderTarget(0, mpo_Back);
    for (u32 s = 0; s < 2; ++s) d.SetTexture(s, nullptr);
    d.SetStreamSource(0, nullptr, 0, 0);
    d.SetIndices(nullptr);
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    d.SetVertexDeclaration(nullptr);
    for (gfx::Object* o : m_Owned) o->Release();
    mpo_BlurSurface->Release();
    mpo_BlurTarget->Release();
    mpo_SphereIB->Release();
    mpo_Fence->Release();
    mpo_Back->Release();
    mpo_Device->Release();
    mpo_D3D->Release();
  }

  gfx::Device& D() { return *mpo_Device; }

  // One frame of a workload, finished (every tile written) on return.
  void Frame(Workload w) {
    // Culling, depth, blending, shaders and the samplers in use are set anew in each frame, so
    // workloads can follow one another in any order.
    gfx::Device& d = *mpo_Device;
    Check(d.BeginScene(), "BeginScene");
    Check(d.SetRenderTarget(0, mpo_Back), "SetRenderTarget");
    Check(d.Clear(0, nullptr, gfx::Clear::Target | gfx::Clear::ZBuffer, 0xFF102030u, 1.0f, 0), "Clear");
    // Clip space is 2 wide over 640 pixels, so 1/640 is half a pixel. The shift goes left and up:
    // y grows upwards in clip space, hence the positive sign. A pixel centre at 0.5 thus lands on
    // the device's sample point 0. QuadVS and SphereVS multiply it by w so that it survives the
    // perspective divide.
    const f32 shift[4] = {-1.0f / kWidth, 1.0f / kHeight, 0, 0};
    Check(d.SetVertexShaderConstantF(0, shift, 1), "constants");
    // The far sides of the spheres are rasterised too, and the depth test hides them.
    Set(gfx::RS::CullMode, gfx::Cull::None);
    // Only the spheres need depth; the other workloads draw at a constant z and show in the order
    // drawn.
    Set(gfx::RS::ZEnable, w == Workload::LitSpheres ? 1 : 0);
    Set(gfx::RS::AlphaBlendEnable, w == Workload::BlendedQuads ? 1 : 0);
    switch (w) {
      case Workload::BlendedQuads:
        Set(gfx::RS::SrcBlend, gfx::Blend::SrcAlpha);
        Set(gfx::RS::DestBlend, gfx::Blend::InvSrcAlpha);
        // Linear filtering inside a level and point selection between levels: the quads read level
        // 1 alone, without mixing two levels.
        Sampler(0, gfx::TexFilter::Linear, gfx::TexFilter::Point, m_QuadTexture);
        Draw(m_QuadVS, m_QuadPS, m_QuadDecl, m_QuadVB, 40, gfx::Prim::TriangleList, 400);
        break;
      case Workload::LitSpheres: {
        Sampler(0, gfx::TexFilter::Linear, gfx::TexFilter::Point, m_Albedo);
        Sampler(1, gfx::TexFilter::Linear, gfx::TexFilter::Point, m_Detail);
        // The direction in which the light travels, of unit length: 0.16 + 0.36 + 0.48 = 1. The
        // shader negates it to point towards the light.
        const f32 light[8] = {0.4f, -0.6f, 0.69282f, 0, 0, 0, 0, 0};
        // Sum of the direction to the light and a fixed direction to the viewer, (0, 0, -1), so
        // one half vector serves all spheres. Its length is about 1.84, and dividing by that gives
        // roughly (-0.217, 0.326, -0.920); the shader's power of 32 relies on unit length.
        f32 half[3] = {-light[0], -light[1], -light[2] - 1.0f};
        const f32 length = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
        const f32 lights[8] = {light[0],         light[1],         light[2],         0,
                               half[0] / length, half[1] / length, half[2] / length, 0};
        Check(d.SetVertexShaderConstantF(12, lights, 2), "constants");
        // Two registers from c12 on: LightDir and HalfDir, which SpherePS reads from the pixel
        // shader's own constants.
        Check(d.SetPixelShaderConstantF(12, lights, 2), "constants");
        Check(d.SetIndices(mpo_SphereIB), "SetIndices");
        // Shaders, layout and buffers are bound once; between the 64 draws only the matrices
        // change.
        Use(m_SphereVS, m_SpherePS, m_SphereDecl, m_SphereVB, 32);
        for (size_t k = 0; k < m_Scene.sphereWorld.size(); ++k) {
          // A matrix takes four registers: World fills c4 to c7 and Wvp c8 to c11, matching the
          // shader's declarations.
          Upload(4, m_Scene.sphereWorld[k]);
          Upload(8, m_Scene.sphereWvp[k]);
          Check(d.DrawIndexedPrimitive(gfx::Prim::TriangleList, 0, 0, static_cast<u32>(m_Scene.sphere.size() / 8), 0,
                                       static_cast<u32>(m_Scene.sphereIndices.size() / 3)),
                "DrawIndexedPrimitive");
        }
        break;
      }
      case Workload::Blur: {
        // The blur steps by whole texels from a texel centre, so point filtering reads exact
        // texels. This call also takes the blur target, left on stage 0 by an earlier Blur frame,
        // off the sampler before it becomes the render target.
        Sampler(0, gfx::TexFilter::Point, gfx::TexFilter::None, m_BlurSource);
        // Must come after Sampler, which sets wrapping. Clamping repeats the border pixel for taps
        // beyond the edge instead of fetching from the opposite side.
        Set2(gfx::SS::AddressU, gfx::TexAddress::Clamp);
        Set2(gfx::SS::AddressV, gfx::TexAddress::Clamp);
        // This target needs no clear, because the full-screen quad overwrites all of it without
        // blending.
        Check(d.SetRenderTarget(0, mpo_BlurSurface), "SetRenderTarget");
        Check(d.SetVertexShaderConstantF(0, shift, 1), "constants");
        const f32 horizontal[4] = {1.0f / kWidth, 0, 0, 0};
        Check(d.SetPixelShaderConstantF(1, horizontal, 1), "constants");
        FullScreen();
        // The target moves back before the blur texture is bound below, so the texture is not read
        // and drawn to at once.
        Check(d.SetRenderTarget(0, mpo_Back), "SetRenderTarget");
        Check(d.SetVertexShaderConstantF(0, shift, 1), "constants");
        // Only the texture changes; point filtering and clamping stay set from the first pass.
        Check(d.SetTexture(0, mpo_BlurTarget), "SetTexture");
        const f32 vertical[4] = {0, 1.0f / kHeight, 0, 0};
        Check(d.SetPixelShaderConstantF(1, vertical, 1), "constants");
        FullScreen();
        break;
      }
      case Workload::TinyTriangles:
        Draw(m_QuadVS, m_FlatPS, m_TinyDecl, m_TinyVB, 32, gfx::Prim::TriangleList,
             static_cast<u32>(m_Scene.tiny.size() / 24));
        break;
      case Workload::Count: break;
    }
    Check(d.EndScene(), "EndScene");
    // The event is issued after the last draw, so it is reached only when the work before it is
    // done.
    Check(mpo_Fence->Issue(gfx::Issue::End), "Issue");
    // Spins until the event is reached; the flush flag submits commands still queued, without
    // which the wait might not end.
    while (mpo_Fence->GetData(nullptr, 0, gfx::GetData::Flush) == gfx::False) {
    }
  }

  // The target as RGBA bytes, top row first.
  std::vector<u8> Image() {
    const gfx::SurfaceImage image = mpo_Device->debug().readSurface(mpo_Back);
    std::vector<u8> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (u32 y = 0; y < kHeight; ++y)
      for (u32 x = 0; x < kWidth; ++x) {
        // Source rows are image.pitch bytes apart, which may be more than 640 * 4, while the
        // result is packed. The copy below swaps blue and red.
        const u8* p = &image.bytes[static_cast<size_t>(y) * image.pitch + x * 4];
        u8* q = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = p[3];
      }
    return rgba;
  }

  // Present (the frame boundary of a capture).
  void Present() { Check(mpo_Device->Present(nullptr, nullptr, 0, nullptr), "Present"); }

 private:
  // Takes over the reference from creation, which the destructor releases, and returns the typed
  // pointer so that creation and registration fit in one expression.
  template <class T>
  T* Own(T* object) {
    m_Owned.push_back(object);
    return object;
  }
  gfx::VertexShader* VertexShader(const char* entry) {
    const std::vector<u32> tokens = CompileOrDie(entry, "vs_3_0");
    gfx::VertexShader* s = nullptr;
    Check(mpo_Device->CreateVertexShader(tokens.data(), &s), entry);
    return Own(s);
  }
  gfx::PixelShader* PixelShader(const char* entry) {
    const std::vector<u32> tokens = CompileOrDie(entry, "ps_3_0");
    gfx::PixelShader* s = nullptr;
    Check(mpo_Device->CreatePixelShader(tokens.data(), &s), entry);
    return Own(s);
  }
  // Takes the elements by value because it appends the end marker that closes the list.
  gfx::VertexDeclaration* Declaration(std::vector<gfx::VertexElement> elements) {
    elements.push_back(gfx::kDeclEnd);
    gfx::VertexDeclaration* declaration = nullptr;
    Check(mpo_Device->CreateVertexDeclaration(elements.data(), &declaration), "declaration");
    return Own(declaration);
  }
  gfx::VertexBuffer* Buffer(const std::vector<f32>& data) {
    gfx::VertexBuffer* vb = nullptr;
    const u32 bytes = static_cast<u32>(data.size() * 4);
    Check(mpo_Device->CreateVertexBuffer(bytes, 0, 0, gfx::Pool::Managed, &vb, nullptr), "VB");
    void* bits = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    Check(vb->Lock(0, 0, &bits, 0), "Lock");
    std::memcpy(bits, data.data(), bytes);
    vb->Unlock();
    return Own(vb);
  }
  // RGBA bytes into A8R8G8B8 (B, G, R, A in memory), every level.
  gfx::Texture* Texture(const MipTexture& t, u32 height = 0) {
    // A height of 0 means a square texture.
    const u32 h = height != 0 ? height : t.size;
    gfx::Texture* texture = nullptr;
    Check(mpo_Device->CreateTexture(t.size, h, static_cast<u32>(t.levels.size()), 0, gfx::Format::A8R8G8B8,
                                    gfx::Pool::Managed, &texture, nullptr),
          "CreateTexture");
    for (u32 level = 0; level < t.levels.size(); ++level) {
      // Shifting can reach 0 for the shorter side of a texture that is not square, but a level is
      // at least 1 texel wide and high.
      const u32 w = std::max(t.size >> level, 1u), lh = std::max(h >> level, 1u);
      gfx::LockedRect locked{};
      Check(texture->LockRect(level, &locked, nullptr, 0), "LockRect");
      for (u32 y = 0; y < lh; ++y)
        for (u32 x = 0; x < w; ++x) {
          const u8* p = &t.levels[level][(static_cast<size_t>(y) * w + x) * 4];
          // The locked rows are Pitch bytes apart, which can exceed w * 4, so only the source may
          // be indexed as packed.
          u8* q = static_cast<u8*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch + x * 4;
          q[0] = p[2];
          q[1] = p[1];
          q[2] = p[0];
          q[3] = p[3];
        }
      texture->UnlockRect(level);
    }
    return Own(texture);
  }
  void Set(gfx::RS state, u32 value) { Check(mpo_Device->SetRenderState(state, value), "SetRenderState"); }
  void Set2(gfx::SS state, u32 value) { Check(mpo_Device->SetSamplerState(0, state, value), "SetSamplerState"); }
  // Sets the texture and all five sampler states this class uses, wrapping included, so nothing
  // from an earlier workload remains on the stage.
  void Sampler(u32 stage, u32 filter, u32 mip, gfx::BaseTexture* texture) {
    gfx::Device& d = *mpo_Device;
    Check(d.SetTexture(stage, texture), "SetTexture");
    Check(d.SetSamplerState(stage, gfx::SS::MinFilter, filter), "sampler");
    Check(d.SetSamplerState(stage, gfx::SS::MagFilter, filter), "sampler");
    Check(d.SetSamplerState(stage, gfx::SS::MipFilter, mip), "sampler");
    Check(d.SetSamplerState(stage, gfx::SS::AddressU, gfx::TexAddress::Wrap), "sampler");
    Check(d.SetSamplerState(stage, gfx::SS::AddressV, gfx::TexAddress::Wrap), "sampler");
  }
  void Use(gfx::VertexShader* vs, gfx::PixelShader* ps, gfx::VertexDeclaration* decl, gfx::VertexBuffer* vb,
           u32 stride) {
    gfx::Device& d = *mpo_Device;
    Check(d.SetVertexShader(vs), "SetVertexShader");
    Check(d.SetPixelShader(ps), "SetPixelShader");
    Check(d.SetVertexDeclaration(decl), "SetVertexDeclaration");
    Check(d.SetStreamSource(0, vb, 0, stride), "SetStreamSource");
  }
  void Draw(gfx::VertexShader* vs, gfx::PixelShader* ps, gfx::VertexDeclaration* decl, gfx::VertexBuffer* vb,
            u32 stride, gfx::Prim type, u32 count) {
    Use(vs, ps, decl, vb, stride);
    Check(mpo_Device->DrawPrimitive(type, 0, count), "DrawPrimitive");
  }
  // Transposes, because the shader keeps a column of the matrix in each register and mul(vector,
  // matrix) takes one dot product per register. The x translation in m[3][0] goes to t[0][3],
  // where it meets the position's w of 1.
  void Upload(u32 first, const Matrix& m) {
    f32 t[4][4];
    for (u32 r = 0; r < 4; ++r)
      for (u32 c = 0; c < 4; ++c) t[c][r] = m[r][c];
    Check(mpo_Device->SetVertexShaderConstantF(first, &t[0][0], 4), "constants");
  }
  // A quad over the whole target: position and uv.
  void FullScreen() {
    // Same 10 floats as a quad vertex, so QuadVS and its declaration can be reused. uv (0, 0) sits
    // at the top left; the white colour is passed along but BlurPS does not read it.
    const f32 v[6][10] = {{-1, 1, 0.5f, 1, 0, 0, 1, 1, 1, 1},  {1, 1, 0.5f, 1, 1, 0, 1, 1, 1, 1},
                          {-1, -1, 0.5f, 1, 0, 1, 1, 1, 1, 1}, {-1, -1, 0.5f, 1, 0, 1, 1, 1, 1, 1},
                          {1, 1, 0.5f, 1, 1, 0, 1, 1, 1, 1},   {1, -1, 0.5f, 1, 1, 1, 1, 1, 1, 1}};
    gfx::Device& d = *mpo_Device;
    Check(d.SetVertexShader(m_QuadVS), "SetVertexShader");
    Check(d.SetPixelShader(m_BlurPS), "SetPixelShader");
    Check(d.SetVertexDeclaration(m_QuadDecl), "SetVertexDeclaration");
    // Reads the 2 triangles straight from the array, 40 bytes a vertex, so no vertex buffer is
    // needed.
    Check(d.DrawPrimitiveUP(gfx::Prim::TriangleList, 2, v, 40), "DrawPrimitiveUP");
  }

  const SceneData& m_Scene;
  gfx::Direct3D* mpo_D3D = nullptr;
  gfx::Device* mpo_Device = nullptr;
  gfx::Surface* mpo_Back = nullptr;
  gfx::Query* mpo_Fence = nullptr;
  // Objects created through Own, released together. The pointers named m_ below are borrowed from
  // this list, while those named mpo_ are released one by one in the destructor.
  std::vector<gfx::Object*> m_Owned;
  gfx::VertexShader *m_QuadVS = nullptr, *m_SphereVS = nullptr;
  gfx::PixelShader *m_QuadPS = nullptr, *m_SpherePS = nullptr, *m_BlurPS = nullptr, *m_FlatPS = nullptr;
  gfx::VertexDeclaration *m_QuadDecl = nullptr, *m_SphereDecl = nullptr, *m_TinyDecl = nullptr;
  gfx::VertexBuffer *m_QuadVB = nullptr, *m_SphereVB = nullptr, *m_TinyVB = nullptr;
  gfx::IndexBuffer* mpo_SphereIB = nullptr;
  gfx::Texture *m_QuadTexture = nullptr, *m_Albedo = nullptr, *m_Detail = nullptr, *m_BlurSource = nullptr;
  gfx::Texture* mpo_BlurTarget = nullptr;
  gfx::Surface* mpo_BlurSurface = nullptr;
};

}  // namespace bench::gfxscene
