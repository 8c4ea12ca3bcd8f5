// Texture sampling of the rasterizer and of vertex shaders: textures decoded
// once per level into linear RGBA floats, or kept in their 8-bit texels
// (kept until the level changes), and the sampler that shader texture
// instructions call.
//
// Rules: address modes work on integer texel indices (wrap = positive modulo,
// mirror with period 2n, clamp, border = border colour, mirror-once = mirror
// then clamp). Point: i = floor(u * n). Linear: t = u * n - 0.5, i0 =
// floor(t), f = t - i0, a + f * (b - a) in x, then y, then z. LOD: rho = the
// longer of the texel-space gradients in x and y, lambda = log2(rho) +
// MipMapLodBias (+ the texldb bias); lambda <= 0 takes MagFilter at the base
// level, else MinFilter; MipFilter None takes the base level, Point level
// floor(lambda + 0.5), Linear blends floor(lambda) and the next by
// frac(lambda); levels are clamped to [MaxMipLevel, levels - 1].
// Anisotropic filters as Linear. Cube maps pick the face of the largest
// coordinate magnitude (ties: z, then y, then x) and never filter across
// faces. texldl takes its LOD from w.
#pragma once

#include <emmintrin.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "platform/gfx/objects.h"
#include "platform/gfx/shader/interpreter.h"

namespace gfx::detail {

// An 8-bit unsigned normalised value as the device reads it: v / 255 in
// single precision, correctly rounded (f32_FromUnorm's division).
inline constexpr std::array<f32, 256> kUnorm8 = [] {
  std::array<f32, 256> table{};
  for (u32 v = 0; v < 256; ++v) table[v] = static_cast<f32>(v) / 255.0f;
  return table;
}();

// Four bytes (one a 32-bit lane) as kUnorm8 has them, made as the double
// product v * (1 / 255) rounded to single precision: for every byte the same
// float as the division (a test checks all 256), without the divider, which
// the rasterizer's weights and the perspective divide keep busy.
inline __m128 UnormLanes4(__m128i v) {
  const __m128d scale = _mm_set1_pd(1.0 / 255.0);
  const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(v), scale));
  const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), scale));
  return _mm_movelh_ps(low, high);
}

// How a decoded level keeps its texels.
//   Float: RGBA floats (every format without a byte form below).
//   L8 (l, l, l, 1), A8 (0, 0, 0, a): one byte a texel.
//   A8L8 (l, l, l, a): two bytes, luminance first.
// Byte levels read a texel as the floats the float form would hold (through
// kUnorm8), so every path gives the same bits with either form; they take
// an eighth to a sixteenth of the memory of the float form, and a changed
// level (a video plane) is copied, not widened: a video frame's conversion
// draw (four one-byte planes), with the four-pixel writes of the pixel
// pipeline, takes a third less processor time when the frame is new, a
// tenth less when it was sampled before. Four-channel bytes
// (A8R8G8B8) stay floats: turning four channels into floats at each read
// cost more than the smaller level saved (textured, blended quads ran at
// about half their rate).
enum class TexelStore : u8 { Float, L8, A8, A8L8 };

// One level (of one face), x fastest, then y, then z.
struct DecodedLevel {
  u32 width = 0, height = 0, depth = 0;
  TexelStore store = TexelStore::Float;
  std::vector<f32> texels;  // Float: four floats a texel
  std::vector<u8> bytes;    // the byte stores: texels packed, rows without padding
  // The texel at an index inside the level as (r, g, b, a).
  __m128 Texel(size_t index) const {
    switch (store) {
      case TexelStore::Float: return _mm_loadu_ps(texels.data() + index * 4);
      case TexelStore::L8: {
        const f32 l = kUnorm8[bytes[index]];
        return _mm_set_ps(1.0f, l, l, l);
      }
      case TexelStore::A8: return _mm_set_ps(kUnorm8[bytes[index]], 0.0f, 0.0f, 0.0f);
      case TexelStore::A8L8: {
        const f32 l = kUnorm8[bytes[index * 2]];
        return _mm_set_ps(kUnorm8[bytes[index * 2 + 1]], l, l, l);
      }
    }
    return _mm_setzero_ps();
  }
  __m128 Texel(u32 x, u32 y, u32 z) const {
    return Texel((static_cast<size_t>(z) * height + y) * width + x);
  }
};

struct DecodedTexture {
  ResourceType type = ResourceType::Texture;
  u32 faces = 1;
  u32 levels = 0;
  std::vector<std::shared_ptr<const DecodedLevel>> level;  // face-major
  const DecodedLevel& Level(u32 face, u32 index) const { return *level[face * levels + index]; }
};

// An A8R8G8B8 word as (r, g, b, a): DecodeColour's division of each byte by
// 255, the four channels at once.
inline __m128 DecodeArgbWord(u32 v) {
  const __m128i bytes = _mm_set_epi32(static_cast<i32>(v >> 24), static_cast<i32>(v & 0xFFu),
                                      static_cast<i32>((v >> 8) & 0xFFu), static_cast<i32>((v >> 16) & 0xFFu));
  return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
}

class Backend;  // device_impl.h

// Decodes one stored level into `out`: L8, A8 and A8L8 into the byte
// stores, other colour formats through DecodeColour, DXT1/3/5 through
// libsquish (three-colour DXT1 texels are transparent black), depth formats
// as the depth in r, g, b and a. A level decoded again into the same
// DecodedLevel keeps its memory (written over, never filled first). With
// `workers`, a large 2D level is decoded in bands of rows through
// Backend::ParallelFor (each band writes only its own rows: the same
// floats on any worker count).
void DecodeLevelInto(const PixelStorage& storage, u32 face, u32 level, DecodedLevel* out, Backend* workers);
DecodedLevel DecodeLevel(const PixelStorage& storage, u32 face, u32 level);

// Decoded textures by object id; a level is decoded again when its
// generation changes, into its old memory when no draw can still read it.
// `workers` (may be null) share the decoding of large levels.
class TextureCache {
 public:
  std::shared_ptr<const DecodedTexture> Get(ObjectBase& texture, Backend* workers = nullptr);
  void Forget(u32 id) { m_Entries.erase(id); }

 private:
  struct Entry {
    std::vector<u32> generations;
    std::shared_ptr<const DecodedTexture> decoded;
  };
  std::map<u32, Entry> m_Entries;
};

// What a sampler reads: its texture (null when none is bound) and states.
struct SamplerBinding {
  std::shared_ptr<const DecodedTexture> texture;
  u32 states[kSamplerStateLimit] = {};
};

// The texture source of one shader run. `pixel` sampling takes implicit
// derivatives from the 2x2 quads of lanes (0-3, 4-7); vertex sampling has
// none (LOD 0 unless texldl or texldd give one). With `simd`, the gradients
// and their lengths of a quad's four pixels are computed at once in SSE2,
// with the IEEE operations of the one-pixel path in the same order (the same
// bits; tests compare both). A sampler belongs to one thread: it keeps the
// last level-of-detail logarithm it took.
class Sampler final : public shader::TextureSource {
 public:
  Sampler(const SamplerBinding* bindings, u32 count, bool pixel, bool simd = false)
      : mpo_Bindings(bindings), mu32_Count(count), mb_Pixel(pixel), mb_Simd(simd) {}
  void Sample(const shader::TextureRequest& request, shader::LaneVector* out) override;
  void InlineSources(u32 sampler, const void** sources) override;

 private:
  const SamplerBinding* mpo_Bindings;
  u32 mu32_Count;
  bool mb_Pixel;
  bool mb_Simd;
  // The last LOD logarithm taken (NaN: none yet).
  f32 mf_MemoRho = __builtin_nanf("");
  f32 mf_MemoLog2 = 0.0f;
  // A binding's states as Sample reads them, decoded at its first read (the
  // bindings do not change while a sampler lives): decoding them on every
  // read of 8 lanes cost more than a point read of the lanes.
  struct Prepared {
    bool ready = false;
    bool cube;
    u32 dims, gradientDims, levels, baseLevel;
    f32 sizes[3];
    f32 border[4];
    u32 modes[3];
    f32 lodBias;
    u32 magFilter, minFilter, mipFilter;
    // A 2D texture read with one filter at its base level whatever the
    // gradients (no mip level choice, no bias, one filter): a plain read of
    // 8 lanes is two four-lane reads of that level.
    bool oneFilter;
    // oneFilter on a float level with lane address modes (b_FilterLanes),
    // or on an L8 or A8 level read with point filtering: compiled shaders
    // read it themselves.
    bool inlined;
    shader::InlineLevel inlineLevel;
    // Point mip filter over float levels with lane address modes, no bias:
    // compiled shaders choose the level and read it themselves.
    bool mipsInlined;
    shader::InlineMips inlineMips;
  };
  const Prepared& Prepare(u32 sampler) {
    const Prepared& prepared = m_Prepared[sampler];
    return prepared.ready ? prepared : PrepareFirst(sampler);
  }
  // Fills a binding's Prepared at its first read.
  const Prepared& PrepareFirst(u32 sampler);
  Prepared m_Prepared[kPixelSamplerCount];
};

}  // namespace gfx::detail
