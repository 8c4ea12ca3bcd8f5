// Box geometry: the separating-axis tests and the triangle-box test against
// exact polytope intersection (an edge of one shape meeting the other),
// world boxes of transformed boxes and capsules against their transformed
// points, and the simple box functions.

#include "math/bv/bv_box_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "bv_test_support.h"

namespace {

using bvtest::Comp;
using bvtest::Dot;
using bvtest::V3;

// ---- Exact references, in double precision

using D3 = std::array<f64, 3>;

// Widening from single to double precision is exact, so the references work on the very values the
// tested functions receive.
D3 D(const V3& v) { return {v.x, v.y, v.z}; }
f64 DDot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 DSub(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 DAdd(const D3& a, const D3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
D3 DMul(const D3& a, f64 s) { return {a[0] * s, a[1] * s, a[2] * s}; }
D3 DCross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A parallelepiped: centre + sum of t_k e_k with |t_k| <= 1 (e_k the half-axis
// vectors).
struct Solid {
  // The half axes may have any length and need not be perpendicular, but they must be linearly
  // independent: Coordinates divides by their triple product.
  D3 centre;
  std::array<D3, 3> edges;

  // Bounds (-1, 0, 2) and (3, 4, 4) give centre (1, 2, 3) and half axes of length 2, 2 and 1 along
  // x, y and z.
  static Solid Aligned(const D3& lo, const D3& hi) {
    Solid s;
    for (int i = 0; i < 3; ++i) s.centre[i] = (lo[i] + hi[i]) / 2;
    for (int k = 0; k < 3; ++k) {
      // The array starts with indeterminate values, so the two off-axis components have to be
      // cleared before the diagonal one is set.
      s.edges[k] = {0, 0, 0};
      s.edges[k][k] = (hi[k] - lo[k]) / 2;
    }
    return s;
  }
  // Grown (margin > 0) or shrunk by about |margin| along every axis.
  Solid Offset(f64 margin) const {
    Solid s = *this;
    for (D3& e : s.edges) {
      // Scaling by (n + margin) / n changes the length from n to n + margin. The clamp at 0 keeps
      // a thin axis from turning inside out, and an axis of length zero has no direction to grow
      // in and stays as it is.
      const f64 n = std::sqrt(DDot(e, e));
      if (n > 0) e = DMul(e, std::max(0.0, (n + margin)) / n);
    }
    return s;
  }
  std::vector<D3> Corners() const {
    std::vector<D3> c;
    // Bits 0, 1 and 2 of k choose the signs of the three half axes, so corner 5 is centre + e0 -
    // e1 + e2. Edges relies on this numbering.
    for (int k = 0; k < 8; ++k)
      c.push_back(DAdd(DAdd(DAdd(centre, DMul(edges[0], (k & 1) ? 1 : -1)), DMul(edges[1], (k & 2) ? 1 : -1)),
                       DMul(edges[2], (k & 4) ? 1 : -1)));
    return c;
  }
  std::vector<std::pair<D3, D3>> Edges() const {
    const std::vector<D3> c = Corners();
    std::vector<std::pair<D3, D3>> e;
    // Two corners share an edge when their numbers differ in one bit. Pairing only from the corner
    // whose bit is clear lists each of the 12 edges once: corner 1 pairs with 3 and 5, and its
    // edge to 0 comes from corner 0.
    for (int a = 0; a < 8; ++a)
      for (int bit = 1; bit < 8; bit <<= 1)
        if (!(a & bit)) e.push_back({c[a], c[a | bit]});
    return e;
  }
  // Coordinates t of a point (the edges' dual basis).
  D3 Coordinates(const D3& p) const {
    // Cramer's rule: c0 is perpendicular to edges 1 and 2, so r · c0 leaves only t_0 times det.
    // The triple product is the same under cyclic exchange, which lets all three coordinates share
    // one determinant.
    const D3 r = DSub(p, centre);
    const D3 c0 = DCross(edges[1], edges[2]), c1 = DCross(edges[2], edges[0]), c2 = DCross(edges[0], edges[1]);
    const f64 det = DDot(edges[0], c0);
    return {DDot(r, c0) / det, DDot(r, c1) / det, DDot(r, c2) / det};
  }
  // Whether the segment a b meets the solid (clipping in its coordinates).
  bool Meets(const D3& a, const D3& b) const {
    // The change to coordinates is affine, so the segment stays a segment and the solid becomes
    // the cube from -1 to 1. What remains is to clip the parameter range [t0, t1] against three
    // slabs.
    const D3 ta = Coordinates(a), tb = Coordinates(b);
    f64 t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k) {
      const f64 d = tb[k] - ta[k];
      // A segment parallel to the slab would divide by zero below. It lies either outside the slab
      // for its whole length, or inside, where the slab sets no limit.
      if (std::fabs(d) < 1e-300) {
        if (std::fabs(ta[k]) > 1) return false;
        continue;
      }
      // Going from -3 to 1 gives d = 4, e0 = 0.5 and e1 = 1: the second half of the segment is in
      // the slab. With a negative d the two limits come out reversed, hence the swap.
      f64 e0 = (-1 - ta[k]) / d, e1 = (1 - ta[k]) / d;
      if (e0 > e1) std::swap(e0, e1);
      t0 = std::max(t0, e0);
      t1 = std::min(t1, e1);
      // The comparison is strict, so a segment that touches the solid in a single point still
      // meets it.
      if (t0 > t1) return false;
    }
    return true;
  }
};

// Both directions are needed, since an edge of one box can pierce a face of the other while none
// of the other's edges reaches the first. Full containment is found too, because Meets accepts a
// segment lying wholly inside.
bool SolidsMeet(const Solid& a, const Solid& b) {
  for (const auto& [p, q] : a.Edges())
    if (b.Meets(p, q)) return true;
  for (const auto& [p, q] : b.Edges())
    if (a.Meets(p, q)) return true;
  return false;
}

// 1 / 0 when the shapes certainly meet / are apart by more than the margin,
// -1 when they are about touching.
template <class Meet>
int Certain(const Meet& meet, f64 margin) {
  // Shapes that still meet when shrunk surely meet, and shapes that miss each other when grown are
  // surely apart. With both solids offset by 0.001, a gap of 0.001 fails the first check and
  // passes the second, which gives -1, and the callers leave that case out.
  if (meet(-margin)) return 1;
  if (!meet(margin)) return 0;
  return -1;
}

bool SegmentMeetsTriangle(const D3& a, const D3& b, const std::array<D3, 3>& t) {
  // The normal is not normalised: below, only the signs of da and db and their ratio matter, and
  // the length cancels out.
  const D3 n = DCross(DSub(t[1], t[0]), DSub(t[2], t[0]));
  const f64 da = DDot(DSub(a, t[0]), n), db = DDot(DSub(b, t[0]), n);
  // Equal distances mean a segment parallel to the plane, or lying in it, which has no single
  // crossing point and would divide by zero in the next step.
  if ((da > 0 && db > 0) || (da < 0 && db < 0) || da == db) return false;
  // With da = 2 and db = -6 the crossing lies 2 / 8 = 0.25 of the way from a to b.
  const D3 p = DAdd(a, DMul(DSub(b, a), da / (da - db)));
  // The point must be on the inner side of each edge as seen along n. Since n follows the vertex
  // order, either winding works, and a point exactly on an edge counts as inside.
  for (int i = 0; i < 3; ++i)
    if (DDot(DCross(DSub(t[(i + 1) % 3], t[i]), DSub(p, t[i])), n) < 0) return false;
  return true;
}

// The first loop finds triangles with an edge entering the box or lying inside it. The second
// finds large triangles whose edges all pass outside while the box pokes through their interior.
bool TriangleMeetsSolid(const std::array<D3, 3>& t, const Solid& box) {
  for (int i = 0; i < 3; ++i)
    if (box.Meets(t[i], t[(i + 1) % 3])) return true;
  for (const auto& [p, q] : box.Edges())
    if (SegmentMeetsTriangle(p, q, t)) return true;
  return false;
}

// Cases nearer to touching than about this distance are skipped, because rounding in the tested
// single-precision code may decide them either way.
constexpr f64 kMargin = 1e-3;

class BvBoxGeometry : public mathtest::MathTest {};

// ---------------------------------------------------------------------------
// Separating axes
// ---------------------------------------------------------------------------

TEST_F(BvBoxGeometry, FifteenAxisTestAgreesWithExactIntersection) {
  bvtest::Random random(21);
  // Counted so that the checks at the end fail if the random shapes hardly ever gave one of the
  // two answers, which would leave that answer untested.
  u32 meet = 0, apart = 0;
  for (int round = 0; round < 3000; ++round) {
    const MTH_tt_Box a = random.Box(1, 2);
    const MTH_tt_TrMatrix m = random.Transform();
    const V3 centre = random.Vector(-4, 4);
    const V3 half = random.Vector(0.05f, 2);
    const V3 axes[3] = {bvtest::RowOf(m.t_Scaled, 0), bvtest::RowOf(m.t_Scaled, 1), bvtest::RowOf(m.t_Scaled, 2)};
    const Solid sa = Solid::Aligned(D(a.t_Min), D(a.t_Max));
    // The matrix rows are used with their own lengths, so scale counts in the size: a row of
    // length 2 with half.x = 0.5 makes a half axis of length 1.
    Solid sb{D(centre), {DMul(D(axes[0]), half.x), DMul(D(axes[1]), half.y), DMul(D(axes[2]), half.z)}};
    const int expected = Certain([&](f64 e) { return SolidsMeet(sa.Offset(e), sb.Offset(e)); }, kMargin);
    // This also skips the local-bounds check further down in the same round.
    if (expected < 0) continue;
    EXPECT_EQ(MTH_b_AABoxIntersectOOBox(&a.t_Min, &a.t_Max, &centre, axes, &half), static_cast<u32>(expected))
        << "round " << round;
    (expected ? meet : apart) += 1;

    // The same box given by its local bounds and its transform.
    const V3 lo = bvtest::Sub(random.Vector(-1, 1), half), hi = bvtest::Add(lo, bvtest::Mul(half, 2));
    // The local box has the same half sizes, so sb.edges still holds, but its middle is off the
    // local origin and has to go through the transform. The box lands elsewhere than sb and needs
    // an expected answer of its own.
    V3 mid{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const Solid local{D(bvtest::World(m, mid)), sb.edges};
    const int expectedLocal = Certain([&](f64 e) { return SolidsMeet(sa.Offset(e), local.Offset(e)); }, kMargin);
    if (expectedLocal >= 0) {
      EXPECT_EQ(MTH_b_AABoxIntersectLocalBox(&a.t_Min, &a.t_Max, &lo, &hi, &m), static_cast<u32>(expectedLocal))
          << "round " << round;
    }
  }
  EXPECT_GT(meet, 300u);
  EXPECT_GT(apart, 300u);
}

TEST_F(BvBoxGeometry, FaceAxisTestNeverSeparatesMeetingBoxes) {
  // Only face axes: meeting boxes always intersect; some apart boxes do too
  // (those separated only along an edge axis, which the fifteen-axis test
  // finds).
  bvtest::Random random(22);
  u32 edgeOnly = 0;
  for (int round = 0; round < 5000; ++round) {
    const V3 halfA = random.Vector(0.2f, 1.5f), halfB = random.Vector(0.2f, 1.5f);
    MTH_tt_TrMatrix r = random.Transform(false);
    const V3 t = random.Vector(-4, 4);
    // Box A sits unrotated at the origin, so r places box B in A's frame and its translation is
    // B's centre.
    MTH_TrMatrixSetTranslation(&r, &t);
    const Solid sa = Solid::Aligned(DMul(D(halfA), -1), D(halfA));
    const Solid sb{D(t),
                   {DMul(D(bvtest::RowOf(r.t_Scaled, 0)), halfB.x), DMul(D(bvtest::RowOf(r.t_Scaled, 1)), halfB.y),
                    DMul(D(bvtest::RowOf(r.t_Scaled, 2)), halfB.z)}};
    const int expected = Certain([&](f64 e) { return SolidsMeet(sa.Offset(e), sb.Offset(e)); }, kMargin);
    if (expected < 0) continue;
    const u32 faces = MTH_b_OOBoxIntersectFaces(&r, &halfA, &halfB);
    // Only this direction is strict: meeting boxes must never be reported apart. The opposite
    // error is allowed and examined next.
    if (expected == 1) {
      EXPECT_EQ(faces, 1u) << round;
    }
    if (expected == 0 && faces == 1) {
      ++edgeOnly;
      const V3 lo = bvtest::Mul(halfA, -1);
      const V3 axes[3] = {bvtest::RowOf(r.t_Scaled, 0), bvtest::RowOf(r.t_Scaled, 1), bvtest::RowOf(r.t_Scaled, 2)};
      // No face axis separates these boxes although they are apart, so the full test has to find
      // the gap along a cross product of their edges.
      EXPECT_EQ(MTH_b_AABoxIntersectOOBox(&lo, &halfA, &t, axes, &halfB), 0u);
    }
  }
  // Without at least one such pair the check inside the loop would never have run.
  EXPECT_GT(edgeOnly, 0u);
}

TEST_F(BvBoxGeometry, TouchingBoxesMeetForTheFaceTestsAndNotForTheFullTest) {
  // On x the boxes span -1 to 1 and 1 to 3, so they share exactly the plane x = 1.
  const V3 lo{-1, -1, -1}, hi{1, 1, 1}, unit{1, 1, 1}, centre{2, 0, 0};
  const MTH_tt_Box a{{}, lo, hi}, b{centre, {1, -1, -1}, {3, 1, 1}};
  EXPECT_EQ(MTH_b_BoxIntersectBox(&a, &b), 1u);
  MTH_tt_TrMatrix r = bvtest::Identity();
  MTH_TrMatrixSetTranslation(&r, &centre);
  EXPECT_EQ(MTH_b_OOBoxIntersectFaces(&r, &unit, &unit), 1u);
  const V3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The same contact counts as apart here. The random rounds skip near-touching pairs, so this
  // line is what pins the difference.
  EXPECT_EQ(MTH_b_AABoxIntersectOOBox(&lo, &hi, &centre, axes, &unit), 0u);

  // The sizes form: half extents from min and max, scaled by the diagonals.
  const V3 t{2.5f, 0, 0};
  // The centres are 2.5 apart and the half extents add up to 1 + 1 = 2, a miss. Doubling x for
  // either box gives 2 + 1 = 3, which reaches across.
  MTH_TrMatrixSetTranslation(&r, &t);
  MTH_tt_Matrix44 doubled = MTH_gt_Matrix44Identity;
  doubled.m00 = 2;
  EXPECT_EQ(MTH_b_BoxSizesIntersectFaces(&lo, &hi, &lo, &hi, &r, nullptr, nullptr), 0u);
  EXPECT_EQ(MTH_b_BoxSizesIntersectFaces(&lo, &hi, &lo, &hi, &r, &doubled, nullptr), 1u);
  EXPECT_EQ(MTH_b_BoxSizesIntersectFaces(&lo, &hi, &lo, &hi, &r, nullptr, &doubled), 1u);
}

// ---------------------------------------------------------------------------
// Triangle against box
// ---------------------------------------------------------------------------

TEST_F(BvBoxGeometry, TriangleBoxTestAgreesWithExactIntersection) {
  bvtest::Random random(23);
  u32 meet = 0, apart = 0;
  for (int round = 0; round < 20000; ++round) {
    const MTH_tt_Box box = random.Box(0.5f, 1.5f);
    // Triangles of every size: small ones near the box, large ones across it.
    const f32 reach = round % 3 == 0 ? 10.0f : 3.0f;
    // Every third round spreads the vertices over ±10 instead of ±3, which favours triangles that
    // cut the box with their interior rather than an edge.
    const V3 v[3] = {random.Vector(-reach, reach), random.Vector(-reach, reach), random.Vector(-reach, reach)};
    const std::array<D3, 3> t = {D(v[0]), D(v[1]), D(v[2])};
    const Solid solid = Solid::Aligned(D(box.t_Min), D(box.t_Max));
    // Only the box is offset, since the triangle has no thickness to grow or shrink.
    const int expected = Certain([&](f64 e) { return TriangleMeetsSolid(t, solid.Offset(e)); }, kMargin);
    if (expected < 0) continue;
    EXPECT_EQ(MTH_INT_TriangleAABBox(&v[0], &v[1], &v[2], &box.t_Min, &box.t_Max), expected) << "round " << round;
    (expected ? meet : apart) += 1;
  }
  EXPECT_GT(meet, 2000u);
  EXPECT_GT(apart, 2000u);
}

TEST_F(BvBoxGeometry, TriangleBoxTestCases) {
  const V3 lo{-1, -1, -1}, hi{1, 1, 1};
  struct Case {
    const char* name;
    V3 p, q, r;
    i32 expected;
  };
  // The less obvious rows: in the second, the triangle's sides pass x = ±4.5 at y = 1, so only the
  // box's own edges reach it. In the bevel row each vertex has x + y of at least 2.3, while the
  // box ends at 2, yet no single face has all three beyond it. The last plane is x + y + z = 4,
  // and the box's corner reaches only 3.
  const Case cases[] = {
      {"a vertex inside", {0.5f, 0.5f, 0.5f}, {10, 10, 10}, {10, -10, 3}, 1},
      {"only a diagonal pierces it", {-10, -10, 0}, {10, -10, 0}, {0, 10, 0}, 1},
      {"an edge crosses a face", {-5, 0.5f, 0.2f}, {5, 0.5f, 0.2f}, {0, 8, 8}, 1},
      {"beside a face", {1.5f, -5, -5}, {1.5f, 5, -5}, {1.5f, 0, 5}, 0},
      {"beyond an edge bevel", {1.8f, 0.5f, -5}, {0.5f, 1.8f, -5}, {1.6f, 1.6f, 5}, 0},
      {"a large triangle whose plane passes beside", {24, -10, -10}, {-10, 24, -10}, {-10, -10, 24}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MTH_INT_TriangleAABBox(&c.p, &c.q, &c.r, &lo, &hi), c.expected) << c.name;

  // Outcode bits of single points.
  const V3 outsideX{2, 0, 0}, belowY{0, -2, 0}, edge{1.6f, 1.6f, 0}, corner{1.2f, 1.2f, 1.2f};
  EXPECT_EQ(MTH_u32_BoxFaceOutcode(&outsideX, &lo, &hi), 0x01u);
  EXPECT_EQ(MTH_u32_BoxFaceOutcode(&belowY, &lo, &hi), 0x08u);
  // The point is beyond x + y = 2, where the bevel touches the box edge; the corner point below is
  // beyond x + y + z = 3 in the same way.
  EXPECT_EQ(MTH_u32_BoxEdgeOutcode(&edge, &lo, &hi), 0x001u);
  EXPECT_EQ(MTH_u32_BoxCornerOutcode(&corner, &lo, &hi), 0x01u);
  const V3 mirrored{-1.2f, -1.2f, 1.2f};
  EXPECT_EQ(MTH_u32_BoxCornerOutcode(&mirrored, &lo, &hi), 0x40u);
  // A segment through the +x face and one passing beside it.
  const V3 a{3, 0, 0}, b{0, 0, 0}, c{3, 3, 0}, d{0, 3, 0};
  // The first segment crosses x = 1 at (1, 0, 0), on the face; the second crosses it at (1, 3, 0),
  // beyond the face's y range. The mask 0x01 is the +x bit seen in the outcodes above.
  EXPECT_EQ(MTH_b_SegmentCrossesBoxFaces(&a, &b, 0x01, &lo, &hi), 1u);
  EXPECT_EQ(MTH_b_SegmentCrossesBoxFaces(&c, &d, 0x01, &lo, &hi), 0u);
}

// ---------------------------------------------------------------------------
// World boxes
// ---------------------------------------------------------------------------

// The extremes of points, per axis.
void Bounds(const std::vector<V3>& points, V3& lo, V3& hi) {
  // Starting from the first point means the list must not be empty.
  lo = hi = points[0];
  for (const V3& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
}

// Compares the bounds only. The stored centre is left to the callers, because some of the tested
// functions do not write it.
void ExpectBox(const MTH_tt_Box& box, const V3& lo, const V3& hi) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Comp(box.t_Min, i), Comp(lo, i), 1e-4);
    EXPECT_NEAR(Comp(box.t_Max, i), Comp(hi, i), 1e-4);
  }
}

TEST_F(BvBoxGeometry, WorldBoxesAreTheBoundsOfTheTransformedShapes) {
  bvtest::Random random(24);
  for (int round = 0; round < 200; ++round) {
    const MTH_tt_TrMatrix m = random.Transform();
    const V3 half = random.Vector(0.1f, 2);
    const MTH_tt_Box centred{{0, 0, 0}, bvtest::Mul(half, -1), half};
    const std::vector<V3> corners = bvtest::BoxCorners({0, 0, 0}, half);
    for (u32 scaled : {0u, 1u}) {
      // The reference turns the corners with the same matrix that the flag selects in the tested
      // function.
      const MTH_tt_Matrix44& r = scaled ? m.t_Scaled : m.t_Rotation;
      std::vector<V3> turned;
      for (const V3& p : corners) {
        V3 out;
        MTH_Matrix44Vec3Transform(&out, &r, &p);
        turned.push_back(out);
      }
      V3 lo, hi;
      Bounds(turned, lo, hi);
      MTH_tt_Box out;
      MTH_BoxRotateToAABox(&centred, &out, &m, scaled);
      ExpectBox(out, lo, hi);
      EXPECT_EQ(out.t_Center.x, 0.0f);

      // A capsule along local z: its two end spheres.
      const f32 radius = random.Uniform(0.1f, 1), length = random.Uniform(0, 3);
      const V3 centre = random.Vector(-2, 2);
      std::vector<V3> ends;
      for (f32 s : {-0.5f, 0.5f}) {
        V3 local{centre.x, centre.y, centre.z + s * length}, end;
        MTH_Matrix44Vec3Transform(&end, &r, &local);
        // A sphere reaches its bounds at its centre plus or minus the radius along each world
        // axis, so six points per end suffice. They are added after the transform: scale stretches
        // the capsule's length but not its radius.
        for (int k = 0; k < 6; ++k) {
          V3 dir{0, 0, 0};
          (k % 3 == 0 ? dir.x : (k % 3 == 1 ? dir.y : dir.z)) = k < 3 ? radius : -radius;
          ends.push_back(bvtest::Add(end, dir));
        }
      }
      Bounds(ends, lo, hi);
      MTH_tt_Box capsule;
      EXPECT_EQ(MTH_CapsuleRotateToAABox(&capsule, radius, length, &centre, &m, scaled), &capsule);
      ExpectBox(capsule, lo, hi);
    }

    // Off-centre boxes through a 4x4 matrix and through the transform.
    const MTH_tt_Box box = random.Box(2, 2);
    std::vector<V3> world;
    for (const V3& p : bvtest::BoxCorners(box.t_Center, bvtest::Sub(box.t_Max, box.t_Center)))
      world.push_back(bvtest::World(m, p));
    V3 lo, hi;
    Bounds(world, lo, hi);
    MTH_tt_Box out;
    // A marker value, checked after both conversions below to show that neither writes the centre.
    out.t_Center = {7, 7, 7};
    MTH_BoxTrMatrixToAABox(&box, &out, &m);
    ExpectBox(out, lo, hi);
    MTH_tt_Matrix44 m44;
    // The same transform as a plain 4x4 matrix, so the second function must reproduce the same
    // bounds.
    MTH_Matrix44Copy(&m44, &m);
    MTH_BoxMatrixToAABox(&box, &out, &m44);
    ExpectBox(out, lo, hi);
    EXPECT_EQ(out.t_Center.x, 7.0f);  // untouched
  }
}

// ---------------------------------------------------------------------------
// Simple box functions
// ---------------------------------------------------------------------------

TEST_F(BvBoxGeometry, SimpleBoxFunctions) {
  MTH_tt_Box box;
  EXPECT_EQ(MTH_BoxInit(&box), &box);
  EXPECT_EQ(box.t_Min.y, -1.0f);
  EXPECT_EQ(box.t_Max.z, 1.0f);
  EXPECT_EQ(box.t_Center.x, 0.0f);

  // The first point lies on the faces x = 1 and z = -1: the faces belong to the box.
  const V3 onFace{1, 0.3f, -1}, outside{1.01f, 0, 0};
  EXPECT_EQ(MTH_b_PointInBox(&box, &onFace), 1u);
  EXPECT_EQ(MTH_b_PointInBox(&box, &outside), 0u);
  const MTH_tt_Box touching{{}, {1, -3, -3}, {2, 3, 3}}, apart{{}, {1.01f, -3, -3}, {2, 3, 3}};
  EXPECT_EQ(MTH_b_BoxIntersectBox(&box, &touching), 1u);
  EXPECT_EQ(MTH_b_BoxIntersectBox(&box, &apart), 0u);

  // The point is 3 beyond the box in x, 2 beyond it in y and within its range in z, so the squares
  // add up to 9 + 4.
  const V3 far{4, -3, 0.5f};
  EXPECT_FLOAT_EQ(MTH_f32_BoxSqrDistToPoint(&box, &far), 9.0f + 4.0f);
  EXPECT_EQ(MTH_f32_BoxSqrDistToPoint(&box, &onFace), 0.0f);
  const MTH_tt_Box sized{{0, 0, 0}, {-1, -2, -3}, {1, 2, 3}};  // 2 x 4 x 6
  const V3 centre{0, 0, 0};
  // From the centre the faces are 1, 2 and 3 away, and the nearest one decides.
  EXPECT_EQ(MTH_f32_BoxSqrDistToNearestFace(&sized, &centre), 1.0f);

  MTH_tt_Box merged{{5, 5, 5}, {0, 0, 0}, {1, 1, 1}};
  const MTH_tt_Box other{{9, 9, 9}, {-1, 0.5f, 0.5f}, {0.5f, 3, 0.5f}};
  MTH_BoxMerge(&merged, &other);
  EXPECT_EQ(merged.t_Min.x, -1.0f);
  EXPECT_EQ(merged.t_Max.y, 3.0f);
  EXPECT_EQ(merged.t_Max.z, 1.0f);
  // Merging grows the bounds and keeps the old centre, even though it is no longer their midpoint.
  EXPECT_EQ(merged.t_Center.x, 5.0f);
  MTH_tt_Box u;
  MTH_BoxUnion(&u, &merged, &other);
  EXPECT_EQ(u.t_Center.x, 0.0f);
  EXPECT_EQ(u.t_Min.x, -1.0f);
  // The output may be the first input. The union sets the centre to zero rather than to the
  // midpoint: y now runs from 0 to 3, yet the centre's y is 0.
  MTH_BoxUnion(&merged, &merged, &other);  // in place
  EXPECT_EQ(merged.t_Center.y, 0.0f);

  // The extent of three half axes on a normal: the half range of the box's
  // corners on it.
  bvtest::Random random(25);
  for (int round = 0; round < 50; ++round) {
    const MTH_tt_Plane plane = random.Plane(1);
    const V3 a = random.Vector(-2, 2), b = random.Vector(-2, 2), c = random.Vector(-2, 2);
    f64 hi = -1e300;
    for (int k = 0; k < 8; ++k) {
      const V3 corner = bvtest::Add(bvtest::Add(bvtest::Mul(a, (k & 1) ? 1 : -1), bvtest::Mul(b, (k & 2) ? 1 : -1)),
                                    bvtest::Mul(c, (k & 4) ? 1 : -1));
      // The corners come in opposite pairs, so the largest projection is also half the range. Only
      // the plane's normal takes part, not its distance.
      hi = std::max(hi, Dot(plane.t_Normal, corner));
    }
    EXPECT_NEAR(MTH_f32_PlaneAxesExtent(&plane, &a, &b, &c), hi, 1e-4);
  }
}

}  // namespace
