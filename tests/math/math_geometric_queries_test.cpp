// Geometric tests in space, the integer helpers, the CRC-32 and the cylinder
// record.

#include "math/math_geometric_queries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "math/math_numeric_utils.h"
#include "math/stored/math_cylinder.h"
#include "math_test_support.h"
#include "platform/sys/random.h"

namespace {

using V3 = MTH_tt_Vector3;
using mathtest::MathTest;
using mathtest::NearV3;
using mathtest::SameV3;

class GeometricQueries : public MathTest {};
class NumericUtils : public MathTest {};

constexpr V3 kMarker = {-9, -9, -9};

TEST_F(GeometricQueries, PointInTriangleByDominantAxis) {
  // The same triangle seen along each axis: corners counterclockwise about n.
  const struct {
    V3 p, a, b, c, n;
    i32 inside;
    u8 edge;
  } cases[] = {
      {{0.2f, 0.2f, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 0xEE},
      {{0.2f, 0.2f, 5}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0, 0},  // seen from behind
      {{0.2f, -0.1f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.1f, 0.2f, 1}, 0, 0},
      {{0.8f, 0.8f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 1},  // beyond b-c
      {{-0.1f, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 2},
      {{7, 0.2f, 0.2f}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 1, 0xEE},
      {{7, 0.8f, 0.8f}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0.1f, 0}, 0, 1},
      {{0.2f, 7, 0.2f}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1, 0xEE},
      {{0.2f, 7, 0.2f}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, 0, 0},
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 0xEE},  // on a corner: +0 is positive
  };
  for (const auto& c : cases) {
    u8 edge = 0xEE;
    EXPECT_EQ(MTH_INT_PointInTriangle(&c.p, &c.a, &c.b, &c.c, &c.n, &edge), c.inside);
    EXPECT_EQ(edge, c.edge);
    EXPECT_EQ(MTH_INT_PointInTriangle(&c.p, &c.a, &c.b, &c.c, &c.n, nullptr), c.inside);
    EXPECT_EQ(MTH_INT_PointInTriangle_C(&c.p, &c.a, &c.b, &c.c, &c.n), c.inside);
  }
  // A null normal (-0 included) is refused without touching the edge index.
  const V3 p = {0.2f, 0.2f, 0}, a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
  for (const V3 n : {V3{0, 0, 0}, V3{-0.0f, 0, -0.0f}}) {
    u8 edge = 0xEE;
    EXPECT_EQ(MTH_INT_PointInTriangle(&p, &a, &b, &c, &n, &edge), 0);
    EXPECT_EQ(edge, 0xEE);
  }
}

TEST_F(GeometricQueries, ClosestPointsOfLines) {
  const V3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, q0 = {2, -1, 1}, q1 = {2, 1, 1};
  V3 a = kMarker, b = kMarker;
  f32 s = -1, t = -1;
  ASSERT_EQ(MTH_u32_ClosestPointsOfLines(&p0, &p1, &q0, &q1, &a, &b, &s, &t), 1u);
  EXPECT_FLOAT_EQ(s, 2);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_TRUE(NearV3(a, {2, 0, 0}, 1e-6));
  EXPECT_TRUE(NearV3(b, {2, 0, 1}, 1e-6));

  // Parallel lines and a line through two nearly equal points: outputs untouched.
  const V3 r0 = {0, 1, 0}, r1 = {3, 1, 0}, nearP0 = {0.00005f, 0, 0};
  a = b = kMarker;
  s = t = -1;
  EXPECT_EQ(MTH_u32_ClosestPointsOfLines(&p0, &p1, &r0, &r1, &a, &b, &s, &t), 0u);
  EXPECT_EQ(MTH_u32_ClosestPointsOfLines(&p0, &nearP0, &q0, &q1, &a, &b, &s, &t), 0u);
  EXPECT_EQ(MTH_u32_ClosestPointsOfLines(&q0, &q1, &p0, &nearP0, &a, &b, &s, &t), 0u);
  EXPECT_TRUE(SameV3(a, kMarker) && SameV3(b, kMarker));
  EXPECT_EQ(s, -1);
  EXPECT_EQ(t, -1);
}

TEST_F(GeometricQueries, PointInConvexPolygonAnyWinding) {
  const V3 square[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const V3 reversed[] = {{0, 2, 0}, {2, 2, 0}, {2, 0, 0}, {0, 0, 0}};
  const V3 n = {0, 0, 1};
  const struct {
    V3 p;
    u32 inside;
  } cases[] = {{{1, 1, 3}, 1}, {{2, 1, 0}, 1}, {{2.01f, 1, 0}, 0}, {{-1, -1, 0}, 0}, {{1, 2, -4}, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(MTH_b_PointInConvexPolygon(&c.p, 4, square, &n), c.inside);
    EXPECT_EQ(MTH_b_PointInConvexPolygon(&c.p, 4, reversed, &n), c.inside);
  }
  const V3 far = {50, 50, 50};
  EXPECT_EQ(MTH_b_PointInConvexPolygon(&far, 1, square, &n), 1u);
}

TEST_F(GeometricQueries, DistanceToConvexPolygon) {
  const V3 square[] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const struct {
    V3 p;
    f32 distance;
  } cases[] = {
      {{1, 1, 3}, 3},  // above the inside: the height
      {{1, 1, -0.5f}, 0.5f},
      {{5, 1, 4}, 5},            // beside an edge: to (2, 1, 0)
      {{3, 3, 0}, 1.41421354f},  // beyond a corner
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(MTH_f32_PointConvexPolygonDistance(&c.p, 4, square), c.distance);
}

TEST_F(GeometricQueries, RayAgainstAxisAlignedBox) {
  const MTH_tt_Box box = {{100, 100, 100}, {1, 2, 3}, {2, 4, 6}};  // the centre plays no part
  const struct {
    V3 origin, direction;
    f32 maxDistance;
    u32 result;
    f32 distance;
    V3 hit;
  } cases[] = {
      {{0, 3, 4}, {2, 0, 0}, 10, 1, 0.5f, {1, 3, 4}},      // x = min face
      {{5, 3, 4}, {-1, 0.1f, 0}, 10, 1, 3, {2, 3.3f, 4}},  // x = max face
      {{1.5f, 0, 4}, {0, 1, 0}, 10, 2, 2, {1.5f, 2, 4}},  {{1.5f, 3, 10}, {0, 0, -2}, 10, 3, 2, {1.5f, 3, 6}},
      {{0, 3, 4}, {-1, 0, 0}, 10, 0, 0, kMarker},   // pointing away
      {{0, 3, 4}, {1, 0, 0}, 0.5f, 0, 0, kMarker},  // too far
  };
  for (const auto& c : cases) {
    V3 hit = kMarker;
    f32 distance = 0;
    EXPECT_EQ(MTH_u32_IntersectRayAABox(&c.origin, &c.direction, &box, c.maxDistance, &hit, &distance, 77), c.result);
    if (c.result == 0) continue;
    EXPECT_FLOAT_EQ(distance, c.distance);
    EXPECT_TRUE(NearV3(hit, c.hit, 1e-6));
    EXPECT_EQ(MTH_u32_IntersectRayAABox(&c.origin, &c.direction, &box, c.maxDistance, nullptr, nullptr, 77), c.result);
  }
  // The plane coordinate of the face hit is exact.
  const V3 o = {0.1f, 2.7f, 3.3f}, d = {0.7f, 0.3f, 0.1f};
  V3 hit;
  ASSERT_EQ(MTH_u32_IntersectRayAABox(&o, &d, &box, 10, &hit, nullptr, 77), 1u);
  EXPECT_EQ(hit.x, 1.0f);

  // From inside: the caller's value, nothing written.
  const V3 inside = {1.5f, 3, 4}, any = {1, 0, 0};
  V3 untouched = kMarker;
  f32 distance = -5;
  EXPECT_EQ(MTH_u32_IntersectRayAABox(&inside, &any, &box, 10, &untouched, &distance, 77), 77u);
  EXPECT_TRUE(SameV3(untouched, kMarker));
  EXPECT_EQ(distance, -5);

  // Crossing the x plane beside the box: the miss is found on y, after x
  // was written.
  const V3 beside = {0, 10, 4}, dx = {1, 0, 0};
  hit = kMarker;
  EXPECT_EQ(MTH_u32_IntersectRayAABox(&beside, &dx, &box, 10, &hit, nullptr, 77), 0u);
  EXPECT_EQ(hit.x, 1.0f);
  EXPECT_EQ(hit.y, kMarker.y);
}

TEST_F(GeometricQueries, SegmentAgainstAxisAlignedBox) {
  const V3 mn = {0, 0, 0}, mx = {1, 1, 1};
  const struct {
    V3 a, b;
    u32 result;
  } cases[] = {
      {{0.5f, 0.5f, 0.5f}, {5, 5, 5}, 1},            // an end inside
      {{5, 5, 5}, {1, 1, 1}, 1},                     // an end on the border
      {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, 1},        // through x faces
      {{0.5f, -1, 0.2f}, {0.5f, 2, 0.2f}, 1},        // through y faces
      {{0.3f, 0.4f, 2}, {0.3f, 0.4f, -2}, 1},        // through z faces
      {{-1, 2, 0.5f}, {2, 2, 0.5f}, 0},              // above the box: bounds apart
      {{-1, 0.9f, 0.5f}, {0.5f, 2.5f, 0.5f}, 0},     // bounds overlap, the line misses
      {{-0.5f, 0.6f, 0.5f}, {0.4f, 1.5f, 0.5f}, 0},  // passes outside a corner
      {{-2, 0.5f, 0.5f}, {-0.5f, 0.9f, 0.5f}, 0},    // the line would meet x = 0 beyond b
      {{-1, 2, 0.5f}, {2, -1, 0.5f}, 1},             // diagonally through
      {{0.5f, 0.5f, -1}, {0.5f, 0.5f, -1}, 0},       // a point below: bounds apart
  };
  for (const auto& c : cases) {
    const V3 smin = {std::min(c.a.x, c.b.x), std::min(c.a.y, c.b.y), std::min(c.a.z, c.b.z)};
    const V3 smax = {std::max(c.a.x, c.b.x), std::max(c.a.y, c.b.y), std::max(c.a.z, c.b.z)};
    EXPECT_EQ(MTH_b_IntersectSegmentAABox(&mn, &mx, &c.a, &c.b, &smin, &smax), c.result)
        << c.a.x << " " << c.a.y << " " << c.a.z;
  }
}

TEST_F(GeometricQueries, RayAgainstTriangle) {
  const V3 c0 = {0, 0, 0}, c1 = {2, 0, 0}, c2 = {0, 2, 0};
  const struct {
    V3 origin, direction;
    u32 result;
    bool written;
    f32 distance;
    V3 hit;
  } cases[] = {
      {{0.5f, 0.5f, 3}, {0, 0, -1}, 1, true, 3, {0.5f, 0.5f, 0}},
      {{0.5f, 0.5f, -3}, {0, 0, 2}, 1, true, 1.5f, {0.5f, 0.5f, 0}},  // the back face
      {{0.5f, 0.5f, -3}, {0, 0, -1}, 0, true, -3, {0.5f, 0.5f, 0}},   // pointing away
      {{1.5f, 1.5f, 3}, {0, 0, -1}, 0, false, 0, kMarker},            // beside
      {{0.5f, 0.5f, 3}, {1, 0, 0}, 0, false, 0, kMarker},             // edge-on
  };
  for (const auto& c : cases) {
    V3 hit = kMarker;
    f32 distance = 1234;
    EXPECT_EQ(MTH_u32_IntersectRayTriangle(&c.origin, &c.direction, &c0, &c1, &c2, &distance, &hit), c.result);
    if (!c.written) {
      EXPECT_EQ(distance, 1234);
      continue;
    }
    EXPECT_FLOAT_EQ(distance, c.distance);
    EXPECT_TRUE(NearV3(hit, c.hit, 1e-6));
  }
}

// A quad of two triangles sharing the diagonal q0 q2, its outer edges
// along x and y and its corners at different heights. A ray on a shared
// edge or corner meets at least one of the two; a ray on an outer edge or
// an outer corner meets the triangle that owns it and not the other.
TEST_F(GeometricQueries, RayOnAQuadsEdgesAndCornersIsNeverLost) {
  const V3 q[4] = {{0.1f, 0.2f, 0.3f}, {2.7f, 0.2f, 0.5f}, {2.7f, 2.9f, 1.3f}, {0.1f, 2.9f, 0.7f}};
  auto hits = [&](const V3& origin, const V3& direction, u32* first, u32* second) {
    f32 distance;
    V3 hit;
    *first = MTH_u32_IntersectRayTriangle(&origin, &direction, &q[0], &q[1], &q[2], &distance, &hit);
    *second = MTH_u32_IntersectRayTriangle(&origin, &direction, &q[0], &q[2], &q[3], &distance, &hit);
  };
  enum class Want { kFirst, kSecond, kEither };
  const V3 down = {0, 0, -1};
  const struct {
    const char* name;
    V3 origin, direction;
    Want want;
  } cases[] = {
      // Slanted rays through points of the diagonal that rounded
      // barycentric coordinates put outside both triangles.
      {"diagonal 1", {5.1621685f, -0.157672405f, 3.61872292f}, {-0.916854024f, 0.64245522f, -0.742219627f}, Want::kEither},
      {"diagonal 2", {2.3172164f, 0.182183817f, 3.79256248f}, {-0.558840632f, 0.0652896166f, -0.94945693f}, Want::kEither},
      {"diagonal 3", {2.64879847f, 2.15194607f, 2.88234377f}, {-0.436932385f, -0.226418614f, -0.692129135f},
       Want::kEither},
      {"diagonal 4", {3.38602781f, 1.89816642f, 3.32303143f}, {-0.637191415f, 0.0534701347f, -0.978985906f},
       Want::kEither},
      {"diagonal 5", {-0.950612783f, 1.23823428f, 3.82879543f}, {0.580326915f, -0.261028171f, -1.37206364f},
       Want::kEither},
      {"diagonal 6", {1.72424519f, 5.22151375f, 4.47533369f}, {0.0760324001f, -0.876669347f, -0.988230348f},
       Want::kEither},
      {"shared corner q0", {0.1f, 0.2f, 5}, down, Want::kEither},
      {"shared corner q2", {2.7f, 2.9f, 5}, down, Want::kEither},
      {"outer corner q1", {2.7f, 0.2f, 5}, down, Want::kFirst},
      {"outer corner q3", {0.1f, 2.9f, 5}, down, Want::kSecond},
      {"outer edge q0 q1", {1.5f, 0.2f, 5}, down, Want::kFirst},
      {"outer edge q1 q2", {2.7f, 1.5f, 5}, down, Want::kFirst},
      {"outer edge q2 q3", {1.5f, 2.9f, 5}, down, Want::kSecond},
      {"outer edge q3 q0", {0.1f, 1.5f, 5}, down, Want::kSecond},
  };
  for (const auto& c : cases) {
    u32 first = 0, second = 0;
    hits(c.origin, c.direction, &first, &second);
    if (c.want == Want::kEither) {
      EXPECT_GE(first + second, 1u) << c.name;
    } else {
      EXPECT_EQ(first, c.want == Want::kFirst ? 1u : 0u) << c.name;
      EXPECT_EQ(second, c.want == Want::kSecond ? 1u : 0u) << c.name;
    }
  }
  // Rays of every slant aimed at points of the diagonal.
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> unit(-1, 1), along(0.05f, 0.95f);
  const V3 diagonal = {q[2].x - q[0].x, q[2].y - q[0].y, q[2].z - q[0].z};
  for (int i = 0; i < 2000; ++i) {
    const f32 s = along(rng);
    const V3 p = {q[0].x + s * diagonal.x, q[0].y + s * diagonal.y, q[0].z + s * diagonal.z};
    const V3 direction = {unit(rng), unit(rng), -1 + 0.5f * unit(rng)};
    const V3 origin = {p.x - 3 * direction.x, p.y - 3 * direction.y, p.z - 3 * direction.z};
    u32 first = 0, second = 0;
    hits(origin, direction, &first, &second);
    ASSERT_GE(first + second, 1u) << "ray " << i;
  }
}

// The four-lane form against the one-triangle test, run after run: random
// triangles near the ray (hits, misses, hits behind, past the length) and
// the hard ones (flat, edge-on, zero-area, a corner on the ray, shared
// edges, infinite and NaN corners), over run lengths that leave every lane
// remainder.
TEST_F(GeometricQueries, TrianglesInLanesAnswerAsOneAtATime) {
  std::mt19937 rng(161);
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
  const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
  const V3 origins[] = {{0, 0, 0}, {0.3f, -2.0f, 5.0f}, {100.25f, -40.5f, 7.0f}};
  const V3 directions[] = {{0, 0, -1}, {0.2f, 0.9f, -0.3f}, {-3.0f, 0.001f, 0.0f}, {1e-3f, -2e-3f, 5e-4f}};
  for (const V3& o : origins) {
    for (const V3& d : directions) {
      std::vector<V3> corners;
      auto add = [&](V3 a, V3 b, V3 c) { corners.insert(corners.end(), {a, b, c}); };
      for (int i = 0; i < 96; ++i) {
        // Around a point of the ray, at scales from tiny to large.
        const f32 t = 4.0f * u(rng), scale = std::pow(10.0f, 2.0f * u(rng));
        const V3 at = {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
        auto near = [&] { return V3{at.x + scale * u(rng), at.y + scale * u(rng), at.z + scale * u(rng)}; };
        add(near(), near(), near());
      }
      const V3 a = {o.x + d.x, o.y + d.y, o.z + d.z};
      add(a, a, a);                                                                  // a point on the ray
      add(o, {o.x + 1, o.y, o.z}, {o.x, o.y + 1, o.z});                              // a corner at the origin
      add(a, {a.x + d.x, a.y + d.y, a.z + d.z}, {a.x + 1, a.y + 2, a.z + 3});        // an edge along the ray
      add({a.x - 1, a.y - 1, a.z}, {a.x + 1, a.y - 1, a.z}, {a.x, a.y + 1, a.z});    // flat when d lies in z = c
      add({a.x - 1, a.y, a.z - 1}, {a.x + 1, a.y, a.z - 1}, {a.x, a.y, a.z + 1});
      add({a.x, a.y, a.z}, {a.x + 1, a.y, a.z}, {a.x, a.y, a.z + 1});                // the ray through a corner
      add({a.x, a.y, a.z}, {a.x, a.y + 1, a.z}, {a.x + 1, a.y, a.z});
      add({inf, 0, 0}, {0, 1, 0}, {0, 0, 1});
      add({nan, 0, 0}, {0, 1, 0}, {0, 0, 1});
      add({a.x - 1e-3f, a.y, a.z}, {a.x + 1e-3f, a.y + 1e-7f, a.z}, {a.x, a.y, a.z + 1e-3f});
      MTH_tt_RayLanes ray;
      MTH_RayLanesInit(&ray, &o, &d);
      const u32 triangles = static_cast<u32>(corners.size() / 3);
      for (const f32 length : {1000.0f, 2.0f, 0.5f, 0.0f}) {
        // Each triangle asked alone: hit within the length.
        std::vector<u32> want(triangles);
        u32 wanted = 0;
        for (u32 i = 0; i < triangles; ++i) {
          f32 distance = 0;
          V3 hit;
          want[i] = MTH_u32_IntersectRayTriangle(&o, &d, &corners[3 * i], &corners[3 * i + 1], &corners[3 * i + 2],
                                                 &distance, &hit) != 0 &&
                    distance <= length;
          wanted += want[i];
        }
        for (u32 run = 1; run <= 9; ++run) {
          for (u32 first = 0; first < triangles; first += run) {
            const u32 count = std::min(run, triangles - first);
            std::vector<const V3*> pointers;
            for (u32 i = 0; i < count; ++i) pointers.push_back(&corners[3 * (first + i)]);
            const u32 bits = MTH_u32_RayTrianglesWithin(&ray, pointers.data(), count, length);
            for (u32 i = 0; i < count; ++i)
              ASSERT_EQ((bits >> i) & 1u, want[first + i]) << "triangle " << first + i << " run " << run;
            ASSERT_EQ(bits >> count, 0u);
          }
        }
        if (length == 1000.0f) {
          EXPECT_GT(wanted, 0u);  // the table holds hits
        }
      }
    }
  }
}

TEST_F(NumericUtils, IntegerHelpers) {
  EXPECT_EQ(MTH_i32_Sign(-5), -1);
  EXPECT_EQ(MTH_i32_Sign(0), 1);
  EXPECT_EQ(MTH_i32_Sign(7), 1);
  EXPECT_EQ(MTH_i32_Sign(std::numeric_limits<i32>::min()), -1);

  EXPECT_EQ(MTH_i32_Clamp(5, 0, 10), 5);
  EXPECT_EQ(MTH_i32_Clamp(-3, 0, 10), 0);
  EXPECT_EQ(MTH_i32_Clamp(11, 0, 10), 10);
  EXPECT_EQ(MTH_i32_Clamp(5, 10, 0), 0);  // high is tested first

  const struct {
    u32 x;
    i32 bit;
  } bits[] = {{0, -1}, {1, 0}, {2, 1}, {3, 1}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}, {0x00012345u, 16}};
  for (const auto& c : bits) EXPECT_EQ(MTH_i32_HighestBit(c.x), c.bit) << c.x;
}

TEST_F(NumericUtils, RandomRangeKeepsItsBaseAndDrawsFromTheSharedGenerator) {
  sys::SeedRand(1234);
  const i32 first = sys::i32_Rand(), second = sys::i32_Rand();
  sys::SeedRand(1234);
  EXPECT_EQ(MTH_i32_RandRange(3, 3), 3);  // draws nothing
  EXPECT_EQ(MTH_i32_RandRange(0, 100), first % 100);
  EXPECT_EQ(MTH_i32_RandRange(-50, -20), -50 + second % 30);

  std::set<i32> seen;
  for (int i = 0; i < 500; ++i) seen.insert(MTH_i32_RandRange(10, 5));
  EXPECT_EQ(seen, (std::set<i32>{10, 11, 12, 13, 14}));
  // Spans beyond the generator's range stay below a + 32768.
  for (int i = 0; i < 100; ++i) {
    const i32 r = MTH_i32_RandRange(std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max());
    EXPECT_LT(r, std::numeric_limits<i32>::min() + 32768);
  }
}

TEST_F(NumericUtils, CRC32IsTheStandardOne) {
  const char* check = "123456789";
  EXPECT_EQ(MTH_u32_ComputeCRC32(check, 9), 0xCBF43926u);
  EXPECT_EQ(MTH_u32_ComputeCRC32(check, -1), 0xCBF43926u);
  EXPECT_EQ(MTH_u32_ComputeCRC32("", -1), 0u);
  EXPECT_EQ(MTH_u32_ComputeCRC32(check, 0), 0u);
  const char* fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(MTH_u32_ComputeCRC32(fox, -1), 0x414FA339u);
  const u8 binary[] = {0x00, 0xFF, 0x00, 0x80};  // an embedded zero with an explicit length
  EXPECT_EQ(MTH_u32_ComputeCRC32(binary, 4), 0x726468D1u);
}

TEST(Cylinder, InitThenLoad) {
  MTH_tt_Cylinder cyl;
  EXPECT_EQ(MTH_CylinderInit(&cyl), &cyl);
  EXPECT_TRUE(SameV3(cyl.t_Center, {0, 0, 0}));
  EXPECT_EQ(cyl.f32_Radius, 1.0f);
  EXPECT_EQ(cyl.f32_Height, 2.0f);

  // radius, height, centre x y z, ignored word (little-endian).
  const f32 fields[5] = {2, 4, 1, 2, 3};
  u8 bytes[24];
  std::memcpy(bytes, fields, 20);
  std::memset(bytes + 20, 0xAB, 4);
  EXPECT_EQ(MTH_p_CylinderLoadFromBuffer(&cyl, bytes, bytes + 24, 1), bytes + 24);
  EXPECT_EQ(cyl.f32_Radius, 2.0f);
  EXPECT_EQ(cyl.f32_Height, 4.0f);
  EXPECT_TRUE(SameV3(cyl.t_Center, {1, 2, 3}));
  // Streams that leave the trailing word out.
  MTH_CylinderInit(&cyl);
  EXPECT_EQ(MTH_p_CylinderLoadFromBuffer(&cyl, bytes, bytes + 20, 0), bytes + 20);
  EXPECT_EQ(cyl.f32_Height, 4.0f);

  // Too few bytes: refused, the record untouched.
  MTH_CylinderInit(&cyl);
  EXPECT_EQ(MTH_p_CylinderLoadFromBuffer(&cyl, bytes, bytes + 23, 1), nullptr);
  EXPECT_EQ(MTH_p_CylinderLoadFromBuffer(&cyl, bytes, bytes + 19, 0), nullptr);
  EXPECT_EQ(MTH_p_CylinderLoadFromBuffer(&cyl, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(cyl.f32_Radius, 1.0f);
  EXPECT_EQ(cyl.f32_Height, 2.0f);
}

}  // namespace
