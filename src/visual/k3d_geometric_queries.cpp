// The mesh's overlap queries in its own space (a sphere, a triangle, a
// placed box) and its bounds under a transform.

#include <algorithm>
#include <cmath>

#include "math/math_transforms.h"
#include "visual/geometry/k3d_mesh_vec.h"
#include "visual/k3d_geometric.h"

namespace k3dq {

f32 Get(const V3& v, u32 a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// The first point seeds both ends, so callers may pass lo and hi uninitialised.
void Grow(V3* lo, V3* hi, const V3& p, bool first) {
  if (first) {
    *lo = *hi = p;
    return;
  }
  lo->x = std::min(lo->x, p.x), lo->y = std::min(lo->y, p.y), lo->z = std::min(lo->z, p.z);
  hi->x = std::max(hi->x, p.x), hi->y = std::max(hi->y, p.y), hi->z = std::max(hi->z, p.z);
}

void Widen(V3* lo, V3* hi, f32 by) {
  *lo = Sub(*lo, V3{by, by, by});
  *hi = Add(*hi, V3{by, by, by});
}

// Compares the triangle's own axis-aligned box with lo..hi, touching included. False rules a
// contact out; true only means that the exact test has to run.
bool BoundsMeet(const V3 a[3], const V3& lo, const V3& hi) {
  for (u32 axis = 0; axis < 3; ++axis) {
    const f32 mn = std::min({Get(a[0], axis), Get(a[1], axis), Get(a[2], axis)});
    const f32 mx = std::max({Get(a[0], axis), Get(a[1], axis), Get(a[2], axis)});
    if (mx < Get(lo, axis) || mn > Get(hi, axis)) return false;
  }
  return true;
}

// Squared distance from p to the segment a b.
f32 SegmentDistance2(const V3& p, const V3& a, const V3& b) {
  const V3 ab = Sub(b, a);
  const f32 len2 = Dot(ab, ab);
  // A segment of zero length is treated as the point a, which avoids a division by zero.
  f32 t = len2 > 0.0f ? Dot(Sub(p, a), ab) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const V3 d = Sub(p, Add(a, Scale(ab, t)));
  return Dot(d, d);
}

// 1 when p (in the triangle's plane) lies inside the triangle, edges
// included, either winding.
bool InsideTriangle(const V3& p, const V3 c[3], const V3& n) {
  f32 s[3];
  // Each value tells on which side of one edge p lies, measured along n. Only the signs are used,
  // so n need not have unit length.
  for (u32 k = 0; k < 3; ++k) s[k] = Dot(Cross(Sub(c[(k + 1) % 3], c[k]), Sub(p, c[k])), n);
  return (s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0);
}

// The interval a triangle covers on the line o + dir t: its edges crossing
// the other plane (signed distances d). False when no edge crosses.
bool IntervalOnLine(const V3 c[3], const f32 d[3], const V3& dir, f32* lo, f32* hi) {
  bool any = false;
  for (u32 k = 0; k < 3; ++k) {
    const V3& a = c[k];
    const V3& b = c[(k + 1) % 3];
    const f32 da = d[k], db = d[(k + 1) % 3];
    V3 points[2];
    u32 count = 0;
    if (da == 0.0f) points[count++] = a;
    if (db == 0.0f) points[count++] = b;
    // The strict signs leave out corners lying on the plane, which were added above, and keep da -
    // db away from zero. With da = 1 and db = -3 the crossing is a quarter of the way from a to b.
    if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f)) points[count++] = Add(a, Scale(Sub(b, a), da / (da - db)));
    for (u32 i = 0; i < count; ++i) {
      const f32 t = Dot(points[i], dir);
      if (!any) *lo = *hi = t;
      *lo = std::min(*lo, t);
      *hi = std::max(*hi, t);
      any = true;
    }
  }
  return any;
}

}  // namespace k3dq

// Gives the bounds of the points as stored and of the points after the matrix. Each point is
// transformed by itself, which fits more closely than transforming the local box would. A mesh
// without points returns 0 and leaves the four outputs untouched.
u32 K3D_geometric::bComputeBV(const MTH_tt_TrMatrix* matrix, MTH_tt_Vector3* localMin, MTH_tt_Vector3* localMax,
                              MTH_tt_Vector3* min, MTH_tt_Vector3* max) const {
  const u32 count = mo_Points.u32_GetCount();
  if (count == 0) return 0;
  MTH_tt_Vector3 llo{}, lhi{}, wlo{}, whi{};
  for (u32 i = 0; i < count; ++i) {
    const MTH_tt_Vector3& p = mo_Points[i];
    k3dq::Grow(&llo, &lhi, p, i == 0);
    // Without a matrix the second box equals the local one.
    MTH_tt_Vector3 w = p;
    if (matrix != nullptr) MTH_TrMatrixVertex3Transform(&w, matrix, &p);
    k3dq::Grow(&wlo, &whi, w, i == 0);
  }
  // The margin gives flat meshes some thickness: with every z at 0 the box is 0.002 deep.
  k3dq::Widen(&llo, &lhi, 0.001f);
  k3dq::Widen(&wlo, &whi, 0.001f);
  *localMin = llo, *localMax = lhi, *min = wlo, *max = whi;
  return 1;
}

// For each triangle the sphere's centre is dropped onto the plane. The sphere hits when that point
// lies inside the triangle, or when an edge passes through the circle the sphere cuts out of the
// plane.
u32 K3D_geometric::b_CollisionAgainstSphere(const MTH_tt_Vector3* centre, f32 radius) const {
  using namespace k3dq;
  const V3 lo = Sub(*centre, V3{radius, radius, radius}), hi = Add(*centre, V3{radius, radius, radius});
  for (u32 e = 0; e < mo_Elements.size(); ++e) {
    for (u32 t = 0; t < mo_Elements[e].u32_GetTriangleCount(); ++t) {
      V3 c[3];
      GetTriangle(e, t, c);
      if (!BoundsMeet(c, lo, hi)) continue;
      // The normal is brought to unit length so that the dot product below is a real distance,
      // comparable with the radius.
      const V3 n = Unit(Cross(Unit(Sub(c[1], c[0])), Unit(Sub(c[2], c[0]))));
      if (Dot(n, n) == 0.0f) continue;  // no plane
      const f32 distance = Dot(Sub(*centre, c[0]), n);
      if (std::fabs(distance) > radius) continue;
      const V3 projected = Sub(*centre, Scale(n, distance));
      if (InsideTriangle(projected, c, n)) return 1;
      // Squared radius of the circle in the plane; it cannot be negative after the distance test.
      // Radius 5 at distance 3 leaves 25 - 9 = 16, so an edge up to 4 from the projected centre is
      // a hit.
      const f32 left2 = radius * radius - distance * distance;
      for (u32 k = 0; k < 3; ++k)
        if (SegmentDistance2(projected, c[k], c[(k + 1) % 3]) <= left2) return 1;
    }
  }
  return 0;
}

// Two triangles in crossing planes meet when the stretches they cover on the common line of both
// planes overlap.
u32 K3D_geometric::b_CollisionAgainstTriangle(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b,
                                              const MTH_tt_Vector3* c) const {
  using namespace k3dq;
  const V3 other[3] = {*a, *b, *c};
  V3 olo, ohi;
  for (u32 k = 0; k < 3; ++k) Grow(&olo, &ohi, other[k], k == 0);
  // Neither normal is normalised: IntervalOnLine uses only the signs and ratios of the distances,
  // where the length cancels out.
  const V3 n2 = Cross(Sub(other[1], other[0]), Sub(other[2], other[0]));
  for (u32 e = 0; e < mo_Elements.size(); ++e) {
    for (u32 t = 0; t < mo_Elements[e].u32_GetTriangleCount(); ++t) {
      V3 m[3];
      GetTriangle(e, t, m);
      if (!BoundsMeet(m, olo, ohi)) continue;
      const V3 n1 = Cross(Sub(m[1], m[0]), Sub(m[2], m[0]));
      const V3 dir = Cross(n1, n2);
      // Coplanar triangles end up here too; there is no single line on which to compare intervals.
      if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) continue;  // parallel planes
      f32 dm[3], dother[3];
      for (u32 k = 0; k < 3; ++k) {
        // Each triangle's corners are measured against the plane of the other one.
        dm[k] = Dot(Sub(m[k], other[0]), n2);
        dother[k] = Dot(Sub(other[k], m[0]), n1);
      }
      f32 lo1, hi1, lo2, hi2;
      // A triangle that stays entirely on one side of the other's plane has no interval, which
      // ends the test for this pair.
      if (!IntervalOnLine(m, dm, dir, &lo1, &hi1) || !IntervalOnLine(other, dother, dir, &lo2, &hi2)) continue;
      if (hi1 >= lo2 && hi2 >= lo1) return 1;
    }
  }
  return 0;
}

// The matrix places the box relative to the mesh. Its inverse brings the eight corners into mesh
// space once, so the triangles are tested as stored. What remains is a test in each triangle's
// plane between the triangle and the box's cross-section.
u32 K3D_geometric::b_CollisionAgainstBox(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max,
                                         const MTH_tt_TrMatrix* matrix) const {
  using namespace k3dq;
  MTH_tt_TrMatrix inverse;
  if (matrix != nullptr) MTH_TrMatrixInvert(&inverse, matrix);
  V3 corners[8], lo, hi;
  for (u32 k = 0; k < 8; ++k) {
    // Bit 2 of k selects x, bit 1 y and bit 0 z, so corner 5 is (max x, min y, max z). The edge
    // walk below relies on corners one bit apart sharing an edge.
    const V3 world{(k & 4) ? max->x : min->x, (k & 2) ? max->y : min->y, (k & 1) ? max->z : min->z};
    corners[k] = world;
    if (matrix != nullptr) MTH_TrMatrixVertex3Transform(&corners[k], &inverse, &world);
    // For a turned box these bounds are larger than the box itself, so they serve only to reject
    // triangles early.
    Grow(&lo, &hi, corners[k], k == 0);
  }
  for (u32 e = 0; e < mo_Elements.size(); ++e) {
    for (u32 t = 0; t < mo_Elements[e].u32_GetTriangleCount(); ++t) {
      V3 c[3];
      GetTriangle(e, t, c);
      if (!BoundsMeet(c, lo, hi)) continue;
      const V3 n = Cross(Sub(c[1], c[0]), Sub(c[2], c[0]));
      if (Dot(n, n) == 0.0f) continue;  // no plane
      f32 side[8];
      u32 below = 0, above = 0;
      for (u32 k = 0; k < 8; ++k) {
        side[k] = Dot(Sub(corners[k], c[0]), n);
        below += side[k] < 0.0f;
        above += side[k] > 0.0f;
      }
      // The box lies strictly on one side of the plane. Corners exactly on the plane count in
      // neither sum.
      if (below == 8 || above == 8) continue;
      // The plane's section of the box: crossings of the edges (corner
      // pairs one bit apart) whose ends lie on different sides.
      V3 points[6];
      u32 count = 0;
      // A plane crosses at most six edges of a box, which is what the array holds.
      for (u32 k = 0; k < 8 && count < 6; ++k) {
        for (u32 bit = 1; bit < 8 && count < 6; bit <<= 1) {
          const u32 j = k | bit;
          // Skipping set bits visits each of the twelve edges once, from the end with the lower
          // number.
          if (j == k) continue;
          // A corner on the plane counts as not below. Ends that differ therefore never have equal
          // distances, and the division is defined.
          if ((side[k] < 0.0f) == (side[j] < 0.0f)) continue;
          points[count++] = Add(corners[k], Scale(Sub(corners[j], corners[k]), side[k] / (side[k] - side[j])));
        }
      }
      // This happens when no corner is below the plane and at least one lies on it.
      if (count == 0) continue;
      bool inside = false;
      for (u32 i = 0; i < count && !inside; ++i) inside = InsideTriangle(points[i], c, n);
      if (inside) return 1;
      // Separated when a line through a section point and a triangle corner
      // has the other points on one side and the other two corners on the
      // other.
      bool separated = false;
      for (u32 i = 0; i < count && !separated; ++i) {
        for (u32 k = 0; k < 3 && !separated; ++k) {
          // A direction in the triangle's plane at right angles to the line through points[i] and
          // c[k]; the sign of a dot product with it tells the side.
          const V3 across = Cross(n, Sub(c[k], points[i]));
          bool pointsLow = true, pointsHigh = true;
          for (u32 j = 0; j < count; ++j) {
            if (j == i) continue;
            const f32 s = Dot(Sub(points[j], points[i]), across);
            pointsLow = pointsLow && s <= 0.0f;
            pointsHigh = pointsHigh && s >= 0.0f;
          }
          const f32 s1 = Dot(Sub(c[(k + 1) % 3], points[i]), across);
          const f32 s2 = Dot(Sub(c[(k + 2) % 3], points[i]), across);
          // Section points may lie on the line, but the two remaining triangle corners must be
          // strictly beyond it.
          separated = (pointsLow && s1 > 0.0f && s2 > 0.0f) || (pointsHigh && s1 < 0.0f && s2 < 0.0f);
        }
      }
      // No separating line was found, so triangle and section overlap even though no section point
      // is inside the triangle, as when the triangle is smaller than the section.
      if (!separated) return 1;
    }
  }
  return 0;
}
