// Vector operations over MTH_tt_Vector3 and MTH_tt_Vector4, the two stored
// vector compressions, table trigonometry and a few scalar helpers.
//
// Destination first; the destination may be a source only in the `Equal`
// forms. Components are written x, then y, then z (then w).
//
// Bit-pattern tests (the Vec4 null and epsilon tests): "null" means the 31
// low bits of the f32 are zero (+0 and -0 both count); an epsilon test
// compares the 31 low bits of a component, as a signed 32-bit integer, with
// the bit pattern of the epsilon (so |c| <= e for e >= 0, never for a
// negative epsilon, never for a NaN component).
//
// Table trigonometry reads MTH_gaf32_SinTable (filled by MTH_Init): one
// multiply, one conversion, one load; the angular error is up to half a table
// step (pi / 1024).
#pragma once

#include "math/math_records.h"

// --- Vector3 arithmetic ------------------------------------------------------

inline void MTH_Vec3Add(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b) {
  out->x = a->x + b->x;
  out->y = a->y + b->y;
  out->z = a->z + b->z;
}

inline void MTH_Vec3Sub(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b) {
  out->x = a->x - b->x;
  out->y = a->y - b->y;
  out->z = a->z - b->z;
}

inline void MTH_Vec3Scale(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, f32 s) {
  out->x = a->x * s;
  out->y = a->y * s;
  out->z = a->z * s;
}

// out = a + b s, each product rounded to f32 before the sum.
inline void MTH_Vec3AddScale(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 s) {
  out->x = a->x + b->x * s;
  out->y = a->y + b->y * s;
  out->z = a->z + b->z * s;
}

inline MTH_tt_Vector3* MTH_Vec3AddScaleEqual(MTH_tt_Vector3* v, const MTH_tt_Vector3* b, f32 s) {
  MTH_Vec3AddScale(v, v, b, s);
  return v;
}

// Dot product (also the script function of that name).
inline f32 MTH_VecDotProduct_C(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b) {
  return static_cast<f32>(static_cast<f64>(a->x) * b->x + static_cast<f64>(a->y) * b->y +
                          static_cast<f64>(a->z) * b->z);
}

// out must not be a or b.
inline void MTH_Vec3CrossProduct(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b) {
  out->x = static_cast<f32>(static_cast<f64>(a->y) * b->z - static_cast<f64>(a->z) * b->y);
  out->y = static_cast<f32>(static_cast<f64>(a->z) * b->x - static_cast<f64>(a->x) * b->z);
  out->z = static_cast<f32>(static_cast<f64>(a->x) * b->y - static_cast<f64>(a->y) * b->x);
}

// Squared length (also the script function MTH_VecSqrNorm_C).
inline f32 MTH_f32_Vec3Sqr(const MTH_tt_Vector3* a) { return MTH_VecDotProduct_C(a, a); }
inline f32 MTH_VecSqrNorm_C(const MTH_tt_Vector3* a) { return MTH_f32_Vec3Sqr(a); }

// out = a / length(a); a zero vector gives (0, 0, 0). Returns out.
MTH_tt_Vector3* MTH_Vec3Normalize(MTH_tt_Vector3* out, const MTH_tt_Vector3* a);
void MTH_Vec3NormalizeEqual(MTH_tt_Vector3* v);
// out = the direction of a, returned its length; a zero vector gives
// direction (0, 0, 0) and length 0.
f32 MTH_f32_Vec3NormalizeTo(MTH_tt_Vector3* out, const MTH_tt_Vector3* a);
void MTH_Vec3Exchange(MTH_tt_Vector3* a, MTH_tt_Vector3* b);
// Multiplication by f32(1/s); s = 0 gives (0, 0, 0).
void MTH_Vec3Div(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, f32 s);
void MTH_Vec3DivEqual(MTH_tt_Vector3* v, f32 s);
// Per component; a zero divisor component gives 0.
void MTH_Vec3Div(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b);
void MTH_Vec3DivEqual(MTH_tt_Vector3* v, const MTH_tt_Vector3* b);
// 1 when e >= |a.x|, e >= |a.y| and e >= |a.z| (floating compares).
u32 MTH_b_Vec3NullEpsilon(const MTH_tt_Vector3* a, f32 e);
u32 MTH_b_Vec3EqualEpsilon(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 e);

// --- Vector4 arithmetic ------------------------------------------------------

void MTH_Vec4Set(MTH_tt_Vector4* v, f32 x, f32 y, f32 z, f32 w);
void MTH_Vec4SetNull(MTH_tt_Vector4* v);
void MTH_Vec4Copy(MTH_tt_Vector4* out, const MTH_tt_Vector4* a);
void MTH_Vec4Add(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b);
void MTH_Vec4AddEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b);
void MTH_Vec4Sub(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b);
void MTH_Vec4SubEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b);
void MTH_Vec4Scale(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, f32 s);
void MTH_Vec4ScaleEqual(MTH_tt_Vector4* v, f32 s);
void MTH_Vec4Mul(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b);
void MTH_Vec4MulEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b);
// Each component becomes -0 - component (so +0 becomes -0).
void MTH_Vec4Neg(MTH_tt_Vector4* out, const MTH_tt_Vector4* a);
void MTH_Vec4NegEqual(MTH_tt_Vector4* v);
// a + b s, each product rounded to f32 before the sum.
void MTH_Vec4AddScale(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b, f32 s);
void MTH_Vec4AddScaleEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b, f32 s);
// out.i = (b.i - a.i) t + a.i.
void MTH_Vec4Lerp(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b, f32 t);
void MTH_Vec4Div(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, f32 s);
void MTH_Vec4DivEqual(MTH_tt_Vector4* v, f32 s);
void MTH_Vec4Div(MTH_tt_Vector4* out, const MTH_tt_Vector4* a, const MTH_tt_Vector4* b);
void MTH_Vec4DivEqual(MTH_tt_Vector4* v, const MTH_tt_Vector4* b);
u32 MTH_b_Vec4Null(const MTH_tt_Vector4* a);
u32 MTH_b_Vec4NullEpsilon(const MTH_tt_Vector4* a, f32 e);
// Each f32 difference must be null (so NaN or an infinity minus itself is
// unequal).
u32 MTH_b_Vec4Equal(const MTH_tt_Vector4* a, const MTH_tt_Vector4* b);
u32 MTH_b_Vec4EqualEpsilon(const MTH_tt_Vector4* a, const MTH_tt_Vector4* b, f32 e);

// --- Angles and geometry -----------------------------------------------------

// Cosine of the angle (0 when either vector is zero).
f32 MTH_f32_Vec3Cos(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b);
// Sine of the angle, negative when ref (may be null) points against a x b.
f32 MTH_f32_Vec3Sin(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* ref);
// Signed angle in radians (never negative with a null ref).
f32 MTH_f32_Vec3Angle(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* ref);
// Angle in [0, pi].
f32 MTH_f32_Vec3AbsAngle(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b);
// Rotation of v about a non-zero axis. A positive angle turns the opposite way
// to the elementary rotation matrices: (1, 0, 0) about (0, 0, 1) by a gives
// (cos a, -sin a, 0).
void MTH_Vec3Rotate(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, f32 angle, const MTH_tt_Vector3* axis);
// The same with table cosine and sine.
void MTH_Vec3OptRotate(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, f32 angle, const MTH_tt_Vector3* axis);
// Turns a toward b at a constant rate while the length interpolates linearly;
// t is clamped to [0, 1].
void MTH_Vec3BlendRotate(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 t);
// Rounds each component to a multiple of precision (> 0); an exact half goes
// toward zero.
void MTH_Vec3RoundWithPrecision(MTH_tt_Vector3* v, f32 precision);
// Clamps v into the cone around axis with the given half angle, keeping its
// length. The axis is normalised in place (callers see it).
void MTH_Vec3InCone(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, MTH_tt_Vector3* axis, f32 halfAngle);
void MTH_Vec3ProjSegmentOnSegment(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, const MTH_tt_Vector3* direction);
void MTH_Vec3ProjSegmentOnPlan(MTH_tt_Vector3* out, const MTH_tt_Vector3* v, const MTH_tt_Vector3* normal);
void MTH_Vec3ProjPointOnLine(MTH_tt_Vector3* out, const MTH_tt_Vector3* point, const MTH_tt_Vector3* a,
                             const MTH_tt_Vector3* b);
// out = (r, s, 1 - r - s), the weights of a, b and c; a degenerate triangle
// leaves out unchanged.
void MTH_Vec3GetBarycentricCoords(MTH_tt_Vector3* out, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                                  const MTH_tt_Vector3* c, const MTH_tt_Vector3* p);

// --- Stored compressions ------------------------------------------------------

// Each component (in [-1, 1]) as the low 16 bits of trunc(c x 32767 + 0.5).
void MTH_Vec3Compress48(MTH_tt_Vector48* out, const MTH_tt_Vector3* v);
// Each s16 / 32767, rounded to f32.
void MTH_Vec3Uncompress48(MTH_tt_Vector3* out, const MTH_tt_Vector48* packed);
// Bytes x, y, z in bits 0-7, 8-15, 16-23: trunc(clamp(c, -1, 1) x 120 + 128).
void MTH_Vec3CompressNormal(u32* out, const MTH_tt_Vector3* v);
// Each byte x (1/128) - 1.
void MTH_Vec3UncompressNormal(MTH_tt_Vector3* out, u32 packed);

// --- Scalar functions ---------------------------------------------------------

inline f32 MTH_f32_OptSin(f32 angle) { return MTH_gaf32_SinTable[MTH_u32_SinTableIndex(angle)]; }

inline f32 MTH_f32_OptCos(f32 angle) {
  return MTH_gaf32_SinTable[(MTH_u32_SinTableIndex(angle) + MTH_kSinTableSize / 4) & (MTH_kSinTableSize - 1)];
}

inline void MTH_OptCosSin(f32 angle, f32* cosine, f32* sine) {
  const u32 index = MTH_u32_SinTableIndex(angle);
  *cosine = MTH_gaf32_SinTable[(index + MTH_kSinTableSize / 4) & (MTH_kSinTableSize - 1)];
  *sine = MTH_gaf32_SinTable[index];
}

// a - b q with q = trunc(a / b), minus 1 when a < 0: (-1, 4) gives 3,
// (-4, 4) gives 4.
f32 MTH_f32_PositiveModulo(f32 a, f32 b);
// x to the power n by squaring over |n| (the most negative n included), the
// reciprocal for n < 0; n = 0 gives 1.
f32 MTH_f32_PowInt(f32 x, i32 n);
