// The pixels of the Soft back end: coverage of triangles (top-left rule on
// snapped positions), lines and points, perspective-correct interpolation,
// the pixel shader over 2x2 quads, then alpha test, depth bias, depth and
// stencil, blending and write masks per target.

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/gfx/shader/mathfn.h"
#include "platform/gfx/soft_raster.h"

namespace gfx::detail {
namespace {

constexpr u32 kMaxAttributes = shader::kPixelInputs;

u32 Rs(const DrawJob& job, RS state) { return job.renderStates[static_cast<u32>(state)]; }
f32 RsFloat(const DrawJob& job, RS state) { return std::bit_cast<f32>(Rs(job, state)); }

template <class T>
bool b_Compare(u32 func, T a, T b) {
  switch (func) {
    case Cmp::Never: return false;
    case Cmp::Less: return a < b;
    case Cmp::Equal: return a == b;
    case Cmp::LessEqual: return a <= b;
    case Cmp::Greater: return a > b;
    case Cmp::NotEqual: return a != b;
    case Cmp::GreaterEqual: return a >= b;
    default: return true;
  }
}

u32 u32_StencilOp(u32 op, u32 s, u32 ref) {
  switch (op) {
    case StencilOp::Zero: return 0;
    case StencilOp::Replace: return ref & 0xFFu;
    case StencilOp::IncrSat: return s < 255 ? s + 1 : 255;
    case StencilOp::DecrSat: return s > 0 ? s - 1 : 0;
    case StencilOp::Invert: return ~s & 0xFFu;
    case StencilOp::Incr: return (s + 1) & 0xFFu;
    case StencilOp::Decr: return (s - 1) & 0xFFu;
    default: return s;  // Keep
  }
}

// One blend factor for channel c (3 = alpha).
f32 f32_Factor(u32 factor, u32 c, const f32 src[4], const f32 dst[4], const f32 constant[4]) {
  switch (factor) {
    case Blend::Zero: return 0.0f;
    case Blend::One: return 1.0f;
    case Blend::SrcColor: return src[c];
    case Blend::InvSrcColor: return 1.0f - src[c];
    case Blend::SrcAlpha: return src[3];
    case Blend::InvSrcAlpha: return 1.0f - src[3];
    case Blend::DestAlpha: return dst[3];
    case Blend::InvDestAlpha: return 1.0f - dst[3];
    case Blend::DestColor: return dst[c];
    case Blend::InvDestColor: return 1.0f - dst[c];
    case Blend::SrcAlphaSat: return c == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
    case Blend::BlendFactor: return constant[c];
    case Blend::InvBlendFactor: return 1.0f - constant[c];
    default: return 0.0f;
  }
}

f32 f32_BlendOp(u32 op, f32 s, f32 sf, f32 d, f32 df) {
  switch (op) {
    case BlendOp::Subtract: {
      const f32 a = s * sf, b = d * df;
      return a - b;
    }
    case BlendOp::RevSubtract: {
      const f32 a = s * sf, b = d * df;
      return b - a;
    }
    case BlendOp::Min: return s < d ? s : d;
    case BlendOp::Max: return s >= d ? s : d;
    default: {
      const f32 a = s * sf, b = d * df;
      return a + b;
    }
  }
}

f32 f32_Clamp01(f32 v) { return v != v ? 0.0f : v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// One quad of pixels ready for the shader: positions, coverage, screen
// depth and interpolated attributes per lane (top-left, top-right,
// bottom-left, bottom-right).
struct Quad {
  i32 x[4], y[4];
  bool covered[4];
  f32 z[4];
  f32 attributes[4][kMaxAttributes][4];
};

class PixelPipeline {
 public:
  PixelPipeline(const DrawJob& job, const Primitive& primitive)
      : m_Job(job), m_Sampler(job.samplers, kPixelSamplerCount, true, job.simdLanes) {
    const bool back = primitive.kind == PrimKind::Triangle && !primitive.front;
    const bool ccw = back && Rs(job, RS::TwoSidedStencilMode) != 0;
    m_StencilFunc = Rs(job, ccw ? RS::CCW_StencilFunc : RS::StencilFunc);
    m_StencilFail = Rs(job, ccw ? RS::CCW_StencilFail : RS::StencilFail);
    m_StencilZFail = Rs(job, ccw ? RS::CCW_StencilZFail : RS::StencilZFail);
    m_StencilPass = Rs(job, ccw ? RS::CCW_StencilPass : RS::StencilPass);
    m_Face = back ? -1.0f : 1.0f;
    f32 slope = 0.0f;
    if (primitive.kind == PrimKind::Triangle) {
      slope = std::max(std::fabs(primitive.dzdx), std::fabs(primitive.dzdy));
    }
    const f32 scaled = RsFloat(job, RS::SlopeScaleDepthBias) * slope;
    m_DepthOffset = scaled + RsFloat(job, RS::DepthBias);
    m_AnyOffset = Rs(job, RS::SlopeScaleDepthBias) != 0 || Rs(job, RS::DepthBias) != 0;
    const Colour factor = ColourFromD3D(Rs(job, RS::BlendFactor));
    m_BlendConstant[0] = factor.r;
    m_BlendConstant[1] = factor.g;
    m_BlendConstant[2] = factor.b;
    m_BlendConstant[3] = factor.a;
    // Depth can be tested before shading when nothing the shader does can
    // change whether a sample passes: no texkill, no oDepth, no alpha test.
    m_EarlyDepth = job.earlyDepth && !job.program->usesKill && !job.program->writesDepth &&
                   Rs(job, RS::AlphaTestEnable) == 0 && Rs(job, RS::ZEnable) != 0 && job.depth.data != nullptr;
  }

  // The quad the rasterizer fills next; Commit hands it over.
  Quad& Next() { return m_Quads[mu32_Pending]; }

  // Takes the quad filled through Next(). Quads are shaded two at a time
  // (the shader's 8 lanes); their covered pixels are written in the order
  // the quads came. Returns the samples that passed depth and stencil of
  // the quads finished by this call. The quads of a primitive never share a
  // pixel, so testing one quad's depth early while another waits for its
  // shader gives the same results as one quad at a time.
  u64 Commit() {
    const Quad& quad = m_Quads[mu32_Pending];
    if (m_EarlyDepth && !b_AnySamplePassesDepth(quad)) {
      // The shader's results could not be written: only the stencil
      // operations of the failed samples remain, which Fragment applies
      // without reading them.
      for (u32 l = 0; l < 4; ++l)
        if (quad.covered[l]) Fragment(quad.x[l], quad.y[l], quad.z[l], l);
      return 0;
    }
    if (++mu32_Pending < kQuadsPerRun) return 0;
    return Finish();
  }

  // Shades the quads still waiting and writes their pixels.
  u64 Finish() {
    if (mu32_Pending == 0) return 0;
    const DrawJob& job = m_Job;
    shader::LaneRegisters& regs = m_Regs;
    regs.laneCount = 4 * mu32_Pending;
    for (const PixelInput& in : job.inputs) {
      shader::LaneVector& dst = in.misc ? regs.misc[in.reg] : regs.inputs[in.reg];
      for (u32 q = 0; q < mu32_Pending; ++q) {
        const Quad& quad = m_Quads[q];
        for (u32 l = 0; l < 4; ++l) {
          for (u32 c = 0; c < 4; ++c) {
            f32 v = 0.0f;
            if (in.misc) {
              v = in.reg == shader::kMiscPosition
                      ? (c == 0 ? static_cast<f32>(quad.x[l]) : c == 1 ? static_cast<f32>(quad.y[l]) : 0.0f)
                      : m_Face;
            } else if (in.slot >= 0) {
              v = quad.attributes[l][in.slot][c];
            }
            dst[c][4 * q + l] = v;
          }
        }
      }
    }
    std::memset(regs.outputs, 0, sizeof regs.outputs);
    job.executor->Run(regs, &m_Sampler);
    u64 passed = 0;
    for (u32 q = 0; q < mu32_Pending; ++q) {
      const Quad& quad = m_Quads[q];
      for (u32 l = 0; l < 4; ++l) {
        if (!quad.covered[l] || regs.killed[4 * q + l]) continue;
        if (Fragment(quad.x[l], quad.y[l], quad.z[l], 4 * q + l)) ++passed;
      }
    }
    mu32_Pending = 0;
    return passed;
  }

 private:
  // Where the depth surface holds pixel (x, y), or null outside it.
  u8* p_DepthAt(i32 x, i32 y) const {
    const DepthView& ds = m_Job.depth;
    if (ds.data == nullptr || static_cast<u32>(x) >= ds.width || static_cast<u32>(y) >= ds.height) return nullptr;
    return ds.data + static_cast<size_t>(y) * ds.pitch + static_cast<size_t>(x) * ds.pixelBytes;
  }

  // The depth function of `depth` against the value stored at `at`.
  bool b_DepthPasses(const u8* at, f32 depth) const {
    const DepthView& ds = m_Job.depth;
    u32 raw = 0;
    std::memcpy(&raw, at, ds.pixelBytes);
    const u32 stored = ds.format == Format::D24S8 ? raw >> 8 : raw & 0xFFFFu;
    const u32 incoming = u32_Unorm(depth, ds.format == Format::D24S8 ? 0xFFFFFFu : 0xFFFFu);
    return b_Compare(Rs(m_Job, RS::ZFunc), incoming, stored);
  }

  // Early depth: whether any covered sample of the quad passes the depth
  // test against the surface as it is now (the shader writes no depth).
  bool b_AnySamplePassesDepth(const Quad& quad) const {
    for (u32 l = 0; l < 4; ++l) {
      if (!quad.covered[l]) continue;
      const u8* at = p_DepthAt(quad.x[l], quad.y[l]);
      if (at == nullptr || b_DepthPasses(at, m_AnyOffset ? quad.z[l] + m_DepthOffset : quad.z[l])) return true;
    }
    return false;
  }

  // Alpha test, depth and stencil, colour; true when the sample passed
  // depth and stencil.
  bool Fragment(i32 x, i32 y, f32 z, u32 lane) {
    const DrawJob& job = m_Job;
    const shader::LaneRegisters& regs = m_Regs;
    if (Rs(job, RS::AlphaTestEnable) != 0) {
      const u32 alpha = u32_Unorm(regs.outputs[0][3][lane], 255);
      if (!b_Compare(Rs(job, RS::AlphaFunc), alpha, Rs(job, RS::AlphaRef) & 0xFFu)) return false;
    }
    f32 depth = z;
    if (job.program->writesDepth) {
      depth = f32_Clamp01(regs.outputs[4][0][lane]);
    } else if (m_AnyOffset) {
      depth = depth + m_DepthOffset;
    }
    const DepthView& ds = job.depth;
    if (u8* at = p_DepthAt(x, y); at != nullptr) {
      const bool stencilOn = ds.stencil && Rs(job, RS::StencilEnable) != 0;
      const bool depthOn = Rs(job, RS::ZEnable) != 0;
      u32 raw = 0;
      std::memcpy(&raw, at, ds.pixelBytes);
      const u32 stencil = ds.format == Format::D24S8 ? raw & 0xFFu : 0;
      const u32 ref = Rs(job, RS::StencilRef) & 0xFFu;
      const u32 mask = Rs(job, RS::StencilMask);
      auto writeStencil = [&](u32 op) {
        const u32 value = u32_StencilOp(op, stencil, ref);
        const u32 writeMask = Rs(job, RS::StencilWriteMask) & 0xFFu;
        const u32 merged = (stencil & ~writeMask) | (value & writeMask);
        if (merged != stencil) EncodeDepthStencil(ds.format, 0.0f, merged, false, true, at);
      };
      if (stencilOn && !b_Compare(m_StencilFunc, ref & mask, stencil & mask)) {
        writeStencil(m_StencilFail);
        return false;
      }
      if (depthOn) {
        if (!b_DepthPasses(at, depth)) {
          if (stencilOn) writeStencil(m_StencilZFail);
          return false;
        }
        if (Rs(job, RS::ZWriteEnable) != 0) EncodeDepthStencil(ds.format, depth, 0, true, false, at);
      }
      if (stencilOn) writeStencil(m_StencilPass);
    }
    WriteColours(x, y, lane);
    return true;
  }

  void WriteColours(i32 x, i32 y, u32 lane) {
    const DrawJob& job = m_Job;
    static constexpr RS kMasks[kMaxRenderTargets] = {RS::ColorWriteEnable, RS::ColorWriteEnable1,
                                                     RS::ColorWriteEnable2, RS::ColorWriteEnable3};
    const bool blend = Rs(job, RS::AlphaBlendEnable) != 0;
    const bool separate = Rs(job, RS::SeparateAlphaBlendEnable) != 0;
    for (u32 i = 0; i < kMaxRenderTargets; ++i) {
      const TargetView& t = job.targets[i];
      if (t.data == nullptr || (job.program->colorOutputs & (1u << i)) == 0) continue;
      if (static_cast<u32>(x) >= t.width || static_cast<u32>(y) >= t.height) continue;
      const u32 mask = Rs(job, kMasks[i]) & 0xFu;
      if (mask == 0) continue;
      u8* at = t.data + static_cast<size_t>(y) * t.pitch + static_cast<size_t>(x) * t.pixelBytes;
      f32 src[4], out[4];
      for (u32 c = 0; c < 4; ++c) src[c] = m_Regs.outputs[i][c][lane];
      f32 dst[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      if (blend || mask != 0xFu) {
        const Colour d = DecodeColour(t.format, at);
        dst[0] = d.r;
        dst[1] = d.g;
        dst[2] = d.b;
        dst[3] = d.a;
      }
      if (blend) {
        if (!t.floating) {
          for (u32 c = 0; c < 4; ++c) {
            src[c] = f32_Clamp01(src[c]);
            dst[c] = f32_Clamp01(dst[c]);
          }
        }
        for (u32 c = 0; c < 4; ++c) {
          const bool alpha = c == 3 && separate;
          const u32 sf = Rs(job, alpha ? RS::SrcBlendAlpha : RS::SrcBlend);
          const u32 df = Rs(job, alpha ? RS::DestBlendAlpha : RS::DestBlend);
          const u32 op = Rs(job, alpha ? RS::BlendOpAlpha : RS::BlendOp);
          out[c] = f32_BlendOp(op, src[c], f32_Factor(sf, c, src, dst, m_BlendConstant), dst[c],
                               f32_Factor(df, c, src, dst, m_BlendConstant));
        }
      } else {
        std::memcpy(out, src, sizeof out);
      }
      for (u32 c = 0; c < 4; ++c)
        if (((mask >> c) & 1u) == 0) out[c] = dst[c];
      EncodeColour(t.format, {out[0], out[1], out[2], out[3]}, at);
    }
  }

  static constexpr u32 kQuadsPerRun = shader::kLanes / 4;
  const DrawJob& m_Job;
  Sampler m_Sampler;
  shader::LaneRegisters m_Regs;
  Quad m_Quads[kQuadsPerRun];
  u32 mu32_Pending = 0;
  u32 m_StencilFunc, m_StencilFail, m_StencilZFail, m_StencilPass;
  f32 m_Face;
  f32 m_DepthOffset;
  bool m_AnyOffset;
  bool m_EarlyDepth;
  f32 m_BlendConstant[4];
};

bool b_InClip(const DrawJob& job, i32 x, i32 y) {
  return x >= job.clip.left && x < job.clip.right && y >= job.clip.top && y < job.clip.bottom;
}

// Perspective-correct attributes at a point of a triangle or line with
// weights l (screen space) of its vertices.
void Interpolate(const DrawJob& job, const u32* v, const f32* l, u32 count, f32 out[][4], f32* z) {
  f32 oneOverW = 0.0f, depth = 0.0f;
  for (u32 k = 0; k < count; ++k) {
    const f32* vertex = job.Vertex(v[k]);
    oneOverW = oneOverW + l[k] * vertex[3];
    depth = depth + l[k] * vertex[2];
  }
  *z = depth;
  // The four components of an attribute in one SSE2 vector: per component
  // the same products, sums from 0 in vertex order and quotient as one
  // component at a time.
  const __m128 divisor = _mm_set1_ps(oneOverW);
  for (u32 a = 0; a < job.attributes; ++a) {
    __m128 sum = _mm_setzero_ps();
    for (u32 k = 0; k < count; ++k) {
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(l[k]), _mm_loadu_ps(job.Vertex(v[k]) + 4 + a * 4)));
    }
    _mm_storeu_ps(out[a], _mm_div_ps(sum, divisor));
  }
}

u64 u64_Triangle(const DrawJob& job, const Primitive& p, i32 x0, i32 y0, i32 x1, i32 y1) {
  const i32 minX = std::max(p.minX, x0), minY = std::max(p.minY, y0);
  const i32 maxX = std::min(p.maxX, x1 - 1), maxY = std::min(p.maxY, y1 - 1);
  if (minX > maxX || minY > maxY) return 0;
  // Edge k runs from vertex k + 1 to vertex k + 2; it holds pixels on its
  // line when it is a top or a left edge.
  i64 ex[3], ey[3], ax[3], ay[3];
  bool topLeft[3];
  for (u32 k = 0; k < 3; ++k) {
    const u32 a = (k + 1) % 3, b = (k + 2) % 3;
    ax[k] = p.x[a];
    ay[k] = p.y[a];
    ex[k] = p.x[b] - p.x[a];
    ey[k] = p.y[b] - p.y[a];
    topLeft[k] = (ey[k] == 0 && ex[k] > 0) || ey[k] < 0;
  }
  const f64 area = static_cast<f64>(p.area);
  PixelPipeline pipeline(job, p);
  u64 passed = 0;
  for (i32 qy = minY & ~1; qy <= maxY; qy += 2) {
    for (i32 qx = minX & ~1; qx <= maxX; qx += 2) {
      Quad& quad = pipeline.Next();
      bool any = false;
      i64 e[4][3];
      for (u32 l = 0; l < 4; ++l) {
        const i32 px = qx + static_cast<i32>(l & 1u), py = qy + static_cast<i32>(l >> 1);
        quad.x[l] = px;
        quad.y[l] = py;
        bool inside = px >= minX && px <= maxX && py >= minY && py <= maxY;
        for (u32 k = 0; k < 3; ++k) {
          e[l][k] = ex[k] * (i64{py} * 256 - ay[k]) - ey[k] * (i64{px} * 256 - ax[k]);
          inside = inside && (e[l][k] > 0 || (e[l][k] == 0 && topLeft[k]));
        }
        quad.covered[l] = inside;
        any = any || inside;
      }
      // A quad without a covered pixel is not shaded: its attributes are
      // not needed.
      if (!any) continue;
      for (u32 l = 0; l < 4; ++l) {
        f32 w[3];
        for (u32 k = 0; k < 3; ++k) w[k] = static_cast<f32>(static_cast<f64>(e[l][k]) / area);
        Interpolate(job, p.v, w, 3, quad.attributes[l], &quad.z[l]);
      }
      passed += pipeline.Commit();
    }
  }
  return passed + pipeline.Finish();
}

u64 u64_Line(const DrawJob& job, const Primitive& p, i32 x0, i32 y0, i32 x1, i32 y1) {
  const f32* a = job.Vertex(p.v[0]);
  const f32* b = job.Vertex(p.v[1]);
  const f32 dx = b[0] - a[0], dy = b[1] - a[1];
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  const u32 major = xMajor ? 0 : 1;
  const f32 from = a[major], to = b[major];
  const f32 length = to - from;
  const f32 slope = length != 0.0f ? (xMajor ? dy : dx) / length : 0.0f;
  i64 first = static_cast<i64>(std::floor(from + 0.5f));
  i64 last = static_cast<i64>(std::floor(to + 0.5f));
  if (first > last) std::swap(first, last);
  // Only the steps inside the tile and the clip rectangle.
  const i64 lo = xMajor ? std::max<i64>(x0, job.clip.left) : std::max<i64>(y0, job.clip.top);
  const i64 hi = xMajor ? std::min<i64>(x1, job.clip.right) - 1 : std::min<i64>(y1, job.clip.bottom) - 1;
  first = std::max(first, lo);
  last = std::min(last, hi);
  PixelPipeline pipeline(job, p);
  u64 passed = 0;
  auto weightsAt = [&](f32 along, f32 w[2]) {
    f32 t = length != 0.0f ? (along - from) / length : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    w[0] = 1.0f - t;
    w[1] = t;
  };
  for (i64 step = first; step <= last; ++step) {
    const f32 minor = (xMajor ? a[1] : a[0]) + (static_cast<f32>(step) - from) * slope;
    const i64 other = static_cast<i64>(std::floor(minor + 0.5f));
    const i64 px = xMajor ? step : other, py = xMajor ? other : step;
    if (px < x0 || px >= x1 || py < y0 || py >= y1 || !b_InClip(job, static_cast<i32>(px), static_cast<i32>(py))) {
      continue;
    }
    const i32 qx = static_cast<i32>(px) & ~1, qy = static_cast<i32>(py) & ~1;
    Quad& quad = pipeline.Next();
    for (u32 l = 0; l < 4; ++l) {
      quad.x[l] = qx + static_cast<i32>(l & 1u);
      quad.y[l] = qy + static_cast<i32>(l >> 1);
      quad.covered[l] = quad.x[l] == px && quad.y[l] == py;
      f32 w[2];
      weightsAt(static_cast<f32>(xMajor ? quad.x[l] : quad.y[l]), w);
      Interpolate(job, p.v, w, 2, quad.attributes[l], &quad.z[l]);
    }
    passed += pipeline.Commit();
  }
  return passed + pipeline.Finish();
}

u64 u64_Point(const DrawJob& job, const Primitive& p, i32 x0, i32 y0, i32 x1, i32 y1) {
  const f32* v = job.Vertex(p.v[0]);
  const i64 px = static_cast<i64>(std::floor(v[0] + 0.5f)), py = static_cast<i64>(std::floor(v[1] + 0.5f));
  if (px < x0 || px >= x1 || py < y0 || py >= y1 || !b_InClip(job, static_cast<i32>(px), static_cast<i32>(py))) {
    return 0;
  }
  PixelPipeline pipeline(job, p);
  Quad& quad = pipeline.Next();
  const i32 qx = static_cast<i32>(px) & ~1, qy = static_cast<i32>(py) & ~1;
  const f32 one = 1.0f;
  for (u32 l = 0; l < 4; ++l) {
    quad.x[l] = qx + static_cast<i32>(l & 1u);
    quad.y[l] = qy + static_cast<i32>(l >> 1);
    quad.covered[l] = quad.x[l] == px && quad.y[l] == py;
    Interpolate(job, p.v, &one, 1, quad.attributes[l], &quad.z[l]);
  }
  return pipeline.Commit() + pipeline.Finish();
}

}  // namespace

u64 u64_RasterizePrimitive(const DrawJob& job, const Primitive& primitive, i32 x0, i32 y0, i32 x1, i32 y1) {
  switch (primitive.kind) {
    case PrimKind::Triangle: return u64_Triangle(job, primitive, x0, y0, x1, y1);
    case PrimKind::Line: return u64_Line(job, primitive, x0, y0, x1, y1);
    case PrimKind::Point: return u64_Point(job, primitive, x0, y0, x1, y1);
  }
  return 0;
}

}  // namespace gfx::detail
