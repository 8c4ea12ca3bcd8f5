// Vector operations in single precision throughout, for code whose results
// must stay those of plain float arithmetic (the visibility tests compare
// against thresholds found that way). MTH_VecDotProduct_C sums in double.
#pragma once

#include "math/math_vectors.h"

inline f32 MTH_f32_DotSingle(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
