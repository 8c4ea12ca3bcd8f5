// Convex hulls, planar convex polygons, planes from points and clipping.

#include "math/math_hulls.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "math_test_support.h"

namespace {

using V3 = MTH_tt_Vector3;
using mathtest::MathTest;
using mathtest::NearV3;
using mathtest::SameV3;

class Hulls : public MathTest {};
class PlanarPolygons : public MathTest {};
class Clipping : public MathTest {};

constexpr u16 kSentinel = 0xBEEF;

struct Hull {
  std::vector<V3> vertices;
  std::vector<u16> indices;
  std::vector<u16> sizes;
  // Written past the counts? The arrays carry sentinels beyond their room.
  bool overran = false;
  u32 leftOut = 0;  // faces found that did not fit
};

Hull BuildHull(const std::vector<V3>& points, u16 maxFaces, u16 maxIndices) {
  const u16 n = static_cast<u16>(points.size());
  std::vector<V3> vertices(n + 1u, V3{-7, -7, -7});
  std::vector<u16> indices(maxIndices + 1u, kSentinel), sizes(maxFaces + 1u, kSentinel);
  u16 vertexCount = 99, indexCount = 99, faceCount = 99;
  Hull h;
  h.leftOut = MTH_BuildConvexHull(vertices.data(), &vertexCount, indices.data(), &indexCount, sizes.data(), &faceCount,
                                  points.data(), n, maxFaces, maxIndices);
  h.overran = vertices[n].x != -7 || indices[maxIndices] != kSentinel || sizes[maxFaces] != kSentinel;
  h.vertices.assign(vertices.begin(), vertices.begin() + vertexCount);
  h.indices.assign(indices.begin(), indices.begin() + indexCount);
  h.sizes.assign(sizes.begin(), sizes.begin() + faceCount);
  return h;
}

std::vector<V3> CubeCorners(f32 size = 1) {
  std::vector<V3> c;
  for (int i = 0; i < 8; ++i) c.push_back({(i & 1) * size, ((i >> 1) & 1) * size, ((i >> 2) & 1) * size});
  return c;
}

V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
f64 Dot(const V3& a, const V3& b) { return f64{a.x} * b.x + f64{a.y} * b.y + f64{a.z} * b.z; }
V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A closed convex hull of `points`: every face winds inward, its outward
// plane leaves every point on the inner side, and every directed edge has
// its reverse in exactly one other face.
testing::AssertionResult IsClosedHullOf(const Hull& h, const std::vector<V3>& points) {
  V3 centroid = {0, 0, 0};
  for (const V3& v : h.vertices) centroid = {centroid.x + v.x, centroid.y + v.y, centroid.z + v.z};
  const f32 inv = 1.0f / static_cast<f32>(h.vertices.size());
  centroid = {centroid.x * inv, centroid.y * inv, centroid.z * inv};
  std::map<std::pair<u16, u16>, int> edges;
  size_t at = 0;
  for (size_t f = 0; f < h.sizes.size(); ++f) {
    const u16 n = h.sizes[f];
    if (n < 3) return testing::AssertionFailure() << "face " << f << " has " << n << " vertices";
    const V3& p0 = h.vertices[h.indices[at]];
    const V3& p1 = h.vertices[h.indices[at + 1]];
    const V3& p2 = h.vertices[h.indices[at + 2]];
    if (Dot(Cross(Sub(p1, p0), Sub(p2, p0)), Sub(centroid, p0)) <= 0)
      return testing::AssertionFailure() << "face " << f << " winds outward";
    MTH_tt_Plane outward;
    MTH_PlaneSetFrom3Points(&outward, &p0, &p2, &p1);
    for (const V3& p : points)
      if (Dot(outward.t_Normal, p) + outward.f32_D > 1e-4)
        return testing::AssertionFailure() << "point (" << p.x << ", " << p.y << ", " << p.z << ") outside face " << f;
    for (u16 k = 0; k < n; ++k) ++edges[{h.indices[at + k], h.indices[at + (k + 1) % n]}];
    at += n;
  }
  for (const auto& [e, count] : edges) {
    const auto reverse = edges.find({e.second, e.first});
    if (count != 1 || reverse == edges.end() || reverse->second != 1)
      return testing::AssertionFailure() << "edge " << e.first << "-" << e.second << " is not shared once";
  }
  return testing::AssertionSuccess();
}

TEST_F(Hulls, CubeGivesSixQuads) {
  const auto cube = CubeCorners(2);
  const Hull h = BuildHull(cube, 32, 1000);
  EXPECT_FALSE(h.overran);
  EXPECT_EQ(h.vertices.size(), 8u);
  EXPECT_EQ(h.indices.size(), 24u);
  EXPECT_EQ(h.sizes, std::vector<u16>(6, 4));
  EXPECT_EQ(h.leftOut, 0u);
  EXPECT_TRUE(IsClosedHullOf(h, cube));
  // Every corner is used, each by three faces.
  for (const V3& c : cube)
    EXPECT_NE(std::find_if(h.vertices.begin(), h.vertices.end(), [&](const V3& v) { return SameV3(v, c); }),
              h.vertices.end());
  std::vector<int> uses(8, 0);
  for (u16 i : h.indices) ++uses[i];
  EXPECT_EQ(uses, std::vector<int>(8, 3));
}

TEST_F(Hulls, PointInsideAFaceIsDroppedByTheConvexityPass) {
  auto points = CubeCorners();
  points.push_back({0.5f, 0.5f, 1.0f});  // centre of the top face
  points.push_back({0.5f, 0.5f, 0.5f});  // centre of the cube
  const Hull h = BuildHull(points, 32, 1000);
  EXPECT_EQ(h.vertices.size(), 8u);
  EXPECT_EQ(h.sizes, std::vector<u16>(6, 4));
  EXPECT_TRUE(IsClosedHullOf(h, points));
}

TEST_F(Hulls, TooFewDistinctPointsGiveAnEmptyHull) {
  const std::vector<std::vector<V3>> clouds = {
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e-5f, 0, 0}},                   // the fourth welds to the first
      {{5, 5, 5}, {5, 5, 5.00005f}, {5.00002f, 5, 5}, {5, 5.00003f, 5}},  // four points count as one
      {},
  };
  for (const auto& cloud : clouds) {
    const Hull h = BuildHull(cloud, 32, 100);
    EXPECT_TRUE(h.vertices.empty() && h.indices.empty() && h.sizes.empty());
    EXPECT_FALSE(h.overran);
  }
}

TEST_F(Hulls, FaceLimitBoundsTheSearch) {
  const Hull h = BuildHull(CubeCorners(), 2, 1000);
  EXPECT_LE(h.sizes.size(), 2u);
  EXPECT_EQ(h.leftOut, 0u);  // the limit bounds the search; nothing found was dropped
  EXPECT_FALSE(h.overran);
}

TEST_F(Hulls, FacesThatDoNotFitTheIndicesAreCounted) {
  const Hull h = BuildHull(CubeCorners(), 32, 10);
  EXPECT_FALSE(h.overran);
  EXPECT_EQ(h.sizes, std::vector<u16>(2, 4));  // the third face would need 12 indices
  EXPECT_EQ(h.indices.size(), 8u);
  EXPECT_EQ(h.leftOut, 4u);
}

TEST_F(Hulls, TetrahedronInTheOrderWorkedByHand) {
  // From p0 = (0, 0, 0), the smallest point, the second vertex is p2: its
  // direction has x component 0, as p3's, which is seen later and is not
  // aligned with it. Faces are found around the queued edges (0 2), (1 2),
  // (2 0), (0 1): the face at each edge's smallest wrap key, three vertices
  // wound so that the normal points at the centroid (the last two swapped
  // where it did not): {1 2 0}, {3 2 1}, {3 0 2}, {3 1 0}. Vertices are
  // numbered as the indices first name them: p1, p2, p0, p3.
  const std::vector<V3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Hull h = BuildHull(points, 32, 100);
  ASSERT_EQ(h.vertices.size(), 4u);
  const V3 vertices[] = {points[1], points[2], points[0], points[3]};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameV3(h.vertices[i], vertices[i])) << i;
  EXPECT_EQ(h.indices, (std::vector<u16>{0, 1, 2, 3, 1, 0, 3, 2, 1, 3, 0, 2}));
  EXPECT_EQ(h.sizes, std::vector<u16>(4, 3));
  EXPECT_EQ(h.leftOut, 0u);
}

TEST_F(Hulls, FarthestOfAlignedStartCandidatesIsKept) {
  // From (0, 0, 0), (0, 1, 0) and (0, 2, 0) share the smallest x direction;
  // the farther one starts the hull and the nearer one lies on an edge.
  const std::vector<V3> points = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 0}, {0, 0, 1}};
  const Hull h = BuildHull(points, 32, 100);
  EXPECT_EQ(h.vertices.size(), 4u);
  EXPECT_EQ(h.sizes, std::vector<u16>(4, 3));
  for (const V3& v : h.vertices) EXPECT_FALSE(SameV3(v, {0, 1, 0}));
  EXPECT_TRUE(IsClosedHullOf(h, points));
}

TEST_F(Hulls, RandomCloudsGiveClosedHulls) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> coordinate(-10.0f, 10.0f);
  for (int cloud = 0; cloud < 20; ++cloud) {
    std::vector<V3> points(40);
    for (V3& p : points) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
    const Hull h = BuildHull(points, 200, 2000);
    ASSERT_TRUE(IsClosedHullOf(h, points)) << "cloud " << cloud;
    // Euler: V - E + F = 2.
    EXPECT_EQ(
        static_cast<int>(h.vertices.size()) - static_cast<int>(h.indices.size()) / 2 + static_cast<int>(h.sizes.size()),
        2);
  }
}

TEST_F(Hulls, EdgeVectorsPointInwardAndSideways) {
  const V3 points[] = {{0, 0, 0}, {2, 0, 0}};
  MTH_PolyEdge e;
  const V3 reference = {0.5f, 3, 0};
  MTH_PolyEdgeSetFromPoints(&e, points, 0, 1, &reference);
  EXPECT_EQ(e.u32_First, 0u);
  EXPECT_EQ(e.u32_Second, 1u);
  EXPECT_TRUE(NearV3(e.t_Inward, {0, 1, 0}, 1e-7));
  EXPECT_TRUE(NearV3(e.t_Side, {0, 0, -1}, 1e-7));  // inward x edge direction
  const V3 onLine = {5, 0, 0};
  MTH_PolyEdgeSetFromPoints(&e, points, 0, 1, &onLine);
  EXPECT_TRUE(SameV3(e.t_Inward, {0, 0, 0}));
  EXPECT_TRUE(SameV3(e.t_Side, {0, 0, 0}));
}

TEST_F(Hulls, AngleKeyOrderPutsLargerKeysFirstAndNeverTies) {
  const f32 a[4] = {0, 0, 0, 1}, b[4] = {0, 0, 0, 2};
  EXPECT_EQ(MTH_i32_CompareAngleKeys(a, b), 1);
  EXPECT_EQ(MTH_i32_CompareAngleKeys(b, a), -1);
  EXPECT_EQ(MTH_i32_CompareAngleKeys(a, a), -1);
}

TEST_F(Hulls, PlanesFromPoints) {
  const V3 a = {0, 0, 1}, b = {1, 0, 1}, c = {0, 1, 1};
  MTH_tt_Plane p;
  MTH_PlaneSetFrom3Points(&p, &a, &b, &c);
  EXPECT_TRUE(SameV3(p.t_Normal, {0, 0, 1}));
  EXPECT_EQ(p.f32_D, -1.0f);
  const V3 aligned = {2, 0, 1};
  MTH_PlaneSetFrom3Points(&p, &a, &b, &aligned);
  EXPECT_TRUE(SameV3(p.t_Normal, {0, 0, 0}));

  const V3 axis = {0, 0, 5};
  MTH_PlaneSetFrom2PointsAndAxis(&p, &a, &b, &axis);  // the plane y = 0
  EXPECT_TRUE(NearV3(p.t_Normal, {0, -1, 0}, 0));
  EXPECT_EQ(p.f32_D, 0.0f);
  const V3 along = {3, 0, 1};
  const V3 xAxis = {1, 0, 0};
  MTH_PlaneSetFrom2PointsAndAxis(&p, &a, &along, &xAxis);
  EXPECT_TRUE(SameV3(p.t_Normal, {0, 0, 0}));
}

// --- Planar polygons -------------------------------------------------------------

std::vector<V3> Planar(const std::vector<V3>& in, f32 tolerance) {
  std::vector<V3> out(in.size() + 1, V3{-7, -7, -7});
  u16 n = 99;
  MTH_BuildPlanarConvexPolygon(out.data(), &n, in.data(), static_cast<u16>(in.size()), tolerance);
  EXPECT_EQ(out[in.size()].x, -7);  // nothing written past the input count
  out.resize(n);
  return out;
}

// Same points in the same cyclic order.
bool SameCycle(const std::vector<V3>& got, const std::vector<V3>& want) {
  if (got.size() != want.size()) return false;
  for (size_t shift = 0; shift < want.size(); ++shift) {
    bool same = true;
    for (size_t i = 0; i < want.size() && same; ++i) same = NearV3(got[(i + shift) % got.size()], want[i], 1e-6);
    if (same) return true;
  }
  return false;
}

TEST_F(PlanarPolygons, InteriorAndWeldedPointsDisappear) {
  const std::vector<V3> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The centre wherever it stands, and a point welded into the first corner.
  for (size_t at = 0; at <= 4; ++at) {
    auto in = square;
    in.insert(in.begin() + at, V3{0.5f, 0.5f, 0});
    EXPECT_TRUE(SameCycle(Planar(in, 1e-3f), square)) << "centre at " << at;
  }
  auto welded = square;
  welded.push_back({0.1f, 0, 0});
  EXPECT_TRUE(SameCycle(Planar(welded, 0.25f), square));
}

TEST_F(PlanarPolygons, OutlineRunsCounterclockwiseAboutItsNormal) {
  // A scrambled hexagon, tilted and slightly off its plane.
  std::vector<V3> in;
  for (int i : {0, 3, 1, 5, 2, 4}) {
    const f64 a = i * M_PI / 3;
    in.push_back({static_cast<f32>(std::cos(a)), static_cast<f32>(std::sin(a)), 0.001f * (i % 2)});
  }
  const auto out = Planar(in, 1e-3f);
  ASSERT_EQ(out.size(), 6u);
  const V3 n = Cross(Sub(out[1], out[0]), Sub(out[2], out[0]));
  for (size_t i = 0; i < 6; ++i) {
    const V3 turn = Cross(Sub(out[(i + 1) % 6], out[i]), Sub(out[(i + 2) % 6], out[(i + 1) % 6]));
    EXPECT_GT(Dot(turn, n), 0) << i;
    // Projected onto one plane.
    EXPECT_NEAR(Dot(Sub(out[i], out[0]), n), 0.0, 1e-6);
  }
}

TEST_F(PlanarPolygons, DegenerateInputsGiveNothing) {
  const std::vector<std::vector<V3>> inputs = {
      {{0, 0, 0}, {1, 0, 0}},                        // fewer than three
      {{0, 0, 0}, {1, 0, 0}, {1.01f, 0, 0}},         // two after welding
      {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}},     // one after welding
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},  // aligned
  };
  for (const auto& in : inputs) EXPECT_TRUE(Planar(in, 0.05f).empty());
}

// --- Clipping -------------------------------------------------------------------

const MTH_tt_Plane kKeepXBelow1 = {{1, 0, 0}, -1};  // keeps x <= 1

TEST_F(Clipping, EdgeAgainstPlane) {
  const V3 marker = {-9, -9, -9};
  const struct {
    V3 a, b;
    u32 result;
    V3 out0, out1;
  } cases[] = {
      {{2, 0, 0}, {3, 1, 0}, 1, marker, marker},        // both ends outside: out untouched
      {{1, 0, 0}, {0, 5, 0}, 0, {1, 0, 0}, {0, 5, 0}},  // one end on the plane
      {{0, 0, 0}, {1, 2, 0}, 0, {0, 0, 0}, {1, 2, 0}},
      {{0, 0, 0}, {4, 4, 0}, 0, {0, 0, 0}, {1, 1, 0}},    // leaves the kept side
      {{3, 2, 0}, {-1, 0, 0}, 0, {1, 1, 0}, {-1, 0, 0}},  // enters it
  };
  for (const auto& c : cases) {
    const V3 e[2] = {c.a, c.b};
    V3 out[2] = {marker, marker};
    EXPECT_EQ(MTH_b_ClipEdgeWithPlane(&kKeepXBelow1, e, out), c.result);
    EXPECT_TRUE(NearV3(out[0], c.out0, 1e-6));
    EXPECT_TRUE(NearV3(out[1], c.out1, 1e-6));
  }
}

// The vertices written; *count (when given) receives the result, which is
// above the capacity when the output was cut.
std::vector<V3> ClipPoly(const MTH_tt_Plane& plane, const std::vector<V3>& poly, u16 capacity, u16* count = nullptr) {
  std::vector<V3> out(capacity + 1u, V3{-7, -7, -7});
  const u16 n = MTH_u16_ClipPolyWithPlane(&plane, poly.data(), static_cast<u16>(poly.size()), out.data(), capacity);
  EXPECT_EQ(out[capacity].x, -7);
  if (count != nullptr) *count = n;
  out.resize(std::min(n, capacity));
  return out;
}

TEST_F(Clipping, PolygonAgainstPlane) {
  const std::vector<V3> inside = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const auto kept = ClipPoly(kKeepXBelow1, inside, 8);  // a vertex on the plane counts once
  ASSERT_EQ(kept.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameV3(kept[i], inside[i]));

  EXPECT_TRUE(ClipPoly(kKeepXBelow1, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}}, 8).empty());
  EXPECT_TRUE(ClipPoly(kKeepXBelow1, {}, 8).empty());

  const std::vector<V3> square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const auto half = ClipPoly(kKeepXBelow1, square, 8);
  ASSERT_EQ(half.size(), 4u);
  const V3 want[] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(NearV3(half[i], want[i], 1e-6));

  // Capacity: the output stops when full and the result counts the whole
  // polygon.
  u16 count = 0;
  const auto cut = ClipPoly(kKeepXBelow1, square, 2, &count);
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_TRUE(NearV3(cut[1], want[1], 1e-6));
  EXPECT_EQ(ClipPoly(kKeepXBelow1, square, 4, &count).size(), 4u);
  EXPECT_EQ(count, 4u);
}

TEST_F(Clipping, PolygonAgainstConvexVolume) {
  // The box 0.25 <= x, y <= 0.75 as four planes.
  const MTH_tt_Plane box[] = {{{1, 0, 0}, -0.75f}, {{-1, 0, 0}, 0.25f}, {{0, 1, 0}, -0.75f}, {{0, -1, 0}, 0.25f}};
  const V3 square[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  V3 out[16];
  u16 n = 0;
  EXPECT_EQ(MTH_ClipPolyWithConvexVolum(square, 4, box, 4, out, &n, 16), 1u);
  ASSERT_EQ(n, 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::fabs(out[i].x - 0.25f) < 1e-6f || std::fabs(out[i].x - 0.75f) < 1e-6f);
    EXPECT_TRUE(std::fabs(out[i].y - 0.25f) < 1e-6f || std::fabs(out[i].y - 0.75f) < 1e-6f);
  }
  // One plane: applied straight from the input to the output.
  EXPECT_EQ(MTH_ClipPolyWithConvexVolum(square, 4, box, 1, out, &n, 16), 1u);
  EXPECT_EQ(n, 4u);
  EXPECT_TRUE(NearV3(out[1], {0.75f, 0, 0}, 1e-6));
  // An output without room for the result: the vertices that fit, and 0.
  EXPECT_EQ(MTH_ClipPolyWithConvexVolum(square, 4, box, 4, out, &n, 3), 0u);
  EXPECT_EQ(n, 3u);

  // A 300-sided polygon does not fit the intermediate polygons' room.
  std::vector<V3> circle;
  for (int i = 0; i < 300; ++i)
    circle.push_back({static_cast<f32>(0.5 + 0.1 * std::cos(i * 2 * M_PI / 300)),
                      static_cast<f32>(0.5 + 0.1 * std::sin(i * 2 * M_PI / 300)), 0});
  std::vector<V3> big(400);
  EXPECT_EQ(MTH_ClipPolyWithConvexVolum(circle.data(), 300, box, 4, big.data(), &n, 400), 0u);
  EXPECT_EQ(n, 0u);
  // With a single plane it goes straight to the output, which has room.
  EXPECT_EQ(MTH_ClipPolyWithConvexVolum(circle.data(), 300, box, 1, big.data(), &n, 400), 1u);
  EXPECT_EQ(n, 300u);
}

}  // namespace
