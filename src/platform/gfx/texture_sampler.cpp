#include "platform/gfx/texture_sampler.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <squish.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/shader/mathfn.h"

namespace gfx::detail {

namespace {

// A8R8G8B8 (X8R8G8B8: `opaque`, alpha read as 255) texels as DecodeColour
// gives them, four texels at a time: a channel of four texels a vector, each
// byte divided by 255 as DecodeArgbWord does, then turned into four RGBA
// texels. A render target sampled by the next pass is decoded again after
// every draw into it: for the two-pass blur fill workload at 640x480 this
// decode took about a tenth of the frame a texel at a time, and the workload
// runs 6% faster with it. `row` is the first of `rows` rows of one slice.
void DecodeArgbRows(const u8* row, u32 rows, u32 width, u32 pitch, bool opaque, f32* texel) {
  const __m128i alpha = _mm_set1_epi32(opaque ? static_cast<i32>(0xFF000000u) : 0);
  const __m128i mask = _mm_set1_epi32(0xFF);
  const __m128 scale = _mm_set1_ps(255.0f);
  for (u32 y = 0; y < rows; ++y, row += pitch) {
    u32 x = 0;
    for (; x + 4 <= width; x += 4, texel += 16) {
      const __m128i words =
          _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + static_cast<size_t>(x) * 4)), alpha);
      __m128 r = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), mask)), scale);
      __m128 g = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), mask)), scale);
      __m128 b = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(words, mask)), scale);
      __m128 a = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(words, 24)), scale);
      _MM_TRANSPOSE4_PS(r, g, b, a);
      _mm_storeu_ps(texel, r);
      _mm_storeu_ps(texel + 4, g);
      _mm_storeu_ps(texel + 8, b);
      _mm_storeu_ps(texel + 12, a);
    }
    for (; x < width; ++x, texel += 4) {
      u32 word;
      std::memcpy(&word, row + static_cast<size_t>(x) * 4, 4);
      _mm_storeu_ps(texel, DecodeArgbWord(opaque ? word | 0xFF000000u : word));
    }
  }
}

// Other colour formats through DecodeColour, depth formats as the depth in
// r, g, b and a; `row` as for DecodeArgbRows.
void DecodeTexelRows(const u8* row, u32 rows, u32 width, u32 pitch, Format format, u32 bytes, bool depth,
                     f32* texel) {
  for (u32 y = 0; y < rows; ++y, row += pitch) {
    for (u32 x = 0; x < width; ++x, texel += 4) {
      if (depth) {
        const f32 d = f32_DecodeDepth(format, row + static_cast<size_t>(x) * bytes);
        texel[0] = texel[1] = texel[2] = texel[3] = d;
      } else {
        const Colour c = DecodeColour(format, row + static_cast<size_t>(x) * bytes);
        texel[0] = c.r;
        texel[1] = c.g;
        texel[2] = c.b;
        texel[3] = c.a;
      }
    }
  }
}

// A 2D level of at least this many texels is decoded in bands of at least
// kBandRows rows across the workers, at most kMaxBands of them (fewer than
// the back end's kCallerTasks, so that while tiles are in flight the bands
// run on the calling thread as before instead of waiting for the tiles).
constexpr size_t kBandTexels = 256 * 256;
constexpr u32 kBandRows = 16;
constexpr u32 kMaxBands = 32;

}  // namespace

void DecodeLevelInto(const PixelStorage& storage, u32 face, u32 level, DecodedLevel* decoded, Backend* workers) {
  DecodedLevel& out = *decoded;
  const LevelLayout& layout = storage.Level(level);
  out.width = layout.width;
  out.height = layout.height;
  out.depth = layout.depth;
  const u8* data = storage.p_Data(face, level);
  const Format format = storage.e_Stored();
  const u32 bytes = u32_PixelBytes(format);
  const TexelStore store = format == Format::L8     ? TexelStore::L8
                           : format == Format::A8   ? TexelStore::A8
                           : format == Format::A8L8 ? TexelStore::A8L8
                                                    : TexelStore::Float;
  const size_t texels = static_cast<size_t>(layout.width) * layout.height * layout.depth;
  if (store != TexelStore::Float && data != nullptr) {
    // The rows as stored, without their padding.
    out.store = store;
    out.texels.clear();
    const size_t rowBytes = static_cast<size_t>(layout.width) * bytes;
    out.bytes.resize(rowBytes * layout.height * layout.depth);
    u8* dst = out.bytes.data();
    for (u32 z = 0; z < layout.depth; ++z) {
      for (u32 y = 0; y < layout.height; ++y, dst += rowBytes) {
        std::memcpy(dst, data + static_cast<size_t>(z) * layout.slicePitch + static_cast<size_t>(y) * layout.pitch,
                    rowBytes);
      }
    }
    return;
  }
  out.store = TexelStore::Float;
  out.bytes.clear();
  const FormatInfo* info = po_FindFormat(format);
  const bool argb = format == Format::A8R8G8B8 || format == Format::X8R8G8B8;
  const bool rows = bytes != 0 && info != nullptr && info->blockBytes == 0 && (info->colour || info->depth);
  const bool dxt = info != nullptr && info->blockBytes != 0 &&
                   (format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5);
  if (data == nullptr || !(rows || dxt)) {
    // Nothing to read: zeros.
    out.texels.assign(texels * 4, 0.0f);
    return;
  }
  // Every texel is written below: a level decoded again keeps its memory
  // as it is until then (no fill).
  out.texels.resize(texels * 4);
  f32* texel = out.texels.data();
  if (dxt) {
    const int flags = format == Format::DXT1 ? squish::kDxt1 : format == Format::DXT3 ? squish::kDxt3 : squish::kDxt5;
    std::vector<u8> rgba(static_cast<size_t>(layout.width) * layout.height * 4);
    for (u32 z = 0; z < layout.depth; ++z) {
      squish::DecompressImage(rgba.data(), static_cast<int>(layout.width), static_cast<int>(layout.height),
                              data + static_cast<size_t>(z) * layout.slicePitch, flags);
      for (u8 v : rgba) *texel++ = static_cast<f32>(v) / 255.0f;
    }
    return;
  }
  // Rows [y0, y1) of slice z; each band writes only its own texels.
  const auto decodeRows = [&](u32 z, u32 y0, u32 y1) {
    const u8* row = data + static_cast<size_t>(z) * layout.slicePitch + static_cast<size_t>(y0) * layout.pitch;
    f32* to = texel + ((static_cast<size_t>(z) * layout.height + y0) * layout.width) * 4;
    if (argb) {
      DecodeArgbRows(row, y1 - y0, layout.width, layout.pitch, format == Format::X8R8G8B8, to);
    } else {
      DecodeTexelRows(row, y1 - y0, layout.width, layout.pitch, format, bytes, info->depth, to);
    }
  };
  const u32 bands = std::min(kMaxBands, layout.height / kBandRows);
  if (workers != nullptr && layout.depth == 1 && texels >= kBandTexels && bands > 1) {
    workers->ParallelFor(bands, [&](u32 band) {
      decodeRows(0, static_cast<u32>(static_cast<u64>(layout.height) * band / bands),
                 static_cast<u32>(static_cast<u64>(layout.height) * (band + 1) / bands));
    });
    return;
  }
  for (u32 z = 0; z < layout.depth; ++z) decodeRows(z, 0, layout.height);
}

DecodedLevel DecodeLevel(const PixelStorage& storage, u32 face, u32 level) {
  DecodedLevel out;
  DecodeLevelInto(storage, face, level, &out, nullptr);
  return out;
}

std::shared_ptr<const DecodedTexture> TextureCache::Get(ObjectBase& texture, Backend* workers) {
  const PixelStorage& storage = texture.mpo_Texture->storage;
  const u32 faces = storage.u32_Faces();
  const u32 levels = storage.u32_Levels();
  Entry& entry = m_Entries[texture.mu32_Id];
  const size_t count = static_cast<size_t>(faces) * levels;
  const bool known = entry.decoded != nullptr && entry.generations.size() == count;
  bool current = known;
  for (u32 f = 0; f < faces && current; ++f)
    for (u32 l = 0; l < levels && current; ++l)
      current = entry.generations[f * levels + l] == storage.u32_Generation(f, l);
  if (current) return entry.decoded;
  // A changed level is decoded into its old memory when nothing but this
  // cache can reach it: no draw holds the texture (the cache's pointer is
  // its only one) and no texture handed out before shares the level. Draws
  // take and drop their pointers on the device's calling thread, and drop
  // them only after the workers that read them are done (the back end's
  // Finish, or a draw never queued), so a count of one leaves no reader.
  // Otherwise the level gets new memory: a queued draw keeps the level it
  // was given. (The textures and levels are made non-const, so writing
  // them through a cast pointer is sound.)
  const bool sole = known && entry.decoded.use_count() == 1;
  const std::shared_ptr<DecodedTexture> fresh =
      sole ? std::const_pointer_cast<DecodedTexture>(entry.decoded) : std::make_shared<DecodedTexture>();
  fresh->type = texture.me_Kind == ObjectKind::CubeTexture     ? ResourceType::CubeTexture
                : texture.me_Kind == ObjectKind::VolumeTexture ? ResourceType::VolumeTexture
                                                               : ResourceType::Texture;
  fresh->faces = faces;
  fresh->levels = levels;
  if (!sole) {
    if (known) {
      fresh->level = entry.decoded->level;
    } else {
      fresh->level.assign(count, nullptr);
    }
  }
  entry.generations.resize(count);
  for (u32 f = 0; f < faces; ++f) {
    for (u32 l = 0; l < levels; ++l) {
      const size_t i = static_cast<size_t>(f) * levels + l;
      const u32 generation = storage.u32_Generation(f, l);
      if (known && entry.generations[i] == generation) continue;
      std::shared_ptr<const DecodedLevel>& slot = fresh->level[i];
      const std::shared_ptr<DecodedLevel> into = sole && slot != nullptr && slot.use_count() == 1
                                                     ? std::const_pointer_cast<DecodedLevel>(slot)
                                                     : std::make_shared<DecodedLevel>();
      DecodeLevelInto(storage, f, l, into.get(), workers);
      slot = into;
      entry.generations[i] = generation;
    }
  }
  entry.decoded = fresh;
  return fresh;
}

namespace {

using shader::LaneVector;

f32 State(const SamplerBinding& b, SS state) { return std::bit_cast<f32>(b.states[static_cast<u32>(state)]); }
u32 StateU(const SamplerBinding& b, SS state) { return b.states[static_cast<u32>(state)]; }

// floor as an integer, far values and NaN kept in a safe range.
i64 FloorIndex(f32 v) {
  if (!(v > -1073741824.0f)) return v != v ? 0 : -1073741824;
  if (v > 1073741824.0f) return 1073741824;
  return static_cast<i64>(std::floor(v));
}

// The texel index an address mode gives, or -1 for the border. Every mode
// keeps an index inside the level; wrap on a power-of-two size is a mask
// (the positive modulo in two's complement).
i64 Address(i64 i, u32 n, u32 mode) {
  const i64 size = n;
  if (i >= 0 && i < size) return i;
  switch (mode) {
    case TexAddress::Mirror: {
      const i64 m = ((i % (2 * size)) + 2 * size) % (2 * size);
      return m < size ? m : 2 * size - 1 - m;
    }
    case TexAddress::Clamp: return std::clamp<i64>(i, 0, size - 1);
    case TexAddress::Border: return i < 0 || i >= size ? -1 : i;
    case TexAddress::MirrorOnce: return std::min<i64>(i < 0 ? -i - 1 : i, size - 1);
    default:  // wrap
      if ((n & (n - 1)) == 0) return i & (size - 1);
      return ((i % size) + size) % size;
  }
}

struct Rgba {
  f32 v[4];
};

// a + f * (b - a) per channel, the four channels in one SSE2 vector (the
// same three rounded operations as one channel at a time).
__m128 Lerp(__m128 a, __m128 b, f32 f) { return _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(f), _mm_sub_ps(b, a))); }

Rgba Lerp(const Rgba& a, const Rgba& b, f32 f) {
  Rgba r;
  _mm_storeu_ps(r.v, Lerp(_mm_loadu_ps(a.v), _mm_loadu_ps(b.v), f));
  return r;
}

// Reads levels of one texture with the sampler's addressing.
struct LevelReader {
  const DecodedLevel& level;
  u32 modes[3];
  Rgba border;
  u32 dims;  // 2 or 3

  Rgba Texel(i64 x, i64 y, i64 z) const {
    const i64 ax = Address(x, level.width, modes[0]);
    const i64 ay = Address(y, level.height, modes[1]);
    const i64 az = dims == 3 ? Address(z, level.depth, modes[2]) : 0;
    if (ax < 0 || ay < 0 || az < 0) return border;
    Rgba r;
    _mm_storeu_ps(r.v, level.Texel(static_cast<u32>(ax), static_cast<u32>(ay), static_cast<u32>(az)));
    return r;
  }

  Rgba Point(const f32 uvw[3]) const {
    return Texel(FloorIndex(uvw[0] * static_cast<f32>(level.width)), FloorIndex(uvw[1] * static_cast<f32>(level.height)),
                 dims == 3 ? FloorIndex(uvw[2] * static_cast<f32>(level.depth)) : 0);
  }

  // Bilinear in 2D: the four texels come from two addressed columns and
  // two addressed rows, each addressed once.
  Rgba Linear2D(const f32 uvw[2]) const {
    const f32 tx = uvw[0] * static_cast<f32>(level.width) - 0.5f;
    const f32 ty = uvw[1] * static_cast<f32>(level.height) - 0.5f;
    const i64 ix = FloorIndex(tx), iy = FloorIndex(ty);
    f32 fx = tx - std::floor(tx), fy = ty - std::floor(ty);
    if (!(fx >= 0.0f && fx < 1.0f)) fx = 0.0f;  // far or NaN coordinates
    if (!(fy >= 0.0f && fy < 1.0f)) fy = 0.0f;
    const i64 x0 = Address(ix, level.width, modes[0]), x1 = Address(ix + 1, level.width, modes[0]);
    const i64 y0 = Address(iy, level.height, modes[1]), y1 = Address(iy + 1, level.height, modes[1]);
    const __m128 edge = _mm_loadu_ps(border.v);
    auto at = [&](i64 x, i64 y) {
      return x < 0 || y < 0 ? edge : level.Texel(static_cast<u32>(x), static_cast<u32>(y), 0);
    };
    const __m128 top = Lerp(at(x0, y0), at(x1, y0), fx);
    const __m128 bottom = Lerp(at(x0, y1), at(x1, y1), fx);
    Rgba r;
    _mm_storeu_ps(r.v, Lerp(top, bottom, fy));
    return r;
  }

  Rgba Linear(const f32 uvw[3]) const {
    if (dims == 2) return Linear2D(uvw);
    i64 i0[3] = {0, 0, 0};
    f32 f[3] = {0.0f, 0.0f, 0.0f};
    const u32 sizes[3] = {level.width, level.height, level.depth};
    for (u32 a = 0; a < dims; ++a) {
      const f32 t = uvw[a] * static_cast<f32>(sizes[a]) - 0.5f;
      i0[a] = FloorIndex(t);
      f[a] = t - std::floor(t);
      if (!(f[a] >= 0.0f && f[a] < 1.0f)) f[a] = 0.0f;  // far or NaN coordinates
    }
    auto plane = [&](i64 z) {
      const Rgba top = Lerp(Texel(i0[0], i0[1], z), Texel(i0[0] + 1, i0[1], z), f[0]);
      const Rgba bottom = Lerp(Texel(i0[0], i0[1] + 1, z), Texel(i0[0] + 1, i0[1] + 1, z), f[0]);
      return Lerp(top, bottom, f[1]);
    };
    return Lerp(plane(i0[2]), plane(i0[2] + 1), f[2]);
  }

  Rgba Filtered(const f32 uvw[3], u32 filter) const {
    return filter == TexFilter::Linear || filter == TexFilter::Anisotropic ? Linear(uvw) : Point(uvw);
  }
};

f32 Length(const f32* v, u32 n) {
  f32 s = v[0] * v[0];
  for (u32 i = 1; i < n; ++i) s = s + v[i] * v[i];
  return std::sqrt(s);
}

// A cube direction as a face and 2D coordinates in [0, 1]; `major` gets the
// magnitude of the major axis.
u32 CubeFace(const f32 dir[3], f32 uv[2], f32* major) {
  const f32 ax = std::fabs(dir[0]), ay = std::fabs(dir[1]), az = std::fabs(dir[2]);
  u32 face;
  f32 sc, tc, ma;
  if (az >= ay && az >= ax) {
    ma = az;
    face = dir[2] >= 0.0f ? 4 : 5;
    sc = dir[2] >= 0.0f ? dir[0] : -dir[0];
    tc = -dir[1];
  } else if (ay >= ax) {
    ma = ay;
    face = dir[1] >= 0.0f ? 2 : 3;
    sc = dir[0];
    tc = dir[1] >= 0.0f ? dir[2] : -dir[2];
  } else {
    ma = ax;
    face = dir[0] >= 0.0f ? 0 : 1;
    sc = dir[0] >= 0.0f ? -dir[2] : dir[2];
    tc = -dir[1];
  }
  *major = ma;
  if (!(ma > 0.0f)) {
    uv[0] = uv[1] = 0.5f;
    return face;
  }
  uv[0] = (sc / ma + 1.0f) * 0.5f;
  uv[1] = (tc / ma + 1.0f) * 0.5f;
  return face;
}


// floor of four floats as integers, for |t| below 2^22: truncation, less one
// where it went up. The same integers as FloorIndex in that range.
__m128i FloorLanes(__m128 t) {
  const __m128i i = _mm_cvttps_epi32(t);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), t)));
}

// Address of four indices for the modes the lane path takes: wrap on a
// power-of-two size (a mask), clamp, and border, whose indices are clamped
// for the load (the caller puts the border colour in the lanes outside).
__m128i AddressLanes(__m128i i, u32 n, u32 mode) {
  const __m128i last = _mm_set1_epi32(static_cast<i32>(n - 1));
  if (mode == TexAddress::Wrap) return _mm_and_si128(i, last);
  i = _mm_andnot_si128(_mm_srai_epi32(i, 31), i);  // max(i, 0)
  const __m128i above = _mm_cmpgt_epi32(i, last);
  return _mm_or_si128(_mm_and_si128(above, last), _mm_andnot_si128(above, i));
}

// The lanes whose index lies outside [0, n) under the border mode (all
// ones), none under other modes.
__m128i OutsideLanes(__m128i i, u32 n, u32 mode) {
  if (mode != TexAddress::Border) return _mm_setzero_si128();
  return _mm_or_si128(_mm_cmplt_epi32(i, _mm_setzero_si128()),
                      _mm_cmpgt_epi32(i, _mm_set1_epi32(static_cast<i32>(n - 1))));
}

bool b_LaneMode(u32 mode, u32 n) {
  return mode == TexAddress::Clamp || mode == TexAddress::Border || (mode == TexAddress::Wrap && (n & (n - 1)) == 0);
}

// `mask` (all ones or zero per lane) picks `border`, else `v`.
__m128 SelectLanes(__m128 mask, __m128 border, __m128 v) {
  return _mm_or_ps(_mm_and_ps(mask, border), _mm_andnot_ps(mask, v));
}

// a + f * (b - a) for four lanes, each with its own fraction.
__m128 LerpLanes(__m128 a, __m128 b, __m128 f) { return _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a))); }

// The texels at four indices of a byte level as the vectors of their
// channels that vary (L8: l; A8: a; A8L8: l, a), lane i from index i;
// answers how many.
u32 u32_GatherBytes(const DecodedLevel& level, const size_t index[4], __m128 out[4]) {
  const u8* b = level.bytes.data();
  const auto unorm = [](u8 v0, u8 v1, u8 v2, u8 v3) {
    return _mm_set_ps(kUnorm8[v3], kUnorm8[v2], kUnorm8[v1], kUnorm8[v0]);
  };
  switch (level.store) {
    case TexelStore::L8:
    case TexelStore::A8: out[0] = unorm(b[index[0]], b[index[1]], b[index[2]], b[index[3]]); return 1;
    case TexelStore::A8L8:
      out[0] = unorm(b[index[0] * 2], b[index[1] * 2], b[index[2] * 2], b[index[3] * 2]);
      out[1] = unorm(b[index[0] * 2 + 1], b[index[1] * 2 + 1], b[index[2] * 2 + 1], b[index[3] * 2 + 1]);
      return 2;
    case TexelStore::Float: break;
  }
  return 0;
}

// Four lanes of a byte level's channels (u32_GatherBytes) as the vectors of
// (r, g, b, a); the channels a store does not keep are constants.
void ExpandByteLanes(TexelStore store, const __m128 v[4], __m128 c[4]) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 luminance = store == TexelStore::A8 ? zero : v[0];
  c[0] = c[1] = c[2] = luminance;
  c[3] = store == TexelStore::L8 ? one : store == TexelStore::A8 ? v[0] : v[1];
}

// Four lanes of one 2D level with one filter, as LevelReader::Filtered gives
// them lane by lane (the same operations in the same order: the same bits),
// with the indices, fractions and addresses of the four lanes computed
// together. Only for wrap on power-of-two sizes, clamp and border, and
// coordinates that land within 2^22 texels: false, with nothing written,
// otherwise. Lane by lane these reads cost more than the filtering itself (a
// floor call per axis and a switch per address). Byte levels are read and
// blended a channel at a time across the four lanes; the channels their
// format lacks are constants, which the bilinear blend leaves so (c + f *
// (c - c) = c for a fraction f in [0, 1)), so without a border they are not
// blended. Under the border mode each tap outside the level (either index)
// takes `border` (r, g, b, a) in place of the texel at its clamped index,
// before any blend, as the one-lane read does.
bool b_FilterLanes(const DecodedLevel& level, const u32 modes[2], u32 filter, const f32 border[4], const f32* u,
                   const f32* v, LaneVector& result, u32 first) {
  if (!b_LaneMode(modes[0], level.width) || !b_LaneMode(modes[1], level.height)) return false;
  const bool linear = filter == TexFilter::Linear || filter == TexFilter::Anisotropic;
  __m128 tx = _mm_mul_ps(_mm_loadu_ps(u), _mm_set1_ps(static_cast<f32>(level.width)));
  __m128 ty = _mm_mul_ps(_mm_loadu_ps(v), _mm_set1_ps(static_cast<f32>(level.height)));
  if (linear) {
    tx = _mm_sub_ps(tx, _mm_set1_ps(0.5f));
    ty = _mm_sub_ps(ty, _mm_set1_ps(0.5f));
  }
  const __m128 limit = _mm_set1_ps(4194304.0f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 inside =
      _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, tx), limit), _mm_cmplt_ps(_mm_andnot_ps(sign, ty), limit));
  if (_mm_movemask_ps(inside) != 0xF) return false;  // also NaN
  const bool bordered = modes[0] == TexAddress::Border || modes[1] == TexAddress::Border;
  const __m128i ix = FloorLanes(tx), iy = FloorLanes(ty);
  const __m128i ix1 = _mm_add_epi32(ix, _mm_set1_epi32(1)), iy1 = _mm_add_epi32(iy, _mm_set1_epi32(1));
  alignas(16) i32 x0[4], y0[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(x0), AddressLanes(ix, level.width, modes[0]));
  _mm_store_si128(reinterpret_cast<__m128i*>(y0), AddressLanes(iy, level.height, modes[1]));
  const size_t width = level.width;
  alignas(16) i32 x1[4], y1[4];
  __m128 fx = _mm_setzero_ps(), fy = _mm_setzero_ps();
  // Under the border mode, the lanes of each tap outside the level: taps
  // (x0, y0), (x1, y0), (x0, y1), (x1, y1).
  __m128 outside[4] = {};
  __m128 edge[4] = {};
  if (bordered) {
    const __m128i outX0 = OutsideLanes(ix, level.width, modes[0]);
    const __m128i outY0 = OutsideLanes(iy, level.height, modes[1]);
    outside[0] = _mm_castsi128_ps(_mm_or_si128(outX0, outY0));
    if (linear) {
      const __m128i outX1 = OutsideLanes(ix1, level.width, modes[0]);
      const __m128i outY1 = OutsideLanes(iy1, level.height, modes[1]);
      outside[1] = _mm_castsi128_ps(_mm_or_si128(outX1, outY0));
      outside[2] = _mm_castsi128_ps(_mm_or_si128(outX0, outY1));
      outside[3] = _mm_castsi128_ps(_mm_or_si128(outX1, outY1));
    }
    for (u32 k = 0; k < 4; ++k) edge[k] = _mm_set1_ps(border[k]);
  }
  if (linear) {
    _mm_store_si128(reinterpret_cast<__m128i*>(x1), AddressLanes(ix1, level.width, modes[0]));
    _mm_store_si128(reinterpret_cast<__m128i*>(y1), AddressLanes(iy1, level.height, modes[1]));
    // The fraction t - floor(t) lies in [0, 1) here.
    fx = _mm_sub_ps(tx, _mm_cvtepi32_ps(ix));
    fy = _mm_sub_ps(ty, _mm_cvtepi32_ps(iy));
  }
  // The channels of the four lanes' tap `tap` at columns xs and rows ys, the
  // border put in (border reads of both stores, as channel vectors).
  const auto tapChannels = [&](const i32* xs, const i32* ys, u32 tap, __m128 c[4]) {
    if (level.store != TexelStore::Float) {
      size_t at[4];
      __m128 kept[4];
      for (u32 i = 0; i < 4; ++i) at[i] = static_cast<size_t>(ys[i]) * width + static_cast<size_t>(xs[i]);
      u32_GatherBytes(level, at, kept);
      ExpandByteLanes(level.store, kept, c);
    } else {
      for (u32 i = 0; i < 4; ++i)
        c[i] = _mm_loadu_ps(level.texels.data() + (static_cast<size_t>(ys[i]) * width + xs[i]) * 4);
      _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    }
    for (u32 k = 0; k < 4; ++k) c[k] = SelectLanes(outside[tap], edge[k], c[k]);
  };
  if (bordered) {
    __m128 c[4];
    tapChannels(x0, y0, 0, c);
    if (linear) {
      __m128 c10[4], c01[4], c11[4];
      tapChannels(x1, y0, 1, c10);
      tapChannels(x0, y1, 2, c01);
      tapChannels(x1, y1, 3, c11);
      for (u32 k = 0; k < 4; ++k) c[k] = LerpLanes(LerpLanes(c[k], c10[k], fx), LerpLanes(c01[k], c11[k], fx), fy);
    }
    for (u32 k = 0; k < 4; ++k) _mm_storeu_ps(&result[k][first], c[k]);
    return true;
  }
  if (level.store != TexelStore::Float) {
    size_t at[4];
    __m128 c00[4];
    for (u32 i = 0; i < 4; ++i) at[i] = static_cast<size_t>(y0[i]) * width + static_cast<size_t>(x0[i]);
    const u32 n = u32_GatherBytes(level, at, c00);
    if (linear) {
      __m128 c10[4], c01[4], c11[4];
      for (u32 i = 0; i < 4; ++i) at[i] = static_cast<size_t>(y0[i]) * width + static_cast<size_t>(x1[i]);
      u32_GatherBytes(level, at, c10);
      for (u32 i = 0; i < 4; ++i) at[i] = static_cast<size_t>(y1[i]) * width + static_cast<size_t>(x0[i]);
      u32_GatherBytes(level, at, c01);
      for (u32 i = 0; i < 4; ++i) at[i] = static_cast<size_t>(y1[i]) * width + static_cast<size_t>(x1[i]);
      u32_GatherBytes(level, at, c11);
      for (u32 k = 0; k < n; ++k) {
        const __m128 top = LerpLanes(c00[k], c10[k], fx);
        const __m128 bottom = LerpLanes(c01[k], c11[k], fx);
        c00[k] = LerpLanes(top, bottom, fy);
      }
    }
    __m128 c[4];
    ExpandByteLanes(level.store, c00, c);
    for (u32 k = 0; k < 4; ++k) _mm_storeu_ps(&result[k][first], c[k]);
    return true;
  }
  const f32* texels = level.texels.data();
  __m128 c[4];
  if (!linear) {
    for (u32 i = 0; i < 4; ++i) c[i] = _mm_loadu_ps(texels + (static_cast<size_t>(y0[i]) * width + x0[i]) * 4);
  } else {
    alignas(16) f32 fxs[4], fys[4];
    _mm_store_ps(fxs, fx);
    _mm_store_ps(fys, fy);
    for (u32 i = 0; i < 4; ++i) {
      const f32* row0 = texels + static_cast<size_t>(y0[i]) * width * 4;
      const f32* row1 = texels + static_cast<size_t>(y1[i]) * width * 4;
      const __m128 top = Lerp(_mm_loadu_ps(row0 + x0[i] * 4), _mm_loadu_ps(row0 + x1[i] * 4), fxs[i]);
      const __m128 bottom = Lerp(_mm_loadu_ps(row1 + x0[i] * 4), _mm_loadu_ps(row1 + x1[i] * 4), fxs[i]);
      c[i] = Lerp(top, bottom, fys[i]);
    }
  }
  _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
  for (u32 k = 0; k < 4; ++k) _mm_storeu_ps(&result[k][first], c[k]);
  return true;
}

// The level a point mip filter takes for a gradient length rho > 1 without
// a bias: floor(log2(rho) + 0.5) is the exponent of rho, plus one when its
// mantissa passes sqrt(2). False near that edge (and for huge or infinite
// rho), where the caller takes the logarithm: off it, log2 is farther than
// 1e-4 from the half and the rounding of the float logarithm cannot move it.
bool b_PointLevel(f32 rho, i64* level) {
  const u32 bits = std::bit_cast<u32>(rho);
  const i32 exponent = static_cast<i32>((bits >> 23) & 0xFFu) - 127;
  if (exponent < 0 || exponent >= 60) return false;
  const f32 mantissa = std::bit_cast<f32>((bits & 0x7FFFFFu) | 0x3F800000u);
  constexpr f32 kLow = 1.41421356f * (1.0f - 1e-4f), kHigh = 1.41421356f * (1.0f + 1e-4f);
  if (mantissa > kLow && mantissa < kHigh) return false;
  *level = exponent + (mantissa >= kHigh ? 1 : 0);
  return true;
}
}  // namespace

const Sampler::Prepared& Sampler::PrepareFirst(u32 sampler) {
  Prepared& prepared = m_Prepared[sampler];
  const SamplerBinding& b = mpo_Bindings[sampler];
  const DecodedTexture& texture = *b.texture;
  prepared.cube = texture.type == ResourceType::CubeTexture;
  prepared.dims = texture.type == ResourceType::VolumeTexture ? 3 : 2;
  prepared.gradientDims = prepared.cube ? 3 : prepared.dims;
  const DecodedLevel& top = texture.Level(0, 0);
  prepared.sizes[0] = static_cast<f32>(top.width);
  prepared.sizes[1] = static_cast<f32>(top.height);
  prepared.sizes[2] = static_cast<f32>(top.depth);
  prepared.levels = texture.levels;
  prepared.baseLevel = std::min<u32>(StateU(b, SS::MaxMipLevel), texture.levels - 1);
  const Colour bc = ColourFromD3D(StateU(b, SS::BorderColor));
  prepared.border[0] = bc.r;
  prepared.border[1] = bc.g;
  prepared.border[2] = bc.b;
  prepared.border[3] = bc.a;
  prepared.modes[0] = StateU(b, SS::AddressU);
  prepared.modes[1] = StateU(b, SS::AddressV);
  prepared.modes[2] = StateU(b, SS::AddressW);
  prepared.lodBias = State(b, SS::MipMapLodBias);
  prepared.magFilter = StateU(b, SS::MagFilter);
  prepared.minFilter = StateU(b, SS::MinFilter);
  prepared.mipFilter = StateU(b, SS::MipFilter);
  const u32 mip = prepared.mipFilter;
  const bool blendsLevels = mip == TexFilter::Linear || mip == TexFilter::Anisotropic;
  const bool oneLevel = !(mip == TexFilter::Point || blendsLevels) || prepared.baseLevel == prepared.levels - 1;
  prepared.oneFilter = !prepared.cube && prepared.dims == 2 && oneLevel && !blendsLevels &&
                       prepared.lodBias == 0.0f && prepared.magFilter == prepared.minFilter;
  // A level compiled code may read in place (b_FilterLanes' conditions on a
  // float level, or with `bytes` an L8 or A8 level read with point
  // filtering: a video frame's planes), described for `filter`.
  const auto describe = [&](const DecodedLevel& level, u32 filter, shader::InlineLevel* out, bool bytes) {
    const bool linear = filter == TexFilter::Linear || filter == TexFilter::Anisotropic;
    const size_t texels = static_cast<size_t>(level.width) * level.height;
    const bool floats = level.store == TexelStore::Float && level.texels.size() == texels * 4;
    const bool byteStore = bytes && !linear && (level.store == TexelStore::L8 || level.store == TexelStore::A8) &&
                           level.bytes.size() == texels;
    if (!(floats || byteStore) || !b_LaneMode(prepared.modes[0], level.width) ||
        !b_LaneMode(prepared.modes[1], level.height)) {
      return false;
    }
    out->store = floats ? shader::kInlineFloats
                 : level.store == TexelStore::L8 ? shader::kInlineL8
                                                  : shader::kInlineA8;
    out->texels = floats ? level.texels.data() : nullptr;
    out->bytes = floats ? nullptr : level.bytes.data();
    out->width = static_cast<i32>(level.width);
    out->height = static_cast<i32>(level.height);
    out->borderU = prepared.modes[0] == TexAddress::Border ? 1 : 0;
    out->borderV = prepared.modes[1] == TexAddress::Border ? 1 : 0;
    out->clampU = prepared.modes[0] == TexAddress::Clamp || out->borderU != 0 ? 1 : 0;
    out->clampV = prepared.modes[1] == TexAddress::Clamp || out->borderV != 0 ? 1 : 0;
    std::memcpy(out->border, prepared.border, sizeof(out->border));
    out->linear = linear ? 1 : 0;
    return true;
  };
  prepared.inlined = mb_Simd && prepared.oneFilter &&
                     describe(texture.Level(0, prepared.baseLevel), prepared.magFilter, &prepared.inlineLevel, true);
  prepared.mipsInlined = mb_Simd && mb_Pixel && !prepared.cube && prepared.dims == 2 && mip == TexFilter::Point &&
                         !oneLevel && prepared.lodBias == 0.0f && prepared.levels <= shader::kInlineMipLevels;
  for (u32 l = prepared.baseLevel; l < prepared.levels && prepared.mipsInlined; ++l) {
    for (u32 f = 0; f < 2 && prepared.mipsInlined; ++f) {
      prepared.mipsInlined = describe(texture.Level(0, l), f == 0 ? prepared.magFilter : prepared.minFilter,
                                      &prepared.inlineMips.levels[f][l], false);
    }
  }
  prepared.inlineMips.width = prepared.sizes[0];
  prepared.inlineMips.height = prepared.sizes[1];
  prepared.inlineMips.baseLevel = prepared.baseLevel;
  prepared.inlineMips.lastLevel = prepared.levels - 1;
  prepared.inlineMips.guess = prepared.baseLevel;
  prepared.ready = true;
  return prepared;
}

void Sampler::InlineSources(u32 sampler, const void** sources) {
  sources[0] = sources[1] = nullptr;
  if (sampler >= std::min(mu32_Count, kPixelSamplerCount) || mpo_Bindings[sampler].texture == nullptr) return;
  const Prepared& prepared = Prepare(sampler);
  if (prepared.inlined) {
    sources[0] = &prepared.inlineLevel;
  } else if (prepared.mipsInlined) {
    sources[1] = &prepared.inlineMips;
  }
}

void Sampler::Sample(const shader::TextureRequest& request, LaneVector* out) {
  const u32 lanes = std::min(request.laneCount, shader::kLanes);
  LaneVector& result = *out;
  const u32 count = std::min(mu32_Count, kPixelSamplerCount);
  const SamplerBinding* binding = request.sampler < count ? &mpo_Bindings[request.sampler] : nullptr;
  if (binding == nullptr || binding->texture == nullptr) {
    for (u32 l = 0; l < shader::kLanes; ++l) {
      result[0][l] = result[1][l] = result[2][l] = 0.0f;
      result[3][l] = 1.0f;
    }
    return;
  }
  const DecodedTexture& texture = *binding->texture;
  const LaneVector& c = *request.coords;
  // Coordinates, projected when asked; lanes past the last are 0.
  LaneVector projected;
  const LaneVector* coordinates = &c;
  if (request.control == shader::kTexProjected || lanes < shader::kLanes) {
    for (u32 l = 0; l < shader::kLanes; ++l) {
      for (u32 k = 0; k < 4; ++k) projected[k][l] = l < lanes ? c[k][l] : 0.0f;
      if (request.control == shader::kTexProjected && l < lanes) {
        for (u32 k = 0; k < 3; ++k) projected[k][l] = projected[k][l] / c[3][l];
      }
    }
    coordinates = &projected;
  }
  const LaneVector& p = *coordinates;
  const Prepared& prepared = Prepare(request.sampler);
  // The common read (see Prepared::oneFilter) without the level-of-detail
  // set-up below: this function's own share of a video frame's conversion
  // (four such reads a pixel) went from 11% to 6%, the conversion 5-7%
  // faster.
  if (mb_Simd && prepared.oneFilter && request.control == shader::kTexPlain && lanes == shader::kLanes) {
    const DecodedLevel& level = texture.Level(0, prepared.baseLevel);
    if (b_FilterLanes(level, prepared.modes, prepared.magFilter, prepared.border, &p[0][0], &p[1][0], result, 0) &&
        b_FilterLanes(level, prepared.modes, prepared.magFilter, prepared.border, &p[0][4], &p[1][4], result, 4)) {
      return;
    }
  }
  const bool cube = prepared.cube;
  const u32 dims = prepared.dims;
  const u32 gradientDims = prepared.gradientDims;
  const f32* sizes = prepared.sizes;
  const u32 levels = prepared.levels;
  const u32 baseLevel = prepared.baseLevel;
  const Rgba border{{prepared.border[0], prepared.border[1], prepared.border[2], prepared.border[3]}};
  const u32* modes = prepared.modes;
  const f32 lodBias = prepared.lodBias;
  const u32 magFilter = prepared.magFilter, minFilter = prepared.minFilter;
  const u32 mipFilter = prepared.mipFilter;
  // When every level choice lands on the base level (no mip filter, or the
  // base is the last level), the level of detail only picks the minifying or
  // magnifying filter, and a linear mip blend of a level with itself does not
  // depend on its fraction. Without a bias, lambda > 0 exactly when rho > 1
  // (log2 is 0 at 1 and keeps its sign on either side), so the logarithm is
  // skipped; when both filters are the same, the gradients are too.
  const bool oneLevel = !(mipFilter == TexFilter::Point || mipFilter == TexFilter::Linear ||
                          mipFilter == TexFilter::Anisotropic) ||
                        baseLevel == levels - 1;
  const bool signOnly = oneLevel && lodBias == 0.0f && request.control != shader::kTexBiased &&
                        request.control != shader::kTexLod;
  const bool filterFree = signOnly && magFilter == minFilter && mipFilter != TexFilter::Linear &&
                          mipFilter != TexFilter::Anisotropic;

  // The lengths of the texel-space gradients of the implicit derivatives,
  // a quad of four pixels at a time (2D and volume textures).
  f32 lengthX[shader::kLanes], lengthY[shader::kLanes];
  const bool quadGradients = mb_Simd && mb_Pixel && !cube && request.control != shader::kTexGrad &&
                             request.control != shader::kTexLod && !filterFree;
  if (quadGradients) {
    for (u32 q = 0; q < shader::kLanes; q += 4) {
      // dx of pixel i: p[q + (i & 2) + 1] - p[q + (i & 2)], 0 when the
      // neighbour is not a lane; dy: p[q + (i & 1) + 2] - p[q + (i & 1)].
      const __m128 validX = _mm_castsi128_ps(_mm_set_epi32(q + 3 < lanes ? -1 : 0, q + 3 < lanes ? -1 : 0,
                                                           q + 1 < lanes ? -1 : 0, q + 1 < lanes ? -1 : 0));
      const __m128 validY = _mm_castsi128_ps(_mm_set_epi32(q + 3 < lanes ? -1 : 0, q + 2 < lanes ? -1 : 0,
                                                           q + 3 < lanes ? -1 : 0, q + 2 < lanes ? -1 : 0));
      __m128 sumX = _mm_setzero_ps(), sumY = _mm_setzero_ps();
      for (u32 k = 0; k < gradientDims; ++k) {
        const f32* row = &p[k][q];
        const __m128 dx = _mm_and_ps(_mm_sub_ps(_mm_set_ps(row[3], row[3], row[1], row[1]),
                                                _mm_set_ps(row[2], row[2], row[0], row[0])),
                                     validX);
        const __m128 dy = _mm_and_ps(_mm_sub_ps(_mm_set_ps(row[3], row[2], row[3], row[2]),
                                                _mm_set_ps(row[1], row[0], row[1], row[0])),
                                     validY);
        const __m128 size = _mm_set1_ps(sizes[k]);
        const __m128 sx = _mm_mul_ps(dx, size), sy = _mm_mul_ps(dy, size);
        // The first square starts the sum, as Length does.
        sumX = k == 0 ? _mm_mul_ps(sx, sx) : _mm_add_ps(sumX, _mm_mul_ps(sx, sx));
        sumY = k == 0 ? _mm_mul_ps(sy, sy) : _mm_add_ps(sumY, _mm_mul_ps(sy, sy));
      }
      _mm_storeu_ps(&lengthX[q], _mm_sqrt_ps(sumX));
      _mm_storeu_ps(&lengthY[q], _mm_sqrt_ps(sumY));
    }
  }

  // One filter at the base level for every lane of a 2D or volume texture:
  // the rest of the level-of-detail work cannot change the result.
  if (filterFree && !cube) {
    const LevelReader reader{texture.Level(0, baseLevel), {modes[0], modes[1], modes[2]}, border, dims};
    for (u32 g = 0; g < lanes; g += 4) {
      if (mb_Simd && dims == 2 &&
          b_FilterLanes(reader.level, modes, magFilter, prepared.border, &p[0][g], &p[1][g], result, g)) {
        continue;
      }
      for (u32 l = g; l < std::min(g + 4, lanes); ++l) {
        const f32 coords[3] = {p[0][l], p[1][l], p[2][l]};
        const Rgba colour = reader.Filtered(coords, magFilter);
        for (u32 k = 0; k < 4; ++k) result[k][l] = colour.v[k];
      }
    }
    for (u32 l = lanes; l < shader::kLanes; ++l)
      for (u32 k = 0; k < 4; ++k) result[k][l] = 0.0f;
    return;
  }

  // The level-of-detail logarithm of a gradient length (the texldb bias
  // aside); with signOnly, only its sign.
  const auto lambdaOf = [&](f32 rho) {
    if (signOnly) return std::fabs(rho) > 1.0f ? 1.0f : 0.0f;
    // Neighbouring pixels often share rho: the logarithm of the last one
    // is kept.
    if (!(rho == mf_MemoRho)) {
      mf_MemoRho = rho;
      mf_MemoLog2 = shader::f32_Log2Abs(rho);
    }
    return mf_MemoLog2 + lodBias;
  };

  const auto laneColour = [&](u32 l) {
    // Gradients of the coordinates in x and y.
    f32 dx[3] = {0.0f, 0.0f, 0.0f}, dy[3] = {0.0f, 0.0f, 0.0f};
    bool haveGradients = false;
    if (request.control == shader::kTexGrad) {
      for (u32 k = 0; k < 3; ++k) {
        dx[k] = (*request.ddx)[k][l];
        dy[k] = (*request.ddy)[k][l];
      }
      haveGradients = true;
    } else if (request.control != shader::kTexLod && mb_Pixel && !filterFree) {
      haveGradients = true;
      // With the quad's lengths already known, the per-pixel gradients are
      // not needed.
      if (!quadGradients) {
        const u32 q = l & ~3u, i = l & 3u;
        const u32 rowFirst = q + (i & 2u), colFirst = q + (i & 1u);
        for (u32 k = 0; k < 3; ++k) {
          dx[k] = rowFirst + 1 < lanes ? p[k][rowFirst + 1] - p[k][rowFirst] : 0.0f;
          dy[k] = colFirst + 2 < lanes ? p[k][colFirst + 2] - p[k][colFirst] : 0.0f;
        }
      }
    }
    f32 coords[3] = {p[0][l], p[1][l], p[2][l]};
    u32 face = 0;
    f32 faceSize = sizes[0];
    f32 major = 1.0f;
    if (cube) {
      const f32 dir[3] = {coords[0], coords[1], coords[2]};
      face = CubeFace(dir, coords, &major);
      coords[2] = 0.0f;
    }
    f32 lambda = 0.0f;
    if (request.control == shader::kTexLod) {
      lambda = c[3][l];
    } else if (haveGradients) {
      f32 rho;
      if (cube) {
        const f32 m = shader::f32_Max(Length(dx, 3), Length(dy, 3));
        rho = faceSize * m / (2.0f * major);
      } else if (quadGradients) {
        rho = shader::f32_Max(lengthX[l], lengthY[l]);
      } else {
        f32 sx[3] = {}, sy[3] = {};
        for (u32 k = 0; k < gradientDims; ++k) {
          sx[k] = dx[k] * sizes[k];
          sy[k] = dy[k] * sizes[k];
        }
        rho = shader::f32_Max(Length(sx, gradientDims), Length(sy, gradientDims));
      }
      lambda = lambdaOf(rho);
      if (!signOnly && request.control == shader::kTexBiased) lambda = lambda + c[3][l];
    } else {
      lambda = lodBias;
    }

    LevelReader reader{texture.Level(face, baseLevel), {modes[0], modes[1], modes[2]}, border, dims};
    if (cube) reader.modes[0] = reader.modes[1] = TexAddress::Clamp;
    Rgba colour;
    if (!(lambda > 0.0f)) {
      colour = reader.Filtered(coords, magFilter);
    } else {
      const u32 filter = minFilter;
      const u32 mip = mipFilter;
      const f32 lod = oneLevel ? 0.0f : std::min(lambda, 64.0f);
      auto at = [&](i64 level) {
        const u32 clamped = static_cast<u32>(std::clamp<i64>(level, baseLevel, levels - 1));
        LevelReader r = reader;
        return LevelReader{texture.Level(face, clamped), {r.modes[0], r.modes[1], r.modes[2]}, border, dims}.Filtered(
            coords, filter);
      };
      if (mip == TexFilter::Point) {
        colour = at(static_cast<i64>(std::floor(lod + 0.5f)));
      } else if (mip == TexFilter::Linear || mip == TexFilter::Anisotropic) {
        const f32 whole = std::floor(lod);
        colour = Lerp(at(static_cast<i64>(whole)), at(static_cast<i64>(whole) + 1), lod - whole);
      } else {
        colour = reader.Filtered(coords, filter);
      }
    }
    for (u32 k = 0; k < 4; ++k) result[k][l] = colour.v[k];
  };

  // 2D textures whose mip filter picks one level (none or point), with the
  // implicit gradients of the quads: each lane's level and filter first;
  // four lanes that agree are filtered together. Without a bias the level
  // comes from rho's exponent and mantissa (b_PointLevel), not from the
  // logarithm (taken only near a level's edge).
  const bool pickOneLevel = mipFilter != TexFilter::Linear && mipFilter != TexFilter::Anisotropic;
  const bool laneLevels = mb_Simd && dims == 2 && !cube && quadGradients && pickOneLevel &&
                          (request.control == shader::kTexPlain || request.control == shader::kTexProjected);
  const auto choose = [&](f32 rho, i64* level, u32* filter) {
    if (!signOnly && lodBias == 0.0f) {
      i64 k = 0;
      if (!(rho > 1.0f)) {
        *level = baseLevel;
        *filter = magFilter;
        return;
      }
      *filter = minFilter;
      if (mipFilter != TexFilter::Point || oneLevel) {
        *level = baseLevel;
        return;
      }
      if (b_PointLevel(rho, &k)) {
        *level = std::clamp<i64>(k, baseLevel, levels - 1);
        return;
      }
    }
    const f32 lambda = lambdaOf(rho);
    if (!(lambda > 0.0f)) {
      *level = baseLevel;
      *filter = magFilter;
      return;
    }
    *filter = minFilter;
    if (mipFilter != TexFilter::Point) {
      *level = baseLevel;
      return;
    }
    const f32 lod = oneLevel ? 0.0f : std::min(lambda, 64.0f);
    *level = std::clamp<i64>(static_cast<i64>(std::floor(lod + 0.5f)), baseLevel, levels - 1);
  };
  for (u32 g = 0; g < lanes; g += 4) {
    const u32 end = std::min(g + 4, lanes);
    if (laneLevels) {
      i64 level = 0;
      u32 filter = 0;
      choose(shader::f32_Max(lengthX[g], lengthY[g]), &level, &filter);
      bool same = true;
      for (u32 l = g + 1; l < end && same; ++l) {
        i64 otherLevel = 0;
        u32 otherFilter = 0;
        choose(shader::f32_Max(lengthX[l], lengthY[l]), &otherLevel, &otherFilter);
        same = otherLevel == level && otherFilter == filter;
      }
      if (same && b_FilterLanes(texture.Level(0, static_cast<u32>(level)), modes, filter, prepared.border, &p[0][g],
                                &p[1][g], result, g)) {
        continue;
      }
    }
    for (u32 l = g; l < end; ++l) laneColour(l);
  }
  for (u32 l = lanes; l < shader::kLanes; ++l)
    for (u32 k = 0; k < 4; ++k) result[k][l] = 0.0f;
}

}  // namespace gfx::detail
