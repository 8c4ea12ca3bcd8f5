// Small vector helpers by value for the mesh queries and cuts.
#pragma once

#include <cmath>

#include "math/math_records.h"
#include "platform/sys/types.h"

namespace k3dq {

using V3 = MTH_tt_Vector3;

inline V3 Sub(const V3& a, const V3& b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline f32 Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: x cross y gives +z, and swapping the arguments negates the result.
inline V3 Cross(const V3& a, const V3& b) {
  return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V3 Scale(const V3& a, f32 s) { return V3{a.x * s, a.y * s, a.z * s}; }
inline V3 Add(const V3& a, const V3& b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
// A zero vector comes back unchanged instead of being divided by zero; (3, 0, 4) has length 5 and
// gives (0.6, 0, 0.8).
inline V3 Unit(const V3& a) {
  const f32 n = std::sqrt(Dot(a, a));
  return n > 0.0f ? Scale(a, 1.0f / n) : a;
}

}  // namespace k3dq
