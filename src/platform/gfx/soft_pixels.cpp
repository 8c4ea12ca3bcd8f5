// The pixels of the Soft back end: coverage of triangles (top-left rule on
// snapped positions), lines and points, perspective-correct interpolation,
// the pixel shader over 2x2 quads, then alpha test, depth bias, depth and
// stencil, blending and write masks per target.

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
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

// u32_Unorm of formats.h inline: floor of a positive value is its
// truncation.
u32 u32_UnormFast(f32 value, u32 max) {
  if (!(value > 0.0f)) return 0;  // also NaN
  if (value >= 1.0f) return max;
  return static_cast<u32>(static_cast<f64>(value) * max + 0.5);
}

__m128 Splat(f32 v) { return _mm_set1_ps(v); }

// The channels of c broadcast from channel 3.
__m128 AlphaOf(__m128 c) { return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3)); }

// Per channel: NaN and values below 0 give 0, above 1 give 1; the rest
// (-0 included) stay.
__m128 Clamp01(__m128 v) {
  const __m128 low = _mm_or_ps(_mm_cmplt_ps(v, _mm_setzero_ps()), _mm_cmpunord_ps(v, v));
  const __m128 high = _mm_cmpgt_ps(v, Splat(1.0f));
  return _mm_or_ps(_mm_andnot_ps(_mm_or_ps(low, high), v), _mm_and_ps(high, Splat(1.0f)));
}

// One blend factor for the four channels (the alpha channel is 3).
__m128 Factor(u32 factor, __m128 src, __m128 dst, __m128 constant) {
  const __m128 one = Splat(1.0f);
  switch (factor) {
    case Blend::Zero: return _mm_setzero_ps();
    case Blend::One: return one;
    case Blend::SrcColor: return src;
    case Blend::InvSrcColor: return _mm_sub_ps(one, src);
    case Blend::SrcAlpha: return AlphaOf(src);
    case Blend::InvSrcAlpha: return _mm_sub_ps(one, AlphaOf(src));
    case Blend::DestAlpha: return AlphaOf(dst);
    case Blend::InvDestAlpha: return _mm_sub_ps(one, AlphaOf(dst));
    case Blend::DestColor: return dst;
    case Blend::InvDestColor: return _mm_sub_ps(one, dst);
    case Blend::SrcAlphaSat: {
      // min(src alpha, 1 - dst alpha) as std::min takes it (the second
      // when it is less), 1 for alpha.
      const __m128 sat = _mm_min_ps(_mm_sub_ps(one, AlphaOf(dst)), AlphaOf(src));
      const __m128 rgb = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
      return _mm_or_ps(_mm_and_ps(rgb, sat), _mm_andnot_ps(rgb, one));
    }
    case Blend::BlendFactor: return constant;
    case Blend::InvBlendFactor: return _mm_sub_ps(one, constant);
    default: return _mm_setzero_ps();
  }
}

// One blend (source factor, destination factor, op) on four channels.
__m128 BlendChannels(const u32 blend[3], __m128 src, __m128 dst, __m128 constant) {
  switch (blend[2]) {
    case BlendOp::Min: return _mm_min_ps(src, dst);  // s < d ? s : d
    case BlendOp::Max: {                             // s >= d ? s : d
      const __m128 ge = _mm_cmpge_ps(src, dst);
      return _mm_or_ps(_mm_and_ps(ge, src), _mm_andnot_ps(ge, dst));
    }
    default: break;
  }
  const __m128 a = _mm_mul_ps(src, Factor(blend[0], src, dst, constant));
  const __m128 b = _mm_mul_ps(dst, Factor(blend[1], src, dst, constant));
  switch (blend[2]) {
    case BlendOp::Subtract: return _mm_sub_ps(a, b);
    case BlendOp::RevSubtract: return _mm_sub_ps(b, a);
    default: return _mm_add_ps(a, b);
  }
}

// floor(clamp(c) * 255 + 0.5) per channel in double precision, as
// u32_Unorm does (the value is positive, so truncation is the floor).
u32 u32_EncodeArgb(__m128 c) {
  c = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), Splat(1.0f));  // NaN: 0
  const __m128d scale = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
  const __m128i rg = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(c), scale), half));
  const __m128i ba = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(c, c)), scale), half));
  const u32 r = static_cast<u32>(_mm_cvtsi128_si32(rg)), g = static_cast<u32>(_mm_cvtsi128_si32(_mm_srli_si128(rg, 4)));
  const u32 b = static_cast<u32>(_mm_cvtsi128_si32(ba)), a = static_cast<u32>(_mm_cvtsi128_si32(_mm_srli_si128(ba, 4)));
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The blend of four (or eight) pixels held one channel a vector (src[c],
// dst[c]: channel c of the pixels), written into out: per channel the
// operations BlendChannels does on one pixel's four channels (the factors,
// products and sums of the same values, or min / max), with the colour blend
// for r, g, b and the alpha blend for a (the same as the colour one unless
// separate). V is __m128 or __m256 (the AVX2 form blends two quads at once);
// written with the compiler's vector operators, and vectors handed back
// through references (an AVX vector returned by a function built without
// AVX would change its ABI). Inlined into the blend (a call per channel and
// factor cost blended quads a few percent).
template <class V>
[[gnu::always_inline]] inline void FactorLanes(u32 factor, u32 c, const V src[4], const V dst[4],
                                               const f32 constant[4], V& out) {
  const V one = V{} + 1.0f;
  switch (factor) {
    case Blend::Zero: out = V{}; return;
    case Blend::One: out = one; return;
    case Blend::SrcColor: out = src[c]; return;
    case Blend::InvSrcColor: out = one - src[c]; return;
    case Blend::SrcAlpha: out = src[3]; return;
    case Blend::InvSrcAlpha: out = one - src[3]; return;
    case Blend::DestAlpha: out = dst[3]; return;
    case Blend::InvDestAlpha: out = one - dst[3]; return;
    case Blend::DestColor: out = dst[c]; return;
    case Blend::InvDestColor: out = one - dst[c]; return;
    case Blend::SrcAlphaSat: {
      // std::min's choice: the second when it is less.
      const V sat = one - dst[3];
      out = c == 3 ? one : sat < src[3] ? sat : src[3];
      return;
    }
    case Blend::BlendFactor: out = constant[c] - V{}; return;  // x - (+0) is x, -0 included
    case Blend::InvBlendFactor: out = one - (constant[c] - V{}); return;
    default: out = V{}; return;
  }
}

template <class V>
[[gnu::always_inline]] inline void BlendLanes(const PixelStates& st, const V src[4], const V dst[4], V out[4]) {
#pragma GCC unroll 4
  for (u32 c = 0; c < 4; ++c) {
    const u32* blend = c == 3 ? st.alphaBlend : st.colourBlend;
    switch (blend[2]) {
      case BlendOp::Min: out[c] = src[c] < dst[c] ? src[c] : dst[c]; continue;
      case BlendOp::Max: out[c] = src[c] >= dst[c] ? src[c] : dst[c]; continue;
      default: break;
    }
    V sourceFactor, destinationFactor;
    FactorLanes(blend[0], c, src, dst, st.blendConstant, sourceFactor);
    FactorLanes(blend[1], c, src, dst, st.blendConstant, destinationFactor);
    const V a = src[c] * sourceFactor;
    const V b = dst[c] * destinationFactor;
    out[c] = blend[2] == BlendOp::Subtract ? a - b : blend[2] == BlendOp::RevSubtract ? b - a : a + b;
  }
}

// Clamp01 on the channels of four or eight pixels (V as in BlendLanes).
template <class V>
[[gnu::always_inline]] inline void Clamp01Lanes(V v[4]) {
#pragma GCC unroll 4
  for (u32 c = 0; c < 4; ++c) {
    const V kept = v[c] >= 0.0f ? v[c] : V{};  // NaN and below 0: 0
    v[c] = v[c] > 1.0f ? V{} + 1.0f : kept;
  }
}

// Four ARGB words as their channels (r, g, b, a), each the byte over 255
// as DecodeArgbWord gives it.
void DecodeArgbLanes(__m128i words, __m128 out[4]) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  out[0] = UnormLanes4(_mm_and_si128(_mm_srli_epi32(words, 16), mask));
  out[1] = UnormLanes4(_mm_and_si128(_mm_srli_epi32(words, 8), mask));
  out[2] = UnormLanes4(_mm_and_si128(words, mask));
  out[3] = UnormLanes4(_mm_srli_epi32(words, 24));
}

// u32_EncodeArgb of four pixels held one channel a vector: the same clamp,
// products, sums and truncations per channel, so the same words.
__m128i EncodeArgbVectors(const __m128 channels[4]) {
  const __m128d scale = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
  __m128i channel[4];
  for (u32 c = 0; c < 4; ++c) {
    const __m128 v = _mm_min_ps(_mm_max_ps(channels[c], _mm_setzero_ps()), Splat(1.0f));  // NaN: 0
    const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), scale), half));
    const __m128i high = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale), half));
    channel[c] = _mm_unpacklo_epi64(low, high);
  }
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(channel[3], 24), _mm_slli_epi32(channel[0], 16)),
                      _mm_or_si128(_mm_slli_epi32(channel[1], 8), channel[2]));
}

f32 f32_Clamp01(f32 v) { return v != v ? 0.0f : v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// One quad of pixels ready for the shader: positions, coverage, screen
// depth and interpolated attributes per lane (top-left, top-right,
// bottom-left, bottom-right).
struct Quad {
  i32 x[4], y[4];
  bool covered[4];
  f32 z[4];
  // Attributes are interpolated straight into the lanes of the shader input
  // registers that read them (copying them there from the quad cost W1 of
  // the fill bench a tenth of its pixel loop): component c of attribute a
  // of the four pixels at Lanes(a, c)[0..3].
  f32* const* attributeRegisters;  // of the pipeline: attribute a's register
  u32 firstLane;                   // the quad's first lane in the shader's run
  f32* Lanes(u32 a, u32 c) const { return attributeRegisters[a] + c * shader::kLanes + firstLane; }
};

// The pixels of a quad its colour words are written for: covered and not
// killed (bits as in Quad's lanes).
inline u32 u32_QuadWrites(const Quad& quad, const bool* killed) {
  u32 write = 0;
#pragma GCC unroll 4
  for (u32 l = 0; l < 4; ++l) write |= (static_cast<u32>(quad.covered[l]) & static_cast<u32>(!killed[l])) << l;
  return write;
}

// Where a quad's 32-bit words lie in a target: null for the pixels not
// written or outside the target.
inline void QuadWordAddresses(const TargetView& t, const Quad& quad, u32 write, u8* at[4]) {
  if (write == 0xFu && static_cast<u32>(quad.x[1]) < t.width && static_cast<u32>(quad.y[2]) < t.height) {
    // A whole quad inside the target (its pixels' coordinates are not
    // negative): two rows of two neighbours.
    at[0] = t.data + static_cast<size_t>(quad.y[0]) * t.pitch + static_cast<size_t>(quad.x[0]) * 4;
    at[1] = at[0] + 4;
    at[2] = at[0] + t.pitch;
    at[3] = at[2] + 4;
    return;
  }
  for (u32 l = 0; l < 4; ++l) {
    const bool inside = static_cast<u32>(quad.x[l]) < t.width && static_cast<u32>(quad.y[l]) < t.height;
    at[l] = ((write >> l) & 1u) != 0 && inside
                ? t.data + static_cast<size_t>(quad.y[l]) * t.pitch + static_cast<size_t>(quad.x[l]) * 4
                : nullptr;
  }
}

// A quad's stored words (0 where at[l] is null). A whole quad's words are
// two pairs of neighbours in memory (read as a vector, not through a buffer
// in memory: four writes to it and a read of the whole stalled).
inline __m128i i128_LoadQuadWords(u8* const at[4]) {
  if (at[0] != nullptr && at[1] != nullptr && at[2] != nullptr && at[3] != nullptr) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[0])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[2])));
  }
  i32 word[4] = {};
  for (u32 l = 0; l < 4; ++l)
    if (at[l] != nullptr) std::memcpy(&word[l], at[l], 4);
  return _mm_set_epi32(word[3], word[2], word[1], word[0]);
}

// Writes a quad's words where at[l] is not null.
inline void StoreQuadWords(u8* const at[4], __m128i words) {
  if (at[0] != nullptr && at[1] != nullptr && at[2] != nullptr && at[3] != nullptr) {
    // The two rows of the quad, two neighbouring words each.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at[0]), words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at[2]), _mm_unpackhi_epi64(words, words));
    return;
  }
  alignas(16) u32 word[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(word), words);
  for (u32 l = 0; l < 4; ++l)
    if (at[l] != nullptr) std::memcpy(at[l], &word[l], 4);
}

// The channels of two quads' eight pixels (one 256-bit vector each, the
// first quad's in the low half) encoded as ARGB words and stored where at[q]
// says (count: the quads, 1 or 2).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void StoreQuadPairWords(u8* const at[2][4], u32 count,
                                                                               const __m256 colour[4], __m256i alpha) {
  const __m256i words = _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi32(UnormEncode8(colour[3]), 24), _mm256_slli_epi32(UnormEncode8(colour[0]), 16)),
      _mm256_or_si256(_mm256_slli_epi32(UnormEncode8(colour[1]), 8), _mm256_or_si256(UnormEncode8(colour[2]), alpha)));
  StoreQuadWords(at[0], _mm256_castsi256_si128(words));
  if (count > 1) StoreQuadWords(at[1], _mm256_extracti128_si256(words, 1));
}

// WriteQuads of the AVX2 pipeline: the shader's run of up to two quads at
// once, each channel of their eight pixels one 256-bit vector as the shader
// left it (reading a quad's half of a register the shader had just stored
// whole stalled): destination words decoded, clamps, blend and the encode
// eight pixels a step, in single precision (UnormBytes8, UnormEncode8: the
// same floats and words as the four-pixel form's doubles; in W3 of the fill
// bench this function's share of the frame went from 17% to 11%), then each
// quad's words stored. Its short loops, the blend's and the clamps' are
// unrolled as the triangle loop's are (W1 +9%).
[[gnu::target("avx2,fma")]] inline u64 u64_WriteQuadPairWide(const DrawJob& job, const PixelStates& st,
                                                             const shader::LaneRegisters& regs, const Quad* quads,
                                                             u32 count) {
  u32 write[2] = {};
  u64 passed = 0;
#pragma GCC unroll 4
  for (u32 q = 0; q < count; ++q) {
    write[q] = u32_QuadWrites(quads[q], regs.killed + 4 * q);
    passed += static_cast<u32>(std::popcount(write[q]));
  }
  for (u32 bits = st.targetsWritten; bits != 0; bits &= bits - 1) {
    const u32 i = static_cast<u32>(std::countr_zero(bits));
    const TargetView& t = job.targets[i];
    const __m256i alpha = _mm256_set1_epi32(t.format == Format::X8R8G8B8 ? static_cast<i32>(0xFF000000u) : 0);
    u8* at[2][4] = {};
#pragma GCC unroll 4
    for (u32 q = 0; q < count; ++q) QuadWordAddresses(t, quads[q], write[q], at[q]);
    __m256 colour[4];
#pragma GCC unroll 4
    for (u32 c = 0; c < 4; ++c) colour[c] = _mm256_loadu_ps(regs.outputs[i][c]);
    if (st.blend) {
      const __m256i words =
          _mm256_or_si256(_mm256_set_m128i(i128_LoadQuadWords(at[1]), i128_LoadQuadWords(at[0])), alpha);
      const __m256i mask = _mm256_set1_epi32(0xFF);
      __m256 dst[4] = {UnormBytes8(_mm256_and_si256(_mm256_srli_epi32(words, 16), mask)),
                       UnormBytes8(_mm256_and_si256(_mm256_srli_epi32(words, 8), mask)),
                       UnormBytes8(_mm256_and_si256(words, mask)), UnormBytes8(_mm256_srli_epi32(words, 24))};
      Clamp01Lanes(colour);
      Clamp01Lanes(dst);
      // Blended into a vector array of its own and encoded from there (a
      // copy back into `colour` went through memory in halves, and reading
      // the halves back whole stalled: a quarter of this function's time).
      __m256 blended[4];
      BlendLanes(st, colour, dst, blended);
      StoreQuadPairWords(at, count, blended, alpha);
    } else {
      StoreQuadPairWords(at, count, colour, alpha);
    }
  }
  return passed;
}

// kWide: the pipeline of the AVX2 form of the triangle loop (u64_Triangle),
// whose colour writes take eight pixels a step (u64_WriteQuadPairWide).
template <bool kWide>
class PixelPipeline {
 public:
  PixelPipeline(const DrawJob& job, Sampler& sampler, const Primitive& primitive)
      : m_Job(job), m_States(job.states), m_Sampler(sampler) {
    const bool back = primitive.kind == PrimKind::Triangle && !primitive.front;
    const bool ccw = back && Rs(job, RS::TwoSidedStencilMode) != 0;
    const u32* ops = m_States.stencilOps[ccw ? 1 : 0];
    m_StencilFunc = ops[0];
    m_StencilFail = ops[1];
    m_StencilZFail = ops[2];
    m_StencilPass = ops[3];
    m_Face = back ? -1.0f : 1.0f;
    f32 slope = 0.0f;
    if (primitive.kind == PrimKind::Triangle) {
      slope = std::max(std::fabs(primitive.dzdx), std::fabs(primitive.dzdy));
    }
    const f32 scaled = m_States.slopeScaleBias * slope;
    m_DepthOffset = scaled + m_States.depthBias;
    m_AnyOffset = m_States.anyDepthOffset;
    // Depth can be tested before shading when nothing the shader does can
    // change whether a sample passes: no texkill, no oDepth, no alpha test.
    m_EarlyDepth = job.earlyDepth && !job.program->usesKill && !job.program->writesDepth && !m_States.alphaTest &&
                   m_States.depthTest && job.depth.data != nullptr;
    // The outputs the pixels read start at 0. Every run of the draw's
    // program writes the same components (its branches follow constants), so
    // what a run leaves unwritten stays 0 for the next runs: clearing them
    // once per primitive rather than before every run.
    for (u32 bits = m_States.targetsWritten; bits != 0; bits &= bits - 1) {
      std::memset(m_Regs.outputs[std::countr_zero(bits)], 0, sizeof(shader::LaneVector));
    }
    if (job.program->writesDepth) std::memset(m_Regs.outputs[4], 0, sizeof(shader::LaneVector));
    if (m_States.alphaTest) std::memset(m_Regs.outputs[0], 0, sizeof(shader::LaneVector));
    // Each attribute feeds one input register (the job has one per input
    // that the vertex shader writes).
    for (u32 a = 0; a < kMaxAttributes; ++a) m_AttributeRegisters[a] = &m_Spare[0][0];
    for (const PixelInput& in : job.inputs)
      if (!in.misc && in.slot >= 0) m_AttributeRegisters[in.slot] = &m_Regs.inputs[in.reg][0][0];
    for (u32 q = 0; q < kQuadsPerRun; ++q) {
      m_Quads[q].attributeRegisters = m_AttributeRegisters;
      m_Quads[q].firstLane = 4 * q;
      std::fill(std::begin(m_Quads[q].z), std::end(m_Quads[q].z), 0.0f);  // triangles set it only for a depth test
    }
    // Without alpha test, without a depth or stencil test that reads a
    // surface (none bound, or a depth test that always passes and writes
    // nothing), and with every written target 32-bit colour under a full
    // write mask, a pixel is only its colour words (blended or not): those of
    // a quad are made together (WriteQuads).
    const bool noDepth =
        (!m_States.depthTest || (m_States.depthFunc == Cmp::Always && !m_States.depthWrite)) && !m_States.stencil;
    mb_QuadWrites = !m_States.alphaTest && (noDepth || job.depth.data == nullptr);
    for (u32 bits = m_States.targetsWritten; bits != 0 && mb_QuadWrites; bits &= bits - 1) {
      const u32 i = static_cast<u32>(std::countr_zero(bits));
      const Format format = job.targets[i].format;
      mb_QuadWrites = m_States.writeMasks[i] == 0xFu && (format == Format::A8R8G8B8 || format == Format::X8R8G8B8);
    }
  }

  // The quad the rasterizer fills next; Commit hands it over.
  Quad& Next() { return m_Quads[mu32_Pending]; }

  // Takes the quad filled through Next(). Quads are shaded two at a time
  // (the shader's 8 lanes); their covered pixels are written in the order
  // the quads came. Returns the samples that passed depth and stencil of
  // the quads finished by this call. The quads of a primitive never share a
  // pixel, so testing one quad's depth early while another waits for its
  // shader gives the same results as one quad at a time.
  [[gnu::always_inline]] u64 Commit() {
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
  [[gnu::always_inline]] u64 Finish() {
    if (mu32_Pending == 0) return 0;
    const DrawJob& job = m_Job;
    shader::LaneRegisters& regs = m_Regs;
    regs.laneCount = 4 * mu32_Pending;
    for (const PixelInput& in : job.inputs) {
      if (!in.misc && in.slot >= 0) continue;  // interpolated in place
      shader::LaneVector& dst = in.misc ? regs.misc[in.reg] : regs.inputs[in.reg];
      for (u32 q = 0; q < mu32_Pending; ++q) {
        const Quad& quad = m_Quads[q];
        for (u32 l = 0; l < 4; ++l) {
          for (u32 c = 0; c < 4; ++c) {
            f32 v = 0.0f;
            if (in.misc) {
              v = in.reg == shader::kMiscPosition ? (c == 0   ? static_cast<f32>(quad.x[l])
                                                     : c == 1 ? static_cast<f32>(quad.y[l])
                                                              : 0.0f)
                                                  : m_Face;
            }
            dst[c][4 * q + l] = v;
          }
        }
      }
    }
    // The tile loop holds the shader float mode.
    job.executor->RunInFloatMode(regs, &m_Sampler);
    if (mb_QuadWrites) return WriteQuads();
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

  // The stored depth-stencil word at `at` (D24S8: 4 bytes, D16: 2).
  u32 u32_DepthWord(const u8* at) const {
    if (m_Job.depth.pixelBytes == 4) {
      u32 raw;
      std::memcpy(&raw, at, 4);
      return raw;
    }
    u16 raw;
    std::memcpy(&raw, at, 2);
    return raw;
  }

  // The depth function of `depth` against the stored word.
  bool b_DepthPasses(u32 raw, f32 depth) const {
    const bool d24 = m_Job.depth.format == Format::D24S8;
    const u32 stored = d24 ? raw >> 8 : raw & 0xFFFFu;
    const u32 incoming = u32_UnormFast(depth, d24 ? 0xFFFFFFu : 0xFFFFu);
    return b_Compare(m_States.depthFunc, incoming, stored);
  }

  // Early depth: whether any covered sample of the quad passes the depth
  // test against the surface as it is now (the shader writes no depth).
  bool b_AnySamplePassesDepth(const Quad& quad) const {
    for (u32 l = 0; l < 4; ++l) {
      if (!quad.covered[l]) continue;
      const u8* at = p_DepthAt(quad.x[l], quad.y[l]);
      if (at == nullptr || b_DepthPasses(u32_DepthWord(at), m_AnyOffset ? quad.z[l] + m_DepthOffset : quad.z[l])) {
        return true;
      }
    }
    return false;
  }

  // Alpha test, depth and stencil, colour; true when the sample passed
  // depth and stencil.
  bool Fragment(i32 x, i32 y, f32 z, u32 lane) {
    const DrawJob& job = m_Job;
    const PixelStates& st = m_States;
    const shader::LaneRegisters& regs = m_Regs;
    if (st.alphaTest) {
      const u32 alpha = u32_UnormFast(regs.outputs[0][3][lane], 255);
      if (!b_Compare(st.alphaFunc, alpha, st.alphaRef)) return false;
    }
    f32 depth = z;
    if (job.program->writesDepth) {
      depth = f32_Clamp01(regs.outputs[4][0][lane]);
    } else if (m_AnyOffset) {
      depth = depth + m_DepthOffset;
    }
    const DepthView& ds = job.depth;
    // Without a depth or stencil test the depth surface is not touched.
    if (u8* at = st.depthTest || st.stencil ? p_DepthAt(x, y) : nullptr; at != nullptr) {
      const u32 raw = u32_DepthWord(at);
      const u32 stencil = ds.format == Format::D24S8 ? raw & 0xFFu : 0;
      const u32 ref = st.stencilRef;
      auto writeStencil = [&](u32 op) {
        const u32 value = u32_StencilOp(op, stencil, ref);
        const u32 merged = (stencil & ~st.stencilWriteMask) | (value & st.stencilWriteMask);
        if (merged != stencil) EncodeDepthStencil(ds.format, 0.0f, merged, false, true, at);
      };
      if (st.stencil && !b_Compare(m_StencilFunc, ref & st.stencilMask, stencil & st.stencilMask)) {
        writeStencil(m_StencilFail);
        return false;
      }
      if (st.depthTest) {
        if (!b_DepthPasses(raw, depth)) {
          if (st.stencil) writeStencil(m_StencilZFail);
          return false;
        }
        if (st.depthWrite) {
          if (ds.format == Format::D24S8) {
            // The stencil byte as it is now (unchanged since `raw`).
            const u32 word = (raw & 0xFFu) | (u32_UnormFast(depth, 0xFFFFFF) << 8);
            std::memcpy(at, &word, 4);
          } else if (ds.format == Format::D16) {
            const u16 word = static_cast<u16>(u32_UnormFast(depth, 0xFFFF));
            std::memcpy(at, &word, 2);
          }
        }
      }
      if (st.stencil) writeStencil(m_StencilPass);
    }
    WriteColours(x, y, lane);
    return true;
  }

  // Finish's pixels when mb_QuadWrites holds: Fragment would write each
  // covered pixel's words and count it. A quad's four words made at once,
  // one channel of the four pixels a vector: the pixel writes of a video
  // conversion draw went from 16% of its profile to 8% (a pixel at a time
  // they gathered and scattered each pixel's channels); blended quads, their
  // destination decoded and blended a channel of four pixels at a time, run
  // 10-15% faster than a pixel at a time.
  [[gnu::always_inline]] u64 WriteQuads() {
    if constexpr (kWide) {
      const u64 passed = u64_WriteQuadPairWide(m_Job, m_States, m_Regs, m_Quads, mu32_Pending);
      mu32_Pending = 0;
      return passed;
    }
    u64 passed = 0;
    for (u32 q = 0; q < mu32_Pending; ++q) {
      const Quad& quad = m_Quads[q];
      const u32 write = u32_QuadWrites(quad, m_Regs.killed + 4 * q);
      passed += static_cast<u32>(std::popcount(write));
      for (u32 bits = m_States.targetsWritten; bits != 0; bits &= bits - 1) {
        const u32 i = static_cast<u32>(std::countr_zero(bits));
        const TargetView& t = m_Job.targets[i];
        const __m128i alpha = _mm_set1_epi32(t.format == Format::X8R8G8B8 ? static_cast<i32>(0xFF000000u) : 0);
        u8* at[4];
        QuadWordAddresses(t, quad, write, at);
        __m128 colour[4];
        for (u32 c = 0; c < 4; ++c) colour[c] = _mm_loadu_ps(&m_Regs.outputs[i][c][4 * q]);
        if (m_States.blend) {
          __m128 dst[4];
          DecodeArgbLanes(_mm_or_si128(i128_LoadQuadWords(at), alpha), dst);
          Clamp01Lanes(colour);
          Clamp01Lanes(dst);
          __m128 blended[4];
          BlendLanes(m_States, colour, dst, blended);
          StoreQuadWords(at, _mm_or_si128(EncodeArgbVectors(blended), alpha));
          continue;
        }
        StoreQuadWords(at, _mm_or_si128(EncodeArgbVectors(colour), alpha));
      }
    }
    mu32_Pending = 0;
    return passed;
  }

  void WriteColours(i32 x, i32 y, u32 lane) {
    const DrawJob& job = m_Job;
    const PixelStates& st = m_States;
    const __m128 constant = _mm_loadu_ps(st.blendConstant);
    for (u32 bits = st.targetsWritten; bits != 0; bits &= bits - 1) {
      const u32 i = static_cast<u32>(std::countr_zero(bits));
      const TargetView& t = job.targets[i];
      if (static_cast<u32>(x) >= t.width || static_cast<u32>(y) >= t.height) continue;
      const u32 mask = st.writeMasks[i];
      u8* at = t.data + static_cast<size_t>(y) * t.pitch + static_cast<size_t>(x) * t.pixelBytes;
      const shader::LaneVector& o = m_Regs.outputs[i];
      __m128 src = _mm_set_ps(o[3][lane], o[2][lane], o[1][lane], o[0][lane]);
      const bool argb = t.format == Format::A8R8G8B8 || t.format == Format::X8R8G8B8;
      __m128 dst = _mm_setzero_ps();
      if (st.blend || mask != 0xFu) {
        if (argb) {
          u32 v;
          std::memcpy(&v, at, 4);
          dst = DecodeArgbWord(t.format == Format::X8R8G8B8 ? v | 0xFF000000u : v);
        } else {
          const Colour d = DecodeColour(t.format, at);
          dst = _mm_set_ps(d.a, d.b, d.g, d.r);
        }
      }
      __m128 out = src;
      if (st.blend) {
        if (!t.floating) {
          src = Clamp01(src);
          dst = Clamp01(dst);
        }
        out = BlendChannels(st.colourBlend, src, dst, constant);
        if (st.alphaBlend[0] != st.colourBlend[0] || st.alphaBlend[1] != st.colourBlend[1] ||
            st.alphaBlend[2] != st.colourBlend[2]) {
          const __m128 alpha = BlendChannels(st.alphaBlend, src, dst, constant);
          const __m128 rgb = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
          out = _mm_or_ps(_mm_and_ps(rgb, out), _mm_andnot_ps(rgb, alpha));
        }
      }
      if (mask != 0xFu) {
        const __m128 keep = _mm_castsi128_ps(
            _mm_set_epi32((mask & 8u) ? -1 : 0, (mask & 4u) ? -1 : 0, (mask & 2u) ? -1 : 0, (mask & 1u) ? -1 : 0));
        out = _mm_or_ps(_mm_and_ps(keep, out), _mm_andnot_ps(keep, dst));
      }
      if (argb) {
        const u32 v = u32_EncodeArgb(out);
        const u32 word = t.format == Format::X8R8G8B8 ? v | 0xFF000000u : v;
        std::memcpy(at, &word, 4);
      } else {
        alignas(16) f32 c[4];
        _mm_store_ps(c, out);
        EncodeColour(t.format, {c[0], c[1], c[2], c[3]}, at);
      }
    }
  }

  static constexpr u32 kQuadsPerRun = shader::kLanes / 4;
  const DrawJob& m_Job;
  const PixelStates& m_States;
  Sampler& m_Sampler;  // of the job, kept by the tile loop while the job lasts
  shader::LaneRegisters m_Regs;
  Quad m_Quads[kQuadsPerRun];
  f32* m_AttributeRegisters[kMaxAttributes];
  shader::LaneVector m_Spare;  // where an attribute no input reads would go
  u32 mu32_Pending = 0;
  u32 m_StencilFunc, m_StencilFail, m_StencilZFail, m_StencilPass;
  f32 m_Face;
  f32 m_DepthOffset;
  bool m_AnyOffset;
  bool m_EarlyDepth;
  bool mb_QuadWrites;
};

bool b_InClip(const DrawJob& job, i32 x, i32 y) {
  return x >= job.clip.left && x < job.clip.right && y >= job.clip.top && y < job.clip.bottom;
}

// Perspective-correct attributes at a point of a triangle, line or point
// with weights l (screen space) of its kCount vertices, into lane `lane` of
// a quad.
template <u32 kCount>
void Interpolate(const DrawJob& job, const u32* v, const f32* l, Quad& quad, u32 lane) {
  const f32* vertex[kCount];
  for (u32 k = 0; k < kCount; ++k) vertex[k] = job.Vertex(v[k]);
  f32 oneOverW = 0.0f, depth = 0.0f;
  for (u32 k = 0; k < kCount; ++k) {
    oneOverW = oneOverW + l[k] * vertex[k][3];
    depth = depth + l[k] * vertex[k][2];
  }
  quad.z[lane] = depth;
  // The four components of an attribute in one SSE2 vector: per component
  // the same products, sums from 0 in vertex order and quotient as one
  // component at a time.
  const __m128 divisor = _mm_set1_ps(oneOverW);
  __m128 weight[kCount];
  for (u32 k = 0; k < kCount; ++k) weight[k] = _mm_set1_ps(l[k]);
  for (u32 a = 0; a < job.attributes; ++a) {
    __m128 sum = _mm_setzero_ps();
    for (u32 k = 0; k < kCount; ++k) sum = _mm_add_ps(sum, _mm_mul_ps(weight[k], _mm_loadu_ps(vertex[k] + 4 + a * 4)));
    alignas(16) f32 value[4];
    _mm_store_ps(value, _mm_div_ps(sum, divisor));
    for (u32 c = 0; c < 4; ++c) quad.Lanes(a, c)[lane] = value[c];
  }
}

// A triangle quad's screen depths (into the quad, when the depth test
// reads them: nothing else does) and its 1/w, from the weights w[k] of
// vertex k at the four pixels.
[[gnu::always_inline]] inline __m128 QuadDepthAndOneOverW(const DrawJob& job, const f32* const vertex[3],
                                                          const __m128 w[3], Quad& quad) {
  __m128 oneOverW = _mm_setzero_ps();
#pragma GCC unroll 4
  for (u32 k = 0; k < 3; ++k) oneOverW = _mm_add_ps(oneOverW, _mm_mul_ps(w[k], _mm_set1_ps(vertex[k][3])));
  if (job.states.depthTest) {
    __m128 depth = _mm_setzero_ps();
#pragma GCC unroll 4
    for (u32 k = 0; k < 3; ++k) depth = _mm_add_ps(depth, _mm_mul_ps(w[k], _mm_set1_ps(vertex[k][2])));
    _mm_storeu_ps(quad.z, depth);
  }
  return oneOverW;
}

// The attributes of the four pixels of a triangle's quad at once, each
// vector one component across the pixels: the operations of Interpolate<3>
// per pixel (products, sums from 0 in vertex order, the quotient), so the
// same bits. w[k]: the weights of vertex k at the four pixels.
[[gnu::always_inline]] inline void InterpolateQuad(const DrawJob& job, const u32* v, const __m128 w[3], Quad& quad) {
  const f32* vertex[3] = {job.Vertex(v[0]), job.Vertex(v[1]), job.Vertex(v[2])};
  const __m128 oneOverW = QuadDepthAndOneOverW(job, vertex, w, quad);
  for (u32 a = 0; a < job.attributes; ++a) {
    for (u32 c = 0; c < 4; ++c) {
      __m128 sum = _mm_setzero_ps();
      for (u32 k = 0; k < 3; ++k) sum = _mm_add_ps(sum, _mm_mul_ps(w[k], _mm_set1_ps(vertex[k][4 + a * 4 + c])));
      _mm_storeu_ps(quad.Lanes(a, c), _mm_div_ps(sum, oneOverW));
    }
  }
}

// Two 64-bit integers as doubles. Below 2^51 in size the integer added to
// the bits of 2^52 + 2^51 is that double plus the integer, exactly (one
// integer add and one subtraction for both, where the conversion
// instruction takes one integer at a time); larger ones are converted one by
// one.
__m128d I64PairToF64(__m128i v, bool small) {
  if (small) {
    const __m128d magic = _mm_set1_pd(6755399441055744.0);  // 2^52 + 2^51
    return _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(v, _mm_castpd_si128(magic))), magic);
  }
  alignas(16) i64 e[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(e), v);
  return _mm_set_pd(static_cast<f64>(e[1]), static_cast<f64>(e[0]));
}

// The weights of one edge at a quad's four pixels (top pair, bottom pair)
// with the four divisions in one vector: the conversions and quotients of
// the two-lane form, so the same floats.
[[gnu::target("avx2")]] inline __m128 WeightsWide(__m128i top, __m128i bottom, bool small, f64 area) {
  __m256d e;
  if (small) {
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);  // 2^52 + 2^51
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(top), bottom, 1);
    e = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(both, _mm256_castpd_si256(magic))), magic);
  } else {
    e = _mm256_insertf128_pd(_mm256_castpd128_pd256(I64PairToF64(top, false)), I64PairToF64(bottom, false), 1);
  }
  return _mm256_cvtpd_ps(_mm256_div_pd(e, _mm256_set1_pd(area)));
}

// A triangle's attributes laid out for InterpolateQuadWide, made once per
// primitive and tile: for attribute a, components c and c + 1 (pair c / 2)
// and vertex k, the value of c in the low four lanes and of c + 1 in the
// high four (built at every quad from the vertices, they took a third of
// the interpolation's instructions).
struct WideAttributes {
  alignas(32) f32 values[kMaxAttributes][2][3][8];
};

[[gnu::target("avx2")]] inline void PrepareWideAttributes(const DrawJob& job, const u32* v, WideAttributes& wide) {
  for (u32 k = 0; k < 3; ++k) {
    const f32* vertex = job.Vertex(v[k]);
    for (u32 a = 0; a < job.attributes; ++a)
      for (u32 pair = 0; pair < 2; ++pair) {
        const f32* at = vertex + 4 + a * 4 + 2 * pair;
        _mm256_store_ps(wide.values[a][pair][k], _mm256_set_m128(_mm_set1_ps(at[1]), _mm_set1_ps(at[0])));
      }
  }
}

// InterpolateQuad with two components of an attribute in one 256-bit
// vector (the four pixels of component c below, of c + 1 above): the same
// products, sums from 0 and quotients per lane, so the same bits.
[[gnu::target("avx2")]] inline void InterpolateQuadWide(const DrawJob& job, const u32* v, const WideAttributes& wide,
                                                        const __m128 w[3], Quad& quad) {
  const f32* vertex[3] = {job.Vertex(v[0]), job.Vertex(v[1]), job.Vertex(v[2])};
  const __m128 oneOverW = QuadDepthAndOneOverW(job, vertex, w, quad);
  const __m256 divisor = _mm256_set_m128(oneOverW, oneOverW);
  __m256 weight[3];
#pragma GCC unroll 4
  for (u32 k = 0; k < 3; ++k) weight[k] = _mm256_set_m128(w[k], w[k]);
  for (u32 a = 0; a < job.attributes; ++a) {
    f32* const lanes = quad.Lanes(a, 0);
#pragma GCC unroll 4
    for (u32 pair = 0; pair < 2; ++pair) {
      __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 4
      for (u32 k = 0; k < 3; ++k)
        sum = _mm256_add_ps(sum, _mm256_mul_ps(weight[k], _mm256_load_ps(wide.values[a][pair][k])));
      const __m256 value = _mm256_div_ps(sum, divisor);
      _mm_storeu_ps(lanes + 2 * pair * shader::kLanes, _mm256_castps256_ps128(value));
      _mm_storeu_ps(lanes + (2 * pair + 1) * shader::kLanes, _mm256_extractf128_ps(value, 1));
    }
  }
}

// The short loops over a triangle's three edges or vertices and a quad's
// four pixels here and in the interpolation are unrolled by pragma: as
// loops, GCC kept their vectors (edge values, weights) in arrays on the
// stack, stored and read back at every quad (fill bench at one worker,
// unrolled: W1 +16%, W2 +11%, W3 +9%).
template <bool kWide>
[[gnu::always_inline]] inline u64 TriangleBody(const DrawJob& job, Sampler& sampler, const Primitive& p, i32 x0, i32 y0,
                                               i32 x1, i32 y1) {
  const i32 minX = std::max(p.minX, x0), minY = std::max(p.minY, y0);
  const i32 maxX = std::min(p.maxX, x1 - 1), maxY = std::min(p.maxY, y1 - 1);
  if (minX > maxX || minY > maxY) return 0;
  const i32 firstX = minX & ~1;
  // Edge k runs from vertex k + 1 to vertex k + 2; it holds pixels on its
  // line when it is a top or a left edge.
  i64 ex[3], ey[3], ax[3], ay[3];
  i64 outside[3];
  // Whether every edge value in the box stays below 2^51 in size (then
  // I64PairToF64 converts by its exact shortcut): |ex| |dy| + |ey| |dx| over
  // the box's corners (the quads reach one pixel past it).
  bool small = true;
  for (u32 k = 0; k < 3; ++k) {
    const u32 a = (k + 1) % 3, b = (k + 2) % 3;
    ax[k] = p.x[a];
    ay[k] = p.y[a];
    ex[k] = p.x[b] - p.x[a];
    ey[k] = p.y[b] - p.y[a];
    const bool topLeft = (ey[k] == 0 && ex[k] > 0) || ey[k] < 0;
    outside[k] = topLeft ? 0 : 1;
    const i64 dy = std::max(std::abs(i64{minY & ~1} * 256 - ay[k]), std::abs((i64{maxY} + 2) * 256 - ay[k]));
    const i64 dx = std::max(std::abs(i64{firstX} * 256 - ax[k]), std::abs((i64{maxX} + 2) * 256 - ax[k]));
    constexpr i64 kLimit = i64{1} << 25;  // both factors below 2^25: each product below 2^50
    small = small && std::abs(ex[k]) < kLimit && std::abs(ey[k]) < kLimit && dx < kLimit && dy < kLimit;
  }
  const f64 area = static_cast<f64>(p.area);
  PixelPipeline<kWide> pipeline(job, sampler, p);
  WideAttributes wide;
  if constexpr (kWide) PrepareWideAttributes(job, p.v, wide);
  u64 passed = 0;
  // Edge functions are integers: stepping them by their exact increments
  // gives the values computed at each pixel. Each edge's values of a quad's
  // top pixels are one vector of two 64-bit lanes (left, right), those of
  // its bottom pixels another.
  __m128i stepY[3], stepQuad[3], outsides[3];
  i64 stepX[3];
  for (u32 k = 0; k < 3; ++k) {
    stepX[k] = -ey[k] * 256;
    stepY[k] = _mm_set1_epi64x(ex[k] * 256);
    stepQuad[k] = _mm_set1_epi64x(2 * stepX[k]);
    outsides[k] = _mm_set1_epi64x(outside[k]);
  }
  const __m128d divisor = _mm_set1_pd(area);
  for (i32 qy = minY & ~1; qy <= maxY; qy += 2) {
    // Which of the quad's rows and columns lie in the box (qy <= maxY and
    // qy + 1 >= minY hold in the loop; so do the same for qx), as bits of
    // the pixels (top-left, top-right, bottom-left, bottom-right).
    const u32 rows = (qy >= minY ? 0x3u : 0u) | (qy + 1 <= maxY ? 0xCu : 0u);
    __m128i top[3];
#pragma GCC unroll 4
    for (u32 k = 0; k < 3; ++k) {
      const i64 row = ex[k] * (i64{qy} * 256 - ay[k]) - ey[k] * (i64{firstX} * 256 - ax[k]);
      top[k] = _mm_set_epi64x(row + stepX[k], row);
    }
    for (i32 qx = firstX; qx <= maxX; qx += 2) {
      __m128i bottom[3];
#pragma GCC unroll 4
      for (u32 k = 0; k < 3; ++k) bottom[k] = _mm_add_epi64(top[k], stepY[k]);
      // On an edge's line only top and left edges hold the pixel: e > 0,
      // or e == 0 on such an edge, is e - outside >= 0; the three tests
      // are one sign test of their OR (no branches), the signs of both
      // lanes read at once.
      const __m128i topSigns =
          _mm_or_si128(_mm_or_si128(_mm_sub_epi64(top[0], outsides[0]), _mm_sub_epi64(top[1], outsides[1])),
                       _mm_sub_epi64(top[2], outsides[2]));
      const __m128i bottomSigns =
          _mm_or_si128(_mm_or_si128(_mm_sub_epi64(bottom[0], outsides[0]), _mm_sub_epi64(bottom[1], outsides[1])),
                       _mm_sub_epi64(bottom[2], outsides[2]));
      const u32 outsideEdges = static_cast<u32>(_mm_movemask_pd(_mm_castsi128_pd(topSigns))) |
                               (static_cast<u32>(_mm_movemask_pd(_mm_castsi128_pd(bottomSigns))) << 2);
      const u32 columns = (qx >= minX ? 0x5u : 0u) | (qx + 1 <= maxX ? 0xAu : 0u);
      const u32 covered = ~outsideEdges & columns & rows;
      // A quad without a covered pixel is not shaded: its attributes are
      // not needed.
      if (covered == 0) {
#pragma GCC unroll 4
        for (u32 k = 0; k < 3; ++k) top[k] = _mm_add_epi64(top[k], stepQuad[k]);
        continue;
      }
      Quad& quad = pipeline.Next();
#pragma GCC unroll 4
      for (u32 l = 0; l < 4; ++l) {
        quad.x[l] = qx + static_cast<i32>(l & 1u);
        quad.y[l] = qy + static_cast<i32>(l >> 1);
        quad.covered[l] = ((covered >> l) & 1u) != 0;
      }
      // The weights e / area in double precision, two divisions at once,
      // rounded to single precision: w[k] holds edge k's for the 4 pixels.
      __m128 w[3];
#pragma GCC unroll 4
      for (u32 k = 0; k < 3; ++k) {
        if constexpr (kWide) {
          w[k] = WeightsWide(top[k], bottom[k], small, area);
        } else {
          const __m128d low = _mm_div_pd(I64PairToF64(top[k], small), divisor);
          const __m128d high = _mm_div_pd(I64PairToF64(bottom[k], small), divisor);
          w[k] = _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
        }
        top[k] = _mm_add_epi64(top[k], stepQuad[k]);
      }
      if constexpr (kWide) {
        InterpolateQuadWide(job, p.v, wide, w, quad);
      } else {
        InterpolateQuad(job, p.v, w, quad);
      }
      passed += pipeline.Commit();
    }
  }
  return passed + pipeline.Finish();
}

// The triangle loop twice: for processors with AVX2 and FMA (the doubles of a
// quad's weights four to a vector, colour conversions and destination reads
// eight pixels a step; fill bench at one worker: W1 +20%, W2 +10%, W4 +9%,
// W3 +4% with the conversions in doubles) and for the others. The AVX2 form
// goes with DeviceConfig::simdLanes, so turning the lanes off also compares
// the two forms (the same bits).
[[gnu::target("avx2,fma")]] u64 u64_TriangleAvx2(const DrawJob& job, Sampler& sampler, const Primitive& p, i32 x0,
                                                 i32 y0, i32 x1, i32 y1) {
  return TriangleBody<true>(job, sampler, p, x0, y0, x1, y1);
}
u64 u64_TriangleDefault(const DrawJob& job, Sampler& sampler, const Primitive& p, i32 x0, i32 y0, i32 x1, i32 y1) {
  return TriangleBody<false>(job, sampler, p, x0, y0, x1, y1);
}
u64 u64_Triangle(const DrawJob& job, Sampler& sampler, const Primitive& p, i32 x0, i32 y0, i32 x1, i32 y1) {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return avx2 && job.simdLanes ? u64_TriangleAvx2(job, sampler, p, x0, y0, x1, y1)
                               : u64_TriangleDefault(job, sampler, p, x0, y0, x1, y1);
}

u64 u64_Line(const DrawJob& job, Sampler& sampler, const Primitive& p, i32 x0, i32 y0, i32 x1, i32 y1) {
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
  PixelPipeline<false> pipeline(job, sampler, p);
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
      Interpolate<2>(job, p.v, w, quad, l);
    }
    passed += pipeline.Commit();
  }
  return passed + pipeline.Finish();
}

u64 u64_Point(const DrawJob& job, Sampler& sampler, const Primitive& p, i32 x0, i32 y0, i32 x1, i32 y1) {
  const f32* v = job.Vertex(p.v[0]);
  const i64 px = static_cast<i64>(std::floor(v[0] + 0.5f)), py = static_cast<i64>(std::floor(v[1] + 0.5f));
  if (px < x0 || px >= x1 || py < y0 || py >= y1 || !b_InClip(job, static_cast<i32>(px), static_cast<i32>(py))) {
    return 0;
  }
  PixelPipeline<false> pipeline(job, sampler, p);
  Quad& quad = pipeline.Next();
  const i32 qx = static_cast<i32>(px) & ~1, qy = static_cast<i32>(py) & ~1;
  const f32 one = 1.0f;
  for (u32 l = 0; l < 4; ++l) {
    quad.x[l] = qx + static_cast<i32>(l & 1u);
    quad.y[l] = qy + static_cast<i32>(l >> 1);
    quad.covered[l] = quad.x[l] == px && quad.y[l] == py;
    Interpolate<1>(job, p.v, &one, quad, l);
  }
  return pipeline.Commit() + pipeline.Finish();
}

}  // namespace

void PreparePixelStates(DrawJob& job) {
  PixelStates& st = job.states;
  st.alphaTest = Rs(job, RS::AlphaTestEnable) != 0;
  st.alphaFunc = Rs(job, RS::AlphaFunc);
  st.alphaRef = Rs(job, RS::AlphaRef) & 0xFFu;
  st.depthTest = Rs(job, RS::ZEnable) != 0;
  st.depthWrite = Rs(job, RS::ZWriteEnable) != 0;
  st.depthFunc = Rs(job, RS::ZFunc);
  st.stencil = job.depth.stencil && Rs(job, RS::StencilEnable) != 0;
  st.stencilRef = Rs(job, RS::StencilRef) & 0xFFu;
  st.stencilMask = Rs(job, RS::StencilMask);
  st.stencilWriteMask = Rs(job, RS::StencilWriteMask) & 0xFFu;
  const RS sides[2][4] = {{RS::StencilFunc, RS::StencilFail, RS::StencilZFail, RS::StencilPass},
                          {RS::CCW_StencilFunc, RS::CCW_StencilFail, RS::CCW_StencilZFail, RS::CCW_StencilPass}};
  for (u32 side = 0; side < 2; ++side)
    for (u32 k = 0; k < 4; ++k) st.stencilOps[side][k] = Rs(job, sides[side][k]);
  st.blend = Rs(job, RS::AlphaBlendEnable) != 0;
  const bool separate = Rs(job, RS::SeparateAlphaBlendEnable) != 0;
  st.colourBlend[0] = Rs(job, RS::SrcBlend);
  st.colourBlend[1] = Rs(job, RS::DestBlend);
  st.colourBlend[2] = Rs(job, RS::BlendOp);
  st.alphaBlend[0] = separate ? Rs(job, RS::SrcBlendAlpha) : st.colourBlend[0];
  st.alphaBlend[1] = separate ? Rs(job, RS::DestBlendAlpha) : st.colourBlend[1];
  st.alphaBlend[2] = separate ? Rs(job, RS::BlendOpAlpha) : st.colourBlend[2];
  const Colour factor = ColourFromD3D(Rs(job, RS::BlendFactor));
  st.blendConstant[0] = factor.r;
  st.blendConstant[1] = factor.g;
  st.blendConstant[2] = factor.b;
  st.blendConstant[3] = factor.a;
  static constexpr RS kMasks[kMaxRenderTargets] = {RS::ColorWriteEnable, RS::ColorWriteEnable1, RS::ColorWriteEnable2,
                                                   RS::ColorWriteEnable3};
  st.targetsWritten = 0;
  for (u32 i = 0; i < kMaxRenderTargets; ++i) {
    st.writeMasks[i] = Rs(job, kMasks[i]) & 0xFu;
    if (job.targets[i].data != nullptr && (job.program->colorOutputs & (1u << i)) != 0 && st.writeMasks[i] != 0) {
      st.targetsWritten |= 1u << i;
    }
  }
  st.slopeScaleBias = RsFloat(job, RS::SlopeScaleDepthBias);
  st.depthBias = RsFloat(job, RS::DepthBias);
  st.anyDepthOffset = Rs(job, RS::SlopeScaleDepthBias) != 0 || Rs(job, RS::DepthBias) != 0;
}

u64 u64_RasterizePrimitive(const DrawJob& job, Sampler& sampler, const Primitive& primitive, i32 x0, i32 y0, i32 x1,
                           i32 y1) {
  switch (primitive.kind) {
    case PrimKind::Triangle: return u64_Triangle(job, sampler, primitive, x0, y0, x1, y1);
    case PrimKind::Line: return u64_Line(job, sampler, primitive, x0, y0, x1, y1);
    case PrimKind::Point: return u64_Point(job, sampler, primitive, x0, y0, x1, y1);
  }
  return 0;
}

}  // namespace gfx::detail
