/*
 * Converts rotations between unit quaternions, matrices and Euler angles, blends them, and packs
 * them into 64, 48 or 32 bits or three signed 16-bit values. Much of it relies on q and -q being
 * the same rotation: blending flips a sign to take the shorter arc, and packing flips signs so
 * that the component left out is not negative and can be rebuilt as a square root. The three
 * largest-dropped forms share SplitLargest, Encode and Rebuild and differ only in their CodeForm
 * and bit layout.
 */
#include "math/math_quaternions.h"

#include <algorithm>
#include <cmath>

#include "math/math_arith_internal.h"

using mth::F;

u32 MTH_b_IsQuaternionIdentity(const MTH_tt_Quaternion* q, f32 e) {
  // The bounds are inclusive and NaN fails. The quaternion (0, 0, 0, -1) is the same rotation as
  // the identity, yet its w differs from 1 by 2, so a small e rejects it.
  return (std::fabs(q->x) <= e && std::fabs(q->y) <= e && std::fabs(q->z) <= e &&
          std::fabs(F(static_cast<f64>(q->w) - 1.0)) <= e)
             ? 1u
             : 0u;
}

void MTH_QuaternionToMatrix44(MTH_tt_Matrix44* out, const MTH_tt_Quaternion* q) {
  const f64 x = q->x, y = q->y, z = q->z, w = q->w;
  // Halves of the diagonal: hy + hz is 1 - 2(y * y + z * z). A half turn about X, x = 1, gives hx
  // = -1.5 and hy = hz = 0.5, hence the diagonal (1, -1, -1). The formula expects a unit
  // quaternion.
  const f64 hx = 0.5 - 2.0 * x * x, hy = 0.5 - 2.0 * y * y, hz = 0.5 - 2.0 * z * z;
  *out = {F(hy + hz),
          F(2.0 * (x * y + w * z)),
          F(2.0 * (x * z - w * y)),
          0.0f,
          F(2.0 * (x * y - w * z)),
          F(hx + hz),
          F(2.0 * (y * z + w * x)),
          0.0f,
          F(2.0 * (x * z + w * y)),
          F(2.0 * (y * z - w * x)),
          F(hx + hy),
          0.0f,
          0.0f,
          0.0f,
          0.0f,
          1.0f};
}

namespace {

// Multiplies q by f32(1 / f32(length)); each step in f32.
void NormalizeQuaternion(MTH_tt_Quaternion* q) {
  // The length must not be zero, since its reciprocal is a factor of every component.
  const f32 length = F(std::sqrt(F(static_cast<f64>(q->x) * q->x + static_cast<f64>(q->y) * q->y +
                                   static_cast<f64>(q->z) * q->z + static_cast<f64>(q->w) * q->w)));
  const f32 inv = F(1.0 / length);
  q->x *= inv;
  q->y *= inv;
  q->z *= inv;
  q->w *= inv;
}

}  // namespace

void MTH_Matrix44ToQuaternion(MTH_tt_Quaternion* out, const MTH_tt_Matrix44* m) {
  // Plain f32 arithmetic: every step is rounded to f32.
  const f32 m00 = m->m00, m01 = m->m01, m02 = m->m02;
  const f32 m10 = m->m10, m11 = m->m11, m12 = m->m12;
  const f32 m20 = m->m20, m21 = m->m21, m22 = m->m22;
  MTH_tt_Quaternion q;
  const f32 trace = m00 + m11 + m22;
  // For a rotation the trace is 4w * w - 1, so r is 2w and f is 1 / (4w); m12 - m21 is 4wx and
  // yields x. The identity has trace 3, r = 2 and w = 1.
  if (trace > 0.0f) {
    const f32 r = std::sqrt(trace + 1.0f), f = 0.5f / r;
    q.w = r / 2.0f;
    q.x = (m12 - m21) * f;
    q.y = (m20 - m02) * f;
    q.z = (m01 - m10) * f;
  } else {
    // With a trace of zero or less w may be near zero, so the root is taken from the largest
    // diagonal element instead, which keeps r well above zero as a divisor. Ties go to the lower
    // index. The diagonal (1, -1, -1) picks 0, with r = 2 and x = 1.
    const int i = m00 >= m11 ? (m00 >= m22 ? 0 : 2) : (m11 >= m22 ? 1 : 2);
    if (i == 0) {
      const f32 r = std::sqrt(m00 + 1.0f - m11 - m22), f = 0.5f / r;
      q.x = r / 2.0f;
      q.y = (m10 + m01) * f;
      q.z = (m20 + m02) * f;
      q.w = (m12 - m21) * f;
    } else if (i == 1) {
      const f32 r = std::sqrt(1.0f - m00 + m11 - m22), f = 0.5f / r;
      q.y = r / 2.0f;
      q.z = (m21 + m12) * f;
      q.x = (m10 + m01) * f;
      q.w = (m20 - m02) * f;
    } else {
      const f32 r = std::sqrt(1.0f - m00 - m11 + m22), f = 0.5f / r;
      q.z = r / 2.0f;
      q.x = (m20 + m02) * f;
      q.y = (m21 + m12) * f;
      q.w = (m01 - m10) * f;
    }
  }
  NormalizeQuaternion(&q);
  *out = q;
}

void MTH_QuaternionSlerp(MTH_tt_Quaternion* out, f32 t, const MTH_tt_Quaternion* q1, const MTH_tt_Quaternion* q2,
                         f32 angle, f32 inverseSine) {
  // An angle of zero means the caller has no usable inverse sine, and q1 is returned whatever t
  // is.
  if (angle == 0.0f) {
    *out = *q1;
    return;
  }
  const f64 a = angle, inv = inverseSine;
  // The weights are sin((1 - t) angle) and sin(t angle) over sin(angle). At t = 0.5 and 60 degrees
  // both are 0.5 / 0.866, about 0.577.
  const f64 k1 = F(std::sin((1.0 - t) * a) * inv), k2 = F(std::sin(t * a) * inv);
  MTH_tt_Quaternion r = {F(k1 * q1->x + k2 * q2->x), F(k1 * q1->y + k2 * q2->y), F(k1 * q1->z + k2 * q2->z),
                         F(k1 * q1->w + k2 * q2->w)};
  NormalizeQuaternion(&r);
  *out = r;
}

void MTH_QuaternionBlend(MTH_tt_Quaternion* out, const MTH_tt_Quaternion* q1, const MTH_tt_Quaternion* q2, f32 t) {
  f32 d = F(static_cast<f64>(q1->x) * q2->x + static_cast<f64>(q1->y) * q2->y + static_cast<f64>(q1->z) * q2->z +
            static_cast<f64>(q1->w) * q2->w);
  MTH_tt_Quaternion other = *q2;
  bool negate = false;
  // Rounding can push the dot product of unit quaternions just outside [-1, 1], where acos has no
  // value. A negative one means that -q2 is nearer to q1, so q2 is negated and d made positive.
  if (d > 1.0f) {
    d = 1.0f;
  } else if (d < -1.0f) {
    negate = true;
    d = 1.0f;
  } else if (d < 0.0f) {
    negate = true;
    d = -d;
  }
  if (negate) other = {-other.x, -other.y, -other.z, -other.w};
  // Close to d = 1 the inverse sine would grow without bound, so q1 is returned through the zero
  // angle. Otherwise the sine comes from d itself: d = 0.6 gives 0.8 and an inverse of 1.25.
  if (std::fabs(static_cast<f64>(d) - 1.0) > MTH_kf32_Epsilon) {
    const f64 dd = d;
    MTH_QuaternionSlerp(out, t, q1, &other, F(std::acos(dd)), F(1.0 / std::sqrt(1.0 - dd * dd)));
  } else {
    MTH_QuaternionSlerp(out, t, q1, &other, 0.0f, 0.0f);
  }
}

void MTH_QuaternionBlend(MTH_tt_Matrix44* out, const MTH_tt_Quaternion* q1, const MTH_tt_Quaternion* q2, f32 t) {
  MTH_tt_Quaternion q;
  MTH_QuaternionBlend(&q, q1, q2, t);
  MTH_QuaternionToMatrix44(out, &q);
}

void MTH_QuaternionToEuler(const MTH_tt_Quaternion& q, MTH_tt_Vector3& angles) {
  const f64 x = q.x, y = q.y, z = q.z, w = q.w;
  // A quaternion a rounding step off unit length may give a sine just above
  // 1; it is clamped so that the angle stays a number.
  const f64 sine = std::clamp<f64>(F(2.0 * (w * y + z * x)), -1.0, 1.0);
  const f32 ay = F(-std::asin(sine));
  const f64 c = F(std::cos(static_cast<f64>(ay)));
  f32 ax, az;
  // When the cosine of ay is near zero, the X and Z turns act about the same axis and only their
  // combination is determined. The other branch therefore fixes ax at 0 and puts the whole turn
  // into az.
  if (std::fabs(c) > MTH_kf32_QuaternionEulerGimbal) {
    ax = F(std::atan2(F(-2.0 * (z * y - w * x) / c), F((1.0 - 2.0 * (y * y + x * x)) / c)));
    az = F(std::atan2(F(-2.0 * (y * x - w * z) / c), F((1.0 - 2.0 * (z * z + y * y)) / c)));
  } else {
    ax = 0.0f;
    az = F(std::atan2(F(2.0 * (w * z + y * x)), F(1.0 - 2.0 * (z * z + x * x))));
  }
  auto wrap = [](f32 a) {
    while (a < -MTH_kf32_Pi) a = F(static_cast<f64>(a) + MTH_kf32_TwoPi);
    while (a > MTH_kf32_Pi) a = F(static_cast<f64>(a) - MTH_kf32_TwoPi);
    return a;
  };
  angles = {wrap(ax), wrap(ay), wrap(az)};
}

// --- Largest-dropped compressed forms ------------------------------------------

namespace {

// One stored form: code width and scales.
struct CodeForm {
  f64 encodeScale;
  f64 decodeStep;
  u32 maxCode;
  bool clampCode;  // 32-bit form: codes above maxCode are clamped, others masked
};

// Stored values lie within 1/sqrt(2) either way, and the offset in Encode moves them to 0 to
// sqrt(2). The scales take sqrt(2) to about 1048575, 32767 and 1024. The last is one past the
// largest 10-bit code, and masking would wrap it to 0, so that form clamps.
constexpr f32 kEncode64 = 741454.5f, kDecode64 = 1.3487004935086588e-6f;
constexpr f32 kEncode48 = 23169.767578125f, kDecode48 = 4.3159689084859565e-5f;
constexpr f32 kEncode32 = 724.0773315429688f, kDecode32 = 0.0013810679083690047f;
static_assert(static_cast<f64>(kDecode64) == 1.3487004935086588e-6);
static_assert(static_cast<f64>(kDecode48) == 4.3159689084859565e-5);
static_assert(static_cast<f64>(kDecode32) == 0.0013810679083690047);
static_assert(static_cast<f64>(kEncode32) == 724.0773315429688);

constexpr CodeForm kForm64 = {kEncode64, kDecode64, 0xFFFFF, false};
constexpr CodeForm kForm48 = {kEncode48, kDecode48, 0x7FFF, false};
constexpr CodeForm kForm32 = {kEncode32, kDecode32, 1023, true};

// The dropped index and the three stored values of q.
struct Dropped {
  u32 index;
  f32 stored[3];
};

Dropped SplitLargest(const MTH_tt_Quaternion& q) {
  const f32 c[4] = {q.x, q.y, q.z, q.w};
  const f32 a[4] = {std::fabs(q.x), std::fabs(q.y), std::fabs(q.z), std::fabs(q.w)};
  u32 index = 3;
  for (u32 i = 0; i < 3; ++i) {
    bool largest = true;
    for (u32 j = 0; j < 4; ++j)
      if (j != i && !(a[i] > a[j])) largest = false;
    if (largest) {
      index = i;
      break;
    }
  }
  Dropped d = {index, {}};
  u32 n = 0;
  for (u32 j = 0; j < 4; ++j)
    if (j != index) d.stored[n++] = c[index] < 0.0f ? -c[j] : c[j];
  return d;
}

u32 Encode(f32 v, const CodeForm& form) {
  const u32 code =
      static_cast<u32>(MTH_i32_TruncToInt((static_cast<f64>(v) + MTH_kf32_InvSqrt2) * form.encodeScale + 0.5));
  if (form.clampCode) return code > form.maxCode ? form.maxCode : code;
  return code & form.maxCode;
}

f32 Decode(u32 code, const CodeForm& form) {
  return F(static_cast<f64>(F(code * form.decodeStep)) - MTH_kf32_InvSqrt2);
}

// Rebuilds the quaternion from the dropped index and three codes.
void Rebuild(MTH_tt_Quaternion* out, u32 index, const u32 codes[3], const CodeForm& form) {
  const f32 a = Decode(codes[0], form), b = Decode(codes[1], form), c = Decode(codes[2], form);
  const f32 dropped = F(std::sqrt(
      static_cast<f64>(F(1.0 - static_cast<f64>(a) * a - static_cast<f64>(b) * b - static_cast<f64>(c) * c))));
  f32 values[4];
  const f32 stored[3] = {a, b, c};
  u32 n = 0;
  for (u32 j = 0; j < 4; ++j) values[j] = j == index ? dropped : stored[n++];
  *out = {values[0], values[1], values[2], values[3]};
}

}  // namespace

void MTH_QuaternionCompress64(MTH_tt_Quaternion64* out, const MTH_tt_Quaternion* q) {
  const Dropped d = SplitLargest(*q);
  const u32 c0 = Encode(d.stored[0], kForm64), c1 = Encode(d.stored[1], kForm64), c2 = Encode(d.stored[2], kForm64);
  // The first word holds the index in bits 30 and 31, c0 in bits 8 to 27 and the top 8 bits of c1;
  // the second holds the low 12 bits of c1 above c2. Bits 28 and 29 stay zero.
  out->au32_Words[0] = d.index << 30 | c0 << 8 | c1 >> 12;
  out->au32_Words[1] = (c1 & 0xFFFu) << 20 | c2;
}

void MTH_QuaternionUncompress64(MTH_tt_Quaternion* out, const MTH_tt_Quaternion64* packed) {
  const u32 w0 = packed->au32_Words[0], w1 = packed->au32_Words[1];
  const u32 codes[3] = {w0 >> 8 & 0xFFFFFu, (w0 & 0xFFu) << 12 | w1 >> 20, w1 & 0xFFFFFu};
  Rebuild(out, w0 >> 30, codes, kForm64);
}

void MTH_QuaternionCompress48(MTH_tt_Quaternion48* out, const MTH_tt_Quaternion* q) {
  if (!out) return;
  *out = {};
  const Dropped d = SplitLargest(*q);
  // Each 15-bit code leaves one spare bit per word. The low index bit goes to the first word and
  // the high one to the second, so index 2 sets only the second.
  out->au16_Words[0] = static_cast<u16>((d.index & 1u) << 15 | Encode(d.stored[0], kForm48));
  out->au16_Words[1] = static_cast<u16>((d.index >> 1) << 15 | Encode(d.stored[1], kForm48));
  out->au16_Words[2] = static_cast<u16>(Encode(d.stored[2], kForm48));
}

void MTH_QuaternionUncompress48(MTH_tt_Quaternion* out, const MTH_tt_Quaternion48* packed) {
  const u32 w0 = packed->au16_Words[0], w1 = packed->au16_Words[1], w2 = packed->au16_Words[2];
  const u32 codes[3] = {w0 & 0x7FFFu, w1 & 0x7FFFu, w2 & 0x7FFFu};
  Rebuild(out, (w0 >> 15) | (w1 >> 15) << 1, codes, kForm48);
}

void MTH_QuaternionCompress32(MTH_tt_Quaternion32* out, const MTH_tt_Quaternion* q) {
  if (!out) return;
  *out = {};
  const Dropped d = SplitLargest(*q);
  out->u32_Word = d.index << 30 | Encode(d.stored[0], kForm32) << 20 | Encode(d.stored[1], kForm32) << 10 |
                  Encode(d.stored[2], kForm32);
}

void MTH_QuaternionUncompress32(MTH_tt_Quaternion* out, const MTH_tt_Quaternion32* packed) {
  const u32 w = packed->u32_Word;
  const u32 codes[3] = {w >> 20 & 0x3FFu, w >> 10 & 0x3FFu, w & 0x3FFu};
  Rebuild(out, w >> 30, codes, kForm32);
}

// --- Unit form -----------------------------------------------------------------

void MTH_QuaternionCompressUnit(MTH_tt_QuaternionCompressed* out, const MTH_tt_Quaternion* q) {
  // Only x, y and z are kept, so the sign is turned to make w non-negative.
  const bool flip = q->w < 0.0f;
  out->x = mth::PackS16(flip ? -q->x : q->x);
  out->y = mth::PackS16(flip ? -q->y : q->y);
  out->z = mth::PackS16(flip ? -q->z : q->z);
}

void MTH_QuaternionUncompressUnit(MTH_tt_Quaternion* out, const MTH_tt_QuaternionCompressed* packed) {
  const f32 x = mth::UnpackS16(packed->x), y = mth::UnpackS16(packed->y), z = mth::UnpackS16(packed->z);
  const f32 n = F(static_cast<f64>(x) * x + static_cast<f64>(y) * y + static_cast<f64>(z) * z);
  // Quantizing can bring the squared sum to 1 or above; w is then 0 instead of the root of a
  // negative number.
  const f32 w = n < 1.0f ? F(std::sqrt(static_cast<f64>(F(1.0 - n)))) : 0.0f;
  *out = {x, y, z, w};
}
