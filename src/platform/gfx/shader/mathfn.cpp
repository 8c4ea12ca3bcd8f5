#include "platform/gfx/shader/mathfn.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace gfx::shader {

namespace {

constexpr f64 kLn2 = 0.69314718055994530942;
constexpr f64 kPiOver2Hi = 1.57079632679489655800;    // first 53 bits of pi/2
constexpr f64 kPiOver2Lo = 6.12323399573676603587e-17;  // the rest
constexpr f64 kTwoOverPi = 0.63661977236758134308;

// Round to the nearest integer (ties to even) with SSE2 arithmetic only.
f64 RoundNearest(f64 x) {
  constexpr f64 kShift = 6755399441055744.0;  // 1.5 * 2^52
  return (x + kShift) - kShift;
}

f64 Pow2Int(i32 n) {
  const u64 bits = static_cast<u64>(n + 1023) << 52;
  f64 r;
  std::memcpy(&r, &bits, sizeof r);
  return r;
}

// 2^x for |x| below 1100; the caller handles the rest.
f64 Exp2Double(f64 x) {
  const f64 n = RoundNearest(x);
  const f64 f = (x - n) * kLn2;  // |f| <= ln2 / 2
  // e^f by its series up to f^13 (error below 1e-17 on the range).
  f64 p = 1.0 / 6227020800.0;
  p = p * f + 1.0 / 479001600.0;
  p = p * f + 1.0 / 39916800.0;
  p = p * f + 1.0 / 3628800.0;
  p = p * f + 1.0 / 362880.0;
  p = p * f + 1.0 / 40320.0;
  p = p * f + 1.0 / 5040.0;
  p = p * f + 1.0 / 720.0;
  p = p * f + 1.0 / 120.0;
  p = p * f + 1.0 / 24.0;
  p = p * f + 1.0 / 6.0;
  p = p * f + 0.5;
  p = p * f + 1.0;
  p = p * f + 1.0;
  i32 e = static_cast<i32>(n);
  // Scale in two steps so that results near the ends of the range stay exact.
  const i32 half = e / 2;
  return p * Pow2Int(half) * Pow2Int(e - half);
}

// log2(x) for a positive, finite, normal double.
f64 Log2Double(f64 x) {
  u64 bits;
  std::memcpy(&bits, &x, sizeof bits);
  i32 e = static_cast<i32>((bits >> 52) & 0x7FF) - 1023;
  bits = (bits & 0x000FFFFFFFFFFFFFull) | (u64{1023} << 52);
  f64 m;
  std::memcpy(&m, &bits, sizeof m);  // [1, 2)
  if (m > 1.41421356237309504880) {
    m *= 0.5;
    e += 1;
  }
  // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172.
  const f64 s = (m - 1.0) / (m + 1.0);
  const f64 s2 = s * s;
  f64 p = 1.0 / 21.0;
  p = p * s2 + 1.0 / 19.0;
  p = p * s2 + 1.0 / 17.0;
  p = p * s2 + 1.0 / 15.0;
  p = p * s2 + 1.0 / 13.0;
  p = p * s2 + 1.0 / 11.0;
  p = p * s2 + 1.0 / 9.0;
  p = p * s2 + 1.0 / 7.0;
  p = p * s2 + 1.0 / 5.0;
  p = p * s2 + 1.0 / 3.0;
  p = p * s2 + 1.0;
  const f64 ln = 2.0 * s * p;
  return static_cast<f64>(e) + ln / kLn2;
}

f64 SinPoly(f64 r) {  // |r| <= pi/4
  const f64 r2 = r * r;
  f64 p = -1.0 / 1307674368000.0;
  p = p * r2 + 1.0 / 6227020800.0;
  p = p * r2 - 1.0 / 39916800.0;
  p = p * r2 + 1.0 / 362880.0;
  p = p * r2 - 1.0 / 5040.0;
  p = p * r2 + 1.0 / 120.0;
  p = p * r2 - 1.0 / 6.0;
  return r + r * r2 * p;
}

f64 CosPoly(f64 r) {  // |r| <= pi/4
  const f64 r2 = r * r;
  f64 p = 1.0 / 20922789888000.0;
  p = p * r2 - 1.0 / 87178291200.0;
  p = p * r2 + 1.0 / 479001600.0;
  p = p * r2 - 1.0 / 3628800.0;
  p = p * r2 + 1.0 / 40320.0;
  p = p * r2 - 1.0 / 720.0;
  p = p * r2 + 1.0 / 24.0;
  p = p * r2 - 0.5;
  return 1.0 + r2 * p;
}

// sin (cosine = false) or cos of x.
f32 SinCos(f32 x, bool cosine) {
  if (!std::isfinite(x)) return std::numeric_limits<f32>::quiet_NaN();
  const f64 d = x;
  const f64 k = RoundNearest(d * kTwoOverPi);
  const f64 r = (d - k * kPiOver2Hi) - k * kPiOver2Lo;
  // Quadrant of x (k mod 4), shifted by one for the cosine.
  const f64 kk = k - 4.0 * std::floor(k * 0.25);
  i32 q = static_cast<i32>(kk) + (cosine ? 1 : 0);
  q &= 3;
  f64 v;
  switch (q) {
    case 0: v = SinPoly(r); break;
    case 1: v = CosPoly(r); break;
    case 2: v = -SinPoly(r); break;
    default: v = -CosPoly(r); break;
  }
  return static_cast<f32>(v);
}

}  // namespace

f32 f32_Exp2(f32 x) {
  if (x != x) return x;
  if (x >= 129.0f) return std::numeric_limits<f32>::infinity();
  if (x <= -151.0f) return 0.0f;
  return static_cast<f32>(Exp2Double(x));
}

f32 f32_Log2Abs(f32 x) {
  if (x != x) return x;
  const f32 a = std::fabs(x);
  if (a == 0.0f) return -std::numeric_limits<f32>::infinity();
  if (std::isinf(a)) return a;
  return static_cast<f32>(Log2Double(a));
}

f32 f32_Pow(f32 x, f32 y) {
  if (x != x || y != y) return std::numeric_limits<f32>::quiet_NaN();
  const f32 a = std::fabs(x);
  if (y == 0.0f) return 1.0f;
  if (a == 0.0f) return y > 0.0f ? 0.0f : std::numeric_limits<f32>::infinity();
  if (std::isinf(a)) return y > 0.0f ? a : 0.0f;
  const f64 e = static_cast<f64>(y) * Log2Double(a);
  if (e >= 129.0) return std::numeric_limits<f32>::infinity();
  if (e <= -151.0) return 0.0f;
  return static_cast<f32>(Exp2Double(e));
}

f32 f32_Sin(f32 x) { return SinCos(x, false); }
f32 f32_Cos(f32 x) { return SinCos(x, true); }
f32 f32_Rsq(f32 x) { return 1.0f / std::sqrt(std::fabs(x)); }
f32 f32_Frc(f32 x) { return x - std::floor(x); }

ShaderFloatMode::ShaderFloatMode() : mu32_Saved(_mm_getcsr()) {
  // Round to nearest (bits 13-14 clear), flush to zero (bit 15), denormals
  // are zero (bit 6); exceptions stay masked.
  _mm_setcsr((mu32_Saved & ~0x6000u) | 0x8040u | 0x1F80u);
}

ShaderFloatMode::~ShaderFloatMode() { _mm_setcsr(mu32_Saved); }

}  // namespace gfx::shader
