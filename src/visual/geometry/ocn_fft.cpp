// The ocean's in-place vector-radix 2 x 2 transform (see ocn_fft.h).
#include "visual/geometry/ocn_fft.h"

#include <emmintrin.h>

#include <cmath>
#include <utility>

void OCN_Twiddles::Build(u32 K) {
  mu32_K = K;
  const u32 n = 1u << K;
  mo_Table.Allocate(n > 1 ? n - 1 : 1);
  for (u32 s = 0; s < K; ++s) {
    // Each stage's factors by complex multiplication from the step
    // (cos pi / 2^s, sin pi / 2^s), kept in double so that the error stays
    // far below that of the float transform.
    const u32 h = 1u << s;
    const double step = M_PI / static_cast<double>(h);
    const double cs = std::cos(step), sn = std::sin(step);
    double re = 1.0, im = 0.0;
    OCN_Complex* out = mo_Table.get() + (h - 1u);
    for (u32 k = 0; k < h; ++k) {
      out[k] = {static_cast<float>(re), static_cast<float>(im)};
      const double nr = re * cs - im * sn;
      im = re * sn + im * cs;
      re = nr;
    }
  }
  const u32 count = n > 1 ? n - 1 : 1;
  mo_Cos.Allocate(2u * count);
  mo_Sin.Allocate(2u * count);
  for (u32 k = 0; k + 1u < n; ++k) {
    mo_Cos[2u * k] = mo_Cos[2u * k + 1u] = mo_Table[k].re;
    mo_Sin[2u * k] = -mo_Table[k].im;
    mo_Sin[2u * k + 1u] = mo_Table[k].im;
  }
}

u32 OCN_u32_BitReverse(u32 i, u32 K) {
  u32 r = 0;
  for (u32 b = 0; b < K; ++b) r |= ((i >> b) & 1u) << (K - 1u - b);
  return r;
}

void OCN_BitReverse2D(OCN_Complex* data, u32 K) {
  const u32 n = 1u << K;
  for (u32 i = 0; i < n; ++i) {
    const u32 ri = OCN_u32_BitReverse(i, K);
    if (ri > i)
      for (u32 j = 0; j < n; ++j) std::swap(data[i * n + j], data[ri * n + j]);
  }
  for (u32 i = 0; i < n; ++i) {
    OCN_Complex* row = data + i * n;
    for (u32 j = 0; j < n; ++j) {
      const u32 rj = OCN_u32_BitReverse(j, K);
      if (rj > j) std::swap(row[j], row[rj]);
    }
  }
}

namespace {

// The stages work on two interleaved complex values per SSE register (re0,
// im0, re1, im1): at 64^2 this runs in about half the time of the scalar
// loops (ocean_fft_bench), whose short inner loops the compiler leaves
// scalar.

// x times the factors (c0, c0, c1, c1) and (-s0, s0, -s1, s1).
inline __m128 OcnMul(__m128 x, __m128 cosines, __m128 sines) {
  const __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_add_ps(_mm_mul_ps(x, cosines), _mm_mul_ps(swapped, sines));
}

// The first stage: every 2 x 2 block of neighbours, no twiddles.
void OcnFirstStage(OCN_Complex* data, u32 n) {
  const __m128 plusMinus = _mm_setr_ps(1.0f, 1.0f, -1.0f, -1.0f);
  for (u32 r = 0; r < n; r += 2) {
    float* p0 = &data[r * n].re;
    float* p1 = p0 + 2u * n;
    for (u32 c = 0; c < 2u * n; c += 4) {
      const __m128 x0 = _mm_load_ps(p0 + c), x1 = _mm_load_ps(p1 + c);
      // (p[c] + p[c + 1], p[c] - p[c + 1]) of each row.
      const __m128 q0 = _mm_add_ps(_mm_movelh_ps(x0, x0), _mm_mul_ps(_mm_movehl_ps(x0, x0), plusMinus));
      const __m128 q1 = _mm_add_ps(_mm_movelh_ps(x1, x1), _mm_mul_ps(_mm_movehl_ps(x1, x1), plusMinus));
      _mm_store_ps(p0 + c, _mm_add_ps(q0, q1));
      _mm_store_ps(p1 + c, _mm_sub_ps(q0, q1));
    }
  }
}

// One later stage (h >= 2): blocks of 2h x 2h made of four h x h
// sub-blocks. The butterfly first combines the columns (twiddle of the
// column) in the two rows, then the rows (twiddle of the row).
void OcnStage(OCN_Complex* data, u32 n, u32 h, const OCN_Twiddles& tw, u32 s) {
  const u32 block = 2u * h;
  const OCN_Complex* rowTw = tw.pt_Stage(s);
  const float* cosines = tw.pf_StageCos(s);
  const float* sines = tw.pf_StageSin(s);
  for (u32 R = 0; R < n; R += block) {
    for (u32 r = 0; r < h; ++r) {
      const __m128 wc = _mm_set1_ps(rowTw[r].re);
      const __m128 ws = _mm_setr_ps(-rowTw[r].im, rowTw[r].im, -rowTw[r].im, rowTw[r].im);
      float* p0 = &data[(R + r) * n].re;
      float* p1 = p0 + 2u * h * n;
      for (u32 C = 0; C < n; C += block) {
        float* a0 = p0 + 2u * C;
        float* b0 = a0 + 2u * h;
        float* a1 = p1 + 2u * C;
        float* b1 = a1 + 2u * h;
        for (u32 c = 0; c < 2u * h; c += 4) {
          const __m128 cw = _mm_loadu_ps(cosines + c), sw = _mm_loadu_ps(sines + c);
          // Column butterflies of both rows.
          const __m128 x = OcnMul(_mm_load_ps(b0 + c), cw, sw), y = OcnMul(_mm_load_ps(b1 + c), cw, sw);
          const __m128 A0 = _mm_load_ps(a0 + c), A1 = _mm_load_ps(a1 + c);
          const __m128 t0 = _mm_add_ps(A0, x), t1 = _mm_sub_ps(A0, x);
          // Row butterflies.
          const __m128 u = OcnMul(_mm_add_ps(A1, y), wc, ws), v = OcnMul(_mm_sub_ps(A1, y), wc, ws);
          _mm_store_ps(a0 + c, _mm_add_ps(t0, u));
          _mm_store_ps(b0 + c, _mm_add_ps(t1, v));
          _mm_store_ps(a1 + c, _mm_sub_ps(t0, u));
          _mm_store_ps(b1 + c, _mm_sub_ps(t1, v));
        }
      }
    }
  }
}

// Centres the zero wave vector: negates where row + column is odd.
void OcnCentre(OCN_Complex* data, u32 n) {
  for (u32 r = 0; r < n; ++r) {
    OCN_Complex* row = data + r * n;
    for (u32 c = (r & 1u) ^ 1u; c < n; c += 2) row[c] = {-row[c].re, -row[c].im};
  }
}

}  // namespace

void OCN_FFT2D(OCN_Complex* data, u32 K, const OCN_Twiddles& twiddles) {
  const u32 n = 1u << K;
  if (K > 0) OcnFirstStage(data, n);
  for (u32 s = 1; s < K; ++s) OcnStage(data, n, 1u << s, twiddles, s);
  OcnCentre(data, n);
}
