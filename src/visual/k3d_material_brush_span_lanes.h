// The brush span loop over lanes of texels (see k3d_material_brush_span.h):
// Sse2Lanes everywhere, Avx2Lanes and Avx512Lanes in the files built for
// AVX2 and AVX-512. Each lane does the scalar operations in the scalar order
// (no fused or reordered arithmetic), so every painted byte is the same
// whatever the width.
#pragma once

#include <immintrin.h>

#include "visual/k3d_material_brush_span.h"

namespace {  // local to each including file (each has its own instruction set)

struct Sse2Lanes {
  using F = __m128;
  using I = __m128i;
  static constexpr u32 N = 4;
  static constexpr int kAll = 0xF;
  static F Set(f32 v) { return _mm_set1_ps(v); }
  static I SetI(i32 v) { return _mm_set1_epi32(v); }
  static I LoadI(const i32* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static F LoadF(const f32* p) { return _mm_loadu_ps(p); }
  static F ToF(I v) { return _mm_cvtepi32_ps(v); }
  static I Trunc(F v) { return _mm_cvttps_epi32(v); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  static F Min(F a, F b) { return _mm_min_ps(a, b); }
  static F Max(F a, F b) { return _mm_max_ps(a, b); }
  static F Lt(F a, F b) { return _mm_cmplt_ps(a, b); }
  static F Gt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static F Neq(F a, F b) { return _mm_cmpneq_ps(a, b); }
  static F And(F a, F b) { return _mm_and_ps(a, b); }
  static F AndNot(F a, F b) { return _mm_andnot_ps(a, b); }
  static F Or(F a, F b) { return _mm_or_ps(a, b); }
  static I AndI(I a, I b) { return _mm_and_si128(a, b); }
  static I AndNotI(I a, I b) { return _mm_andnot_si128(a, b); }
  static I AddI(I a, I b) { return _mm_add_epi32(a, b); }
  static I EqI(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  template <int n>
  static I Shr(I a) { return _mm_srli_epi32(a, n); }
  static I AsI(F a) { return _mm_castps_si128(a); }
  static F AsF(I a) { return _mm_castsi128_ps(a); }
  static int Lanes(F mask) { return _mm_movemask_ps(mask); }
  static I Texel(const u8* p) {
    i32 v = 0;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  }
  // The four-byte texels x[0] .. x[3] of a row (one load when side by side).
  static I Gather(const u8* row, const i32* x, bool together) {
    if (together) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x[0]));
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(Texel(row + 4 * x[0]), Texel(row + 4 * x[1])),
                              _mm_unpacklo_epi32(Texel(row + 4 * x[2]), Texel(row + 4 * x[3])));
  }
  // Stamp texels (x0, y0), (x0 + 1, y0), (x0, y0 + 1), (x0 + 1, y0 + 1) of
  // each lane, read as two pairs side by side.
  static void Stamp(const u8* bits, size_t pitch, I x0, I y0, I& t00, I& t10, I& t01, I& t11) {
    alignas(16) i32 column[4], row[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(column), x0);
    _mm_store_si128(reinterpret_cast<__m128i*>(row), y0);
    __m128i top[4], bottom[4];
    for (u32 k = 0; k < 4; ++k) {
      const u8* p = bits + static_cast<size_t>(row[k]) * pitch + 4 * static_cast<size_t>(column[k]);
      top[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      bottom[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch));
    }
    Split(top, t00, t10);
    Split(bottom, t01, t11);
  }
  static void Split(const __m128i* pairs, I& left, I& right) {
    const __m128 a = _mm_castsi128_ps(_mm_unpacklo_epi64(pairs[0], pairs[1]));
    const __m128 b = _mm_castsi128_ps(_mm_unpacklo_epi64(pairs[2], pairs[3]));
    left = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // Saturating packs hold each rounded channel to 0..255 (below 0: 0),
  // giving bytes b0..b3 r0..r3 g0..g3 a0..a3; two interleaves make texels.
  static I Texels(I b, I g, I r, I a) {
    const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(b, r), _mm_packs_epi32(g, a));
    const __m128i pairs = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
    return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
  }
  static void Store(u8* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

#ifdef __AVX2__
struct Avx2Lanes {
  using F = __m256;
  using I = __m256i;
  static constexpr u32 N = 8;
  static constexpr int kAll = 0xFF;
  static F Set(f32 v) { return _mm256_set1_ps(v); }
  static I SetI(i32 v) { return _mm256_set1_epi32(v); }
  static I LoadI(const i32* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static F LoadF(const f32* p) { return _mm256_loadu_ps(p); }
  static F ToF(I v) { return _mm256_cvtepi32_ps(v); }
  static I Trunc(F v) { return _mm256_cvttps_epi32(v); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm256_div_ps(a, b); }
  static F Min(F a, F b) { return _mm256_min_ps(a, b); }
  static F Max(F a, F b) { return _mm256_max_ps(a, b); }
  static F Lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static F Gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static F Neq(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
  static F And(F a, F b) { return _mm256_and_ps(a, b); }
  static F AndNot(F a, F b) { return _mm256_andnot_ps(a, b); }
  static F Or(F a, F b) { return _mm256_or_ps(a, b); }
  static I AndI(I a, I b) { return _mm256_and_si256(a, b); }
  static I AndNotI(I a, I b) { return _mm256_andnot_si256(a, b); }
  static I AddI(I a, I b) { return _mm256_add_epi32(a, b); }
  static I EqI(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  template <int n>
  static I Shr(I a) { return _mm256_srli_epi32(a, n); }
  static I AsI(F a) { return _mm256_castps_si256(a); }
  static F AsF(I a) { return _mm256_castsi256_ps(a); }
  static int Lanes(F mask) { return _mm256_movemask_ps(mask); }
  static I Gather(const u8* row, const i32* x, bool together) {
    if (together) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x[0]));
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), LoadI(x), 4);
  }
  static void Stamp(const u8* bits, size_t pitch, I x0, I y0, I& t00, I& t10, I& t01, I& t11) {
    // Byte offsets of the top pairs (a stamp holds far fewer than 2^31 bytes).
    const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(static_cast<i32>(pitch))),
                                            _mm256_slli_epi32(x0, 2));
    const long long* base = reinterpret_cast<const long long*>(bits);
    const long long* below = reinterpret_cast<const long long*>(bits + pitch);
    const __m128i low = _mm256_castsi256_si128(offset), high = _mm256_extracti128_si256(offset, 1);
    Split(_mm256_i32gather_epi64(base, low, 1), _mm256_i32gather_epi64(base, high, 1), t00, t10);
    Split(_mm256_i32gather_epi64(below, low, 1), _mm256_i32gather_epi64(below, high, 1), t01, t11);
  }
  // Pairs (left, right) of lanes 0..3 and 4..7 -> the left texels and the
  // right texels in lane order.
  static void Split(__m256i first, __m256i second, I& left, I& right) {
    const __m256 a = _mm256_castsi256_ps(first), b = _mm256_castsi256_ps(second);
    left = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                    _MM_SHUFFLE(3, 1, 2, 0));
    right = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
                                     _MM_SHUFFLE(3, 1, 2, 0));
  }
  // As the SSE2 form within each half (texels 0..3, then 4..7).
  static I Texels(I b, I g, I r, I a) {
    const __m256i planes = _mm256_packus_epi16(_mm256_packs_epi32(b, r), _mm256_packs_epi32(g, a));
    const __m256i pairs = _mm256_unpacklo_epi8(planes, _mm256_srli_si256(planes, 8));
    return _mm256_unpacklo_epi16(pairs, _mm256_srli_si256(pairs, 8));
  }
  static void Store(u8* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};
#endif

#ifdef __AVX512BW__
// Masks stay vectors (all bits of a lane set) so the loop reads the same at
// every width.
struct Avx512Lanes {
  using F = __m512;
  using I = __m512i;
  static constexpr u32 N = 16;
  static constexpr int kAll = 0xFFFF;
  static F Set(f32 v) { return _mm512_set1_ps(v); }
  static I SetI(i32 v) { return _mm512_set1_epi32(v); }
  static I LoadI(const i32* p) { return _mm512_loadu_si512(p); }
  static F LoadF(const f32* p) { return _mm512_loadu_ps(p); }
  static F ToF(I v) { return _mm512_cvtepi32_ps(v); }
  static I Trunc(F v) { return _mm512_cvttps_epi32(v); }
  static F Add(F a, F b) { return _mm512_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm512_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm512_div_ps(a, b); }
  static F Min(F a, F b) { return _mm512_min_ps(a, b); }
  static F Max(F a, F b) { return _mm512_max_ps(a, b); }
  static F Of(__mmask16 m) { return _mm512_castsi512_ps(_mm512_movm_epi32(m)); }
  static F Lt(F a, F b) { return Of(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ)); }
  static F Gt(F a, F b) { return Of(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ)); }
  static F Neq(F a, F b) { return Of(_mm512_cmp_ps_mask(a, b, _CMP_NEQ_UQ)); }
  static F And(F a, F b) { return _mm512_and_ps(a, b); }
  static F AndNot(F a, F b) { return _mm512_andnot_ps(a, b); }
  static F Or(F a, F b) { return _mm512_or_ps(a, b); }
  static I AndI(I a, I b) { return _mm512_and_si512(a, b); }
  static I AndNotI(I a, I b) { return _mm512_andnot_si512(a, b); }
  static I AddI(I a, I b) { return _mm512_add_epi32(a, b); }
  static I EqI(I a, I b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
  template <int n>
  static I Shr(I a) { return _mm512_srli_epi32(a, n); }
  static I AsI(F a) { return _mm512_castps_si512(a); }
  static F AsF(I a) { return _mm512_castsi512_ps(a); }
  static int Lanes(F mask) { return _mm512_movepi32_mask(_mm512_castps_si512(mask)); }
  static I Gather(const u8* row, const i32* x, bool together) {
    if (together) return _mm512_loadu_si512(row + 4 * x[0]);
    return _mm512_i32gather_epi32(LoadI(x), row, 4);
  }
  static void Stamp(const u8* bits, size_t pitch, I x0, I y0, I& t00, I& t10, I& t01, I& t11) {
    // Byte offsets of the top pairs (a stamp holds far fewer than 2^31 bytes).
    const __m512i offset = _mm512_add_epi32(_mm512_mullo_epi32(y0, _mm512_set1_epi32(static_cast<i32>(pitch))),
                                            _mm512_slli_epi32(x0, 2));
    const __m256i low = _mm512_castsi512_si256(offset), high = _mm512_extracti64x4_epi64(offset, 1);
    Split(_mm512_i32gather_epi64(low, bits, 1), _mm512_i32gather_epi64(high, bits, 1), t00, t10);
    Split(_mm512_i32gather_epi64(low, bits + pitch, 1), _mm512_i32gather_epi64(high, bits + pitch, 1), t01, t11);
  }
  // Pairs (left, right) of lanes 0..7 and 8..15 -> the left texels and the
  // right texels in lane order.
  static void Split(__m512i first, __m512i second, I& left, I& right) {
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    left = _mm512_permutex2var_epi32(first, even, second);
    right = _mm512_permutex2var_epi32(first, _mm512_add_epi32(even, _mm512_set1_epi32(1)), second);
  }
  // As the SSE2 form within each quarter (texels 0..3, 4..7, 8..11, 12..15).
  static I Texels(I b, I g, I r, I a) {
    const __m512i planes = _mm512_packus_epi16(_mm512_packs_epi32(b, r), _mm512_packs_epi32(g, a));
    const __m512i pairs = _mm512_unpacklo_epi8(planes, _mm512_bsrli_epi128(planes, 8));
    return _mm512_unpacklo_epi16(pairs, _mm512_bsrli_epi128(pairs, 8));
  }
  static void Store(u8* p, I v) { _mm512_storeu_si512(p, v); }
};
#endif

template <class L>
void PaintLanes(const K3D_BrushSpan& s) {
  using F = typename L::F;
  using I = typename L::I;
  constexpr u32 N = L::N;
  const f32* map = s.pf32_Map;
  const F m0 = L::Set(map[0]), m2 = L::Set(map[2]), m3 = L::Set(map[3]), m5 = L::Set(map[5]);
  const F rowX = L::Set(map[1] * static_cast<f32>(s.i32_Y));
  const F rowY = L::Set(map[4] * static_cast<f32>(s.i32_Y));
  const F limitX = L::Set(static_cast<f32>(s.i32_StampMaxX) + 1.0f);
  const F limitY = L::Set(static_cast<f32>(s.i32_StampMaxY) + 1.0f);
  const I maxX = L::SetI(s.i32_StampMaxX), maxY = L::SetI(s.i32_StampMaxY);
  // At the last column the scalar form samples that column twice with
  // weight 0 on the second; here the pair before it is read with weight 1
  // on the second: the same products, and the zero terms add nothing, so
  // every stamp texel is read from a pair side by side. A stamp one texel
  // wide keeps its column (read from a padded copy) with weight 0.
  const I lastColumn = L::SetI(s.i32_StampMaxX > 0 ? -1 : 0);
  const I lastRow = L::SetI(s.i32_StampMaxY > 0 ? -1 : 0);
  const F lastWX = L::Set(s.i32_StampMaxX > 0 ? 1.0f : 0.0f);
  const F lastWY = L::Set(s.i32_StampMaxY > 0 ? 1.0f : 0.0f);
  const F minus2 = L::Set(-2.0f), zero = L::Set(0.0f), one = L::Set(1.0f), full = L::Set(255.0f), half = L::Set(0.5f);
  const I low = L::SetI(0xFF);
  const F tintB = L::Set(s.af32_Tint[0]), tintG = L::Set(s.af32_Tint[1]), tintR = L::Set(s.af32_Tint[2]);
  const auto select = [](F mask, F a, F b) { return L::Or(L::And(mask, a), L::AndNot(mask, b)); };
  // trunc(v + 0.5): the scalar rounding before a channel is held to 0..255
  // (the values here stay far inside the integer range).
  const auto rounded = [&](F v) { return L::Trunc(L::Add(v, half)); };
  struct Channels {
    F b, g, r, a;
  };
  const auto unpack = [&](I t) {
    return Channels{L::ToF(L::AndI(t, low)), L::ToF(L::AndI(L::template Shr<8>(t), low)),
                    L::ToF(L::AndI(L::template Shr<16>(t), low)), L::ToF(L::template Shr<24>(t))};
  };
  const f32* const mask = s.pf32_Mask;
  u8* const canvasRow = s.pu8_CanvasRow;
  const u8* const backupRow = s.pu8_BackupRow;
  for (u32 i = 0; i < s.u32_Count; i += N) {
    const i32* const x = s.pi32_X + i;
    const bool together = x[N - 1] - x[0] == static_cast<i32>(N - 1);
    const F fx = L::ToF(L::LoadI(x));
    // The same sums in the same order as m0 x + m1 y + m2.
    const F xs = L::Add(L::Add(L::Mul(m0, fx), rowX), m2);
    const F ys = L::Add(L::Add(L::Mul(m3, fx), rowY), m5);
    // Within [-1, size - 1] after truncation (not a number: outside).
    const F inside =
        L::And(L::And(L::Gt(xs, minus2), L::Lt(xs, limitX)), L::And(L::Gt(ys, minus2), L::Lt(ys, limitY)));
    const int lanes = L::Lanes(inside);
    if (lanes == 0) continue;
    // Lanes outside the stamp read texel (0, 0) and are not stored.
    const I ix = L::AndI(L::Trunc(xs), L::AsI(inside));
    const I iy = L::AndI(L::Trunc(ys), L::AsI(inside));
    // Left of (above) the stamp: column (row) 0 with weight 0 on the next.
    const F negX = L::Lt(xs, zero);
    const F atLastX = L::AndNot(negX, L::AsF(L::EqI(ix, maxX)));
    const I x0 = L::AndNotI(L::AsI(negX), L::AddI(ix, L::AndI(L::AsI(atLastX), lastColumn)));
    const F wx = L::AndNot(negX, select(atLastX, lastWX, L::Sub(xs, L::ToF(ix))));
    const F negY = L::Lt(ys, zero);
    const F atLastY = L::AndNot(negY, L::AsF(L::EqI(iy, maxY)));
    const I y0 = L::AndNotI(L::AsI(negY), L::AddI(iy, L::AndI(L::AsI(atLastY), lastRow)));
    const F wy = L::AndNot(negY, select(atLastY, lastWY, L::Sub(ys, L::ToF(iy))));
    const F w00 = L::Mul(L::Sub(one, wx), L::Sub(one, wy));
    const F w10 = L::Mul(wx, L::Sub(one, wy));
    const F w01 = L::Mul(L::Sub(one, wx), wy);
    const F w11 = L::Mul(wx, wy);
    I t00, t10, t01, t11;
    L::Stamp(s.pu8_Stamp, s.u32_StampPitch, x0, y0, t00, t10, t01, t11);
    const Channels c00 = unpack(t00), c10 = unpack(t10), c01 = unpack(t01), c11 = unpack(t11);
    const auto bilinear = [&](F v00, F v10, F v01, F v11) {
      return L::Add(L::Add(L::Add(L::Mul(v00, w00), L::Mul(v10, w10)), L::Mul(v01, w01)), L::Mul(v11, w11));
    };
    F alpha = bilinear(c00.a, c10.a, c01.a, c11.a);
    if (mask != nullptr) alpha = L::Mul(alpha, L::Div(L::LoadF(mask + i), full));
    const Channels dst = unpack(L::Gather(canvasRow, x, together));
    const F sa = L::Div(alpha, full);
    const F d = L::Div(dst.a, full);
    // The out alpha: 0 at or below 0, 255 at or above 255, else rounded.
    const I outAlpha = rounded(L::Mul(full, L::Add(sa, L::Mul(L::Sub(one, sa), d))));
    const F outAlphaF = L::Min(L::Max(L::ToF(outAlpha), zero), full);
    const F k = L::And(L::Div(full, outAlphaF), L::Neq(outAlphaF, zero));
    const auto blend = [&](F canvas, F source) {
      const F dc = L::Mul(canvas, d);
      return rounded(L::Mul(L::Add(dc, L::Mul(L::Sub(source, dc), sa)), k));
    };
    // R, G, B tinted by colour bytes 0, 1, 2 and the blended alpha; with a
    // backup, all four bytes of the backup texel.
    I b, g, r, a;
    if (backupRow == nullptr) {
      b = blend(dst.b, L::Mul(bilinear(c00.b, c10.b, c01.b, c11.b), tintB));
      g = blend(dst.g, L::Mul(bilinear(c00.g, c10.g, c01.g, c11.g), tintG));
      r = blend(dst.r, L::Mul(bilinear(c00.r, c10.r, c01.r, c11.r), tintR));
      a = outAlpha;
    } else {
      const Channels source = unpack(L::Gather(backupRow, x, together));
      b = blend(dst.b, source.b);
      g = blend(dst.g, source.g);
      r = blend(dst.r, source.r);
      a = blend(dst.a, source.a);
    }
    const I out = L::Texels(b, g, r, a);
    if (lanes == L::kAll && together) {
      L::Store(canvasRow + 4 * x[0], out);
    } else {
      alignas(64) u32 texel[N];
      L::Store(reinterpret_cast<u8*>(texel), out);
      for (u32 n = 0; n < N; ++n)
        if ((lanes >> n & 1) != 0) std::memcpy(canvasRow + 4 * x[n], &texel[n], 4);
    }
  }
}

}  // namespace
