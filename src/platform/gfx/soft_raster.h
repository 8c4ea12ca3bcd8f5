// Inside of the Soft back end: what a draw leaves in the tile queue. A draw
// is set up on the calling thread (primitive assembly, clipping, viewport
// transform, snapping, culling, binning into tiles); its pixels are made by
// the worker, tile after tile, each tile running its commands in submission
// order, so every pixel sees its primitives in draw order whatever the
// tiling.
#pragma once

#include <immintrin.h>

#include <memory>
#include <vector>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/texture_sampler.h"

namespace gfx::detail {

// A colour target as the pixel pipeline writes it.
struct TargetView {
  u8* data = nullptr;
  u32 pitch = 0, width = 0, height = 0, pixelBytes = 0;
  Format format = Format::Unknown;
  bool floating = false;  // float formats: blending does not clamp
};

struct DepthView {
  u8* data = nullptr;
  u32 pitch = 0, width = 0, height = 0, pixelBytes = 0;
  Format format = Format::Unknown;  // stored format: D16 or D24S8
  bool stencil = false;
};

// Where a pixel-shader input register gets its value.
struct PixelInput {
  u16 reg;
  bool misc;  // vPos (number 0) or vFace (1)
  i32 slot;   // attribute of the vertices, -1: reads 0
};

enum class PrimKind : u8 { Triangle, Line, Point };

// One primitive of a draw in screen space. Triangles are wound clockwise
// (their area is positive); `front` says how they were drawn.
struct Primitive {
  PrimKind kind;
  bool front;
  u32 v[3];                    // vertex numbers of the job
  i64 x[3], y[3];              // snapped positions, 1/256 pixel
  i64 area;                    // twice the area, in 1/65536 pixel units
  f32 dzdx, dzdy;              // screen depth slope (triangles)
  i32 minX, minY, maxX, maxY;  // pixels it may cover, inside the clip rectangle
};

// The render states the pixels of a draw read, decoded once at the draw
// (PreparePixelStates) rather than per pixel.
struct PixelStates {
  bool alphaTest = false;
  u32 alphaFunc = 0, alphaRef = 0;
  bool depthTest = false, depthWrite = false;
  u32 depthFunc = 0;
  bool stencil = false;  // the test is on and the depth surface has stencil
  u32 stencilRef = 0, stencilMask = 0, stencilWriteMask = 0;
  // Function, fail, depth-fail and pass operations: [0] for front faces and
  // one-sided mode, [1] for back faces in two-sided mode.
  u32 stencilOps[2][4] = {};
  bool blend = false;
  u32 colourBlend[3] = {}, alphaBlend[3] = {};  // source factor, destination factor, op
  f32 blendConstant[4] = {};
  u32 writeMasks[kMaxRenderTargets] = {};
  u32 targetsWritten = 0;  // bit i: target i is bound, written by the shader and unmasked
  f32 slopeScaleBias = 0.0f, depthBias = 0.0f;
  bool anyDepthOffset = false;
};

// Everything one draw's pixels need, copied at the draw.
struct DrawJob {
  const shader::Program* program = nullptr;
  std::unique_ptr<shader::Executor> executor;
  bool earlyDepth = false;  // DeviceConfig::earlyDepth
  bool simdLanes = false;   // DeviceConfig::simdLanes (the sampler's SSE2 stages)
  SamplerBinding samplers[kPixelSamplerCount];
  u32 renderStates[kRenderStateLimit] = {};
  TargetView targets[kMaxRenderTargets];
  DepthView depth;
  Rect clip{};  // viewport, target 0 and (when enabled) scissor
  std::vector<PixelInput> inputs;
  u32 attributes = 0;  // vec4 attributes per vertex
  // Screen vertices: x, y (pixels), z (screen depth), 1/w, then each
  // attribute premultiplied by 1/w (4 floats each).
  std::vector<f32> vertices;
  u32 vertexFloats = 0;
  const f32* Vertex(u32 i) const { return vertices.data() + static_cast<size_t>(i) * vertexFloats; }
  std::vector<Primitive> primitives;
  PixelStates states;
};

// Fills job.states from the job's render states, targets and depth surface.
void PreparePixelStates(DrawJob& job);

// A primitive of a draw, or (job null) the clear's fill of that number in
// the command's batch.
struct TileCommand {
  const DrawJob* job;
  u32 primitive;
};

// The pixels of one primitive inside one tile [x0, x1) x [y0, y1); returns
// the samples that passed depth and stencil. `sampler` reads the job's
// samplers (made once for a run of the job's commands: it decodes each
// binding's states at its first read).
u64 u64_RasterizePrimitive(const DrawJob& job, Sampler& sampler, const Primitive& primitive, i32 x0, i32 y0, i32 x1,
                           i32 y1);

// The 8-bit colour conversions of the pixel pipeline's AVX2 form, eight
// channel values a vector, in single precision with FMA (processors with
// AVX2 have it; the caller checks both).
//
// Decode: byte / 255 correctly rounded, as DecodeArgbWord's division gives
// it. q = b * fl(1/255) is within an ulp or two; its residual b - q * 255 is
// exact through the fused product, and one correction step q + r * fl(1/255)
// lands on the rounded quotient for every byte (a test checks all 256).
[[gnu::target("avx2,fma")]] inline __m256 UnormBytes8(__m256i bytes) {
  const __m256 x = _mm256_cvtepi32_ps(bytes), reciprocal = _mm256_set1_ps(1.0f / 255.0f);
  const __m256 q = _mm256_mul_ps(x, reciprocal);
  return _mm256_fmadd_ps(_mm256_fnmadd_ps(q, _mm256_set1_ps(255.0f), x), reciprocal, q);
}

// Encode: floor(clamp(v) * 255 + 0.5), NaN as 0, as u32_Unorm computes it
// in double precision (there v * 255 is exact, and so is the sum from
// v = 2^-30 up; below, it rounds but stays under 1: the double form is the
// floor of the exact x + 0.5, x = v * 255). Here a = fl(x + 0.5) in one rounding;
// rounding is monotone and the integers up to 256 are floats, so
// n' = trunc(a) is the floor n of x + 0.5 or n + 1 (when x + 0.5 lies less
// than half an ulp below n + 1). The residual r = fl(x + (0.5 - n')), with
// 0.5 - n' exact, has the sign of the exact x + 0.5 - n' (rounding keeps the
// sign and gives 0 only for 0), so n = n' - 1 exactly when r < 0. A test
// compares every float of [0, 1] with the double form.
[[gnu::target("avx2,fma")]] inline __m256i UnormEncode8(__m256 v) {
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));  // NaN: 0
  const __m256 scale = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
  const __m256i n = _mm256_cvttps_epi32(_mm256_fmadd_ps(v, scale, half));
  const __m256 r = _mm256_fmadd_ps(v, scale, _mm256_sub_ps(half, _mm256_cvtepi32_ps(n)));
  return _mm256_add_epi32(n, _mm256_castps_si256(_mm256_cmp_ps(r, _mm256_setzero_ps(), _CMP_LT_OQ)));  // -1 where r < 0
}

// Twice the signed area of a snapped triangle (positive: clockwise on
// screen, y down).
inline i64 i64_Area(const i64 x[3], const i64 y[3]) {
  return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
}

}  // namespace gfx::detail
