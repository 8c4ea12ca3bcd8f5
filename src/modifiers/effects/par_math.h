// Small vector helpers and the random draws of the particle steps
// (emission, update, constraints). Every draw takes one value of the shared
// 15-bit generator, so the order of the calls is part of the behaviour.
#pragma once

#include <cmath>

#include "math/math_records.h"
#include "math/stored/math_curves.h"
#include "platform/sys/random.h"
#include "platform/sys/types.h"

namespace par_math {

using V3 = MTH_tt_Vector3;

inline V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 Scale(const V3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
inline f32 Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline f32 Length(const V3& a) { return std::sqrt(Dot(a, a)); }
// The unit vector; a zero vector stays zero.
inline V3 Unit(const V3& a) {
  const f32 n = Length(a);
  return n > 0.0f ? Scale(a, 1.0f / n) : a;
}
// `a` scaled to the length (a zero vector stays zero).
inline V3 WithLength(const V3& a, f32 length) { return Scale(Unit(a), length); }
// Every component within `e` of 0.
inline bool b_Near0(const V3& a, f32 e) { return std::fabs(a.x) < e && std::fabs(a.y) < e && std::fabs(a.z) < e; }
// Some component other than +0 and -0.
inline bool b_NonZero(const V3& a) { return a.x != 0.0f || a.y != 0.0f || a.z != 0.0f; }

// Rows of a 4x4's 3x3 part.
inline V3 Row(const MTH_tt_Matrix44& m, u32 i) {
  return i == 0 ? V3{m.m00, m.m01, m.m02} : i == 1 ? V3{m.m10, m.m11, m.m12} : V3{m.m20, m.m21, m.m22};
}
// v' = vx r0 + vy r1 + vz r2.
inline V3 InFrame(const V3& v, const V3& r0, const V3& r1, const V3& r2) {
  return Add(Add(Scale(r0, v.x), Scale(r1, v.y)), Scale(r2, v.z));
}

// A float in [0, 1] from the shared generator.
inline f32 Rand01() { return static_cast<f32>(sys::i32_Rand()) / static_cast<f32>(sys::kRandMax); }
// a + (b - a) x rand() / 32767.
inline f32 Rand(f32 a, f32 b) {
  return a + (b - a) * static_cast<f32>(sys::i32_Rand()) / static_cast<f32>(sys::kRandMax);
}
// Three draws rand(-1, 1), normalised.
inline V3 RandDirection() {
  const f32 x = Rand(-1.0f, 1.0f), y = Rand(-1.0f, 1.0f), z = Rand(-1.0f, 1.0f);
  return Unit(V3{x, y, z});
}

// The curve at x, or `otherwise` without a curve.
inline f32 CurveOr(const MTH_tt_Curve* curve, f32 x, f32 otherwise) {
  return curve != nullptr ? MTH_f32_CurveGetValue(curve, x) : otherwise;
}

inline constexpr f32 kTwoPi = 6.2831855f;
inline constexpr f32 kPi = 3.1415927f;
inline constexpr f32 kHalfPi = 1.5707964f;

}  // namespace par_math
