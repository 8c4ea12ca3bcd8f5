// The ocean's in-place vector-radix 2 x 2 transform (see ocn_fft.h).
#include "visual/ocn_fft.h"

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

// The first stage: every 2 x 2 block of neighbours, no twiddles.
void OcnFirstStage(OCN_Complex* data, u32 n) {
  for (u32 r = 0; r < n; r += 2) {
    OCN_Complex* p0 = data + r * n;
    OCN_Complex* p1 = p0 + n;
    for (u32 c = 0; c < n; c += 2) {
      const float ar = p0[c].re + p0[c + 1].re, ai = p0[c].im + p0[c + 1].im;
      const float br = p0[c].re - p0[c + 1].re, bi = p0[c].im - p0[c + 1].im;
      const float cr = p1[c].re + p1[c + 1].re, ci = p1[c].im + p1[c + 1].im;
      const float dr = p1[c].re - p1[c + 1].re, di = p1[c].im - p1[c + 1].im;
      p0[c] = {ar + cr, ai + ci};
      p0[c + 1] = {br + dr, bi + di};
      p1[c] = {ar - cr, ai - ci};
      p1[c + 1] = {br - dr, bi - di};
    }
  }
}

// One later stage: blocks of 2h x 2h made of four h x h sub-blocks. The
// butterfly first combines the columns (twiddle of the column) in the two
// rows, then the rows (twiddle of the row).
void OcnStage(OCN_Complex* data, u32 n, u32 h, const OCN_Complex* tw) {
  const u32 block = 2u * h;
  for (u32 R = 0; R < n; R += block) {
    for (u32 r = 0; r < h; ++r) {
      const float wrr = tw[r].re, wri = tw[r].im;
      OCN_Complex* p0 = data + (R + r) * n;
      OCN_Complex* p1 = p0 + h * n;
      for (u32 C = 0; C < n; C += block) {
        OCN_Complex* __restrict a0 = p0 + C;
        OCN_Complex* __restrict b0 = p0 + C + h;
        OCN_Complex* __restrict a1 = p1 + C;
        OCN_Complex* __restrict b1 = p1 + C + h;
        for (u32 c = 0; c < h; ++c) {
          const float wcr = tw[c].re, wci = tw[c].im;
          // Column butterflies of both rows.
          const float xr = b0[c].re * wcr - b0[c].im * wci, xi = b0[c].re * wci + b0[c].im * wcr;
          const float yr = b1[c].re * wcr - b1[c].im * wci, yi = b1[c].re * wci + b1[c].im * wcr;
          const float t0r = a0[c].re + xr, t0i = a0[c].im + xi;
          const float t1r = a0[c].re - xr, t1i = a0[c].im - xi;
          const float ur = a1[c].re + yr, ui = a1[c].im + yi;
          const float vr = a1[c].re - yr, vi = a1[c].im - yi;
          // Row butterflies.
          const float wur = ur * wrr - ui * wri, wui = ur * wri + ui * wrr;
          const float wvr = vr * wrr - vi * wri, wvi = vr * wri + vi * wrr;
          a0[c] = {t0r + wur, t0i + wui};
          b0[c] = {t1r + wvr, t1i + wvi};
          a1[c] = {t0r - wur, t0i - wui};
          b1[c] = {t1r - wvr, t1i - wvi};
        }
      }
    }
  }
}

}  // namespace

void OCN_FFT2D(OCN_Complex* data, u32 K, const OCN_Twiddles& twiddles) {
  const u32 n = 1u << K;
  if (K > 0) OcnFirstStage(data, n);
  for (u32 s = 1; s < K; ++s) OcnStage(data, n, 1u << s, twiddles.pt_Stage(s));
  // Centre the zero wave vector: negate where row + column is odd.
  for (u32 r = 0; r < n; ++r) {
    OCN_Complex* row = data + r * n;
    for (u32 c = (r & 1u) ^ 1u; c < n; c += 2) row[c] = {-row[c].re, -row[c].im};
  }
}
