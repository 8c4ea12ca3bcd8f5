// Helpers shared by the math module's sources (not part of its interface).
#pragma once

#include <array>
#include <bit>
#include <cmath>

#include "math/math_records.h"
#include "math/math_vectors.h"

namespace mth {

inline f32 F(f64 v) { return static_cast<f32>(v); }

// The sixteen elements of a 4x4 matrix in row order, for indexed access.
// Reading a whole matrix as an array is a plain copy; single elements are
// reached through member pointers, so that a partial write never reads the
// destination's other elements.
using Elements16 = std::array<f32, 16>;
inline Elements16 ElementsOf(const MTH_tt_Matrix44& m) { return std::bit_cast<Elements16>(m); }
inline MTH_tt_Matrix44 MatrixOf(const Elements16& e) { return std::bit_cast<MTH_tt_Matrix44>(e); }

inline constexpr f32 MTH_tt_Matrix44::*kElement[16] = {
    &MTH_tt_Matrix44::m00, &MTH_tt_Matrix44::m01, &MTH_tt_Matrix44::m02, &MTH_tt_Matrix44::m03,
    &MTH_tt_Matrix44::m10, &MTH_tt_Matrix44::m11, &MTH_tt_Matrix44::m12, &MTH_tt_Matrix44::m13,
    &MTH_tt_Matrix44::m20, &MTH_tt_Matrix44::m21, &MTH_tt_Matrix44::m22, &MTH_tt_Matrix44::m23,
    &MTH_tt_Matrix44::m30, &MTH_tt_Matrix44::m31, &MTH_tt_Matrix44::m32, &MTH_tt_Matrix44::m33};
inline f32& At(MTH_tt_Matrix44& m, int row, int column) { return m.*kElement[4 * row + column]; }
inline f32 At(const MTH_tt_Matrix44& m, int row, int column) { return m.*kElement[4 * row + column]; }

// A 3x3 block held in double precision while a function computes.
using Block33 = std::array<std::array<f64, 3>, 3>;

inline Block33 Get33(const MTH_tt_Matrix44& m) {
  Block33 b;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i][j] = At(m, i, j);
  return b;
}

// Stores the 3x3 part (each element rounded to f32); the rest of m is kept.
inline void Set33(MTH_tt_Matrix44& m, const Block33& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) At(m, i, j) = F(b[i][j]);
}

inline void SetColumn3(MTH_tt_Matrix44& m) {
  m.m03 = 0.0f;
  m.m13 = 0.0f;
  m.m23 = 0.0f;
  m.m33 = 1.0f;
}

inline void SetTranslationRow(MTH_tt_Matrix44& m, f32 x, f32 y, f32 z) {
  m.m30 = x;
  m.m31 = y;
  m.m32 = z;
}

inline MTH_tt_Vector3 Row(const MTH_tt_Matrix44& m, int i) { return {At(m, i, 0), At(m, i, 1), At(m, i, 2)}; }

inline void SetRow(MTH_tt_Matrix44& m, int i, const MTH_tt_Vector3& v) {
  At(m, i, 0) = v.x;
  At(m, i, 1) = v.y;
  At(m, i, 2) = v.z;
}

inline f64 Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return static_cast<f64>(a.x) * b.x + static_cast<f64>(a.y) * b.y + static_cast<f64>(a.z) * b.z;
}

inline MTH_tt_Vector3 Cross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return {F(static_cast<f64>(a.y) * b.z - static_cast<f64>(a.z) * b.y),
          F(static_cast<f64>(a.z) * b.x - static_cast<f64>(a.x) * b.z),
          F(static_cast<f64>(a.x) * b.y - static_cast<f64>(a.y) * b.x)};
}

inline MTH_tt_Vector3 Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return {F(static_cast<f64>(a.x) - b.x), F(static_cast<f64>(a.y) - b.y), F(static_cast<f64>(a.z) - b.z)};
}

inline MTH_tt_Vector3 Scale(const MTH_tt_Vector3& a, f64 s) { return {F(a.x * s), F(a.y * s), F(a.z * s)}; }

// n.p + d of a plane, rounded to f32: the signed distance for a unit normal.
inline f32 f32_PlaneDist(const MTH_tt_Plane& plane, const MTH_tt_Vector3& p) {
  return F(Dot(plane.t_Normal, p) + plane.f32_D);
}

// Length rounded to f32.
inline f32 Length(const MTH_tt_Vector3& v) { return F(std::sqrt(Dot(v, v))); }

// MTH_Vec3Normalize as a value (a zero vector stays zero).
inline MTH_tt_Vector3 Normalized(const MTH_tt_Vector3& v) {
  MTH_tt_Vector3 r;
  MTH_Vec3Normalize(&r, &v);
  return r;
}

// Component i (0 x, 1 y, 2 z) of a vector.
inline f32 Get(const MTH_tt_Vector3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
inline void Put(MTH_tt_Vector3& v, int i, f32 value) { (i == 0 ? v.x : (i == 1 ? v.y : v.z)) = value; }

// Normalisation used by the orthonormalisation and the transform orientation:
// the length rounded to f32, then multiplication by its f32 reciprocal. A zero
// vector stays zero.
inline MTH_tt_Vector3 NormalizeByReciprocal(const MTH_tt_Vector3& v, f32 length) {
  if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
  return Scale(v, F(1.0 / length));
}
inline MTH_tt_Vector3 NormalizeByReciprocal(const MTH_tt_Vector3& v) { return NormalizeByReciprocal(v, Length(v)); }

// v M3 (no translation), in double.
inline void TransformDirection(const MTH_tt_Matrix44& m, const MTH_tt_Vector3& v, f64 out[3]) {
  const f64 x = v.x, y = v.y, z = v.z;
  out[0] = x * m.m00 + y * m.m10 + z * m.m20;
  out[1] = x * m.m01 + y * m.m11 + z * m.m21;
  out[2] = x * m.m02 + y * m.m12 + z * m.m22;
}

// A component in [-1, 1] stored as the low 16 bits of trunc(c x 32767 + 0.5),
// and back as s16 / 32767 rounded to f32.
inline i16 PackS16(f32 c) {
  return static_cast<i16>(static_cast<u16>(MTH_i32_TruncToInt(static_cast<f64>(c) * 32767.0 + 0.5)));
}
inline f32 UnpackS16(i16 v) { return F(v / 32767.0); }

// p M3 + t, rounded to f32.
inline MTH_tt_Vector3 TransformPoint(const MTH_tt_Matrix44& m, const MTH_tt_Vector3& t, const MTH_tt_Vector3& p) {
  f64 r[3];
  TransformDirection(m, p, r);
  return {F(r[0] + t.x), F(r[1] + t.y), F(r[2] + t.z)};
}

}  // namespace mth
