/*
 * Implements the out-of-line vector, angle, rotation, projection, packing and scalar routines,
 * keeping intermediate results in double at many steps and rounding to f32 when storing. The Equal
 * forms pass one pointer as both source and destination, so the functions they call must read each
 * component before overwriting it. Angles flow from normalised dot products through a clamped arc
 * cosine, with the cross product supplying the sign; the rotational blend builds its turn from
 * that signed angle. No state is kept here, but the table-based rotation needs the sine table
 * filled beforehand.
 */
#include "math/math_vectors.h"

#include <bit>
#include <cmath>

#include "math/math_arith_internal.h"
#include "math/math_matrix44.h"
#include "math/math_rotations.h"

using mth::F;
using mth::Normalized;

// --- Vector3 arithmetic ------------------------------------------------------

MTH_tt_Vector3* MTH_Vec3Normalize(MTH_tt_Vector3* out, const MTH_tt_Vector3* a) {
  const f64 length = std::sqrt(mth::Dot(*a, *a));
  if (length == 0.0) {
    *out = {0.0f, 0.0f, 0.0f};
    return out;
  }
  // All three components are read before the first write, which is what lets
  // MTH_Vec3NormalizeEqual pass the same vector as source and destination.
  const f64 x = a->x, y = a->y, z = a->z;
  out->x = F(x / length);
  out->y = F(y / length);
  out->z = F(z / length);
  return out;
}

void MTH_Vec3NormalizeEqual(MTH_tt_Vector3* v) { MTH_Vec3Normalize(v, v); }

f32 MTH_f32_Vec3NormalizeTo(MTH_tt_Vector3* out, const MTH_tt_Vector3* a) {
  // The length has to be taken before normalising: when out is a, the call below overwrites the
  // source and the length would come out as about 1.
  const f64 length = std::sqrt(mth::Dot(*a, *a));
  MTH_Vec3Normalize(out, a);
  return F(length);
}

void MTH_Vec3Exchange(MTH_tt_Vector3* a, MTH_tt_Vector3* b) {
  const MTH_tt_Vector3 t = *a;
  *a = *b;
  *b = t;
}

void MTH_Vec3Div(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, f32 s) {
  if (s == 0.0f) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  // One reciprocal is rounded to f32 and shared by all components, so a result can differ in its
  // last bit from a true division.
  MTH_Vec3Scale(out, a, F(1.0 / s));
}

// A zero divisor becomes a scale of 0 instead of a stored zero vector, so a negative component
// yields -0 and an infinite one yields NaN.
void MTH_Vec3DivEqual(MTH_tt_Vector3* v, f32 s) { MTH_Vec3Scale(v, v, s == 0.0f ? 0.0f : F(1.0 / s)); }

namespace {

// The comparison also catches -0. A NaN divisor is not equal to zero, so it goes through the
// division and the result is NaN.
inline f32 DivOrZero(f32 a, f32 b) { return b == 0.0f ? 0.0f : a / b; }

}  // namespace

void MTH_Vec3Div(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b) {
  out->x = DivOrZero(a->x, b->x);
  out->y = DivOrZero(a->y, b->y);
  out->z = DivOrZero(a->z, b->z);
}

void MTH_Vec3DivEqual(MTH_tt_Vector3* v, const MTH_tt_Vector3* b) { MTH_Vec3Div(v, v, b); }

// Comparisons with NaN are false, so a NaN component or a NaN epsilon answers 0, as does a
// negative epsilon.
u32 MTH_b_Vec3NullEpsilon(const MTH_tt_Vector3* a, f32 e) {
  return (e >= std::fabs(a->x) && e >= std::fabs(a->y) && e >= std::fabs(a->z)) ? 1u : 0u;
}

u32 MTH_b_Vec3EqualEpsilon(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 e) {
  const MTH_tt_Vector3 d = mth::Sub(*a, *b);
  return MTH_b_Vec3NullEpsilon(&d, e);
}

// --- Vector4 arithmetic ------------------------------------------------------

namespace {

// Applies op to the four component pairs, writing x, y, z, w in order.
template <typename Op>
inline void Each4(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b, Op op) {
  // Each component is computed only from the same component of a and b, so out may be either
  // source even though writes and reads interleave. An op that mixed components would break the
  // Equal forms.
  out->x = op(a->x, b->x);
  out->y = op(a->y, b->y);
  out->z = op(a->z, b->z);
  out->w = op(a->w, b->w);
}

inline u32 Low31Bits(f32 v) { return std::bit_cast<u32>(v) & 0x7FFFFFFFu; }

// For non-negative floats the order of the bit patterns is the order of the values: 0.5 is
// 0x3F000000 and 1.0 is 0x3F800000. An epsilon of -0 has only the sign bit set, which is the
// lowest signed integer, so even a zero component fails against it.
inline bool PassesEpsilon(f32 v, f32 e) {
  return static_cast<i32>(Low31Bits(v)) <= static_cast<i32>(std::bit_cast<u32>(e));
}

}  // namespace

void MTH_Vec4Set(MTH_tt_Vector4* v, f32 x, f32 y, f32 z, f32 w) { *v = {x, y, z, w}; }
void MTH_Vec4SetNull(MTH_tt_Vector4* v) { *v = {0.0f, 0.0f, 0.0f, 0.0f}; }
void MTH_Vec4Copy(MTH_tt_Vector4* out, const MTH_tt_Vector4* a) { *out = *a; }

void MTH_Vec4Add(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b) {
  Each4(out, a, b, [](f32 x, f32 y) { return x + y; });
}
void MTH_Vec4AddEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b) { MTH_Vec4Add(v, v, b); }

void MTH_Vec4Sub(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b) {
  Each4(out, a, b, [](f32 x, f32 y) { return x - y; });
}
void MTH_Vec4SubEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b) { MTH_Vec4Sub(v, v, b); }

void MTH_Vec4Scale(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, f32 s) {
  Each4(out, a, a, [s](f32 x, f32) { return x * s; });
}
void MTH_Vec4ScaleEqual(MTH_tt_Vector4* v, f32 s) { MTH_Vec4Scale(v, v, s); }

void MTH_Vec4Mul(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b) {
  Each4(out, a, b, [](f32 x, f32 y) { return x * y; });
}
void MTH_Vec4MulEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b) { MTH_Vec4Mul(v, v, b); }

void MTH_Vec4Neg(MTH_tt_Vector4* out, const MTH_tt_Vector4* a) {
  // Starting from -0 flips the sign of both zeros; 0.0f - x would leave +0 as +0.
  Each4(out, a, a, [](f32 x, f32) { return -0.0f - x; });
}
void MTH_Vec4NegEqual(MTH_tt_Vector4* v) { MTH_Vec4Neg(v, v); }

void MTH_Vec4AddScale(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b, f32 s) {
  Each4(out, a, b, [s](f32 x, f32 y) { return x + y * s; });
}
void MTH_Vec4AddScaleEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b, f32 s) { MTH_Vec4AddScale(v, v, b, s); }

void MTH_Vec4Lerp(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b, f32 t) {
  // Widening y first keeps the difference, product and sum in double, with one rounding at the
  // end. t is not clamped, so it extrapolates outside [0, 1]: from 2 to 4 with t = 1.5 gives 5.
  Each4(out, a, b, [t](f32 x, f32 y) { return F((static_cast<f64>(y) - x) * t + x); });
}

void MTH_Vec4Div(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, f32 s) {
  MTH_Vec4Scale(out, a, s == 0.0f ? 0.0f : F(1.0 / s));
}
void MTH_Vec4DivEqual(MTH_tt_Vector4* v, f32 s) { MTH_Vec4Div(v, v, s); }

void MTH_Vec4Div(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b) { Each4(out, a, b, DivOrZero); }
void MTH_Vec4DivEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b) { MTH_Vec4Div(v, v, b); }

u32 MTH_b_Vec4Null(const MTH_tt_Vector4* a) {
  // Merging the patterns with OR leaves a bit set if any component has one, so a single compare
  // tests all four.
  return (Low31Bits(a->x) | Low31Bits(a->y) | Low31Bits(a->z) | Low31Bits(a->w)) == 0 ? 1u : 0u;
}

u32 MTH_b_Vec4NullEpsilon(const MTH_tt_Vector4* a, f32 e) {
  return (PassesEpsilon(a->x, e) && PassesEpsilon(a->y, e) && PassesEpsilon(a->z, e) && PassesEpsilon(a->w, e)) ? 1u
                                                                                                                : 0u;
}

u32 MTH_b_Vec4Equal(const MTH_tt_Vector4* a, const MTH_tt_Vector4* b) {
  MTH_tt_Vector4 d;
  MTH_Vec4Sub(&d, a, b);
  return MTH_b_Vec4Null(&d);
}

u32 MTH_b_Vec4EqualEpsilon(const MTH_tt_Vector4* a, const MTH_tt_Vector4* b, f32 e) {
  MTH_tt_Vector4 d;
  MTH_Vec4Sub(&d, a, b);
  return MTH_b_Vec4NullEpsilon(&d, e);
}

// --- Angles ---------------------------------------------------------------------

f32 MTH_f32_Vec3Cos(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b) {
  return F(mth::Dot(Normalized(*a), Normalized(*b)));
}

f32 MTH_f32_Vec3Sin(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* ref) {
  const MTH_tt_Vector3 c = mth::Cross(Normalized(*a), Normalized(*b));
  const f32 s = mth::Length(c);
  // The null test comes first and guards the dereference. A ref perpendicular to the cross product
  // gives a dot of 0 and keeps the sine positive.
  if (ref && mth::Dot(*ref, c) < 0.0) return -s;
  return s;
}

namespace {

// The unsigned angle from the cosine: 0 at or above 1, pi at or below -1.
inline f32 AngleOfCosine(f32 k) {
  // The dot of two rounded unit vectors can land slightly beyond 1 or -1, where acos would return
  // NaN; both ends are therefore answered directly.
  if (k >= 1.0f) return 0.0f;
  if (k <= -1.0f) return MTH_kf32_Pi;
  return F(std::acos(static_cast<f64>(k)));
}

}  // namespace

// The cosine gives the size of the angle and the sine only its sign. For a = (1, 0, 0), b = (0, 1,
// 0) and ref = (0, 0, -1), k is 0, the cross product (0, 0, 1) opposes ref, and the result is
// -pi/2.
f32 MTH_f32_Vec3Angle(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* ref) {
  const f32 k = MTH_f32_Vec3Cos(a, b);
  if (k >= 1.0f) return 0.0f;
  const f32 angle = AngleOfCosine(k);
  return MTH_f32_Vec3Sin(a, b, ref) < 0.0f ? -angle : angle;
}

f32 MTH_f32_Vec3AbsAngle(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b) {
  return AngleOfCosine(MTH_f32_Vec3Cos(a, b));
}

// --- Rotations about an axis ------------------------------------------------------

namespace {

// out = p + c d + s (d x n), with p the part of v along the axis, d = v - p
// and n the unit axis; computed in double.
void RotateAboutAxis(MTH_tt_Vector3* out, const MTH_tt_Vector3& v, f64 c, f64 s, const MTH_tt_Vector3& axis) {
  const f64 ax = axis.x, ay = axis.y, az = axis.z;
  // Dividing by the squared axis length lets the axis have any non-zero length; a zero axis would
  // make this 0/0. The axis and v are fully read into locals before out is written, so out may be
  // either of them.
  const f64 k = mth::Dot(axis, v) / mth::Dot(axis, axis);
  const f64 px = ax * k, py = ay * k, pz = az * k;
  const f64 dx = v.x - px, dy = v.y - py, dz = v.z - pz;
  const f64 length = std::sqrt(mth::Dot(axis, axis));
  const f64 inv = length == 0.0 ? 0.0 : 1.0 / length;
  const f64 nx = ax * inv, ny = ay * inv, nz = az * inv;
  // The order d x n, not n x d, fixes the turning direction. With v = (1, 0, 0) about (0, 0, 1), d
  // is v and this product is (0, -1, 0), so a quarter turn gives (0, -1, 0).
  const f64 cx = dy * nz - dz * ny, cy = dz * nx - dx * nz, cz = dx * ny - dy * nx;
  out->x = F(px + c * dx + s * cx);
  out->y = F(py + c * dy + s * cy);
  out->z = F(pz + c * dz + s * cz);
}

}  // namespace

void MTH_Vec3Rotate(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, f32 angle, const MTH_tt_Vector3* axis) {
  const f64 a = angle;
  RotateAboutAxis(out, *v, std::cos(a), std::sin(a), *axis);
}

void MTH_Vec3OptRotate(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, f32 angle, const MTH_tt_Vector3* axis) {
  f32 c, s;
  MTH_OptCosSin(angle, &c, &s);
  RotateAboutAxis(out, *v, c, s, *axis);
}

namespace {

// "Null" for the rotational blend: every |component| <= 1e-7.
inline bool NearNull(const MTH_tt_Vector3& v, f32 e) {
  return std::fabs(v.x) <= e && std::fabs(v.y) <= e && std::fabs(v.z) <= e;
}

}  // namespace

void MTH_Vec3BlendRotate(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 t) {
  // Local copies keep both inputs intact for the length computation at the end, even when out is a
  // or b.
  const MTH_tt_Vector3 va = *a, vb = *b;
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  MTH_tt_Vector3 r;
  // A near-null vector has no usable direction, so the other one supplies it. The length still
  // blends: from a zero a, t = 0.5 gives b's direction at half its length.
  if (NearNull(vb, MTH_kf32_Epsilon)) {
    r = va;
  } else if (NearNull(va, MTH_kf32_Epsilon)) {
    r = vb;
  } else {
    MTH_tt_Vector3 axis = mth::Cross(va, vb);
    bool turn = true;
    // A vanishing cross product gives no turning axis. Vectors pointing the same way need no turn,
    // while opposite ones need some axis perpendicular to a.
    if (NearNull(axis, 1e-5f)) {
      if (mth::Dot(va, vb) > 0.0) {
        r = va;  // same direction
        turn = false;
      } else if (std::fabs(va.z) <= 0.001f && std::fabs(va.y) <= 0.001f) {
        axis = {-va.z, 0.0f, va.x};  // a x Y
      } else {
        axis = {0.0f, va.z, -va.y};  // a x X
      }
    }
    if (turn) {
      MTH_Vec3NormalizeEqual(&axis);
      MTH_tt_Matrix44 m;
      // The axis also serves as the reference for the sign, so angle and axis agree on the
      // direction of turn. Scaling by t takes that share of it: perpendicular vectors at t = 0.5
      // turn by pi/4.
      MTH_Matrix44MakeRotAxisAngle(&m, &axis, F(static_cast<f64>(MTH_f32_Vec3Angle(&va, &vb, &axis)) * t));
      MTH_Matrix44Vec3Transform(&r, &m, &va);
    }
  }
  if (NearNull(r, MTH_kf32_Epsilon)) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  const f64 lengthB = std::sqrt(mth::Dot(vb, vb));
  // Only the direction of r is used; the length comes from the original vectors. Lengths 2 and 4
  // at t = 0.25 give 0.75 x 2 + 0.25 x 4 = 2.5.
  const f64 length = t >= 1.0f ? lengthB : (1.0 - t) * std::sqrt(mth::Dot(va, va)) + t * lengthB;
  MTH_Vec3NormalizeEqual(&r);
  *out = mth::Scale(r, F(length));
}

// --- Rounding, cone, projections, barycentric coordinates ------------------------

void MTH_Vec3RoundWithPrecision(MTH_tt_Vector3* v, f32 precision) {
  const f64 q = precision;
  const f64 inv = 1.0 / q;
  auto roundComponent = [q, inv](f32 c) -> f32 {
    // Rounding acts on the magnitude and the sign is put back last, so c and -c round
    // symmetrically. With precision 0.5, 0.75 truncates to 0.5 and the remainder 0.25 is not above
    // half a step, so it stays 0.5; 0.8 leaves about 0.3 and moves up to 1.
    const f64 m = std::fabs(static_cast<f64>(c));
    f32 k = F(std::trunc(m * inv) * q);
    if (m - k > q * 0.5) k = F(static_cast<f64>(k) + q);
    return c >= 0.0f ? k : -k;
  };
  v->x = roundComponent(v->x);
  v->y = roundComponent(v->y);
  v->z = roundComponent(v->z);
}

void MTH_Vec3InCone(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, MTH_tt_Vector3* axis, f32 halfAngle) {
  MTH_Vec3NormalizeEqual(axis);
  const MTH_tt_Vector3 n = *axis, in = *v;
  const f64 length = std::sqrt(mth::Dot(in, in));
  if (length == 0.0) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  const f64 c = std::cos(static_cast<f64>(halfAngle));
  // Cosine falls as the angle grows, so a larger cosine means v is already inside and is returned
  // unchanged.
  if (mth::Dot(in, n) / length > c) {
    *out = in;
    return;
  }
  const f64 s = std::sin(static_cast<f64>(halfAngle));
  // (n x v) x n is the part of v perpendicular to the axis, so n and w span the plane holding
  // both, and the result is the cone edge nearest v. For n = (1, 0, 0), v = (0, 2, 0) and a half
  // angle of pi/3, w is (0, 1, 0) and the output is about (1, 1.732, 0).
  const MTH_tt_Vector3 w = Normalized(mth::Cross(mth::Cross(n, in), n));
  *out = {F((n.x * c + w.x * s) * length), F((n.y * c + w.y * s) * length), F((n.z * c + w.z * s) * length)};
}

void MTH_Vec3ProjSegmentOnSegment(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, const MTH_tt_Vector3* direction) {
  // Normalising makes the length of direction irrelevant: v = (3, 4, 0) on (2, 0, 0) gives (3, 0,
  // 0).
  const MTH_tt_Vector3 d = Normalized(*direction);
  *out = mth::Scale(d, mth::Dot(*v, d));
}

void MTH_Vec3ProjSegmentOnPlan(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, const MTH_tt_Vector3* normal) {
  const MTH_tt_Vector3 n = Normalized(*normal), in = *v;
  // k is the signed distance of v along the normal; removing that part leaves the component lying
  // in the plane through the origin.
  const f64 k = mth::Dot(in, n);
  *out = {F(in.x - n.x * k), F(in.y - n.y * k), F(in.z - n.z * k)};
}

void MTH_Vec3ProjPointOnLine(MTH_tt_Vector3* out, const MTH_tt_Vector3* point, const MTH_tt_Vector3* a,
                             const MTH_tt_Vector3* b) {
  const MTH_tt_Vector3 d = Normalized(mth::Sub(*b, *a)), origin = *a;
  // k is not limited to the stretch between a and b, so the point may fall beyond either end: (5,
  // 1, 0) on the line from (0, 0, 0) to (2, 0, 0) gives (5, 0, 0).
  const f64 k = mth::Dot(mth::Sub(*point, origin), d);
  *out = {F(origin.x + d.x * k), F(origin.y + d.y * k), F(origin.z + d.z * k)};
}

void MTH_Vec3GetBarycentricCoords(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                                  const MTH_tt_Vector3* c, const MTH_tt_Vector3* p) {
  // Solves w = r e2 + s e1 by Cramer's rule on the dot products of the edges, with c as origin.
  // For a = (1, 0, 0), b = (0, 1, 0), c = (0, 0, 0) and p = (0.25, 0.25, 0), det is 1 and the
  // weights are 0.25, 0.25 and 0.5. A p off the plane gets the weights of its projection.
  const MTH_tt_Vector3 e1 = mth::Sub(*b, *c), e2 = mth::Sub(*a, *c), w = mth::Sub(*p, *c);
  const f64 g11 = F(mth::Dot(e2, e2)), g22 = F(mth::Dot(e1, e1)), g12 = F(mth::Dot(e1, e2));
  const f32 det = F(g22 * g11 - g12 * g12);
  // Nothing is written here, so a caller that may pass collinear points has to initialise out.
  if (det == 0.0f) return;
  const f64 inv = F(1.0 / det);
  const f64 we1 = F(mth::Dot(w, e1)), we2 = F(mth::Dot(w, e2));
  const f32 r = F((we2 * g22 - we1 * g12) * inv);
  const f32 s = F((we1 * g11 - we2 * g12) * inv);
  *out = {r, s, F(1.0 - r - s)};
}

// --- Stored compressions ---------------------------------------------------------

namespace {

inline u32 NormalByte(f32 c) {
  if (c <= -1.0f) c = -1.0f;
  if (c >= 1.0f) c = 1.0f;
  // The factor 120 keeps clamped input inside a byte: -1 gives 8, 0 gives 128 and 1 gives 248.
  return static_cast<u32>(MTH_i32_TruncToInt(static_cast<f64>(c) * 120.0 + 128.0)) & 0xFFu;
}

// The divisor is 128 where packing multiplied by 120, so a component of 1 comes back as 0.9375 and
// a decoded normal is shorter than the one packed. Zero comes back exactly.
inline f32 NormalComponent(u32 byte) { return F(byte * (1.0 / 128.0) - 1.0); }

}  // namespace

void MTH_Vec3Compress48(MTH_tt_Vector48* out, const MTH_tt_Vector3* v) {
  out->x = mth::PackS16(v->x);
  out->y = mth::PackS16(v->y);
  out->z = mth::PackS16(v->z);
}

void MTH_Vec3Uncompress48(MTH_tt_Vector3* out, const MTH_tt_Vector48* packed) {
  *out = {mth::UnpackS16(packed->x), mth::UnpackS16(packed->y), mth::UnpackS16(packed->z)};
}

void MTH_Vec3CompressNormal(u32* out, const MTH_tt_Vector3* v) {
  *out = NormalByte(v->x) | NormalByte(v->y) << 8 | NormalByte(v->z) << 16;
}

void MTH_Vec3UncompressNormal(MTH_tt_Vector3* out, u32 packed) {
  *out = {NormalComponent(packed & 0xFF), NormalComponent(packed >> 8 & 0xFF), NormalComponent(packed >> 16 & 0xFF)};
}

// --- Scalar functions ---------------------------------------------------------

f32 MTH_f32_PositiveModulo(f32 a, f32 b) {
  f64 q = std::trunc(static_cast<f64>(a) / b);
  // Truncation goes toward zero, so negative a needs one more step down. For a = -5 and b = 4, q
  // goes from -1 to -2 and the result is 3. With positive b, an exact negative multiple gives b
  // itself rather than 0.
  if (a < 0.0f) q -= 1.0;
  return F(a - b * q);
}

f32 MTH_f32_PowInt(f32 x, i32 n) {
  // Negating in unsigned arithmetic avoids the signed overflow of the lowest i32, whose magnitude
  // 2^31 fits in u32.
  u32 e = n < 0 ? 0u - static_cast<u32>(n) : static_cast<u32>(n);
  f64 base = x, result = 1.0;
  while (e) {
    // Each set bit of e multiplies in the matching power of x. For 3 to the 5th, bits 0 and 2 are
    // set, so the result goes 3, then 3 x 81 = 243.
    if (e & 1u) result *= base;
    base *= base;
    e >>= 1;
  }
  // The reciprocal is taken once, at the end and still in double; x = 0 with a negative n gives an
  // infinity.
  return F(n < 0 ? 1.0 / result : result);
}
