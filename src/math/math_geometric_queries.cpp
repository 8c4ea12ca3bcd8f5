#include "math/math_geometric_queries.h"

#include <bit>
#include <cmath>

#include "math/math_arith_internal.h"
#include "math/math_vectors.h"

namespace {

using V3 = MTH_tt_Vector3;
using mth::Cross;
using mth::Dot;
using mth::F;
using mth::Get;
using mth::Normalized;
using mth::Put;
using mth::Sub;

inline u32 SignBit(f32 v) { return std::bit_cast<u32>(v) >> 31; }

inline f32 Distance(const V3& a, const V3& b) { return mth::Length(Sub(a, b)); }

// The edge test of the ray-triangle query, in the ray's own frame: depth
// is the axis along which the direction is largest, and the two others are
// sheared so that the ray runs along depth through (0, 0). A corner's
// sheared coordinates depend only on the corner and the ray, so a corner
// shared by two triangles lands on the same f32 point in both.
struct RayShear {
  int x, y, z;
  f64 sx, sy;
};

RayShear ShearOf(const V3& d) {
  const f64 a[3] = {std::fabs(static_cast<f64>(d.x)), std::fabs(static_cast<f64>(d.y)),
                    std::fabs(static_cast<f64>(d.z))};
  const int z = a[0] >= a[1] ? (a[0] >= a[2] ? 0 : 2) : (a[1] >= a[2] ? 1 : 2);
  const int x = (z + 1) % 3, y = (z + 2) % 3;
  const f64 dz = Get(d, z);
  return {x, y, z, Get(d, x) / dz, Get(d, y) / dz};
}

struct Point2 {
  f32 x, y;
};

Point2 Sheared(const RayShear& s, const V3& origin, const V3& corner) {
  const V3 c = Sub(corner, origin);
  const f64 depth = Get(c, s.z);
  return {F(Get(c, s.x) - s.sx * depth), F(Get(c, s.y) - s.sy * depth)};
}

// Twice the signed area of the triangle (0, 0) p q. The products of two f32
// are exact in f64 and the difference is rounded once, so the sign is exact
// and the edge q p gives exactly the opposite value: the triangles on either
// side of an edge judge the ray against it by one and the same value.
f64 Side(const Point2& p, const Point2& q) {
  return static_cast<f64>(p.x) * q.y - static_cast<f64>(p.y) * q.x;
}

}  // namespace

i32 MTH_INT_PointInTriangle(const V3* p, const V3* a, const V3* b, const V3* c, const V3* n, u8* edge) {
  if (((std::bit_cast<u32>(n->x) | std::bit_cast<u32>(n->y) | std::bit_cast<u32>(n->z)) & 0x7FFFFFFFu) == 0) return 0;
  // The projection plane (u, v) of the dominant normal axis, and that axis.
  int u, v, axis;
  if (std::fabs(n->x) > MTH_kf32_InvSqrt3)
    u = 1, v = 2, axis = 0;
  else if (std::fabs(n->y) > MTH_kf32_InvSqrt3)
    u = 2, v = 0, axis = 1;
  else
    u = 0, v = 1, axis = 2;
  const u32 normalSign = SignBit(Get(*n, axis));
  const V3 corners[3] = {Sub(*a, *p), Sub(*b, *p), Sub(*c, *p)};
  for (u8 i = 0; i < 3; ++i) {
    const V3& s = corners[i];
    const V3& t = corners[(i + 1) % 3];
    const f32 cross =
        F(static_cast<f64>(Get(s, u)) * Get(t, v) - static_cast<f64>(Get(s, v)) * Get(t, u));
    if (SignBit(cross) != normalSign) {
      if (edge != nullptr) *edge = i;
      return 0;
    }
  }
  return 1;
}

i32 MTH_INT_PointInTriangle_C(const V3* p, const V3* a, const V3* b, const V3* c, const V3* n) {
  u8 edge = 0;
  return MTH_INT_PointInTriangle(p, a, b, c, n, &edge);
}

u32 MTH_u32_ClosestPointsOfLines(const V3* p0, const V3* p1, const V3* q0, const V3* q1, V3* onLine1, V3* onLine2,
                                 f32* s, f32* t) {
  auto tiny = [](const V3& d) { return std::fabs(d.x) < 1e-4f && std::fabs(d.y) < 1e-4f && std::fabs(d.z) < 1e-4f; };
  const V3 dq = Sub(*q1, *q0);
  if (tiny(dq)) return 0;
  const V3 dp = Sub(*p1, *p0);
  if (tiny(dp)) return 0;
  const f64 a = Dot(dq, dq), m = Dot(dp, dq);
  const f64 det = Dot(dp, dp) * a - m * m;
  if (std::fabs(det) < static_cast<f64>(1e-4f)) return 0;
  const V3 r = Sub(*p0, *q0);
  const f64 e = Dot(dq, r);
  const f32 ss = F((m * e - Dot(dp, r) * a) / det);
  const f32 tt = F((static_cast<f64>(ss) * m + e) / a);
  *s = ss;
  *t = tt;
  *onLine1 = {F(p0->x + static_cast<f64>(dp.x) * ss), F(p0->y + static_cast<f64>(dp.y) * ss),
              F(p0->z + static_cast<f64>(dp.z) * ss)};
  *onLine2 = {F(q0->x + static_cast<f64>(dq.x) * tt), F(q0->y + static_cast<f64>(dq.y) * tt),
              F(q0->z + static_cast<f64>(dq.z) * tt)};
  return 1;
}

u32 MTH_b_PointInConvexPolygon(const V3* p, u32 count, const V3* q, const V3* n) {
  if (count <= 1) return 1;
  f32 side0 = 0.0f;
  for (u32 i = 0; i < count; ++i) {
    const V3 e = Sub(q[(i + 1) % count], q[i]);
    const f32 side = F(Dot(Cross(e, *n), Sub(q[i], *p)));
    if (i == 0)
      side0 = side;
    else if (static_cast<f64>(side) * side0 < 0.0)
      return 0;
  }
  return 1;
}

f32 MTH_f32_PointConvexPolygonDistance(const V3* p, u32 count, const V3* q) {
  const V3 n = Normalized(Cross(Sub(q[1], q[0]), Sub(q[2], q[0])));
  const f32 h = F(Dot(Sub(*p, q[0]), n));
  const V3 projected = Sub(*p, mth::Scale(n, h));
  if (MTH_b_PointInConvexPolygon(p, count, q, &n)) return std::fabs(h);
  f32 best = 3.402822e38f;
  for (u32 i = 0; i < count; ++i) {
    const V3& from = q[i];
    const V3& to = q[(i + 1) % count];
    const V3 edge = Sub(to, from);
    const V3 u = Normalized(edge);
    const f32 length = mth::Length(edge);
    const f32 s = F(Dot(u, Sub(projected, from)));
    V3 closest;
    if (s <= 0.0f)
      closest = from;
    else if (s >= length)
      closest = to;
    else
      closest = {F(from.x + static_cast<f64>(u.x) * s), F(from.y + static_cast<f64>(u.y) * s),
                 F(from.z + static_cast<f64>(u.z) * s)};
    const f32 d = Distance(*p, closest);
    if (d < best) best = d;
  }
  return best;
}

u32 MTH_u32_IntersectRayAABox(const V3* origin, const V3* direction, const MTH_tt_Box* box, f32 maxDistance, V3* hit,
                              f32* distance, u32 insideResult) {
  bool middle[3];
  f32 plane[3];
  for (int i = 0; i < 3; ++i) {
    const f32 o = Get(*origin, i), lo = Get(box->t_Min, i), hi = Get(box->t_Max, i);
    middle[i] = false;
    if (o < lo)
      plane[i] = lo;
    else if (o > hi)
      plane[i] = hi;
    else
      middle[i] = true, plane[i] = 0.0f;
  }
  if (middle[0] && middle[1] && middle[2]) return insideResult;

  auto candidate = [&](int i) {
    return F((static_cast<f64>(plane[i]) - Get(*origin, i)) / Get(*direction, i));
  };
  // x always takes part (-1 when it cannot be crossed); y and z only when
  // they can. The largest distance wins, ties keeping the earlier axis.
  int axis = 0;
  f32 best = (middle[0] || direction->x == 0.0f) ? -1.0f : candidate(0);
  for (int i = 1; i < 3; ++i) {
    if (middle[i] || Get(*direction, i) == 0.0f) continue;
    const f32 c = candidate(i);
    if (c > best) best = c, axis = i;
  }
  if (best < 0.0f || best > maxDistance) return 0;

  if (distance != nullptr) *distance = best;
  for (int i = 0; i < 3; ++i) {
    f32 c;
    if (i == axis) {
      c = plane[i];
    } else {
      c = F(Get(*origin, i) + static_cast<f64>(Get(*direction, i)) * best);
      if (c < Get(box->t_Min, i) || c > Get(box->t_Max, i)) return 0;
    }
    if (hit != nullptr) Put(*hit, i, c);
  }
  return static_cast<u32>(axis) + 1;
}

u32 MTH_b_IntersectSegmentAABox(const V3* boxMin, const V3* boxMax, const V3* a, const V3* b, const V3* segmentMin,
                                const V3* segmentMax) {
  for (int i = 0; i < 3; ++i)
    if (!(Get(*boxMax, i) >= Get(*segmentMin, i) && Get(*segmentMax, i) >= Get(*boxMin, i)))
      return 0;
  auto inside = [&](const V3& p) {
    for (int i = 0; i < 3; ++i)
      if (!(Get(*boxMin, i) <= Get(p, i) && Get(p, i) <= Get(*boxMax, i))) return false;
    return true;
  };
  if (inside(*a) || inside(*b)) return 1;

  // The line from a toward b at the plane `face` of axis i: the two other
  // coordinates must lie within the box. A zero denominator never crosses.
  auto crossesFace = [&](int i, f32 face) {
    const f64 den = static_cast<f64>(Get(*b, i)) - Get(*a, i);
    if (den == 0.0) return false;
    const f64 r = (static_cast<f64>(face) - Get(*a, i)) / den;
    for (int k = 1; k <= 2; ++k) {
      const int j = (i + k) % 3;
      const f64 c = Get(*a, j) + r * (static_cast<f64>(Get(*b, j)) - Get(*a, j));
      if (!(Get(*boxMin, j) <= c && c <= Get(*boxMax, j))) return false;
    }
    return true;
  };
  for (int i = 0; i < 3; ++i) {
    const f32 lo = Get(*boxMin, i), hi = Get(*boxMax, i), ai = Get(*a, i);
    if (lo >= ai && crossesFace(i, lo)) return 1;
    if (hi <= ai && crossesFace(i, hi)) return 1;
  }
  return 0;
}

u32 MTH_u32_IntersectRayTriangle(const V3* origin, const V3* direction, const V3* c0, const V3* c1, const V3* c2,
                                 f32* distance, V3* hit) {
  const V3 e1 = Sub(*c1, *c0), e2 = Sub(*c2, *c0);
  const V3 pv = Cross(*direction, e2);
  const f32 det = F(Dot(e1, pv));
  if (det > -1e-7f && det < 1e-7f) return 0;
  // Inside or on the border: the ray on the same side of all three edges
  // (either face), a zero counting as both sides. Decided by exact signs on
  // the sheared corners rather than by rounded barycentric coordinates, so
  // that a ray along an edge two triangles share meets at least one.
  const RayShear shear = ShearOf(*direction);
  const Point2 p0 = Sheared(shear, *origin, *c0), p1 = Sheared(shear, *origin, *c1), p2 = Sheared(shear, *origin, *c2);
  const f64 s0 = Side(p1, p2), s1 = Side(p2, p0), s2 = Side(p0, p1);
  if ((s0 < 0.0 || s1 < 0.0 || s2 < 0.0) && (s0 > 0.0 || s1 > 0.0 || s2 > 0.0)) return 0;
  // The hit and the distance from the barycentric coordinates.
  const f32 inv = F(1.0 / det);
  const V3 tv = Sub(*origin, *c0);
  const f32 u = F(Dot(tv, pv) * inv);
  const V3 qv = Cross(tv, e1);
  const f32 w = F(Dot(*direction, qv) * inv);
  const f64 rest = 1.0 - u - w;
  *hit = {F(c1->x * static_cast<f64>(u) + c2->x * static_cast<f64>(w) + c0->x * rest),
          F(c1->y * static_cast<f64>(u) + c2->y * static_cast<f64>(w) + c0->y * rest),
          F(c1->z * static_cast<f64>(u) + c2->z * static_cast<f64>(w) + c0->z * rest)};
  const f32 t = F(Dot(e2, qv) * inv);
  *distance = t;
  return t >= 0.0f ? 1 : 0;
}

void MTH_RayLanesInit(MTH_tt_RayLanes* ray, const V3* origin, const V3* direction) {
  const RayShear shear = ShearOf(*direction);
  ray->st_Origin = *origin;
  ray->st_Direction = *direction;
  ray->au32_Axis[0] = static_cast<u32>(shear.x);
  ray->au32_Axis[1] = static_cast<u32>(shear.y);
  ray->au32_Axis[2] = static_cast<u32>(shear.z);
  ray->af64_Shear[0] = shear.sx;
  ray->af64_Shear[1] = shear.sy;
}
