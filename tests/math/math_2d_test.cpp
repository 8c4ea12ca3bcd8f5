// Plane geometry: vector operations, inside tests, segment and line
// intersections, coordinates in triangles and triangle overlap.

#include "math/math_2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using V2 = MTH_tt_Vector2;

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kPi = 3.14159265f;

TEST(Geometry2D, VectorOperations) {
  V2 a = {3, 4}, b = {1, 1}, out;
  MTH_Vec2Sub(&out, &a, &b);
  EXPECT_TRUE(out.x == 2 && out.y == 3);
  EXPECT_EQ(MTH_f32_Vec2SqrNorm(&a), 25.0f);
  EXPECT_EQ(MTH_f32_Vec2Norm(&a), 5.0f);
  EXPECT_EQ(MTH_f32_Vec2Distance(&a, &b), std::sqrt(13.0f));
  MTH_Vec2Exchange(&a, &b);
  EXPECT_TRUE(a.x == 1 && b.x == 3 && b.y == 4);
  MTH_Vec2NormalizeEqual(&b);
  EXPECT_TRUE(b.x == 0.6f && b.y == 0.8f);
  V2 zero = {0, -0.0f};
  MTH_Vec2NormalizeEqual(&zero);
  EXPECT_TRUE(zero.x == 0 && zero.y == 0);
  const V2 p = {0, 0}, q = {2, 0}, r = {1, 1}, s = {1, 3};
  EXPECT_EQ(MTH_f32_Vec2CrossSegments(&p, &q, &r, &s), 4.0f);
  EXPECT_EQ(MTH_f32_Vec2CrossSegments(&r, &s, &p, &q), -4.0f);
}

TEST(Geometry2D, NullAndEqualityTests) {
  const struct {
    V2 a;
    u32 null;
    u32 nullEps;  // with e = 0.5
  } cases[] = {
      {{-0.0f, 0}, 1, 1}, {{1e-45f, 0}, 0, 1}, {{0.5f, -0.5f}, 0, 1}, {{0.50001f, 0}, 0, 0}, {{kNaN, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MTH_b_Vec2Null(&c.a), c.null) << c.a.x;
    EXPECT_EQ(MTH_b_Vec2NullEpsilon(&c.a, 0.5f), c.nullEps) << c.a.x;
  }
  const V2 zero = {0, 0}, negZero = {-0.0f, 0}, nan = {kNaN, 0}, near = {0.25f, -0.25f};
  EXPECT_EQ(MTH_b_Vec2NullEpsilon(&zero, -0.5f), 0u);  // a negative epsilon never passes
  EXPECT_EQ(MTH_b_Vec2Equal(&negZero, &zero), 1u);
  EXPECT_EQ(MTH_b_Vec2Equal(&nan, &nan), 0u);
  EXPECT_EQ(MTH_b_Vec2EqualEpsilon(&near, &zero, 0.25f), 1u);
  EXPECT_EQ(MTH_b_Vec2EqualEpsilon(&near, &zero, 0.2f), 0u);
  EXPECT_EQ(MTH_b_Vec2EqualEpsilon(&nan, &nan, 1.0f), 0u);
}

TEST(Geometry2D, InsideQuadsAndTriangles) {
  const V2 a = {0, 0}, b = {4, 0}, c = {0, 4}, d = {4, 4};
  const struct {
    V2 p;
    u32 triangle, triangleEx, quad;
  } cases[] = {
      {{1, 1}, 1, 1, 1},           {{0, 0}, 1, 1, 1},  // a corner
      {{2, 2}, 1, 2, 1},           {{2, 0}, 1, 1, 1},  // middles of b-c and a-b
      {{2.001f, 2.001f}, 0, 0, 1}, {{-0.001f, 1}, 0, 0, 0}, {{5, 5}, 0, 0, 0}, {{4, 4}, 0, 0, 1},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(MTH_u32_InsideTriangle2D(&k.p, &a, &b, &c), k.triangle) << k.p.x << " " << k.p.y;
    EXPECT_EQ(MTH_u32_InsideTriangle2D(&k.p, &a, &c, &b), k.triangle);  // either winding
    EXPECT_EQ(MTH_u32_InsideTriangle2DEx(&k.p, &a, &b, &c), k.triangleEx) << k.p.x << " " << k.p.y;
    EXPECT_EQ(MTH_u32_InsideQuad2D(&k.p, &a, &b, &d, &c), k.quad) << k.p.x << " " << k.p.y;
    EXPECT_EQ(MTH_u32_InsideQuad2D(&k.p, &a, &c, &d, &b), k.quad);
  }
}

TEST(Geometry2D, CircularSectors) {
  const V2 centre = {0, 0}, start = {1, 0};
  const struct {
    V2 p;
    f32 radius, angle;
    u32 inside;
  } cases[] = {
      {{1, 1}, 2, kPi / 2, 1},      {{1, -1}, 2, kPi / 2, 0},      {{0, 1.5f}, 2, kPi / 2, 1},
      {{3, 0}, 2, kPi / 2, 0},      {{2, 0}, 2, kPi / 2, 1},  // on the arc
      {{1, -1}, 2, 3 * kPi / 2, 0}, {{-1, -1}, 2, 3 * kPi / 2, 1}, {{1, 0.5f}, 2, 3 * kPi / 2, 1},
      {{1, -1}, 2, -kPi / 2, 1},    {{1, 1}, 2, -kPi / 2, 0},                            // clockwise
      {{1, 1}, 2, -3 * kPi / 2, 0}, {{-1, 1}, 2, -3 * kPi / 2, 1}, {{0, 0}, 0, kPi, 0},  // no radius
  };
  for (const auto& c : cases)
    EXPECT_EQ(MTH_u32_InsideSlide2D(&c.p, &centre, &start, c.radius, c.angle), c.inside)
        << c.p.x << " " << c.p.y << " angle " << c.angle;
}

TEST(Geometry2D, SegmentIntersections) {
  const struct {
    V2 p1, p2, p3, p4;
    u32 segment, halfLine, extremities;
  } cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, 1, 1, 1},  // crossing in the middle
      {{0, 0}, {1, 1}, {0, 2}, {2, 0}, 0, 1, 0},  // the half-line reaches it past p2
      {{3, 3}, {2, 2}, {0, 2}, {2, 0}, 0, 1, 0},  // ... from the other side
      {{2, 2}, {3, 3}, {0, 2}, {2, 0}, 0, 0, 0},  // pointing away
      {{0, 0}, {1, 1}, {1, 1}, {2, 0}, 0, 0, 0},  // touching at ends
      {{0, 0}, {2, 2}, {1, 1}, {3, 0}, 0, 0, 0},  // an end of p3 p4 on the other segment
      {{0, 0}, {2, 0}, {0, 1}, {2, 1}, 0, 0, 0},  // parallel
      {{0, 0}, {2, 0}, {1, -1}, {1, 1}, 1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MTH_u32_IntersectSegment(nullptr, nullptr, &c.p1, &c.p2, &c.p3, &c.p4), c.segment) << c.p2.x;
    EXPECT_EQ(MTH_u32_IntersectSegmentWithHalfLine(&c.p1, &c.p2, &c.p3, &c.p4), c.halfLine) << c.p1.x << " " << c.p2.x;
    EXPECT_EQ(MTH_u32_IntersectSegmentWithExtremities(&c.p1, &c.p2, &c.p3, &c.p4), c.extremities) << c.p2.x;
  }
  const V2 p1 = {0, 0}, p2 = {2, 2}, p3 = {0, 2}, p4 = {2, 0};
  V2 point = {-9, -9};
  f32 t = -9;
  ASSERT_EQ(MTH_u32_IntersectSegment(&point, &t, &p1, &p2, &p3, &p4), 1u);
  EXPECT_EQ(t, 0.5f);
  EXPECT_TRUE(point.x == 1 && point.y == 1);
  const V2 q3 = {0, 1}, q4 = {4, 1};  // t runs from p4 (0) to p3 (1)
  ASSERT_EQ(MTH_u32_IntersectSegment(&point, &t, &p1, &p2, &q3, &q4), 1u);
  EXPECT_EQ(t, 0.75f);
  EXPECT_TRUE(point.x == 1 && point.y == 1);
}

TEST(Geometry2D, GeneralLineIntersectionEndKinds) {
  // a-b along y = 0 from (2, 0) to (0, 0); c-d along x = e from (x, 2) to (x, -2).
  constexpr u8 C = MTH_kLineEndClosed, O = MTH_kLineEndOpen, U = MTH_kLineEndUnbounded;
  const V2 a = {2, 0}, b = {0, 0};
  const struct {
    f32 x;
    u8 ka, kb, kc, kd;
    u32 result;
  } cases[] = {
      {1, C, C, C, C, 1}, {2, C, C, C, C, 1}, {2, O, C, C, C, 0},  {0, C, C, C, C, 1},  {0, C, O, C, C, 0},
      {3, C, C, C, C, 0}, {3, U, C, C, C, 1}, {-1, C, C, C, C, 0}, {-1, C, U, U, U, 1}, {-1, U, U, U, U, 1},
  };
  for (const auto& c : cases) {
    const V2 cc = {c.x, 2}, dd = {c.x, -2};
    f32 s = -9, t = -9;
    EXPECT_EQ(MTH_b_GeneralLineIntersection(&a, c.ka, &b, c.kb, &cc, c.kc, &dd, c.kd, 0, &s, &t), c.result) << c.x;
    // The same lines with a-b reversed: the determinant changes sign.
    EXPECT_EQ(MTH_b_GeneralLineIntersection(&b, c.kb, &a, c.ka, &cc, c.kc, &dd, c.kd, 0, nullptr, nullptr), c.result)
        << c.x;
    if (c.result == 1) {
      EXPECT_FLOAT_EQ(s, c.x / 2);  // 0 at b, 1 at a
      EXPECT_FLOAT_EQ(t, 0.5f);     // 0 at d, 1 at c
    } else {
      EXPECT_EQ(s, -9);
    }
  }
  // The segment c-d ending on a-b: closed ends touch, open ones do not.
  const V2 c = {1, 0}, d = {1, -2};
  EXPECT_EQ(MTH_b_GeneralLineIntersection(&a, C, &b, C, &c, C, &d, C, 0, nullptr, nullptr), 1u);
  EXPECT_EQ(MTH_b_GeneralLineIntersection(&a, C, &b, C, &c, O, &d, C, 0, nullptr, nullptr), 0u);
  // Parallel lines return the caller's value unchanged.
  const V2 e = {0, 1}, f = {5, 1};
  for (u32 parallel : {0u, 1u, 77u}) {
    f32 s = -9;
    EXPECT_EQ(MTH_b_GeneralLineIntersection(&a, C, &b, C, &e, U, &f, U, parallel, &s, nullptr), parallel);
    EXPECT_EQ(s, -9);
  }
}

TEST(Geometry2D, CoordinatesInTriangles) {
  const V2 a = {0, 0}, b = {4, 0}, c = {0, 4};
  const struct {
    V2 p;
    f32 u, v;
  } cases[] = {
      {{1, 2}, 0.25f, 0.5f},
      {{-4, 2}, 0, 0.5f},     // negative u raised to 0
      {{8, 8}, 0.5f, 1.25f},  // far beyond b-c: u + v stays above 1 by a quarter of the excess
  };
  for (const auto& k : cases) {
    f32 u = -9, v = -9;
    MTH_InTriangle(&u, &v, &k.p, &a, &b, &c);
    EXPECT_FLOAT_EQ(u, k.u) << k.p.x;
    EXPECT_FLOAT_EQ(v, k.v) << k.p.x;
  }
  // Degenerate triangles measure |x| + |y| along a-b, else along a-c.
  const V2 p = {1, 1}, flatB = {2, 2}, flatC = {4, 4};
  f32 u, v;
  MTH_InTriangle(&u, &v, &p, &a, &flatB, &flatC);
  EXPECT_FLOAT_EQ(u, 0.5f);
  EXPECT_EQ(v, 0.0f);
  MTH_InTriangle(&u, &v, &p, &a, &a, &flatC);
  EXPECT_EQ(u, 0.0f);
  EXPECT_FLOAT_EQ(v, 0.25f);
  MTH_InTriangle(&u, &v, &flatC, &a, &a, &flatB);
  EXPECT_EQ(u, 0.0f);
  EXPECT_EQ(v, 1.0f);  // capped
  MTH_InTriangle(&u, &v, &p, &a, &a, &a);
  EXPECT_TRUE(u == 0 && v == 0);
}

TEST(Geometry2D, VertexInTriangle) {
  const V2 a = {0, 0}, b = {4, 0}, c = {0, 4};
  const struct {
    V2 p;
    u32 result;
  } cases[] = {
      {{1, 1}, 1}, {{2, 0}, 0},  // on a-b: excluded
      {{0, 2}, 1},               // on a-c: admitted
      {{2, 2}, 1},               // on b-c
      {{0, 4}, 0},               // the corner c
      {{3, 3}, 0}, {{-1, 1}, 0},
  };
  for (const auto& k : cases) {
    f32 u = -9, v = -9;
    EXPECT_EQ(MTH_TestVertexInTriangle(&k.p, &a, &b, &c, &u, &v), k.result) << k.p.x << " " << k.p.y;
    EXPECT_NE(u, -9);  // written whenever the triangle has an area
  }
  // Degenerate: along a-c only, and nothing written when p is off that line.
  const V2 flat = {0, 8}, onLine = {0, 2}, offLine = {1, 2};
  f32 u = -9, v = -9;
  EXPECT_EQ(MTH_TestVertexInTriangle(&onLine, &a, &a, &flat, &u, &v), 1u);
  EXPECT_EQ(u, 0.0f);
  EXPECT_FLOAT_EQ(v, 0.25f);
  u = v = -9;
  EXPECT_EQ(MTH_TestVertexInTriangle(&offLine, &a, &a, &flat, &u, &v), 0u);
  EXPECT_TRUE(u == -9 && v == -9);
}

TEST(Geometry2D, TriangleOverlap) {
  const V2 a = {0, 0}, b = {2, 0}, c = {0, 2};
  const struct {
    V2 d, e, f;
    u32 apart, touching;
  } cases[] = {
      {{2, 0}, {0, 2}, {2, 2}, 0, 1},                    // sharing the edge b-c
      {{10, 10}, {12, 10}, {10, 12}, 0, 0},              // far apart
      {{1, -1}, {1, 3}, {3, 1}, 1, 1},                   // overlapping
      {{0.2f, 0.2f}, {0.6f, 0.2f}, {0.2f, 0.6f}, 1, 1},  // inside the first
      {{-1, -1}, {5, -1}, {-1, 5}, 1, 1},                // containing the first
      {{2, 0}, {3, 0}, {2, 1}, 0, 1},                    // touching at a corner
      {{1.5f, 1.5f}, {3, 1.5f}, {1.5f, 3}, 0, 0},        // beyond the edge b-c
  };
  for (const auto& k : cases) {
    for (u32 touching : {0u, 1u}) {
      const u32 want = touching ? k.touching : k.apart;
      EXPECT_EQ(MTH_IntersectionBeetwenTriangle(&a, &b, &c, &k.d, &k.e, &k.f, touching), want)
          << k.d.x << " " << k.d.y << " touching " << touching;
      // Either winding of either triangle.
      EXPECT_EQ(MTH_IntersectionBeetwenTriangle(&a, &c, &b, &k.d, &k.f, &k.e, touching), want);
    }
  }
}

}  // namespace
