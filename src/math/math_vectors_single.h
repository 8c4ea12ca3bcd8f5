// Vector operations in single precision throughout, for code whose results
// must stay those of plain float arithmetic (the visibility tests compare
// against thresholds found that way). MTH_VecDotProduct_C and
// MTH_Vec3CrossProduct work in double; these forms return their result by
// value, for expressions that chain them.
#pragma once

#include <cmath>

#include "math/math_vectors.h"

inline f32 MTH_f32_DotSingle(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

namespace MTH_Single {

inline MTH_tt_Vector3 Add(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline MTH_tt_Vector3 Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline MTH_tt_Vector3 Scale(const MTH_tt_Vector3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
inline f32 Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return MTH_f32_DotSingle(a, b); }
inline MTH_tt_Vector3 Cross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline f32 Length(const MTH_tt_Vector3& a) { return std::sqrt(Dot(a, a)); }
// a / |a| (a zero vector stays zero).
inline MTH_tt_Vector3 Unit(const MTH_tt_Vector3& a) {
  const f32 l = Length(a);
  return l > 0.0f ? Scale(a, 1.0f / l) : a;
}

}  // namespace MTH_Single
