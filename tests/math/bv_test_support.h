// Helpers of the bounding-volume tests: random transforms, boxes and planes,
// and point samplers that describe each volume kind by its points (hull
// vertices and interior points), independently of the volume code.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "math/bv/bv_volumes.h"
#include "math/math_all.h"
#include "math_test_support.h"

namespace bvtest {

using V3 = MTH_tt_Vector3;

inline f64 Dot(const V3& a, const V3& b) {
  return static_cast<f64>(a.x) * b.x + static_cast<f64>(a.y) * b.y + static_cast<f64>(a.z) * b.z;
}
inline V3 Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 Mul(const V3& a, f64 s) {
  return {static_cast<f32>(a.x * s), static_cast<f32>(a.y * s), static_cast<f32>(a.z * s)};
}
inline f64 Comp(const V3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
inline V3 RowOf(const MTH_tt_Matrix44& m, int i) {
  const std::array<f32, 16> e = std::bit_cast<std::array<f32, 16>>(m);
  return {e[4 * i], e[4 * i + 1], e[4 * i + 2]};
}

class Random {
 public:
  explicit Random(u32 seed) : m_Engine(seed) {}
  f32 Uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(m_Engine); }
  V3 Vector(f32 lo, f32 hi) { return {Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)}; }
  V3 Unit() {
    for (;;) {
      const V3 v = Vector(-1, 1);
      const f64 n = std::sqrt(Dot(v, v));
      if (n > 0.1 && n <= 1.0) return Mul(v, 1.0 / n);
    }
  }
  u32 Below(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(m_Engine); }

  MTH_tt_Quaternion Rotation() {
    const V3 axis = Unit();
    const f64 half = Uniform(-3.1f, 3.1f) * 0.5;
    const f64 s = std::sin(half);
    return {static_cast<f32>(axis.x * s), static_cast<f32>(axis.y * s), static_cast<f32>(axis.z * s),
            static_cast<f32>(std::cos(half))};
  }
  // Rotation, an optional scale along the object's axes (uniform or not)
  // and a translation.
  MTH_tt_TrMatrix Transform(bool withScale = true) {
    MTH_tt_TrMatrix m;
    MTH_TrMatrixSetIdentity(&m);
    const MTH_tt_Quaternion q = Rotation();
    MTH_TrMatrixSetRotation(&m, &q);
    if (withScale && Below(3) != 0) {
      const f32 s = Uniform(0.5f, 2.0f);
      if (Below(2))
        MTH_TrMatrixSetScale(&m, s, s, s);
      else
        MTH_TrMatrixSetScale(&m, s, Uniform(0.5f, 2.0f), Uniform(0.5f, 2.0f));
    }
    const V3 t = Vector(-3, 3);
    MTH_TrMatrixSetTranslation(&m, &t);
    return m;
  }
  // An oriented box's matrix: orthonormal rows 0-2, centre in row 3.
  MTH_tt_Matrix44 BoxMatrix() {
    MTH_tt_TrMatrix m;
    MTH_TrMatrixSetIdentity(&m);
    const MTH_tt_Quaternion q = Rotation();
    MTH_TrMatrixSetRotation(&m, &q);
    MTH_tt_Matrix44 b = m.t_Rotation;
    const V3 c = Vector(-3, 3);
    b.m30 = c.x;
    b.m31 = c.y;
    b.m32 = c.z;
    b.m33 = 1.0f;
    return b;
  }
  MTH_tt_Plane Plane(f32 reach) {
    const V3 n = Unit();
    return {n, Uniform(-reach, reach)};
  }
  // A world box (centre, min, max).
  MTH_tt_Box Box(f32 reach, f32 size) {
    const V3 c = Vector(-reach, reach);
    const V3 h = Vector(0.05f, size);
    return {c, Sub(c, h), Add(c, h)};
  }

 private:
  std::mt19937 m_Engine;
};

inline V3 World(const MTH_tt_TrMatrix& m, const V3& p) {
  V3 out;
  MTH_TrMatrixVertex3Transform(&out, &m, &p);
  return out;
}

inline MTH_tt_TrMatrix Identity() {
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  return m;
}

inline std::vector<V3> BoxCorners(const V3& c, const V3& h) {
  std::vector<V3> corners;
  for (int k = 0; k < 8; ++k)
    corners.push_back({c.x + ((k & 1) ? h.x : -h.x), c.y + ((k & 2) ? h.y : -h.y), c.z + ((k & 4) ? h.z : -h.z)});
  return corners;
}

// A volume described by points: the hull vertices (for the sphere, many
// surface points) and interior points, in world space under M and in the
// volume's own frame. `exactHull` is false for the sphere, whose surface is
// only sampled.
struct Sampled {
  std::vector<V3> worldHull, worldInside, localHull;
  bool exactHull = true;
  std::vector<V3> World() const {
    std::vector<V3> all = worldHull;
    all.insert(all.end(), worldInside.begin(), worldInside.end());
    return all;
  }
};

// Convex combinations of hull points.
inline std::vector<V3> Inside(const std::vector<V3>& hull, Random& random, int n) {
  std::vector<V3> points;
  for (int i = 0; i < n; ++i) {
    f64 w[64], sum = 0;
    for (size_t k = 0; k < hull.size() && k < 64; ++k) sum += (w[k] = std::pow(random.Uniform(0, 1), 3));
    V3 p{0, 0, 0};
    for (size_t k = 0; k < hull.size() && k < 64; ++k) p = Add(p, Mul(hull[k], w[k] / sum));
    points.push_back(p);
  }
  return points;
}

// The points each kind stands for, from its own description: the sphere's
// centre moves with M but its radius is never scaled; the oriented box and
// the pyramid follow M; the axis-aligned box ignores M.
inline Sampled Sample(BV_BoundingVolume& v, const MTH_tt_TrMatrix& m, Random& random) {
  Sampled s;
  switch (v.u32_GetType()) {
    case BV_BoundingVolume::C_type_Sphere: {
      const auto& sphere = static_cast<BV_Sphere&>(v);
      const V3 cw = World(m, sphere.t_Center);
      s.exactHull = false;
      for (int i = 0; i < 400; ++i) {
        const V3 u = random.Unit();
        s.worldHull.push_back(Add(cw, Mul(u, sphere.f32_Radius)));
        s.localHull.push_back(Add(sphere.t_Center, Mul(u, sphere.f32_Radius)));
      }
      for (int i = 0; i < 6; ++i) {  // the axis extremes
        V3 u{0, 0, 0};
        (i % 3 == 0 ? u.x : (i % 3 == 1 ? u.y : u.z)) = i < 3 ? 1.0f : -1.0f;
        s.worldHull.push_back(Add(cw, Mul(u, sphere.f32_Radius)));
        s.localHull.push_back(Add(sphere.t_Center, Mul(u, sphere.f32_Radius)));
      }
      for (int i = 0; i < 50; ++i)
        s.worldInside.push_back(Add(cw, Mul(random.Unit(), sphere.f32_Radius * random.Uniform(0, 1))));
      break;
    }
    case BV_BoundingVolume::C_type_OOBox: {
      const auto& box = static_cast<BV_OOBox&>(v);
      s.localHull = BoxCorners(box.t_Center, box.t_HalfSize);
      for (const V3& p : s.localHull) s.worldHull.push_back(World(m, p));
      s.worldInside = Inside(s.worldHull, random, 50);
      break;
    }
    case BV_BoundingVolume::C_type_AABox: {
      const auto& box = static_cast<BV_AABox&>(v);
      s.localHull = s.worldHull = BoxCorners(box.t_Center, box.t_HalfSize);
      s.worldInside = Inside(s.worldHull, random, 50);
      break;
    }
    case BV_BoundingVolume::C_type_Cone: {
      const auto& p = static_cast<BV_Pyramid&>(v);
      s.localHull = {{0, 0, 0}};
      for (int k = 0; k < 4; ++k)
        s.localHull.push_back(
            {(k & 1) ? p.f32_HalfWidth : -p.f32_HalfWidth, p.f32_Length, (k & 2) ? p.f32_HalfDepth : -p.f32_HalfDepth});
      for (const V3& q : s.localHull) s.worldHull.push_back(World(m, q));
      s.worldInside = Inside(s.worldHull, random, 50);
      break;
    }
    default:
      break;
  }
  return s;
}

// Range of a function over points.
template <class F>
std::pair<f64, f64> RangeOver(const std::vector<V3>& points, const F& f) {
  f64 lo = 1e300, hi = -1e300;
  for (const V3& p : points) {
    const f64 v = f(p);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

// A random volume of each kind (fresh from its pool).
inline BV_BoundingVolume* MakeVolume(u32 type, Random& random) {
  switch (type) {
    case BV_BoundingVolume::C_type_Sphere: {
      auto* s = new BV_Sphere;
      s->Build(random.Vector(-1, 1), random.Uniform(0.2f, 2.0f));
      return s;
    }
    case BV_BoundingVolume::C_type_OOBox:
    case BV_BoundingVolume::C_type_AABox: {
      const MTH_tt_Box b = random.Box(2, 2);
      BV_BoxShape* box = type == BV_BoundingVolume::C_type_OOBox ? static_cast<BV_BoxShape*>(new BV_OOBox)
                                                                 : static_cast<BV_BoxShape*>(new BV_AABox);
      box->Build(b);
      return box;
    }
    case BV_BoundingVolume::C_type_Cone: {
      auto* p = new BV_Pyramid;
      p->f32_Length = random.Uniform(0.3f, 4.0f);
      p->f32_HalfWidth = random.Uniform(0.05f, 2.0f);
      p->f32_HalfDepth = random.Uniform(0.05f, 2.0f);
      return p;
    }
    default:
      return new BV_Infinite;
  }
}

}  // namespace bvtest
