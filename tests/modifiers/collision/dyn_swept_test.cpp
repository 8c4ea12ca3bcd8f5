// The swept-shape tests: the worked cases of the sphere and box against a
// triangle, contact codes, clipping invariants, and random sweeps checked
// against a bisection on a static overlap test computed here in double
// precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>

#include "modifiers/collision/dyn_swept.h"

namespace {

struct V {
  f64 x, y, z;
};
V Of(const DYN_Vec3& v) { return {v.x, v.y, v.z}; }
V Sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V Add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V Mul(V a, f64 s) { return {a.x * s, a.y * s, a.z * s}; }
f64 Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The point of triangle abc nearest to p (by its Voronoi regions).
V ClosestOnTriangle(V p, V a, V b, V c) {
  const V ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const f64 d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const V bp = Sub(p, b);
  const f64 d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const f64 vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Add(a, Mul(ab, d1 / (d1 - d3)));
  const V cp = Sub(p, c);
  const f64 d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const f64 vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Add(a, Mul(ac, d2 / (d2 - d6)));
  const f64 va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const f64 denom = 1.0 / (va + vb + vc);
  return Add(a, Add(Mul(ab, vb * denom), Mul(ac, vc * denom)));
}

// The first time in [0, 1] at which `overlap` holds, by sampling then
// bisection; -1 when it never does, -2 when it holds at the start.
template <class Overlap>
f64 FirstContact(Overlap overlap) {
  if (overlap(0.0)) return -2;
  constexpr int kSteps = 512;
  for (int i = 1; i <= kSteps; ++i) {
    const f64 s = static_cast<f64>(i) / kSteps;
    if (!overlap(s)) continue;
    f64 lo = static_cast<f64>(i - 1) / kSteps, hi = s;
    for (int k = 0; k < 40; ++k) {
      const f64 mid = (lo + hi) / 2;
      (overlap(mid) ? hi : lo) = mid;
    }
    return hi;
  }
  return -1;
}

DYN_tt_Triangle Tri(DYN_Vec3 a, DYN_Vec3 b, DYN_Vec3 c) { return DYN_Triangle(a, b, c); }

const DYN_Vec3 kZero{0, 0, 0};

f32 F32(f64 v) { return static_cast<f32>(v); }

TEST(DynVec3, DoublePrecisionGuardsAndNormalize) {
  const DYN_Vec3 a{1e8f, 1, 0}, b{-1e8f, 1, 0};
  EXPECT_EQ((a + b).y, 2.0f);
  const DYN_Vec3 neg = -DYN_Vec3{0, 1, -2};
  EXPECT_TRUE(std::signbit(neg.x));
  EXPECT_EQ(neg.z, 2.0f);
  const DYN_Vec3 q = DYN_Vec3{1, 2, 3} / 0.0f;
  EXPECT_EQ(q.x, FLT_MAX);
  EXPECT_EQ(q.z, FLT_MAX);
  EXPECT_EQ((DYN_Vec3{1, 2, 3} / 2.0f).z, 1.5f);
  EXPECT_EQ(DYN_Vec3(1, 0, 0).Cross(DYN_Vec3(0, 1, 0)).z, 1.0f);
  DYN_Vec3 n{3, 0, 4};
  EXPECT_EQ(n.Normalize(), 5.0f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  DYN_Vec3 tiny{1e-8f, 0, 0};
  EXPECT_EQ(tiny.Normalize(), 0.0f);
  EXPECT_EQ(tiny.x, 0.0f);
  for (DYN_Vec3 w : {DYN_Vec3{0, 0, 1}, DYN_Vec3{1, 2, 3}, DYN_Vec3{-3, 0.5f, 0}, DYN_Vec3{0, 1, 0}}) {
    DYN_Vec3 u, v;
    DYN_OrthonormalBasis(&u, &v, &w, 0);
    EXPECT_NEAR(u.Dot(w), 0, 1e-6);
    EXPECT_NEAR(v.Dot(w), 0, 1e-6);
    EXPECT_NEAR(u.Dot(v), 0, 1e-6);
    EXPECT_NEAR(u.SquaredLength(), 1, 1e-6);
    EXPECT_NEAR(v.SquaredLength(), 1, 1e-6);
  }
}

// The big triangle whose face normal (V1 - V0) x (V2 - V0), the one a mesh
// stores, points up.
const DYN_tt_Triangle kFloor = Tri({-5, -5, 0}, {5, -5, 0}, {0, 5, 0});

struct SphereCase {
  const char* name;
  DYN_tt_Triangle triangle;
  MTH_tt_Sphere sphere;
  DYN_Vec3 velocity;
  u8 hit;
  i32 code;
  f32 t;
  DYN_Vec3 contact;
};

TEST(SweepSphereTriangle, WorkedCases) {
  const f32 kGraze = F32((3.0 - std::sqrt(0.75)) / 4.0);
  // The same floor turned over: its face normal points down (a ceiling).
  const DYN_tt_Triangle ceiling = Tri({-5, -5, 0}, {0, 5, 0}, {5, -5, 0});
  const SphereCase cases[] = {
      {"face from above", kFloor, {{0, 0, 3}, 1}, {0, 0, -4}, 1, 1, 0.5f, {0, 0, 0}},
      {"face at the start", kFloor, {{0, 0, 0.5f}, 1}, {0, 0, -4}, 1, 666, -1, {0, 0, 0}},
      {"face from below", kFloor, {{0, 0, -3}, 1}, {0, 0, 4}, 1, 1, 0.5f, {0, 0, 0}},
      // Past the edge from (5,-5) to (-5,-5): the sphere grazes it.
      // The centre passes 0.5 from the edge line at z 0, so the sphere meets
      // the edge at height sqrt(0.75).
      {"beside an edge", kFloor, {{0, -5.5f, 3}, 1}, {0, 0, -4}, 1, 1, kGraze, {0, -5, 0}},
      {"beside a ceiling edge", ceiling, {{0, -5.5f, -3}, 1}, {0, 0, 4}, 1, 667, kGraze, {0, -5, 0}},
      {"touching an edge at the start", kFloor, {{0, -5.5f, 0.2f}, 1}, {0, 0, -4}, 1, 667, -1, {0, -5, 0}},
      {"touching a vertex at the start", kFloor, {{5.5f, -5.5f, 0.3f}, 1}, {-4, 0, 0}, 1, 667, -1, {5, -5, 0}},
      // Reaching the plane beside the corner (5, -5) outside both of its
      // edges, then running back across the edge along y = -5: the edge is
      // met at the time its distance from the centre, sqrt((1.2 - 0.8 s)^2
      // + (1 - s)^2) after the plane at 0.25, comes down to the radius.
      {"through an edge past its corner", kFloor, {{8, -6.4f, 1.25f}, 1}, {-8, 0.8f, -1}, 1, 1,
       F32(0.25 + (3.92 - std::sqrt(3.92 * 3.92 - 4 * 1.64 * 1.44)) / 3.28), {2.3734269f, -5, 0}},
      {"parallel above", kFloor, {{0, 0, 3}, 1}, {4, 0, 0}, 0, 0, 0, {}},
      {"moving away", kFloor, {{0, 0, 3}, 1}, {0, 0, 4}, 0, 0, 0, {}},
      {"missing the triangle", kFloor, {{20, 0, 3}, 1}, {0, 0, -4}, 0, 0, 0, {}},
  };
  for (const SphereCase& c : cases) {
    f32 t = 99;
    i32 code = 0;
    DYN_Vec3 contacts[DYN_kMaxContacts];
    const u8 hit = DYN_b_SweepSphereTriangle(&c.triangle, &kZero, &c.sphere, &c.velocity, &t, 1.0f, &code, contacts);
    ASSERT_EQ(hit, c.hit) << c.name;
    if (!hit) continue;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_NEAR(t, c.t, 1e-6) << c.name;
    EXPECT_NEAR(contacts[0].x, c.contact.x, 1e-5) << c.name;
    EXPECT_NEAR(contacts[0].y, c.contact.y, 1e-5) << c.name;
    EXPECT_NEAR(contacts[0].z, c.contact.z, 1e-5) << c.name;
  }
  // A time limit below the contact's.
  const MTH_tt_Sphere s{{0, 0, 3}, 1};
  const DYN_Vec3 down{0, 0, -4};
  f32 t;
  i32 code;
  DYN_Vec3 contacts[DYN_kMaxContacts];
  EXPECT_EQ(DYN_b_SweepSphereTriangle(&kFloor, &kZero, &s, &down, &t, 0.4f, &code, contacts), 0);
}

TEST(SweepSphereTriangle, SegmentOverlapAndPointCapsule) {
  const DYN_tt_Segment seg{{0, 0, 0}, {10, 0, 0}};
  DYN_Vec3 p;
  const MTH_tt_Sphere across{{5, 0.5f, 0}, 1};
  ASSERT_EQ(DYN_b_SegmentSphereOverlap(&seg, &across, &p), 1);
  EXPECT_NEAR(p.x, 5, 1e-5);  // the middle of the chord
  const MTH_tt_Sphere atEnd{{-0.5f, 0, 0}, 1};
  ASSERT_EQ(DYN_b_SegmentSphereOverlap(&seg, &atEnd, &p), 1);
  EXPECT_EQ(p.x, 0.0f);  // the nearest point: the chord leaves the segment
  const MTH_tt_Sphere tangent{{5, 1, 0}, 1};
  ASSERT_EQ(DYN_b_SegmentSphereOverlap(&seg, &tangent, &p), 1);
  EXPECT_NEAR(p.x, 5, 1e-5);
  const MTH_tt_Sphere beyond{{12, 0, 0}, 1};
  EXPECT_EQ(DYN_b_SegmentSphereOverlap(&seg, &beyond, &p), 0);

  // A point crossing the capsule's cylinder, then one meeting its end cap.
  const DYN_tt_Capsule capsule{seg, 1};
  i32 count;
  DYN_Vec3 points[2];
  f32 times[2];
  const DYN_tt_Segment across2{{5, -3, 0}, {0, 6, 0}};
  ASSERT_EQ(DYN_b_SweepPointCapsule(&across2, &capsule, &count, points, times), 1);
  ASSERT_EQ(count, 2);
  EXPECT_NEAR(times[0], 2.0 / 6, 1e-6);
  EXPECT_NEAR(times[1], 4.0 / 6, 1e-6);
  const DYN_tt_Segment toCap{{14, 0, 0}, {-4, 0, 0}};
  ASSERT_EQ(DYN_b_SweepPointCapsule(&toCap, &capsule, &count, points, times), 1);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(times[0], 0.75, 1e-6);
  EXPECT_NEAR(points[0].x, 11, 1e-5);
  const DYN_tt_Segment short2{{5, -3, 0}, {0, 1, 0}};
  EXPECT_EQ(DYN_b_SweepPointCapsule(&short2, &capsule, &count, points, times), 0);
}

// Random spheres swept past random triangles, checked against the first
// time the sphere touches the triangle: every contact is found at that time
// (over the face, the edges and the vertices alike), a sphere that starts
// touching the triangle reports it at time -1, and a sweep that never meets
// the triangle reports nothing.
TEST(SweepSphereTriangle, RandomSweepsAgreeWithBisection) {
  std::mt19937 rng(124);
  std::uniform_real_distribution<f32> u(-3, 3);
  u32 hits = 0, faces = 0, misses = 0, atStart = 0;
  for (int n = 0; n < 6000; ++n) {
    const DYN_Vec3 a{u(rng), u(rng), u(rng) * 0.3f}, b{u(rng), u(rng), u(rng) * 0.3f},
        c{u(rng), u(rng), u(rng) * 0.3f};
    const DYN_tt_Triangle tri = Tri(a, b, c);
    const V n3 = Cross(Of(c - b), Of(b - a));
    if (Dot(n3, n3) < 0.5) continue;  // degenerate triangles are filtered out before these tests
    // Every fourth sweep starts low, so that some spheres start touching
    // the triangle or its plane.
    const f32 height = n % 4 == 0 ? 0.5f * u(rng) : 2 + u(rng);
    const MTH_tt_Sphere sphere{{u(rng), u(rng), height}, 0.25f + (u(rng) + 3) / 8};
    // Some sweeps run level, beside the triangle's edges.
    const DYN_Vec3 vel{u(rng), u(rng), n % 8 == 1 ? 0.0f : -2 - u(rng)};
    const V centre{sphere.t_Center.x, sphere.t_Center.y, sphere.t_Center.z};
    const f64 r = sphere.f32_Radius;
    auto overlap = [&](f64 s) {
      const V p = Add(centre, Mul(Of(vel), s));
      const V q = ClosestOnTriangle(p, Of(a), Of(b), Of(c));
      return Dot(Sub(p, q), Sub(p, q)) <= r * r;
    };
    const f64 oracle = FirstContact(overlap);
    f32 t = 0;
    i32 code = 0;
    DYN_Vec3 contacts[DYN_kMaxContacts];
    const u8 hit = DYN_b_SweepSphereTriangle(&tri, &kZero, &sphere, &vel, &t, 1.0f, &code, contacts);
    if (oracle == -1) {
      ++misses;
      EXPECT_EQ(hit, 0) << n << " t " << t;
      continue;
    }
    ASSERT_EQ(hit, 1) << n << " oracle " << oracle;
    const V cp = Of(contacts[0]);
    const V q = ClosestOnTriangle(cp, Of(a), Of(b), Of(c));
    EXPECT_LT(std::sqrt(Dot(Sub(cp, q), Sub(cp, q))), 1e-4) << n;  // the contact point is on the triangle
    if (oracle == -2) {
      ++atStart;
      EXPECT_EQ(t, -1.0f) << n;
      EXPECT_TRUE(code == 666 || code == 667) << n << " code " << code;
      EXPECT_LE(std::sqrt(Dot(Sub(cp, centre), Sub(cp, centre))), r + 1e-4) << n;  // and inside the sphere
      continue;
    }
    ++hits;
    ASSERT_TRUE(code == 1 || code == 667) << n;
    EXPECT_NEAR(t, oracle, 2e-5) << n;
    // The contact point is on the sphere at t.
    const V p = Add(centre, Mul(Of(vel), t));
    EXPECT_NEAR(std::sqrt(Dot(Sub(cp, p), Sub(cp, p))), r, 1e-4) << n;
    const V nn = Mul(n3, 1 / std::sqrt(Dot(n3, n3)));
    if (std::fabs(std::fabs(Dot(Sub(p, cp), nn)) - r) < 1e-4) ++faces;
  }
  EXPECT_GT(hits, 300u);
  EXPECT_GT(faces, 80u);
  EXPECT_GT(hits - faces, 100u);
  EXPECT_GT(atStart, 50u);
  EXPECT_GT(misses, 100u);
  std::printf("sphere sweeps: %u contacts (%u on the face), %u touching at the start, %u misses\n", hits, faces, atStart,
              misses);
}

TEST(ClipPolygon, InsideKeptOutsideEmptiedCrossingsInserted) {
  DYN_tt_Polygon tri;
  tri.i32_Count = 3;
  tri.at_Points[0] = {0, 0, 0}, tri.at_Points[1] = {1, 0, 0}, tri.at_Points[2] = {0, 1, 0};
  const DYN_Vec3 xUp{1, 0, 0};
  DYN_tt_Polygon all = tri;
  DYN_ClipPolygon(&xUp, -1.0f, &all);
  ASSERT_EQ(all.i32_Count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(all.at_Points[i].x, tri.at_Points[i].x);
  DYN_tt_Polygon none = tri;
  DYN_ClipPolygon(&xUp, 2.0f, &none);
  EXPECT_EQ(none.i32_Count, 0);
  // x >= 0.5 keeps the corner (1, 0, 0) and two crossings, in order.
  DYN_tt_Polygon cut = tri;
  DYN_ClipPolygon(&xUp, 0.5f, &cut);
  ASSERT_EQ(cut.i32_Count, 3);
  EXPECT_FLOAT_EQ(cut.at_Points[0].x, 0.5f);
  EXPECT_FLOAT_EQ(cut.at_Points[1].x, 1.0f);
  EXPECT_FLOAT_EQ(cut.at_Points[2].x, 0.5f);
  EXPECT_FLOAT_EQ(cut.at_Points[2].y, 0.5f);
  // x <= 0.5: a quadrilateral.
  const DYN_Vec3 xDown{-1, 0, 0};
  DYN_tt_Polygon quad = tri;
  DYN_ClipPolygon(&xDown, -0.5f, &quad);
  EXPECT_EQ(quad.i32_Count, 4);
  for (int i = 0; i < quad.i32_Count; ++i) EXPECT_LE(quad.at_Points[i].x, 0.5f + 1e-6f);
  // A segment with one end outside: the end moves to the crossing.
  DYN_tt_Polygon seg;
  seg.i32_Count = 2;
  seg.at_Points[0] = {2, 0, 0}, seg.at_Points[1] = {-2, 4, 0};
  DYN_ClipPolygon(&xUp, 0.0f, &seg);
  ASSERT_EQ(seg.i32_Count, 2);
  EXPECT_EQ(seg.at_Points[0].x, 2.0f);
  EXPECT_FLOAT_EQ(seg.at_Points[1].x, 0.0f);
  EXPECT_FLOAT_EQ(seg.at_Points[1].y, 2.0f);
}

MTH_tt_FourVectors Cube(DYN_Vec3 centre, f32 half, f32 angle = 0) {
  MTH_tt_FourVectors b;
  MTH_FourVectorsInit(&b);
  b.at_Vectors[0] = centre.ToVector3();
  const f32 c = std::cos(angle), s = std::sin(angle);
  *MTH_pt_ShapeVector(&b, 0) = {c, s, 0};
  *MTH_pt_ShapeVector(&b, 1) = {-s, c, 0};
  *MTH_pt_ShapeVector(&b, 2) = {0, 0, 1};
  for (u32 k = 0; k < 3; ++k) *MTH_pf32_ShapeFloat(&b, k) = half;
  return b;
}

TEST(SweepBoxTriangle, CubeOntoAFloorTouchesWithItsFace) {
  const DYN_tt_Triangle big = Tri({-10, -10, 0}, {10, -10, 0}, {0, 10, 0});
  const MTH_tt_FourVectors cube = Cube({0, 0, 2}, 0.5f);
  const DYN_Vec3 down{0, 0, -2};
  f32 t = 0;
  i32 count = 0;
  DYN_Vec3 contacts[DYN_kMaxContacts];
  ASSERT_EQ(DYN_b_SweepBoxTriangle(&big, &kZero, &cube, &down, &t, 1.0f, &count, contacts), 1);
  EXPECT_FLOAT_EQ(t, 0.75f);
  ASSERT_EQ(count, 4);
  for (i32 i = 0; i < count; ++i) {
    EXPECT_NEAR(std::fabs(contacts[i].x), 0.5, 1e-5);
    EXPECT_NEAR(std::fabs(contacts[i].y), 0.5, 1e-5);
    EXPECT_NEAR(contacts[i].z, 0, 1e-5);
  }
  // The face's part inside a triangle that covers only some of it: every
  // point lies in both, and the triangle's corner inside the face is kept.
  const DYN_tt_Triangle corner = Tri({0, 0, 0}, {3, 0, 0}, {0, 3, 0});
  ASSERT_EQ(DYN_b_SweepBoxTriangle(&corner, &kZero, &cube, &down, &t, 1.0f, &count, contacts), 1);
  EXPECT_FLOAT_EQ(t, 0.75f);
  EXPECT_GE(count, 3);
  bool origin = false;
  for (i32 i = 0; i < count; ++i) {
    EXPECT_GE(contacts[i].x, -1e-5f);
    EXPECT_GE(contacts[i].y, -1e-5f);
    EXPECT_LE(contacts[i].x, 0.5f + 1e-5f);
    EXPECT_LE(contacts[i].y, 0.5f + 1e-5f);
    origin = origin || (std::fabs(contacts[i].x) < 1e-5 && std::fabs(contacts[i].y) < 1e-5);
  }
  EXPECT_TRUE(origin);
}

TEST(SweepBoxTriangle, OverlappingMissingAndVertexContacts) {
  const DYN_tt_Triangle big = Tri({-10, -10, 0}, {10, -10, 0}, {0, 10, 0});
  f32 t = 0;
  i32 count = 0;
  DYN_Vec3 contacts[DYN_kMaxContacts];
  const DYN_Vec3 down{0, 0, -2};
  const MTH_tt_FourVectors sunk = Cube({0, 0, 0.25f}, 0.5f);
  EXPECT_EQ(DYN_b_SweepBoxTriangle(&big, &kZero, &sunk, &down, &t, 1.0f, &count, contacts), 0);
  const MTH_tt_FourVectors aside = Cube({30, 0, 2}, 0.5f);
  EXPECT_EQ(DYN_b_SweepBoxTriangle(&big, &kZero, &aside, &down, &t, 1.0f, &count, contacts), 0);
  const MTH_tt_FourVectors high = Cube({0, 0, 5}, 0.5f);
  EXPECT_EQ(DYN_b_SweepBoxTriangle(&big, &kZero, &high, &down, &t, 1.0f, &count, contacts), 0);
  // A cube turned so that its three axes rise at the same angle: it meets
  // the floor with one vertex.
  MTH_tt_FourVectors tilted = Cube({0, 0, 3}, 0.5f);
  const f64 k = 1 / std::sqrt(2.0), k3 = 1 / std::sqrt(3.0), k6 = 1 / std::sqrt(6.0);
  *MTH_pt_ShapeVector(&tilted, 0) = {f32(2 * k6), 0, f32(k3)};
  *MTH_pt_ShapeVector(&tilted, 1) = {f32(-k6), f32(k), f32(k3)};
  *MTH_pt_ShapeVector(&tilted, 2) = {f32(-k6), f32(-k), f32(k3)};
  const DYN_Vec3 fall{0, 0, -4};
  ASSERT_EQ(DYN_b_SweepBoxTriangle(&big, &kZero, &tilted, &fall, &t, 1.0f, &count, contacts), 1);
  // The lowest corner is sqrt(3) / 2 below the centre.
  EXPECT_NEAR(t, (3 - std::sqrt(3.0) / 2) / 4, 1e-5);
  ASSERT_EQ(count, 1);
  EXPECT_NEAR(contacts[0].z, 0, 1e-5);
  EXPECT_NEAR(contacts[0].x, 0, 1e-5);
}

// The static overlap of a box and a triangle by the thirteen separating axes
// in double precision.
bool BoxTriangleOverlap(const MTH_tt_FourVectors& box, V c, const V tri[3]) {
  V axes[3];
  for (int k = 0; k < 3; ++k) axes[k] = {box.at_Vectors[k + 1].x, box.at_Vectors[k + 1].y, box.at_Vectors[k + 1].z};
  const V e[3] = {Sub(tri[1], tri[0]), Sub(tri[2], tri[1]), Sub(tri[0], tri[2])};
  V test[13];
  int n = 0;
  test[n++] = Cross(e[0], e[1]);
  for (int k = 0; k < 3; ++k) test[n++] = axes[k];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) test[n++] = Cross(e[i], axes[k]);
  for (int i = 0; i < n; ++i) {
    const V L = test[i];
    if (Dot(L, L) < 1e-12) continue;
    f64 lo = 1e300, hi = -1e300;
    for (int j = 0; j < 3; ++j) {
      lo = std::min(lo, Dot(L, tri[j]));
      hi = std::max(hi, Dot(L, tri[j]));
    }
    f64 radius = 0;
    for (int k = 0; k < 3; ++k) radius += std::fabs(Dot(L, axes[k])) * box.af32_Floats[k];
    const f64 centre = Dot(L, c);
    if (centre - radius > hi || centre + radius < lo) return false;
  }
  return true;
}

TEST(SweepBoxTriangle, RandomSweepsAgreeWithBisection) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> u(-3, 3);
  u32 hits = 0, misses = 0;
  for (int n = 0; n < 1500; ++n) {
    const DYN_Vec3 a{u(rng), u(rng), u(rng) * 0.3f}, b{u(rng), u(rng), u(rng) * 0.3f},
        c{u(rng), u(rng), u(rng) * 0.3f};
    const V n3 = Cross(Of(c - b), Of(b - a));
    if (Dot(n3, n3) < 0.5) continue;
    const DYN_tt_Triangle tri = Tri(a, b, c);
    MTH_tt_FourVectors box = Cube({u(rng), u(rng), 2.5f + u(rng) * 0.3f}, 0.5f, u(rng));
    for (u32 k = 0; k < 3; ++k) *MTH_pf32_ShapeFloat(&box, k) = 0.2f + (u(rng) + 3) / 10;
    const DYN_Vec3 vel{u(rng), u(rng), -2.5f - u(rng)};
    const V verts[3] = {Of(a), Of(b), Of(c)};
    const V start{box.at_Vectors[0].x, box.at_Vectors[0].y, box.at_Vectors[0].z};
    const f64 oracle = FirstContact([&](f64 s) { return BoxTriangleOverlap(box, Add(start, Mul(Of(vel), s)), verts); });
    if (oracle == -2) continue;
    f32 t = 0;
    i32 count = 0;
    DYN_Vec3 contacts[DYN_kMaxContacts];
    const u8 hit = DYN_b_SweepBoxTriangle(&tri, &kZero, &box, &vel, &t, 1.0f, &count, contacts);
    if (oracle < 0) {
      ++misses;
      EXPECT_EQ(hit, 0) << n;
      continue;
    }
    ASSERT_EQ(hit, 1) << n;
    ++hits;
    EXPECT_NEAR(t, oracle, 1e-4) << n;
    ASSERT_GE(count, 1) << n;
    // Every contact point lies on the triangle and on the box at t.
    MTH_tt_FourVectors placed = box;
    placed.at_Vectors[0] = (DYN_Vec3(box.at_Vectors[0]) + vel * t).ToVector3();
    for (i32 i = 0; i < count; ++i) {
      const V p = Of(contacts[i]);
      const V q = ClosestOnTriangle(p, Of(a), Of(b), Of(c));
      EXPECT_LT(std::sqrt(Dot(Sub(p, q), Sub(p, q))), 1e-3) << n;
      const V d = Sub(p, Of(DYN_Vec3(placed.at_Vectors[0])));
      for (u32 k = 0; k < 3; ++k) {
        const V ax{placed.at_Vectors[k + 1].x, placed.at_Vectors[k + 1].y, placed.at_Vectors[k + 1].z};
        EXPECT_LE(std::fabs(Dot(d, ax)), placed.af32_Floats[k] + 1e-3) << n;
      }
    }
  }
  EXPECT_GT(hits, 100u);
  EXPECT_GT(misses, 100u);
}

}  // namespace
