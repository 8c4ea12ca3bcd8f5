#include "modifiers/collision/dyn_swept.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr f64 kTiny = 1e-7;
// Relative rounding allowance of the triangle's vertex projections.
constexpr f64 kProjectionTolerance = 1e-6;

f32 F(f64 v) { return static_cast<f32>(v); }
f64 D(f32 v) { return static_cast<f64>(v); }

DYN_Vec3 Lerp(const DYN_Vec3& a, const DYN_Vec3& b, f64 s) {
  return {F(D(a.x) + (D(b.x) - D(a.x)) * s), F(D(a.y) + (D(b.y) - D(a.y)) * s), F(D(a.z) + (D(b.z) - D(a.z)) * s)};
}

// p + d s, in double precision.
DYN_Vec3 Along(const DYN_Vec3& p, const DYN_Vec3& d, f64 s) {
  return {F(D(p.x) + D(d.x) * s), F(D(p.y) + D(d.y) * s), F(D(p.z) + D(d.z) * s)};
}

}  // namespace

// ---- DYN_Vec3

DYN_Vec3 DYN_Vec3::operator+(const DYN_Vec3& b) const { return {F(D(x) + D(b.x)), F(D(y) + D(b.y)), F(D(z) + D(b.z))}; }
DYN_Vec3 DYN_Vec3::operator-(const DYN_Vec3& b) const { return {F(D(x) - D(b.x)), F(D(y) - D(b.y)), F(D(z) - D(b.z))}; }
DYN_Vec3 DYN_Vec3::operator-() const { return {F(-0.0 - D(x)), F(-0.0 - D(y)), F(-0.0 - D(z))}; }
DYN_Vec3& DYN_Vec3::operator+=(const DYN_Vec3& b) { return *this = *this + b; }
DYN_Vec3& DYN_Vec3::operator-=(const DYN_Vec3& b) { return *this = *this - b; }
DYN_Vec3 DYN_Vec3::operator*(f32 s) const { return {F(D(x) * D(s)), F(D(y) * D(s)), F(D(z) * D(s))}; }
DYN_Vec3& DYN_Vec3::operator*=(f32 s) { return *this = *this * s; }
DYN_Vec3 DYN_Vec3::operator/(f32 s) const {
  if (s == 0.0f) return {FLT_MAX, FLT_MAX, FLT_MAX};
  return *this * F(1.0 / D(s));
}
f32 DYN_Vec3::Dot(const DYN_Vec3& b) const { return F(D(x) * D(b.x) + D(y) * D(b.y) + D(z) * D(b.z)); }
DYN_Vec3 DYN_Vec3::Cross(const DYN_Vec3& b) const {
  return {F(D(y) * D(b.z) - D(z) * D(b.y)), F(D(z) * D(b.x) - D(x) * D(b.z)), F(D(x) * D(b.y) - D(y) * D(b.x))};
}
f32 DYN_Vec3::SquaredLength() const { return Dot(*this); }
f32 DYN_Vec3::Normalize() {
  const f32 length = DYN_f32_Sqrt(SquaredLength());
  if (D(length) > kTiny) {
    *this = *this / length;
    return length;
  }
  *this = DYN_Vec3();
  return 0.0f;
}

f32 DYN_f32_Sqrt(f32 x) { return std::sqrt(x); }
f32 DYN_f32_InvSqrt(f32 x) { return F(1.0 / D(std::sqrt(x))); }

DYN_tt_Triangle DYN_Triangle(const DYN_Vec3& v0, const DYN_Vec3& v1, const DYN_Vec3& v2) {
  return {v0, v1 - v0, v2 - v0};
}

// ---- Segments, capsules, bases

void DYN_SegmentClosestPoint(const DYN_tt_Segment* segment, const DYN_Vec3* p, DYN_Vec3* out) {
  const DYN_Vec3& d = segment->t_Direction;
  const f64 dd = D(d.SquaredLength());
  f64 s = dd > 0.0 ? D((*p - segment->t_Origin).Dot(d)) / dd : 0.0;
  if (s < 0.0) s = 0.0;
  if (s > 1.0) s = 1.0;
  *out = Along(segment->t_Origin, d, s);
}

u8 DYN_b_SegmentSphereOverlap(const DYN_tt_Segment* segment, const MTH_tt_Sphere* sphere, DYN_Vec3* point) {
  const DYN_Vec3& p = segment->t_Origin;
  const DYN_Vec3& d = segment->t_Direction;
  const DYN_Vec3 q(sphere->t_Center);
  const DYN_Vec3 e = p - q;
  const f64 dd = D(d.SquaredLength());
  const f64 r2 = D(sphere->f32_Radius) * D(sphere->f32_Radius);
  if (dd == 0.0) {
    // A segment of no length is its origin.
    if (D(e.SquaredLength()) > r2) return 0;
    *point = p;
    return 1;
  }
  const f64 ed = D(e.Dot(d));
  const f64 delta = ed * ed - dd * (D(e.SquaredLength()) - r2);
  if (delta < 0.0) return 0;
  if (delta == 0.0) {
    const f64 s = -ed / dd;
    if (s < 0.0 || s > 1.0) return 0;
    *point = Along(p, d, s);
    return 1;
  }
  const f64 root = std::sqrt(delta);
  const f64 s0 = (-ed - root) / dd, s1 = (root - ed) / dd;
  if (s0 > 1.0 || s1 < 0.0) return 0;
  if (s0 < 0.0 || s1 > 1.0)
    DYN_SegmentClosestPoint(segment, &q, point);
  else
    *point = Lerp(Along(p, d, s0), Along(p, d, s1), 0.5);
  return 1;
}

void DYN_OrthonormalBasis(DYN_Vec3* u, DYN_Vec3* v, DYN_Vec3* w, u8 wIsUnit) {
  if (!wIsUnit) w->Normalize();
  if (std::fabs(w->x) >= std::fabs(w->y)) {
    const f32 k = DYN_f32_InvSqrt(F(D(w->x) * D(w->x) + D(w->z) * D(w->z)));
    *u = {F(-D(w->z) * D(k)), 0.0f, F(D(w->x) * D(k))};
  } else {
    const f32 k = DYN_f32_InvSqrt(F(D(w->y) * D(w->y) + D(w->z) * D(w->z)));
    *u = {0.0f, F(D(w->z) * D(k)), F(-D(w->y) * D(k))};
  }
  *v = w->Cross(*u);
}

namespace {

// The interval of s where |p + d s - c|^2 <= r^2; false when empty.
bool SphereInterval(const DYN_Vec3& p, const DYN_Vec3& d, const DYN_Vec3& c, f64 r, f64* s0, f64* s1) {
  const f64 ex = D(p.x) - D(c.x), ey = D(p.y) - D(c.y), ez = D(p.z) - D(c.z);
  const f64 a = D(d.x) * D(d.x) + D(d.y) * D(d.y) + D(d.z) * D(d.z);
  const f64 b = ex * D(d.x) + ey * D(d.y) + ez * D(d.z);
  const f64 cc = ex * ex + ey * ey + ez * ez - r * r;
  if (a == 0.0) return false;
  const f64 delta = b * b - a * cc;
  if (delta < 0.0) return false;
  const f64 root = std::sqrt(delta);
  *s0 = (-b - root) / a;
  *s1 = (-b + root) / a;
  return true;
}

}  // namespace

u8 DYN_b_SweepPointCapsule(const DYN_tt_Segment* motion, const DYN_tt_Capsule* capsule, i32* count,
                           DYN_Vec3 points[2], f32 times[2]) {
  *count = 0;
  const DYN_Vec3& p = motion->t_Origin;
  const DYN_Vec3& d = motion->t_Direction;
  const DYN_Vec3& a = capsule->t_Segment.t_Origin;
  DYN_Vec3 axis = capsule->t_Segment.t_Direction;
  const f64 r = capsule->f32_Radius;
  if (D(d.SquaredLength()) == 0.0) return 0;
  // The capsule is convex: the line meets it in one interval, the union of
  // its meetings with the two end spheres and the cylinder between them.
  f64 lo = 1e300, hi = -1e300;
  auto take = [&](f64 s0, f64 s1) {
    if (s0 < lo) lo = s0;
    if (s1 > hi) hi = s1;
  };
  f64 s0, s1;
  if (SphereInterval(p, d, a, r, &s0, &s1)) take(s0, s1);
  if (SphereInterval(p, d, a + axis, r, &s0, &s1)) take(s0, s1);
  const f32 length = axis.Normalize();
  if (length > 0.0f) {
    DYN_Vec3 u, v;
    DYN_OrthonormalBasis(&u, &v, &axis, 1);
    const DYN_Vec3 e = p - a;
    // Across the axis: (eu + du s)^2 + (ev + dv s)^2 = r^2.
    const f64 eu = D(e.Dot(u)), ev = D(e.Dot(v)), du = D(d.Dot(u)), dv = D(d.Dot(v));
    const f64 ew = D(e.Dot(axis)), dw = D(d.Dot(axis));
    const f64 qa = du * du + dv * dv, qb = eu * du + ev * dv, qc = eu * eu + ev * ev - r * r;
    f64 c0, c1;
    bool inside = true;
    if (qa == 0.0) {
      inside = qc <= 0.0;
      c0 = -1e300;
      c1 = 1e300;
    } else {
      const f64 delta = qb * qb - qa * qc;
      inside = delta >= 0.0;
      const f64 root = inside ? std::sqrt(delta) : 0.0;
      c0 = (-qb - root) / qa;
      c1 = (-qb + root) / qa;
    }
    // Along the axis: 0 <= ew + dw s <= length.
    if (inside) {
      if (dw == 0.0) {
        inside = ew >= 0.0 && ew <= D(length);
      } else {
        f64 w0 = -ew / dw, w1 = (D(length) - ew) / dw;
        if (w0 > w1) std::swap(w0, w1);
        if (w0 > c0) c0 = w0;
        if (w1 < c1) c1 = w1;
        inside = c0 <= c1;
      }
    }
    if (inside) take(c0, c1);
  }
  if (lo > hi) return 0;
  for (f64 s : {lo, hi}) {
    if (s < 0.0 || s > 1.0) continue;
    if (*count == 1 && D(times[0]) == s) continue;
    times[*count] = F(s);
    points[*count] = Along(p, d, s);
    ++*count;
  }
  return *count != 0 ? 1 : 0;
}

// ---- Sphere against segment and triangle

u8 DYN_b_SweepSphereSegment(const DYN_tt_Segment* segment, const DYN_Vec3* segmentVelocity,
                            const MTH_tt_Sphere* sphere, const DYN_Vec3* sphereVelocity, f32* t, f32, i32* code,
                            DYN_Vec3* contact, const DYN_Vec3* triangleNormal) {
  DYN_Vec3 point;
  if (DYN_b_SegmentSphereOverlap(segment, sphere, &point)) {
    *t = -1.0f;
    *code = DYN_kCodeEdgeAtStart;
    *contact = point;
    return 1;
  }
  const DYN_Vec3 centre(sphere->t_Center);
  const DYN_tt_Segment motion{centre, *sphereVelocity - *segmentVelocity};
  const DYN_tt_Capsule capsule{*segment, sphere->f32_Radius};
  i32 count;
  DYN_Vec3 points[2];
  f32 times[2];
  if (!DYN_b_SweepPointCapsule(&motion, &capsule, &count, points, times)) return 0;
  const f32 tau = count == 2 && times[1] < times[0] ? times[1] : times[0];
  *t = tau;
  const DYN_tt_Segment moved{segment->t_Origin + *segmentVelocity * tau, segment->t_Direction};
  const DYN_Vec3 centreThen = centre + *sphereVelocity * tau;
  DYN_SegmentClosestPoint(&moved, &centreThen, contact);
  DYN_Vec3 n = *triangleNormal;
  n.Normalize();
  *code = D(n.z) < -0.9 ? DYN_kCodeEdgeAtStart : 1;  // a ceiling's edge
  return 1;
}

namespace {

// Double-precision vectors of the sphere test's time computations.
struct SweepD3 {
  f64 x, y, z;
};
SweepD3 SweepOf(const DYN_Vec3& v) { return {D(v.x), D(v.y), D(v.z)}; }
SweepD3 SweepSub(const SweepD3& a, const SweepD3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f64 SweepDot(const SweepD3& a, const SweepD3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SweepD3 SweepCross(const SweepD3& a, const SweepD3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The moving-vertex test: when the centre, at m from the vertex and moving
// at w (|w|^2 = ww), first comes within r (r^2 = rr) of it. The centre
// starts outside that sphere. The first root in its stable form.
bool SweepVertexTime(const SweepD3& m, const SweepD3& w, f64 ww, f64 rr, f64* time) {
  const f64 b = SweepDot(m, w);
  if (!(b < 0.0)) return false;  // not closing in
  const f64 c = SweepDot(m, m) - rr;
  const f64 delta = b * b - ww * c;
  if (!(delta > 0.0)) return false;  // the line of motion passes at r or farther
  *time = c / (std::sqrt(delta) - b);
  return true;
}

// When the centre, at m from the edge's start and moving at w, first comes
// within r of the edge's line at a point between its ends (the side of the
// capsule around the edge; its round ends are the vertex tests). The
// parameter of the nearest edge point then goes to `along`.
bool SweepEdgeTime(const SweepD3& m, const SweepD3& edge, const SweepD3& w, f64 rr, f64* time, f64* along) {
  const f64 ee = SweepDot(edge, edge);
  const SweepD3 me = SweepCross(m, edge), we = SweepCross(w, edge);
  const f64 a = SweepDot(we, we), b = SweepDot(me, we);
  if (!(b < 0.0)) return false;  // not closing in on the line (or moving along it)
  const f64 c = SweepDot(me, me) - rr * ee;
  if (!(c > 0.0)) return false;  // already within r of the line: met through an end first
  const f64 delta = b * b - a * c;
  if (!(delta > 0.0)) return false;
  const f64 s = c / (std::sqrt(delta) - b);
  const f64 u = (SweepDot(m, edge) + SweepDot(w, edge) * s) / ee;
  if (u < 0.0 || u > 1.0) return false;
  *time = s;
  *along = u;
  return true;
}

}  // namespace

u8 DYN_b_SweepSphereTriangle(const DYN_tt_Triangle* triangle, const DYN_Vec3* triangleVelocity,
                             const MTH_tt_Sphere* sphere, const DYN_Vec3* sphereVelocity, f32* t, f32 tmax, i32* code,
                             DYN_Vec3* contacts) {
  const DYN_Vec3 v[3] = {triangle->t_Origin, triangle->t_Origin + triangle->t_Edge1,
                         triangle->t_Origin + triangle->t_Edge2};
  const DYN_Vec3 edge[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
  const DYN_Vec3 n = edge[1].Cross(edge[0]);
  *t = 0.0f;
  // A zero normal reports nothing (degenerate triangles are filtered out
  // before these tests run).
  if (n.SquaredLength() == 0.0f) return 0;
  const DYN_Vec3 centre(sphere->t_Center);
  const f32 r = sphere->f32_Radius;
  const f64 dist = D(n.Dot(centre)) - D(n.Dot(v[0]));
  const f64 r2 = D(n.SquaredLength()) * D(r) * D(r);
  DYN_Vec3 normals[3];
  for (u32 i = 0; i < 3; ++i) normals[i] = edge[i].Cross(n);
  const DYN_Vec3 w = *sphereVelocity - *triangleVelocity;
  DYN_Vec3 unit = n;
  unit.Normalize();

  if (dist * dist <= r2) {
    // The sphere touches the plane at the start.
    u32 outside[3], outCount = 0;
    for (u32 i = 0; i < 3; ++i)
      if (!(normals[i].Dot(centre) >= normals[i].Dot(v[i]))) outside[outCount++] = i;
    if (outCount == 0) {
      const DYN_Vec3 e = centre + unit * r;
      contacts[0] = e + unit * F(D(unit.Dot(v[0])) - D(unit.Dot(e)));
      *t = -1.0f;
      *code = DYN_kCodeFaceAtStart;
      return 1;
    }
    if (outCount == 3) return 0;
    // The triangle point nearest to the centre lies on an edge whose side
    // the centre is outside of: the sphere overlaps the triangle at the
    // start exactly when it overlaps one of those edges.
    for (u32 k = 0; k < outCount; ++k) {
      const DYN_tt_Segment segment{v[outside[k]], edge[outside[k]]};
      DYN_Vec3 point;
      if (DYN_b_SegmentSphereOverlap(&segment, sphere, &point)) {
        *t = -1.0f;
        *code = DYN_kCodeEdgeAtStart;
        contacts[0] = point;
        return 1;
      }
    }
    // Apart at the start with the centre beside the face: the face can
    // only be met after the sphere has met its border, so the first
    // contact is on an edge or a vertex.
  } else {
    // Apart from the plane: the sphere reaches it at tau, touching it at
    // hit. Nothing is met before tau; a hit inside the face is the contact.
    DYN_Vec3 e;
    if (D(n.Dot(centre)) > D(n.Dot(v[0]))) {
      if (!(D(w.Dot(unit)) < 0.0)) return 0;
      e = centre - unit * r;
    } else {
      if (!(D(w.Dot(unit)) > 0.0)) return 0;
      e = centre + unit * r;
    }
    const f32 tau = F((D(unit.Dot(v[0])) - D(unit.Dot(e))) / D(unit.Dot(w)));
    if (tmax < tau) return 0;
    const DYN_Vec3 hit = e + w * tau;
    bool inside = true;
    for (u32 i = 0; i < 3 && inside; ++i) inside = normals[i].Dot(v[i]) <= normals[i].Dot(hit);
    if (inside) {
      *t = tau;
      *code = 1;
      contacts[0] = hit + *triangleVelocity * tau;
      return 1;
    }
    // Otherwise the sphere crosses the plane beside the face and may still
    // meet an edge or a vertex, whichever comes first.
  }

  // The earliest contact with the border: the sides of the capsules around
  // the three edges and the spheres around the three vertices.
  const SweepD3 c = SweepOf(centre), wd = SweepOf(w);
  const f64 ww = SweepDot(wd, wd), rr = D(r) * D(r);
  if (ww == 0.0) return 0;
  f64 best = D(tmax) > 1.0 ? 1.0 : D(tmax);
  i32 feature = -1;  // 0-2 a vertex, 3-5 an edge
  f64 bestAlong = 0.0;
  for (u32 i = 0; i < 3; ++i) {
    const SweepD3 m = SweepSub(c, SweepOf(v[i]));
    f64 time, along;
    if (SweepVertexTime(m, wd, ww, rr, &time) && time >= 0.0 && time <= best) {
      best = time;
      feature = static_cast<i32>(i);
    }
    if (SweepEdgeTime(m, SweepOf(edge[i]), wd, rr, &time, &along) && time >= 0.0 && time <= best) {
      best = time;
      feature = static_cast<i32>(i) + 3;
      bestAlong = along;
    }
  }
  if (feature < 0) return 0;
  const f32 tau = F(best);
  *t = tau;
  const DYN_Vec3 moved = *triangleVelocity * tau;
  contacts[0] = feature < 3 ? v[feature] + moved : Along(v[feature - 3], edge[feature - 3], bestAlong) + moved;
  // Edges and vertices of a ceiling give code 667: a triangle whose face
  // normal (V1 - V0) x (V2 - V0), the one its mesh stores, points down in
  // the map's frame. n = b x a is that normal turned over.
  *code = D(unit.z) > 0.9 ? DYN_kCodeEdgeAtStart : 1;
  return 1;
}

// ---- Polygon clipping

void DYN_ClipPolygon(const DYN_Vec3* normal, f32 constant, DYN_tt_Polygon* polygon) {
  const i32 n = polygon->i32_Count;
  if (n <= 0) return;
  f64 value[8];
  i32 inside = 0;
  const f64 slack = kTiny * std::fabs(D(constant));
  for (i32 i = 0; i < n; ++i) {
    value[i] = D(normal->Dot(polygon->at_Points[i])) - D(constant) + slack;
    if (value[i] >= 0.0) ++inside;
  }
  if (inside == n) return;
  if (inside == 0) {
    polygon->i32_Count = 0;
    return;
  }
  auto crossing = [&](i32 i, i32 j) {
    return Lerp(polygon->at_Points[i], polygon->at_Points[j], value[i] / (value[i] - value[j]));
  };
  if (n == 2) {
    const i32 out = value[0] >= 0.0 ? 1 : 0;
    polygon->at_Points[out] = crossing(1 - out, out);
    return;
  }
  DYN_tt_Polygon clipped;
  auto add = [&](const DYN_Vec3& p) {
    if (clipped.i32_Count < 8) clipped.at_Points[clipped.i32_Count++] = p;
  };
  for (i32 i = 0; i < n; ++i) {
    const i32 j = (i + 1) % n;
    const bool in = value[i] >= 0.0, nextIn = value[j] >= 0.0;
    if (in) add(polygon->at_Points[i]);
    if (in != nextIn) add(crossing(i, j));
  }
  *polygon = clipped;
}

// ---- Moving box against triangle

namespace {

DYN_Vec3 BoxAxis(const MTH_tt_FourVectors* box, u32 k) { return DYN_Vec3(box->at_Vectors[k + 1]); }

DYN_Vec3 BoxVertex(const MTH_tt_FourVectors* box, u32 i) {
  f64 p[3] = {box->at_Vectors[0].x, box->at_Vectors[0].y, box->at_Vectors[0].z};
  for (u32 k = 0; k < 3; ++k) {
    const f64 s = ((i >> k) & 1u) != 0 ? D(box->af32_Floats[k]) : -D(box->af32_Floats[k]);
    const MTH_tt_Vector3& a = box->at_Vectors[k + 1];
    p[0] += D(a.x) * s;
    p[1] += D(a.y) * s;
    p[2] += D(a.z) * s;
  }
  return {F(p[0]), F(p[1]), F(p[2])};
}

void ProjectTriangle(const DYN_Vec3& axis, const DYN_Vec3 v[3], DYN_tt_Projection* out) {
  const f32 p[3] = {axis.Dot(v[0]), axis.Dot(v[1]), axis.Dot(v[2])};
  u8 o[3] = {0, 1, 2};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2 - i; ++j)
      if (p[o[j + 1]] < p[o[j]]) std::swap(o[j], o[j + 1]);
  out->f32_Min = p[o[0]];
  out->f32_Max = p[o[2]];
  // Values equal up to the rounding of the projections count as equal: an
  // axis across an edge projects its two ends to one value only in exact
  // arithmetic.
  f64 scale = 0.0;
  for (int i = 0; i < 3; ++i) scale = std::max(scale, D(v[i].SquaredLength()));
  const f64 eps = kProjectionTolerance * std::sqrt(scale * D(axis.SquaredLength()));
  auto same = [eps](f32 a, f32 b) { return D(b) - D(a) <= eps; };
  out->i32_Map = same(p[o[0]], p[o[2]]) ? 2 : same(p[o[0]], p[o[1]]) ? 3 : same(p[o[1]], p[o[2]]) ? 4 : 5;
  for (int i = 0; i < 3; ++i) out->au8_Index[i] = o[i];
}

void ProjectBox(const DYN_Vec3& axis, const MTH_tt_FourVectors* box, DYN_tt_Projection* out) {
  const f64 c = D(axis.Dot(DYN_Vec3(box->at_Vectors[0])));
  f64 radius = 0.0;
  f64 d[3];
  // An axis across the projection axis: below 1e-7 of the axis's length.
  const f64 length = std::max(1.0, std::sqrt(D(axis.SquaredLength())));
  u32 zero = 0, fixedMask = 0, minBits = 0;
  for (u32 k = 0; k < 3; ++k) {
    d[k] = D(axis.Dot(BoxAxis(box, k)));
    radius += std::fabs(d[k]) * D(box->af32_Floats[k]);
    if (std::fabs(d[k]) < kTiny * length) {
      ++zero;
    } else {
      fixedMask |= 1u << k;
      if (d[k] < 0.0) minBits |= 1u << k;  // +axis lowers the projection
    }
  }
  out->f32_Min = F(c - radius);
  out->f32_Max = F(c + radius);
  out->i32_Map = zero >= 2 ? 6 : zero == 1 ? 7 : 8;
  u32 at = 0;
  for (u32 i = 0; i < 8; ++i)
    if ((i & fixedMask) == minBits) out->au8_Index[at++] = static_cast<u8>(i);
  for (u32 i = 0; i < 8 && at < 8; ++i)
    if ((i & fixedMask) == (minBits ^ fixedMask)) out->au8_Index[at++] = static_cast<u8>(i);
}

u32 u32_BoxEndCount(i32 map) { return map == 6 ? 4u : map == 7 ? 2u : 1u; }

void AddContact(i32* count, DYN_Vec3* contacts, const DYN_Vec3& p) {
  if (*count < static_cast<i32>(DYN_kMaxContacts)) contacts[(*count)++] = p;
}

// Two coplanar segments that touch: their common part (parallel) or the
// point where they meet.
void SegmentSegment(const DYN_Vec3& p, const DYN_Vec3& dp, const DYN_Vec3& q, const DYN_Vec3& dq, i32* count,
                    DYN_Vec3* contacts) {
  const f64 aa = D(dp.SquaredLength()), bb = D(dq.SquaredLength()), ab = D(dp.Dot(dq));
  const f64 denominator = aa * bb - ab * ab;
  const DYN_Vec3 r = p - q;
  if (aa == 0.0 || bb == 0.0 || denominator <= kTiny * aa * bb) {
    // Parallel: the overlap of q's segment projected on p's.
    if (aa == 0.0) {
      AddContact(count, contacts, p);
      return;
    }
    f64 s0 = D((q - p).Dot(dp)) / aa, s1 = D((q + dq - p).Dot(dp)) / aa;
    if (s0 > s1) std::swap(s0, s1);
    if (s0 < 0.0) s0 = 0.0;
    if (s1 > 1.0) s1 = 1.0;
    if (s0 > s1) s0 = s1 = s0 > 1.0 ? 1.0 : 0.0;
    AddContact(count, contacts, Along(p, dp, s0));
    if (s1 > s0) AddContact(count, contacts, Along(p, dp, s1));
    return;
  }
  const f64 c = D(dp.Dot(r)), f = D(dq.Dot(r));
  f64 s = (ab * f - c * bb) / denominator;
  s = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
  f64 u = (ab * s + f) / bb;
  if (u < 0.0 || u > 1.0) {
    u = u < 0.0 ? 0.0 : 1.0;
    s = (ab * u - c) / aa;
    s = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
  }
  AddContact(count, contacts, Lerp(Along(p, dp, s), Along(q, dq, u), 0.5));
}

// Clips a polygon to a box face: the four edge planes across the axes other
// than `normalAxis`.
void ClipToFace(const MTH_tt_FourVectors* box, u32 normalAxis, DYN_tt_Polygon* polygon) {
  const DYN_Vec3 centre(box->at_Vectors[0]);
  for (u32 k = 0; k < 3; ++k) {
    if (k == normalAxis) continue;
    const DYN_Vec3 a = BoxAxis(box, k);
    const f64 c = D(a.Dot(centre)), e = D(box->af32_Floats[k]);
    DYN_ClipPolygon(&a, F(c - e), polygon);
    const DYN_Vec3 minus = -a;
    DYN_ClipPolygon(&minus, F(-(c + e)), polygon);
  }
}

}  // namespace

u8 DYN_b_MovingIntervals(const DYN_Vec3* axis, const DYN_Vec3 triangle[3], const MTH_tt_FourVectors* box,
                         const DYN_Vec3* w, i32* side, DYN_tt_Projection* firstTriangle, DYN_tt_Projection* firstBox,
                         f32* tfirst, f32* tlast, f32 tmax) {
  DYN_tt_Projection tp, bp;
  ProjectTriangle(*axis, triangle, &tp);
  ProjectBox(*axis, box, &bp);
  const f64 a0 = tp.f32_Min, a1 = tp.f32_Max, b0 = bp.f32_Min, b1 = bp.f32_Max;
  const f64 s = D(w->Dot(*axis));
  auto lower = [&](f64 v) {
    if (v < D(*tlast)) *tlast = F(v);
  };
  if (a0 > b1) {
    if (s <= 0.0) return 0;
    const f64 tau = (a0 - b1) / s;
    if (tau > D(*tfirst)) {
      *tfirst = F(tau);
      *side = DYN_kSideLeft;
      *firstTriangle = tp;
      *firstBox = bp;
    }
    if (tmax < *tfirst) return 0;
    lower((a1 - b0) / s);
  } else if (b0 > a1) {
    if (s >= 0.0) return 0;
    const f64 tau = (a1 - b0) / s;
    if (tau > D(*tfirst)) {
      *tfirst = F(tau);
      *side = DYN_kSideRight;
      *firstTriangle = tp;
      *firstBox = bp;
    }
    if (*tfirst > tmax) return 0;
    lower((a0 - b1) / s);
  } else {
    if (s > 0.0)
      lower((a1 - b0) / s);
    else if (s < 0.0)
      lower((a0 - b1) / s);
    else
      return 1;
  }
  return *tfirst > *tlast ? 0 : 1;
}

void DYN_BoxContactSet(const DYN_Vec3 triangle[3], const MTH_tt_FourVectors* box, i32 side,
                       const DYN_tt_Projection* tp, const DYN_tt_Projection* bp, i32* count, DYN_Vec3* contacts) {
  *count = 0;
  // The triangle's vertices at its touching end: its minimum when the box
  // is below it (left), its maximum otherwise.
  u32 triIndex[3], triCount;
  const u8* o = tp->au8_Index;
  const bool left = side == DYN_kSideLeft;
  switch (tp->i32_Map) {
    case 2:
      triIndex[0] = o[0], triIndex[1] = o[1], triIndex[2] = o[2], triCount = 3;
      break;
    case 3:
      if (left)
        triIndex[0] = o[0], triIndex[1] = o[1], triCount = 2;
      else
        triIndex[0] = o[2], triCount = 1;
      break;
    case 4:
      if (left)
        triIndex[0] = o[0], triCount = 1;
      else
        triIndex[0] = o[1], triIndex[1] = o[2], triCount = 2;
      break;
    default:
      triIndex[0] = left ? o[0] : o[2], triCount = 1;
      break;
  }
  if (triCount == 1) {
    AddContact(count, contacts, triangle[triIndex[0]]);
    return;
  }
  const u32 boxCount = u32_BoxEndCount(bp->i32_Map);
  const u8* boxIndex = bp->au8_Index + (left ? boxCount : 0);  // the box's maximum when it is below
  if (boxCount == 1) {
    AddContact(count, contacts, BoxVertex(box, boxIndex[0]));
    return;
  }
  if (boxCount == 2) {
    const DYN_Vec3 b0 = BoxVertex(box, boxIndex[0]), b1 = BoxVertex(box, boxIndex[1]);
    if (triCount == 2) {
      const DYN_Vec3& t0 = triangle[triIndex[0]];
      SegmentSegment(t0, triangle[triIndex[1]] - t0, b0, b1 - b0, count, contacts);
      return;
    }
    // The box edge clipped to the triangle, in their common plane.
    const DYN_Vec3 n = (triangle[1] - triangle[0]).Cross(triangle[2] - triangle[1]);
    DYN_tt_Polygon segment;
    segment.i32_Count = 2;
    segment.at_Points[0] = b0;
    segment.at_Points[1] = b1;
    for (u32 i = 0; i < 3; ++i) {
      const DYN_Vec3 inward = n.Cross(triangle[(i + 1) % 3] - triangle[i]);
      DYN_ClipPolygon(&inward, inward.Dot(triangle[i]), &segment);
    }
    for (i32 i = 0; i < segment.i32_Count; ++i) AddContact(count, contacts, segment.at_Points[i]);
    return;
  }
  // A box face: its normal is the axis whose vertices differ across the
  // face's four (the one bit they share).
  u32 normalAxis = 0;
  for (u32 k = 0; k < 3; ++k) {
    const u32 bit = 1u << k;
    if ((boxIndex[0] & bit) == (boxIndex[1] & bit) && (boxIndex[0] & bit) == (boxIndex[2] & bit) &&
        (boxIndex[0] & bit) == (boxIndex[3] & bit))
      normalAxis = k;
  }
  DYN_tt_Polygon polygon;
  polygon.i32_Count = static_cast<i32>(triCount);
  for (u32 i = 0; i < triCount; ++i) polygon.at_Points[i] = triangle[triIndex[i]];
  ClipToFace(box, normalAxis, &polygon);
  for (i32 i = 0; i < polygon.i32_Count; ++i) AddContact(count, contacts, polygon.at_Points[i]);
}

u8 DYN_b_SweepBoxTriangle(const DYN_tt_Triangle* triangle, const DYN_Vec3* triangleVelocity,
                          const MTH_tt_FourVectors* box, const DYN_Vec3* boxVelocity, f32* t, f32 tmax, i32* count,
                          DYN_Vec3* contacts) {
  const DYN_Vec3 v[3] = {triangle->t_Origin, triangle->t_Origin + triangle->t_Edge1,
                         triangle->t_Origin + triangle->t_Edge2};
  const DYN_Vec3 w = *boxVelocity - *triangleVelocity;
  f32 tfirst = 0.0f, tlast = FLT_MAX;
  i32 side = DYN_kSideNone;
  DYN_tt_Projection tp, bp;
  const DYN_Vec3 e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
  const DYN_Vec3 n = e[0].Cross(e[1]);
  auto test = [&](const DYN_Vec3& axis) {
    return DYN_b_MovingIntervals(&axis, v, box, &w, &side, &tp, &bp, &tfirst, &tlast, tmax);
  };
  *count = 0;
  if (!test(n)) return 0;
  const f64 nn = D(n.SquaredLength());
  i32 parallel = -1;
  for (u32 k = 0; k < 3; ++k) {
    const DYN_Vec3 a = BoxAxis(box, k);
    if (!test(a)) return 0;
    const f64 na = D(n.Dot(a)), aa = D(a.SquaredLength());
    f64 sine2 = nn * aa != 0.0 ? 1.0 - na * na / (nn * aa) : 0.0;
    if (sine2 < 0.0) sine2 = 0.0;
    if (std::sqrt(sine2) < kTiny) parallel = static_cast<i32>(k);
  }
  for (u32 i = 0; i < 3; ++i) {
    if (parallel < 0) {
      for (u32 k = 0; k < 3; ++k)
        if (!test(e[i].Cross(BoxAxis(box, k)))) return 0;
    } else if (!test(e[i].Cross(n))) {
      return 0;
    }
  }
  for (u32 k = 0; k < 3; ++k)
    if (!test(w.Cross(BoxAxis(box, k)))) return 0;
  if (tfirst < 0.0f || side == DYN_kSideNone) return 0;
  *t = tfirst;
  // Both at the time of contact.
  const DYN_Vec3 moved[3] = {v[0] + *triangleVelocity * tfirst, v[1] + *triangleVelocity * tfirst,
                             v[2] + *triangleVelocity * tfirst};
  MTH_tt_FourVectors placed = *box;
  placed.at_Vectors[0] = (DYN_Vec3(box->at_Vectors[0]) + *boxVelocity * tfirst).ToVector3();
  DYN_BoxContactSet(moved, &placed, side, &tp, &bp, count, contacts);
  return 1;
}
