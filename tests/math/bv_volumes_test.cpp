// Bounding volumes: every kind's queries against point samplers on random
// volumes, transforms, planes, boxes and view regions; conversions and
// merges that must contain the volume; the edge cases of each kind; pools,
// reference counts and flags.

#include "math/bv/bv_volumes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "bv_test_support.h"

namespace {

using bvtest::Comp;
using bvtest::Dot;
using bvtest::RangeOver;
using bvtest::V3;
using BV = BV_BoundingVolume;

// Rounding allowance for comparisons in world units. Exact yes or no answers are checked only
// where the reference value lies farther than this from its boundary, because closer than that f32
// rounding may tip the result either way.
constexpr f64 kTol = 2e-3;  // world values stay within about 20

// Base of every test here. Volumes made with new come out of the pools, so the pools must exist
// before a test body runs. A failed assertion in SetUp keeps the body from running.
class BvTest : public mathtest::MathTest {
 protected:
  void SetUp() override {
    MathTest::SetUp();
    ASSERT_EQ(BV_b_InitPools(), 1u);
  }
};

// Releases a pooled volume at the end of a scope.
struct Held {
  // Takes over the reference that the volume was created with and does not add one. The caller
  // must not release the volume as well.
  explicit Held(BV* v) : p(v) {}
  ~Held() {
    // Creating a volume without pools yields null, so an empty holder has to be destroyed without
    // a call on it.
    if (p) p->Release();
  }
  // A copy would release the same single reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  BV* operator->() const { return p; }
  BV& operator*() const { return *p; }
  BV* p;
};

// Signed distance in f64, positive on the side the normal points to. It is a true distance only
// for unit normals, which the random planes have.
f64 PlaneDist(const MTH_tt_Plane& plane, const V3& p) { return Dot(plane.t_Normal, p) + plane.f32_D; }

// The sphere's extreme points along a direction complete its sampled surface
// for that direction.
std::vector<V3> WithExtremes(const bvtest::Sampled& s, BV& v, const MTH_tt_TrMatrix& m, const V3& n) {
  // Random surface points seldom hit the exact extreme along n, so the sampled range falls a
  // little short of the true one. Adding c + n r and c - n r makes it exactly the centre's
  // distance plus and minus r, which the comparisons with kTol need. Other kinds already have
  // their true vertices in the samples.
  std::vector<V3> points = s.World();
  if (v.u32_GetType() == BV::C_type_Sphere) {
    const auto& sphere = static_cast<BV_Sphere&>(v);
    const V3 c = bvtest::World(m, sphere.t_Center);
    points.push_back(bvtest::Add(c, bvtest::Mul(n, sphere.f32_Radius)));
    points.push_back(bvtest::Sub(c, bvtest::Mul(n, sphere.f32_Radius)));
  }
  return points;
}

// The box distance of a point: the largest per-axis excess |q_i - k_i| - h_i.
f64 BoxDistance(const V3& q, const V3& k, const V3& h) {
  // Negative inside the box, zero on its surface. Outside it is the largest excess along one axis,
  // not the straight-line distance: with half sizes of 1 about the origin, the point (3, 2, 0)
  // gives excesses 2, 1 and -1, so the result is 2 and not 2.24.
  f64 d = -1e300;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::fabs(Comp(q, i) - Comp(k, i)) - Comp(h, i));
  return d;
}

// The limits come in the order in which the distance queries return them, max before min. Swapping
// them would still compile.
void ExpectWithin(f64 value, f32 max, f32 min, const char* what) {
  EXPECT_LE(value, max + kTol) << what;
  EXPECT_GE(value, min - kTol) << what;
}

// ---------------------------------------------------------------------------
// Every kind against its sampled points
// ---------------------------------------------------------------------------

class BvKinds : public BvTest, public testing::WithParamInterface<u32> {};

// For each random volume and transform, the four distance queries return a max and a min that must
// enclose the distance of every sampled point. Only the plane query is also checked for tightness;
// the box and convex queries may return wider limits.
TEST_P(BvKinds, DistancesBoundEverySampledPoint) {
  // The seed depends only on the kind, so a failing round comes up again with the same numbers on
  // the next run.
  bvtest::Random random(100 + GetParam());
  for (int round = 0; round < 60; ++round) {
    Held v(bvtest::MakeVolume(GetParam(), random));
    const MTH_tt_TrMatrix m = random.Transform();
    const bvtest::Sampled s = bvtest::Sample(*v, m, random);
    const bool exact = GetParam() != BV::C_type_Cone;  // the pyramid widens its apex by the base extent
    for (int k = 0; k < 4; ++k) {
      const MTH_tt_Plane plane = random.Plane(5);
      f32 max, min;
      v->GetDistFromPlane(m, plane, max, min);
      const auto [lo, hi] =
          RangeOver(WithExtremes(s, *v, m, plane.t_Normal), [&](const V3& p) { return PlaneDist(plane, p); });
      EXPECT_LE(hi, max + kTol);
      EXPECT_GE(lo, min - kTol);
      // A plane distance is linear, so over a box it takes its extremes at corners, which are all
      // sampled, and the sphere has its extremes added. The limits must therefore match the
      // samples from both sides. For the pyramid only the enclosing checks above apply.
      if (exact) {
        EXPECT_NEAR(hi, max, kTol);
        EXPECT_NEAR(lo, min, kTol);
      }
    }
    const std::vector<V3> points = s.World();
    {
      const MTH_tt_Box box = random.Box(3, 2);
      // The query takes a centre and half sizes, while the random box stores centre, min and max;
      // max minus centre gives the half sizes.
      const V3 half = bvtest::Sub(box.t_Max, box.t_Center);
      f32 max, min;
      v->GetDistFromAABox(m, box.t_Center, half, max, min);
      for (const V3& p : points) ExpectWithin(BoxDistance(p, box.t_Center, half), max, min, "aligned box");
    }
    {
      const MTH_tt_Matrix44 b = random.BoxMatrix();
      const V3 half = random.Vector(0.1f, 2);
      f32 max, min;
      v->GetDistFromOOBox(m, b, half, max, min);
      for (const V3& p : points) {
        // Brings the world point into the box's frame: subtract the centre held in row 3, then
        // project on rows 0 to 2. The projections are coordinates only because those rows are
        // orthonormal, which makes the transpose the inverse.
        const V3 rel = bvtest::Sub(p, bvtest::RowOf(b, 3));
        const V3 q{static_cast<f32>(Dot(rel, bvtest::RowOf(b, 0))), static_cast<f32>(Dot(rel, bvtest::RowOf(b, 1))),
                   static_cast<f32>(Dot(rel, bvtest::RowOf(b, 2)))};
        ExpectWithin(BoxDistance(q, {0, 0, 0}, half), max, min, "oriented box");
      }
    }
    {
      // One to five planes. The count is never zero here, because without planes the query returns
      // a fixed lowest value that encloses no point.
      std::vector<MTH_tt_Plane> planes(1 + random.Below(5));
      for (MTH_tt_Plane& p : planes) p = random.Plane(4);
      f32 max, min;
      v->GetDistFromConvex(m, static_cast<u32>(planes.size()), planes.data(), 0, nullptr, max, min);
      for (const V3& p : points) {
        // The distance to a convex region is the largest of its plane distances: it is at most
        // zero only when the point is behind every plane, and one positive distance is enough to
        // put the point outside.
        f64 d = -1e300;
        for (const MTH_tt_Plane& plane : planes) d = std::max(d, PlaneDist(plane, p));
        ExpectWithin(d, max, min, "convex");
      }
    }
  }
}

// Every conversion is run into each of its output types, which must agree with each other, and the
// result must enclose the sampled points. World conversions are held against the world samples,
// ToOOBox against the samples in the volume's own frame.
TEST_P(BvKinds, ConversionsContainTheVolume) {
  bvtest::Random random(200 + GetParam());
  for (int round = 0; round < 60; ++round) {
    Held v(bvtest::MakeVolume(GetParam(), random));
    const MTH_tt_TrMatrix m = random.Transform();
    const bvtest::Sampled s = bvtest::Sample(*v, m, random);

    MTH_tt_HVecBox hv;
    MTH_tt_Box box;
    BV_AABox into;
    // Flags and reference count are given unusual values first, so that the checks below can show
    // that the conversion writes geometry and leaves both alone.
    into.SetFlags(0x20000);
    into.po_IncRefCount();
    v->ToAABox(m, hv);
    v->ToAABox(m, box);
    v->ToAABox(m, into);
    EXPECT_EQ(into.u32_GetFlags(), 0x20000u);
    EXPECT_EQ(into.u32_GetRefCount(), 2u);
    for (int i = 0; i < 3; ++i) {
      // The min and max form is compared with a small tolerance because centre plus or minus half
      // size rounds. The volume form below stores centre and half size itself and must match bit
      // for bit.
      EXPECT_NEAR(Comp(box.t_Min, i), Comp(hv.t_Center, i) - Comp(hv.t_HalfSize, i), 1e-5);
      EXPECT_NEAR(Comp(box.t_Max, i), Comp(hv.t_Center, i) + Comp(hv.t_HalfSize, i), 1e-5);
      EXPECT_EQ(Comp(into.t_Center, i), Comp(hv.t_Center, i));
      EXPECT_EQ(Comp(into.t_HalfSize, i), Comp(hv.t_HalfSize, i));
    }
    for (const V3& p : s.World())
      for (int i = 0; i < 3; ++i) {
        EXPECT_GE(Comp(p, i), Comp(box.t_Min, i) - kTol);
        EXPECT_LE(Comp(p, i), Comp(box.t_Max, i) + kTol);
      }
    V3 center;
    v->GetWorldCenter(center, m);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(Comp(center, i), Comp(box.t_Min, i) - kTol);
      EXPECT_LE(Comp(center, i), Comp(box.t_Max, i) + kTol);
    }

    MTH_tt_Sphere sphere;
    BV_Sphere intoSphere;
    v->ToAASphere(m, sphere);
    v->ToAASphere(m, intoSphere);
    EXPECT_EQ(intoSphere.f32_Radius, sphere.f32_Radius);
    EXPECT_EQ(intoSphere.u32_GetFlags(), BV::F_AlmostSphere);
    // The pyramid's sphere keeps its unscaled radius (as the sphere kind
    // does) while its centre follows the scale: it holds the pyramid only
    // under transforms without scale.
    const bool sphereHolds = GetParam() != BV::C_type_Cone || !m.hasScale();
    // When the sphere need not hold the volume, the loop runs over an empty list and checks
    // nothing.
    for (const V3& p : sphereHolds ? s.World() : std::vector<V3>{}) {
      const V3 d = bvtest::Sub(p, sphere.t_Center);
      EXPECT_LE(std::sqrt(Dot(d, d)), sphere.f32_Radius + kTol);
    }

    MTH_tt_HVecBox local;
    MTH_tt_Box localBox;
    BV_OOBox intoBox;
    v->ToOOBox(local);
    v->ToOOBox(localBox);
    v->ToOOBox(intoBox);
    EXPECT_EQ(intoBox.u32_GetType(), BV::C_type_OOBox);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Comp(intoBox.t_Center, i), Comp(local.t_Center, i));
      EXPECT_EQ(Comp(intoBox.t_HalfSize, i), Comp(local.t_HalfSize, i));
    }
    // ToOOBox takes no transform, so its box is compared with the hull before m is applied. Using
    // the world samples here would fail for any kind that follows m.
    for (const V3& p : s.localHull)
      for (int i = 0; i < 3; ++i) {
        EXPECT_GE(Comp(p, i), Comp(localBox.t_Min, i) - kTol);
        EXPECT_LE(Comp(p, i), Comp(localBox.t_Max, i) + kTol);
      }
  }
}

// Two kinds of check are mixed. For every kind, a sample well inside the probe demands a hit.
// Where a closed formula exists, the answer must also be a miss when the shapes are apart.
TEST_P(BvKinds, IntersectionsAgreeWithSampledPoints) {
  const u32 type = GetParam();
  bvtest::Random random(300 + type);
  u32 hits = 0, misses = 0;
  for (int round = 0; round < 300; ++round) {
    Held v(bvtest::MakeVolume(type, random));
    const MTH_tt_TrMatrix m = random.Transform();
    const bvtest::Sampled s = bvtest::Sample(*v, m, random);
    const std::vector<V3> points = s.World();

    // A world sphere: a sampled point well inside it requires an overlap;
    // the sphere and the axis-aligned box are exact.
    const MTH_tt_Sphere sphere{random.Vector(-4, 4), random.Uniform(0.1f, 2.5f)};
    const u32 sphereHit = v->b_Intersect(m, sphere);
    (sphereHit ? hits : misses) += 1;
    // Distance from the probe's centre to the nearest sample. It can only prove an overlap: a
    // probe may touch the volume between samples, so a hit with no sample inside is not an error.
    const f64 nearest = RangeOver(points, [&](const V3& p) {
                          const V3 d = bvtest::Sub(p, sphere.t_Center);
                          return std::sqrt(Dot(d, d));
                        }).first;
    if (nearest < sphere.f32_Radius - kTol) {
      EXPECT_EQ(sphereHit, 1u) << round;
    }
    if (type == BV::C_type_Sphere) {
      const auto& own = static_cast<BV_Sphere&>(*v);
      const V3 d = bvtest::Sub(bvtest::World(m, own.t_Center), sphere.t_Center);
      // Negative when the spheres overlap. Centres 5 apart with radii 2 and 2.5 leave a gap of
      // 0.5, so the answer must be 0. The volume's own radius is used unscaled, whatever scale m
      // has.
      const f64 gap = std::sqrt(Dot(d, d)) - own.f32_Radius - sphere.f32_Radius;
      if (std::fabs(gap) > kTol) {
        EXPECT_EQ(sphereHit, gap < 0 ? 1u : 0u);
      }
    }
    if (type == BV::C_type_AABox) {
      const auto& own = static_cast<BV_AABox&>(*v);
      // The distance from the sphere's centre to the box, per axis.
      f64 sq = 0;
      // An axis on which the centre lies within the box adds nothing; the others add their squared
      // excess. The box's stored centre is used without m, since this kind ignores its transform.
      for (int i = 0; i < 3; ++i) {
        const f64 e =
            std::max(0.0, std::fabs(Comp(sphere.t_Center, i) - Comp(own.t_Center, i)) - Comp(own.t_HalfSize, i));
        sq += e * e;
      }
      const f64 gap = std::sqrt(sq) - sphere.f32_Radius;
      if (std::fabs(gap) > kTol) {
        EXPECT_EQ(sphereHit, gap < 0 ? 1u : 0u);
      }
    }

    // A world box, alike.
    const MTH_tt_Box box = random.Box(4, 2);
    const u32 boxHit = v->b_Intersect(m, box);
    bool pointInside = false;
    for (const V3& p : points) {
      bool in = true;
      for (int i = 0; i < 3; ++i)
        in = in && Comp(p, i) > Comp(box.t_Min, i) + kTol && Comp(p, i) < Comp(box.t_Max, i) - kTol;
      pointInside = pointInside || in;
    }
    if (pointInside) {
      EXPECT_EQ(boxHit, 1u) << round;
    }
    if (type == BV::C_type_AABox) {
      MTH_tt_Box own;
      // Gives the stored box as min and max without a transform. For the axis-aligned kind this is
      // also its place in the world, so it can be compared directly with the probe.
      v->ToOOBox(own);
      f64 gap = -1e300;  // the largest per-axis separation
      for (int i = 0; i < 3; ++i)
        gap = std::max({gap, Comp(own.t_Min, i) - Comp(box.t_Max, i), Comp(box.t_Min, i) - Comp(own.t_Max, i)});
      // Boxes overlap only if every axis has a negative separation, so the largest one decides.
      // Spans of 0 to 2 and 3 to 4 on one axis give 1 there and a miss, however much the other
      // axes overlap.
      if (std::fabs(gap) > kTol) {
        EXPECT_EQ(boxHit, gap < 0 ? 1u : 0u);
      }
    }
    if (type == BV::C_type_Sphere) {
      const auto& own = static_cast<BV_Sphere&>(*v);
      const V3 c = bvtest::World(m, own.t_Center);
      f64 sq = 0;
      for (int i = 0; i < 3; ++i) {
        const f64 e = std::max({0.0, Comp(box.t_Min, i) - Comp(c, i), Comp(c, i) - Comp(box.t_Max, i)});
        sq += e * e;
      }
      const f64 gap = std::sqrt(sq) - own.f32_Radius;
      if (std::fabs(gap) > kTol) {
        EXPECT_EQ(boxHit, gap < 0 ? 1u : 0u);
      }
    }

    // Points: the sphere and the oriented box answer exactly; the others
    // never hold a point.
    for (int k = 0; k < 6; ++k) {
      // Half of the probes start at a sampled point and half anywhere in a cube of side 10. The
      // shift of up to 0.3 per axis spreads the first half over both sides of the surface, where a
      // wrong answer is most likely to show.
      const V3 p = k < 3 ? points[random.Below(static_cast<u32>(points.size()))] : random.Vector(-5, 5);
      const V3 q = bvtest::Add(p, random.Vector(-0.3f, 0.3f));
      const u32 inside = v->b_IsPointInside(m, q);
      if (type == BV::C_type_Sphere) {
        const auto& own = static_cast<BV_Sphere&>(*v);
        const V3 d = bvtest::Sub(q, bvtest::World(m, own.t_Center));
        const f64 gap = std::sqrt(Dot(d, d)) - own.f32_Radius;
        if (std::fabs(gap) > kTol) {
          EXPECT_EQ(inside, gap < 0 ? 1u : 0u);
        }
      } else if (type == BV::C_type_OOBox) {
        // Coordinates along the world half axes (orthogonal): |t_i| <= 1.
        const auto& own = static_cast<BV_OOBox&>(*v);
        const V3 d = bvtest::Sub(q, bvtest::World(m, own.t_Center));
        f64 worst = -1e300;
        for (int i = 0; i < 3; ++i) {
          // The axis is the box's half edge in world space, scale included. Dividing the
          // projection by its squared length gives t, where 1 is the face, and multiplying t - 1
          // by its length turns the excess back into world units for kTol. With a half edge of 2
          // and an offset of 3 along it, t is 1.5 and the excess is 1.
          const V3 axis = bvtest::Mul(bvtest::RowOf(m.t_Scaled, i), Comp(own.t_HalfSize, i));
          worst = std::max(worst, (std::fabs(Dot(d, axis)) / Dot(axis, axis) - 1.0) * std::sqrt(Dot(axis, axis)));
        }
        if (std::fabs(worst) > kTol) {
          EXPECT_EQ(inside, worst < 0 ? 1u : 0u);
        }
      } else {
        EXPECT_EQ(inside, 0u);
      }
    }
  }
  EXPECT_GT(hits, 30u);  // both answers occur
  EXPECT_GT(misses, 30u);
}

// The per-plane visibility decisions from the sampled points, with factor 1:
// a view plane with every point outside (n.p + d > 0), the extra plane with
// every point behind, an occluder region with every point inside every plane.
TEST_P(BvKinds, VisibilityAgreesWithSampledPoints) {
  const u32 type = GetParam();
  bvtest::Random random(400 + type);
  u32 visible = 0, hidden = 0, skipped = 0;
  for (int round = 0; round < 400; ++round) {
    Held v(bvtest::MakeVolume(type, random));
    const MTH_tt_TrMatrix m = random.Transform();
    const bvtest::Sampled s = bvtest::Sample(*v, m, random);

    // Zero to three view planes and zero to two occluder regions, so rounds without any of them
    // occur too. Each occluder has at least one plane here, because one without planes hides
    // everything.
    std::vector<MTH_tt_Plane> viewPlanes(random.Below(4));
    for (MTH_tt_Plane& p : viewPlanes) p = random.Plane(6);
    std::vector<std::vector<MTH_tt_Plane>> occluderPlanes(random.Below(3));
    for (auto& region : occluderPlanes) {
      region.resize(1 + random.Below(3));
      for (MTH_tt_Plane& p : region) p = random.Plane(7);
    }
    const MTH_tt_Plane extra = random.Plane(3);
    const f32 offset = random.Uniform(-4, 4);

    BV_GraphicRegion view{static_cast<u8>(viewPlanes.size()), 0, viewPlanes.data(), nullptr};
    std::vector<BV_GraphicRegion> occluders;
    for (auto& region : occluderPlanes)
      occluders.push_back({static_cast<u8>(region.size()), 0, region.data(), nullptr});
    // Holds plain pointers into the vectors above, so it is built after the last push_back; a
    // later one could move the elements and leave the pointer dangling. The vectors must live
    // until the query is done.
    const BV_VisibilityRegion region{&view, occluders.data(), static_cast<u8>(occluders.size())};

    bool expectHidden = false, ambiguous = false;
    // Lowest and highest signed distance of the volume to a plane. The shift is nonzero only for
    // the extra plane, which is tested with the offset added to its distance.
    auto range = [&](const MTH_tt_Plane& plane, f64 shift) {
      return RangeOver(WithExtremes(s, *v, m, plane.t_Normal),
                       [&](const V3& p) { return PlaneDist(plane, p) + shift; });
    };
    auto near = [&](f64 value) { return std::fabs(value) <= kTol; };
    // Outside one view plane is enough to hide the volume, so its lowest distance decides. The
    // extra plane faces the other way: there the highest distance must be negative.
    for (const MTH_tt_Plane& plane : viewPlanes) {
      const f64 lo = range(plane, 0).first;
      ambiguous = ambiguous || near(lo);
      expectHidden = expectHidden || lo > 0;
    }
    const f64 extraHi = range(extra, offset).second;
    ambiguous = ambiguous || near(extraHi);
    expectHidden = expectHidden || extraHi < 0;
    // An occluder hides the volume only if the highest distance to each of its planes is at most
    // zero. One plane with a point in front clears that occluder, but another occluder may still
    // hide the volume.
    for (const auto& planes : occluderPlanes) {
      bool inside = true;
      for (const MTH_tt_Plane& plane : planes) {
        const f64 hi = range(plane, 0).second;
        ambiguous = ambiguous || near(hi);
        inside = inside && hi <= 0;
      }
      expectHidden = expectHidden || inside;
    }
    // A deciding distance within kTol of zero may round to either side, so the round is left out.
    // The limit on skipped rounds at the end keeps this from emptying the test.
    if (ambiguous) {
      ++skipped;
      continue;
    }
    // The answer must match the samples for the pyramid too, although its plane distances are only
    // required to enclose them. A factor of 1 uses the full extent.
    const u32 result = v->b_InVisiRegion(m, region, offset, extra, 1.0f);
    EXPECT_EQ(result, expectHidden ? 0u : 1u) << "round " << round;
    (result ? visible : hidden) += 1;
  }
  EXPECT_GT(visible, 40u);
  EXPECT_GT(hidden, 40u);
  EXPECT_LT(skipped, 40u);
}

// AddBox takes a box in the volume's own frame, so the state before and after is read with
// ToOOBox, which needs no transform.
TEST_P(BvKinds, AddBoxGrowsTheVolumeToHoldTheBox) {
  const u32 type = GetParam();
  bvtest::Random random(500 + type);
  const MTH_tt_TrMatrix identity = bvtest::Identity();
  for (int round = 0; round < 40; ++round) {
    Held v(bvtest::MakeVolume(type, random));
    MTH_tt_Box before, added = random.Box(3, 2), after;
    v->ToOOBox(before);
    v->AddBox(added);
    v->ToOOBox(after);
    switch (type) {
      case BV::C_type_OOBox:
      case BV::C_type_AABox:
        // The merged box exactly.
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(Comp(after.t_Min, i), std::min(Comp(before.t_Min, i), Comp(added.t_Min, i)), 1e-5);
          EXPECT_NEAR(Comp(after.t_Max, i), std::max(Comp(before.t_Max, i), Comp(added.t_Max, i)), 1e-5);
        }
        // Growing a box changes its proportions, so the stored flag has to be brought up to date
        // and equal a fresh computation.
        EXPECT_EQ(v->b_IsAlmostSphere(), v->b_ComputeAlmostSphere());
        break;
      case BV::C_type_Sphere: {
        // Rebuilt from the merged box as spheres are built from boxes: its
        // centre, with the half diagonal over sqrt 3 as radius.
        const auto& sphere = static_cast<BV_Sphere&>(*v);
        // Sums the squared half sizes of the merged box. Half sizes 1, 2 and 2 give 9 and a radius
        // of sqrt 3, about 1.73, while the corners are 3 away: the rebuilt sphere does not reach
        // the corners.
        f64 sq = 0;
        for (int i = 0; i < 3; ++i) {
          const f64 lo = std::min(Comp(before.t_Min, i), Comp(added.t_Min, i));
          const f64 hi = std::max(Comp(before.t_Max, i), Comp(added.t_Max, i));
          EXPECT_NEAR(Comp(sphere.t_Center, i), (lo + hi) / 2, 1e-5);
          sq += (hi - lo) * (hi - lo) / 4;
        }
        EXPECT_NEAR(sphere.f32_Radius, std::sqrt(sq / 3), 1e-5);
        break;
      }
      case BV::C_type_Cone:
        // A pyramid is not built from boxes.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Comp(after.t_Max, i), Comp(before.t_Max, i));
        break;
    }
    (void)identity;
  }
}

// Supplies the suffix of each test name. The array is indexed by the type value itself, so its
// order must follow the type constants, and a kind added to the list below needs an entry here.
std::string KindName(const testing::TestParamInfo<u32>& info) {
  static const char* const kNames[] = {"Sphere", "OOBox", "AABox", "Cone"};
  return kNames[info.param];
}

// The infinite kind is left out because the sampler has no points for it; it has a test of its
// own.
INSTANTIATE_TEST_SUITE_P(EveryKind, BvKinds,
                         testing::Values(BV::C_type_Sphere, BV::C_type_OOBox, BV::C_type_AABox, BV::C_type_Cone),
                         KindName);

// ---------------------------------------------------------------------------
// The shared interface
// ---------------------------------------------------------------------------

TEST_F(BvTest, NewVolumesCarryTheirKindNameAndFlags) {
  struct Kind {
    BV* volume;
    u32 type;
    const char* name;
    u32 flags;
  };
  const Kind kinds[] = {{new BV_Sphere, BV::C_type_Sphere, "Sphere", BV::F_AlmostSphere},
                        {new BV_OOBox, BV::C_type_OOBox, "OOBox", 0},
                        {new BV_AABox, BV::C_type_AABox, "AABox", 0},
                        {new BV_Pyramid, BV::C_type_Cone, "Cone", 0},
                        {new BV_Infinite, BV::C_type_Infinite, "Infinite", 0}};
  for (const Kind& k : kinds) {
    ASSERT_NE(k.volume, nullptr);
    EXPECT_EQ(k.volume->u32_GetType(), k.type);
    EXPECT_STREQ(k.volume->str_GetName(), k.name);
    EXPECT_EQ(k.volume->u32_GetFlags(), k.flags);
    EXPECT_EQ(k.volume->u32_GetRefCount(), 1u);
    // A duplicate is a fresh volume of the same kind.
    k.volume->SetFlags(k.flags | BV::F_DrawSolid);
    // The source carries an additional draw flag at this point, so a duplicate that copied the
    // flags would be noticed below.
    BV* copy = k.volume->po_Duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, k.volume);
    EXPECT_EQ(copy->u32_GetType(), k.type);
    EXPECT_EQ(copy->u32_GetFlags(), k.flags);  // only the sphere's own flag
    EXPECT_EQ(copy->u32_GetRefCount(), 1u);
    copy->Release();
    k.volume->Release();
  }
}

TEST_F(BvTest, TheLastReleaseReturnsTheItemToItsPool) {
  BV_OOBox* keep = new BV_OOBox;  // keeps the pool's block alive
  BV_OOBox* box = new BV_OOBox;
  ASSERT_NE(box, nullptr);
  // Returns the volume itself and raises the count to 2. The first Release then only lowers it to
  // 1, and the second gives the item back.
  EXPECT_EQ(box->po_IncRefCount(), box);
  box->Release();
  EXPECT_EQ(box->u32_GetRefCount(), 1u);  // alive
  box->Release();
  // The pool hands out its lowest free item first: the same one again.
  BV_OOBox* again = new BV_OOBox;
  // Only the address of the released item is compared; box is not to be dereferenced after its
  // last Release.
  EXPECT_EQ(again, box);
  // Duplicates keep the geometry.
  again->Build({1, 2, 3}, {3, 6, 9});
  BV* copy = again->po_Duplicate();
  ASSERT_NE(copy, nullptr);
  // Build takes min and max here: z runs from 3 to 9, so the half size is 3.
  EXPECT_EQ(static_cast<BV_OOBox*>(copy)->t_HalfSize.z, 3.0f);
  // All pooled volumes are given back before the pools themselves are released below.
  copy->Release();
  again->Release();
  keep->Release();

  // Without pools, no volume can be made.
  BV_Sphere onStack;
  // The volume on the stack does not come from a pool, so it can still be used to show that
  // duplicating fails with null and not with a crash.
  BV_ReleasePools();
  EXPECT_EQ(onStack.po_Duplicate(), nullptr);
  EXPECT_EQ(new BV_Pyramid, nullptr);
  // Puts the pools back, so the test ends in the state that SetUp established.
  ASSERT_EQ(BV_b_InitPools(), 1u);
}

// Both results follow from conditions over an empty set: no view plane can have the volume outside
// it, and the volume is behind all of an occluder's planes when there are none. The infinite
// volume is the exception and stays visible.
TEST_F(BvTest, AnEmptyViewRegionShowsAndAnOccluderWithoutPlanesHidesEveryKind) {
  bvtest::Random random(5);
  const MTH_tt_TrMatrix m = random.Transform();
  BV_GraphicRegion empty{0, 0, nullptr, nullptr};
  const MTH_tt_Plane farExtra{{0, 1, 0}, 1000.0f};  // everything lies in front
  const BV_VisibilityRegion open{&empty, nullptr, 0};
  // The same empty region serves as the view and as the single occluder.
  const BV_VisibilityRegion occluded{&empty, &empty, 1};
  for (u32 type = 0; type <= BV::C_type_Infinite; ++type) {
    Held v(bvtest::MakeVolume(type, random));
    EXPECT_EQ(v->b_InVisiRegion(m, open, 0.0f, farExtra, 1.0f), 1u) << type;
    EXPECT_EQ(v->b_InVisiRegion(m, occluded, 0.0f, farExtra, 1.0f), type == BV::C_type_Infinite ? 1u : 0u) << type;
  }
}

TEST_F(BvTest, TheViewFactorScalesTheExtentExceptForTheAxisAlignedBox) {
  // A plane through x = 1 with the outside towards +x; the volumes straddle
  // it with their centres outside.
  MTH_tt_Plane plane{{1, 0, 0}, -1.0f};
  BV_GraphicRegion view{1, 0, &plane, nullptr};
  const BV_VisibilityRegion region{&view, nullptr, 0};
  // Far behind the volumes, so the extra plane never hides them and only the view plane decides.
  const MTH_tt_Plane extra{{1, 0, 0}, 100.0f};
  const MTH_tt_TrMatrix m = bvtest::Identity();
  BV_Sphere sphere;
  sphere.Build({1.5f, 0, 0}, 1.0f);
  BV_OOBox ooBox({0.5f, -1, -1}, {2.5f, 1, 1});
  BV_AABox aaBox({{}, {0.5f, -1, -1}, {2.5f, 1, 1}});
  // The centre is 0.5 outside and the extent is 1, so the nearest part lies at 0.5 minus the
  // factor: 0.4 leaves 0.1 outside and hides, 0.6 gives -0.1 and shows. The exact tie at 0.5 is
  // not tried. The axis-aligned box always uses its full extent.
  for (f32 factor : {0.0f, 0.4f, 0.6f, 1.0f}) {
    const u32 expected = factor > 0.5f ? 1u : 0u;  // centre distance 0.5, extent 1
    EXPECT_EQ(sphere.b_InVisiRegion(m, region, 0, extra, factor), expected) << factor;
    EXPECT_EQ(ooBox.b_InVisiRegion(m, region, 0, extra, factor), expected) << factor;
    EXPECT_EQ(aaBox.b_InVisiRegion(m, region, 0, extra, factor), 1u) << factor;
  }
}

TEST_F(BvTest, ConvexDistancesWithoutPlanesAreTheLowestValue) {
  bvtest::Random random(6);
  for (u32 type = 0; type < BV::C_type_Infinite; ++type) {
    Held v(bvtest::MakeVolume(type, random));
    // Zero is neither expected result, so a query that left its outputs unwritten would fail.
    f32 max = 0, min = 0;
    v->GetDistFromConvex(bvtest::Identity(), 0, nullptr, 0, nullptr, max, min);
    EXPECT_EQ(max, -BV_kf32_Big);
    EXPECT_EQ(min, -BV_kf32_Big);
  }
}

// ---------------------------------------------------------------------------
// Kinds
// ---------------------------------------------------------------------------

TEST_F(BvTest, SphereEdgeCases) {
  BV_Sphere sphere;
  // The half diagonal of this cube is sqrt 3, so the radius becomes 1: the sphere touches the
  // faces and leaves the corners outside.
  sphere.Build(MTH_tt_Box{{}, {-1, -1, -1}, {1, 1, 1}});
  EXPECT_EQ(sphere.t_Center.x, 0.0f);
  EXPECT_EQ(sphere.f32_Radius, 1.0f);  // the half diagonal over sqrt 3
  EXPECT_EQ(sphere.b_IsAlmostSphere(), 1u);
  EXPECT_FLOAT_EQ(sphere.f32_GetVolume(), 4.1887903f);

  // Under a scale of 2 only the centre moves.
  sphere.Build({1, 0, 0}, 1.0f);
  MTH_tt_TrMatrix m = bvtest::Identity();
  MTH_TrMatrixSetScale(&m, 2, 2, 2);
  MTH_tt_Sphere world;
  sphere.ToAASphere(m, world);
  EXPECT_EQ(world.t_Center.x, 2.0f);
  EXPECT_EQ(world.f32_Radius, 1.0f);
  MTH_tt_HVecBox box;
  sphere.ToAABox(m, box);
  EXPECT_EQ(box.t_HalfSize.y, 1.0f);

  // Surface points and touching spheres are outside.
  const MTH_tt_TrMatrix id = bvtest::Identity();
  // The centre is at x = 1 with radius 1, so this point lies exactly on the surface. The
  // comparison is strict, as it is for the touching spheres, whose centres are 3 apart with radii
  // 1 and 2.
  EXPECT_EQ(sphere.b_IsPointInside(id, {2, 0, 0}), 0u);
  EXPECT_EQ(sphere.b_IsPointInside(id, {1.99f, 0, 0}), 1u);
  EXPECT_EQ(sphere.b_Intersect(id, MTH_tt_Sphere{{4, 0, 0}, 2.0f}), 0u);
  EXPECT_EQ(sphere.b_Intersect(id, MTH_tt_Sphere{{3.99f, 0, 0}, 2.0f}), 1u);

  const V3 one{3, -2, 5};
  sphere.ComputeFromPoints(&one, 1);
  EXPECT_EQ(sphere.t_Center.z, 5.0f);
  EXPECT_EQ(sphere.f32_Radius, 0.0f);
  // A count of zero with a null pointer is allowed and moves the centre to the origin.
  sphere.ComputeFromPoints(nullptr, 0);
  EXPECT_EQ(sphere.t_Center.x, 0.0f);

  // Random point sets stay inside their fitted sphere.
  bvtest::Random random(8);
  for (int round = 0; round < 20; ++round) {
    std::vector<V3> points(1 + random.Below(30));
    for (V3& p : points) p = random.Vector(-5, 5);
    sphere.ComputeFromPoints(points.data(), static_cast<u32>(points.size()));
    for (const V3& p : points) {
      const V3 d = bvtest::Sub(p, sphere.t_Center);
      // The slack is relative to the radius and far smaller than kTol, so the fitted sphere has to
      // contain its points up to f32 rounding.
      EXPECT_LE(std::sqrt(Dot(d, d)), sphere.f32_Radius * (1 + 1e-6));
    }
  }
}

TEST_F(BvTest, InfiniteVolumeAnswersWithTheLargestValues) {
  EXPECT_EQ(std::bit_cast<u32>(BV_kf32_Big), 0x7F7FFFF8u);  // 7 units below the largest f32
  BV_Infinite inf;
  bvtest::Random random(9);
  const MTH_tt_TrMatrix m = random.Transform();
  f32 max, min;
  inf.GetDistFromPlane(m, random.Plane(1), max, min);
  EXPECT_EQ(max, BV_kf32_Big);
  EXPECT_EQ(min, -BV_kf32_Big);
  inf.GetDistFromOOBox(m, random.BoxMatrix(), {1, 1, 1}, max, min);
  EXPECT_EQ(min, -BV_kf32_Big);
  V3 c;
  inf.GetWorldCenter(c, m);
  EXPECT_EQ(c.x, 0.0f);
  MTH_tt_Sphere s;
  inf.ToAASphere(m, s);
  EXPECT_EQ(s.f32_Radius, BV_kf32_Big);
  EXPECT_EQ(inf.b_IsPointInside(m, {1e30f, 0, 0}), 1u);
  EXPECT_EQ(inf.b_Intersect(m, MTH_tt_Box{{}, {1e30f, 1e30f, 1e30f}, {2e30f, 2e30f, 2e30f}}), 1u);
  EXPECT_EQ(inf.f32_GetVolume(), BV_kf32_Big);
  // Written into an axis-aligned box through its Build: almost a sphere.
  BV_AABox box;
  // The three half sizes come out equal, so the flag computed by Build is set. The other kinds'
  // conversions into a box leave the target's flags as they were.
  inf.ToAABox(m, box);
  EXPECT_EQ(box.t_HalfSize.x, BV_kf32_Big);
  EXPECT_EQ(box.t_Center.y, 0.0f);
  EXPECT_EQ(box.u32_GetFlags(), BV::F_AlmostSphere);
  // Building the infinite volume from a box must leave its flags clear, even for an empty box.
  inf.Build(MTH_tt_Box{});
  EXPECT_EQ(inf.u32_GetFlags(), 0u);
}

TEST_F(BvTest, OrientedBoxEdgeCases) {
  struct Ratio {
    V3 half;
    u32 almostSphere;
  };
  // The first case passes although its largest half size is 1.47 times the smallest, while 1.25 to
  // 1 fails, so it is not the overall spread that is limited. A value of 1.2 still passes, and a
  // box without size never counts as almost a sphere.
  for (const Ratio& r : {Ratio{{1, 1.19f, 0.81f}, 1}, Ratio{{1, 1.2f, 1}, 1}, Ratio{{1, 1.25f, 1}, 0},
                         Ratio{{0, 0, 0}, 0}, Ratio{{2, 2, 1.5f}, 0}}) {
    BV_OOBox box(bvtest::Sub({0, 0, 0}, r.half), r.half);
    EXPECT_EQ(box.b_IsAlmostSphere(), r.almostSphere) << r.half.y;
  }

  // A unit cube turned 45 degrees about world y.
  BV_OOBox cube({-1, -1, -1}, {1, 1, 1});
  MTH_tt_TrMatrix m = bvtest::Identity();
  MTH_tt_Matrix44 rotation = MTH_gt_Matrix44Identity;
  MTH_Matrix44RotateAroundGlobalYAxis(&rotation, std::numbers::pi_v<f32> / 4);
  MTH_TrMatrixSetRotation(&m, &rotation);
  MTH_tt_HVecBox world;
  cube.ToAABox(m, world);
  // Each world half size sums the absolute parts of the turned half edges. At 45 degrees x and z
  // get 0.7071 + 0.7071 = 1.414, while the turning axis y keeps 1.
  EXPECT_NEAR(world.t_HalfSize.x, std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(world.t_HalfSize.y, 1.0, 1e-6);
  EXPECT_NEAR(world.t_HalfSize.z, std::sqrt(2.0), 1e-6);

  const MTH_tt_TrMatrix id = bvtest::Identity();
  // Unlike the sphere, this kind counts its surface as inside; the point lies on two faces at
  // once.
  EXPECT_EQ(cube.b_IsPointInside(id, {1, 0.5f, -1}), 1u);  // on a face
  EXPECT_EQ(cube.b_IsPointInside(id, {1.001f, 0, 0}), 0u);
  EXPECT_FLOAT_EQ(cube.f32_GetVolume(), 8.0f);

  // Against itself as an unrotated box: max 0, min -2 x the smallest half.
  BV_OOBox flat({-2, -1, -3}, {2, 1, 3});
  MTH_tt_Matrix44 same = MTH_gt_Matrix44Identity;
  f32 max, min;
  // On each axis the limits are h - h = 0 and -h - h = -2h. The half sizes 2, 1 and 3 give lows of
  // -4, -2 and -6, and the largest is returned. The deepest real point, the centre, is only at -1,
  // so the min is a lower bound and not the exact value.
  flat.GetDistFromOOBox(id, same, flat.t_HalfSize, max, min);
  EXPECT_EQ(max, 0.0f);
  EXPECT_EQ(min, -2.0f);

  flat.ComputeFromPoints(nullptr, 0);
  EXPECT_EQ(flat.t_HalfSize.x, 0.0f);
  EXPECT_EQ(flat.b_IsAlmostSphere(), 0u);
  bvtest::Random random(10);
  for (int round = 0; round < 20; ++round) {
    std::vector<V3> points(1 + random.Below(30));
    for (V3& p : points) p = random.Vector(-5, 5);
    flat.ComputeFromPoints(points.data(), static_cast<u32>(points.size()));
    for (const V3& p : points)
      for (int i = 0; i < 3; ++i)
        EXPECT_LE(std::fabs(Comp(p, i) - Comp(flat.t_Center, i)), Comp(flat.t_HalfSize, i) + 1e-5);
  }

  // The copy constructor keeps the geometry, not the flags.
  cube.SetFlags(BV::F_Touched | BV::F_AlmostSphere);
  const BV_OOBox copy(cube);
  EXPECT_EQ(copy.u32_GetFlags(), 0u);
  EXPECT_EQ(copy.t_HalfSize.y, 1.0f);
}

TEST_F(BvTest, AxisAlignedBoxIgnoresItsOwner) {
  // Each query runs once with a random transform and once with the identity. The results are
  // compared for exact equality, since a transform that is ignored cannot cause even a rounding
  // difference.
  bvtest::Random random(11);
  const MTH_tt_TrMatrix id = bvtest::Identity();
  for (int round = 0; round < 20; ++round) {
    Held v(bvtest::MakeVolume(BV::C_type_AABox, random));
    const MTH_tt_TrMatrix m = random.Transform();
    const MTH_tt_Plane plane = random.Plane(3);
    f32 a[2], b[2];
    v->GetDistFromPlane(m, plane, a[0], a[1]);
    v->GetDistFromPlane(id, plane, b[0], b[1]);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    const MTH_tt_Matrix44 boxMatrix = random.BoxMatrix();
    v->GetDistFromOOBox(m, boxMatrix, {1, 2, 3}, a[0], a[1]);
    v->GetDistFromOOBox(id, boxMatrix, {1, 2, 3}, b[0], b[1]);
    EXPECT_EQ(a[0], b[0]);
    MTH_tt_Sphere s1, s2;
    v->ToAASphere(m, s1);
    v->ToAASphere(id, s2);
    EXPECT_EQ(s1.t_Center.x, s2.t_Center.x);
    V3 c1, c2;
    v->GetWorldCenter(c1, m);
    v->GetWorldCenter(c2, id);
    EXPECT_EQ(c1.y, c2.y);
    const MTH_tt_Sphere probe{random.Vector(-3, 3), 1.5f};
    EXPECT_EQ(v->b_Intersect(m, probe), v->b_Intersect(id, probe));
  }
  BV_AABox box(MTH_tt_Box{{}, {-1, -1, -1}, {1, 1, 1}});
  // This kind reports no point as inside, not even its own centre.
  EXPECT_EQ(box.b_IsPointInside(id, {0, 0, 0}), 0u);
  const V3 far{10, 10, 10};
  box.ComputeFromPoints(&far, 1);
  // Fitting to points leaves an axis-aligned box as it was. A real fit to one point would have
  // given a half size of 0.
  EXPECT_EQ(box.t_HalfSize.x, 1.0f);

  BV_AABox into;
  into.SetFlags(BV::F_DrawTransparent);
  into.po_IncRefCount();
  box.ToAABox(id, into);
  EXPECT_EQ(into.u32_GetFlags(), BV::F_DrawTransparent);
  EXPECT_EQ(into.u32_GetRefCount(), 2u);
  EXPECT_EQ(into.t_HalfSize.z, 1.0f);

  // Against a box turned 45 degrees about y: extents (hx + hz) 0.7071 on its
  // x and z axes, hy on its y axis.
  BV_AABox wide(MTH_tt_Box{{}, {-1, -2, -3}, {1, 2, 3}});
  MTH_tt_Matrix44 turned = MTH_gt_Matrix44Identity;
  MTH_Matrix44RotateAroundGlobalYAxis(&turned, std::numbers::pi_v<f32> / 4);
  f32 max, min;
  // A probe box without size leaves just the extents of the wide box along the turned axes: 2.83,
  // 2 and 2.83. The max is the largest extent and the min the largest negated one, hence -2.
  const V3 tiny{0, 0, 0};
  wide.GetDistFromOOBox(id, turned, tiny, max, min);
  EXPECT_NEAR(max, 4 * 0.70710678, 1e-5);  // (1 + 3) 0.7071, the largest
  EXPECT_NEAR(min, -2.0, 1e-5);            // hy on the y axis
}

TEST_F(BvTest, PyramidEdgeCases) {
  BV_Pyramid p;
  // Takes the length and the half opening angle: the half width is 10 tan 45 degrees = 10. The
  // base is then 20 by 20, and the volume 400 times 10 over 3.
  p.Build(10.0f, std::numbers::pi_v<f32> / 4);
  EXPECT_NEAR(p.f32_HalfWidth, 10.0f, 1e-5);
  EXPECT_EQ(p.f32_HalfDepth, p.f32_HalfWidth);
  EXPECT_NEAR(p.f32_GetVolume(), 4000.0 / 3, 1e-2);
  // Building from a box is ignored by this kind, so the length stays at 10.
  p.Build(MTH_tt_Box{{}, {-5, -5, -5}, {5, 5, 5}});
  EXPECT_EQ(p.f32_Length, 10.0f);
  EXPECT_EQ(p.u32_GetFlags(), 0u);

  p.f32_Length = 4;
  p.f32_HalfWidth = 1;
  p.f32_HalfDepth = 2;
  const MTH_tt_TrMatrix id = bvtest::Identity();
  MTH_tt_Box box;
  // The apex is at the origin and the base at y = 4, so the box runs from 0 to 4 in y and is not
  // centred on the volume's origin.
  p.ToAABox(id, box);
  EXPECT_EQ(box.t_Min.x, -1.0f);
  EXPECT_EQ(box.t_Min.y, 0.0f);
  EXPECT_EQ(box.t_Min.z, -2.0f);
  EXPECT_EQ(box.t_Max.x, 1.0f);
  EXPECT_EQ(box.t_Max.y, 4.0f);
  EXPECT_EQ(box.t_Max.z, 2.0f);

  // Apex outside a view plane, base centre inside: visible, however wide
  // the base.
  MTH_tt_Plane plane{{0, -1, 0}, -1.0f};  // the outside is below y = -1
  MTH_tt_TrMatrix m = bvtest::Identity();
  const V3 t{0, -2, 0};  // apex at y = -2 (outside), base at y = 2 (inside)
  MTH_TrMatrixSetTranslation(&m, &t);
  BV_GraphicRegion view{1, 0, &plane, nullptr};
  const BV_VisibilityRegion region{&view, nullptr, 0};
  const MTH_tt_Plane extra{{0, 1, 0}, 100.0f};
  // Without a base extent the pyramid is a segment from its apex to its base centre. Only its
  // length can then carry it across the plane, so a test of the apex alone would wrongly hide it.
  p.f32_HalfWidth = 0;
  p.f32_HalfDepth = 0;
  EXPECT_EQ(p.b_InVisiRegion(m, region, 0, extra, 1.0f), 1u);
  // Moved down so that its base is outside too: hidden.
  const V3 t2{0, -6, 0};
  // The segment now runs from y = -6 to y = -2, which puts the apex 5 and the base centre 1
  // outside the plane.
  MTH_TrMatrixSetTranslation(&m, &t2);
  EXPECT_EQ(p.b_InVisiRegion(m, region, 0, extra, 1.0f), 0u);
}

}  // namespace
