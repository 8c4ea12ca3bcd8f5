// Texture sampling of the rasterizer and of vertex shaders: textures decoded
// once per level into linear RGBA floats (kept until the level changes), and
// the sampler that shader texture instructions call.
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

#include <map>
#include <memory>
#include <vector>

#include "platform/gfx/objects.h"
#include "platform/gfx/shader/interpreter.h"

namespace gfx::detail {

// One level (of one face) as RGBA floats, x fastest, then y, then z.
struct DecodedLevel {
  u32 width = 0, height = 0, depth = 0;
  std::vector<f32> texels;
  const f32* At(u32 x, u32 y, u32 z) const {
    return texels.data() + ((static_cast<size_t>(z) * height + y) * width + x) * 4;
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

// Decodes one stored level: colour formats through DecodeColour, DXT1/3/5
// through libsquish (three-colour DXT1 texels are transparent black), depth
// formats as the depth in r, g, b and a.
DecodedLevel DecodeLevel(const PixelStorage& storage, u32 face, u32 level);

// Decoded textures by object id; a level is decoded again when its
// generation changes.
class TextureCache {
 public:
  std::shared_ptr<const DecodedTexture> Get(ObjectBase& texture);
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
  };
  const Prepared& Prepare(u32 sampler);
  Prepared m_Prepared[kPixelSamplerCount];
};

}  // namespace gfx::detail
