// The broad phase against Bullet's two broad phases (the incremental
// sweep-and-prune btAxisSweep3 and the dynamic-tree btDbvtBroadphase) on the
// same motion: 1024 or 2048 boxes, a tenth of them moving each frame; the
// time of one frame on each side: the moves, the update and the list of the
// pairs of boxes that meet (see b_BoxesMeet), whose sets are compared at
// every frame of a cycle first. Then the swept sphere-triangle test against
// Bullet's continuous convex cast of a sphere on a triangle, calls per
// second on the same sweeps, their answers compared first (see SweepCase).

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "modifiers/collision/dyn_swept.h"
#include "modifiers/collision/snp_broadphase.h"

namespace {

constexpr u32 kFrames = 100;  // the motion repeats after this many frames
constexpr f32 kWorld = 64.0f;

// Every reference's position at every frame: a fixed base plus a circle of
// radius 3 run once per cycle, so that the last frame leads into the first.
// Reference i moves in frame f when (i + f) % 10 == 0; a frame's movers are
// set to their position of that frame.
struct Motion {
  u32 count;
  std::vector<f32> half;                 // half-size of each box
  std::vector<std::vector<f32>> frames;  // per frame: 3 floats per reference
  explicit Motion(u32 n) : count(n), half(n), frames(kFrames, std::vector<f32>(3 * n)) {
    std::mt19937 rng(141);
    std::uniform_real_distribution<f32> u(0.0f, 1.0f);
    for (u32 i = 0; i < n; ++i) {
      half[i] = 0.5f + u(rng);
      const f32 base[3] = {u(rng) * kWorld, u(rng) * kWorld, u(rng) * kWorld};
      const f32 phase = u(rng) * 6.2831853f;
      for (u32 f = 0; f < kFrames; ++f) {
        const f32 a = phase + 6.2831853f * static_cast<f32>(f) / kFrames;
        frames[f][3 * i] = base[0] + 3.0f * std::cos(a);
        frames[f][3 * i + 1] = base[1] + 3.0f * std::sin(a);
        frames[f][3 * i + 2] = base[2] + 1.5f * std::sin(2 * a);
      }
    }
  }
};

// The question both sides answer after every frame: the pairs of boxes that
// overlap, a pair whose boxes only touch (an overlap of zero width on some
// axis) included. The broad phase lists a superset of these pairs: its keys
// are hundredths truncated, and equal keys keep the order the sort found
// them in, so a pair whose keys only touch may be listed or not; SetBox
// grows every box by one key step (0.01) so that boxes which meet, touching
// ones included, always have keys overlapping by at least one step. Boxes
// further apart than about 0.03 are never listed, those between may be.
// Bullet's caches also hold a superset: btAxisSweep3 rounds its boxes
// outward, btDbvtBroadphase pairs its leaves' volumes (grown by its margin
// of 0.05) and removes stale pairs only a tenth of the cache per frame. Both
// sides are given the same grown boxes and their candidates filtered by this
// one exact test of the boxes themselves.
//
// Whether the boxes of references a and b (centres in p) meet: exact, as
// the differences and sums of floats are exact in double precision.
bool b_BoxesMeet(const Motion& m, const f32* p, u32 a, u32 b) {
  const f64 reach = static_cast<f64>(m.half[a]) + static_cast<f64>(m.half[b]);
  for (u32 k = 0; k < 3; ++k)
    if (std::fabs(static_cast<f64>(p[3 * a + k]) - static_cast<f64>(p[3 * b + k])) > reach) return false;
  return true;
}

// A pair as one number, the lower index first.
u32 PairKey(u32 a, u32 b) { return a < b ? a << 16 | b : b << 16 | a; }

// Moves a frame's movers to their positions of that frame.
void MoveBoxes(const Motion& m, u32 frame, std::vector<f32>* positions) {
  const std::vector<f32>& p = m.frames[frame];
  for (u32 i = (10 - frame % 10) % 10; i < m.count; i += 10)
    for (u32 k = 0; k < 3; ++k) (*positions)[3 * i + k] = p[3 * i + k];
}

// Our side: one space of the size the count needs, each reference keyed
// from its own position.
struct Ours {
  std::unique_ptr<SnP_Space> space{new SnP_Space};
  std::vector<SnP_Reference*> refs;
  std::vector<f32> positions;
  std::vector<u32> pairs;  // the answer of the last step
  u32 candidates = 0;      // pairs on the overlap lists before the test
  u32 frame = 0;
  Ours(const Motion& m, u32 onDemand) : positions(m.frames[0]) {
    space->Init(onDemand ? 0 : 1, 1, 1, 1, 2 * m.count, onDemand);
    for (u32 i = 0; i < m.count; ++i) {
      SnP_Reference* r = space->AddReference();
      const f32 h = m.half[i];
      const MTH_tt_Box box{{0, 0, 0}, {-h, -h, -h}, {h, h, h}};
      r->SetBox(&box);
      r->SetPosition(&positions[3 * i]);
      refs.push_back(r);
    }
    if (onDemand)
      space->FlushMoved();
    else
      space->Update();
    Collect(m);
  }
  void Step(const Motion& m) {
    frame = (frame + 1) % kFrames;
    MoveBoxes(m, frame, &positions);
    if (space->mu32_OnDemand)
      for (u32 i = (10 - frame % 10) % 10; i < m.count; i += 10) space->SetMoved(refs[i], 1);
    if (space->mu32_OnDemand)
      space->FlushMoved();
    else
      space->Update();
    Collect(m);
  }
  // The overlap lists walked, each pair once, through the exact test.
  void Collect(const Motion& m) {
    pairs.clear();
    candidates = 0;
    for (SnP_Reference* r : refs) {
      const u32 a = r->mu16_Slot;
      const u32 n = r->mo_Overlaps.u32_GetCount();
      for (u32 k = 0; k < n; ++k) {
        const u32 b = r->mo_Overlaps[k]->mu16_Slot;
        if (b < a) continue;
        ++candidates;
        if (b_BoxesMeet(m, positions.data(), a, b)) pairs.push_back(a << 16 | b);
      }
    }
  }
};

// Bullet's side: the same boxes (grown by 0.01 as SetBox grows ours) as
// proxies of the broad phase, overlapping pairs kept in its pair cache, with
// Bullet's defaults: btAxisSweep3's world bounds just around the motion,
// 16-bit and room for every box; btDbvtBroadphase as constructed.
struct Peer {
  std::unique_ptr<btCollisionConfiguration> config{new btDefaultCollisionConfiguration};
  std::unique_ptr<btCollisionDispatcher> dispatcher{new btCollisionDispatcher(config.get())};
  std::unique_ptr<btBroadphaseInterface> broadphase;
  std::vector<btBroadphaseProxy*> proxies;
  std::vector<f32> positions;
  std::vector<u32> pairs;  // the answer of the last step
  u32 candidates = 0;      // pairs in the cache before the test
  u32 frame = 0;
  Peer(const Motion& m, bool tree) : positions(m.frames[0]) {
    if (tree)
      broadphase.reset(new btDbvtBroadphase);
    else
      broadphase.reset(new btAxisSweep3(btVector3(-10, -10, -10), btVector3(kWorld + 10, kWorld + 10, kWorld + 10),
                                        static_cast<unsigned short>(m.count + 2)));
    for (u32 i = 0; i < m.count; ++i) {
      btVector3 lo, hi;
      Bounds(m, i, &lo, &hi);
      // The client object carries the box's index.
      proxies.push_back(broadphase->createProxy(lo, hi, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(i)), 1,
                                                0xFFFF, dispatcher.get()));
    }
    broadphase->calculateOverlappingPairs(dispatcher.get());
    Collect(m);
  }
  ~Peer() {
    for (btBroadphaseProxy* p : proxies) broadphase->destroyProxy(p, dispatcher.get());
  }
  void Bounds(const Motion& m, u32 i, btVector3* lo, btVector3* hi) const {
    const f32* p = &positions[3 * i];
    const f32 h = m.half[i] + 0.01f;
    *lo = btVector3(p[0] - h, p[1] - h, p[2] - h);
    *hi = btVector3(p[0] + h, p[1] + h, p[2] + h);
  }
  void Step(const Motion& m) {
    frame = (frame + 1) % kFrames;
    MoveBoxes(m, frame, &positions);
    for (u32 i = (10 - frame % 10) % 10; i < m.count; i += 10) {
      btVector3 lo, hi;
      Bounds(m, i, &lo, &hi);
      broadphase->setAabb(proxies[i], lo, hi, dispatcher.get());
    }
    broadphase->calculateOverlappingPairs(dispatcher.get());
    Collect(m);
  }
  // The pair cache walked through the exact test.
  void Collect(const Motion& m) {
    pairs.clear();
    btOverlappingPairCache* cache = broadphase->getOverlappingPairCache();
    const int n = cache->getNumOverlappingPairs();
    const btBroadphasePair* all = cache->getOverlappingPairArrayPtr();
    candidates = static_cast<u32>(n);
    for (int k = 0; k < n; ++k) {
      const u32 a = static_cast<u32>(reinterpret_cast<uintptr_t>(all[k].m_pProxy0->m_clientObject));
      const u32 b = static_cast<u32>(reinterpret_cast<uintptr_t>(all[k].m_pProxy1->m_clientObject));
      if (b_BoxesMeet(m, positions.data(), a, b)) pairs.push_back(PairKey(a, b));
    }
  }
};

// The pairs whose boxes meet, found without either broad phase: boxes
// sorted by their lower x bound and swept.
std::vector<u32> ReferencePairs(const Motion& m, const std::vector<f32>& positions) {
  std::vector<u32> order(m.count);
  for (u32 i = 0; i < m.count; ++i) order[i] = i;
  auto lowX = [&](u32 i) { return static_cast<f64>(positions[3 * i]) - m.half[i]; };
  std::sort(order.begin(), order.end(), [&](u32 a, u32 b) { return lowX(a) < lowX(b); });
  std::vector<u32> pairs;
  for (u32 i = 0; i < m.count; ++i) {
    const f64 highX = static_cast<f64>(positions[3 * order[i]]) + m.half[order[i]];
    for (u32 j = i + 1; j < m.count && lowX(order[j]) <= highX; ++j)
      if (b_BoxesMeet(m, positions.data(), order[i], order[j])) pairs.push_back(PairKey(order[i], order[j]));
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Both sides' pairs and the reference's, as sorted sets, at every frame of
// one cycle (the sides end where they began); the first difference is
// reported.
bool b_SamePairs(const Motion& m, Ours& ours, Peer& peer, const char* peerName, u32* checked) {
  *checked = 0;
  for (u32 f = 0; f < kFrames; ++f) {
    ours.Step(m);
    peer.Step(m);
    std::vector<u32> a = ours.pairs, b = peer.pairs;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const std::vector<u32> r = ReferencePairs(m, ours.positions);
    if (a != r || b != r || ours.positions != peer.positions) {
      std::vector<u32> onlyOurs, onlyPeer, missed;
      std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyOurs));
      std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyPeer));
      std::set_difference(r.begin(), r.end(), a.begin(), a.end(), std::back_inserter(missed));
      const u32 first = !onlyOurs.empty()   ? onlyOurs[0]
                        : !onlyPeer.empty() ? onlyPeer[0]
                        : missed.empty()    ? 0
                                            : missed[0];
      bench::ReportDifferentAnswers(
          "broad phase, %u boxes, frame %u: ours %zu pairs, %s %zu, exact %zu; %zu only ours, %zu only %s, %zu "
          "missed by ours; first such pair %u-%u",
          m.count, ours.frame, a.size(), peerName, b.size(), r.size(), onlyOurs.size(), onlyPeer.size(), peerName,
          missed.size(), first >> 16, first & 0xFFFF);
      return false;
    }
    *checked += static_cast<u32>(r.size());
  }
  return true;
}

// The touching rule tried where it matters: 4 x 4 x 4 boxes of half-size
// 0.5 on a grid of spacing 1 (face, edge and corner neighbours touch, every
// box meets its 26 neighbours at zero width), still; then the motion's
// boxes. Exact in binary, so the boxes touch to the last bit.
Motion TouchingGrid() {
  Motion m(64);
  for (u32 i = 0; i < 64; ++i) {
    m.half[i] = 0.5f;
    for (u32 f = 0; f < kFrames; ++f) {
      m.frames[f][3 * i] = 10.25f + static_cast<f32>(i % 4);
      m.frames[f][3 * i + 1] = 20.5f + static_cast<f32>(i / 4 % 4);
      m.frames[f][3 * i + 2] = 30.75f + static_cast<f32>(i / 16);
    }
  }
  return m;
}

bool b_SameTouchingPairs(u32 onDemand, bool tree) {
  const Motion grid = TouchingGrid();
  Ours ours(grid, onDemand);
  Peer peer(grid, tree);
  u32 checked = 0;
  return b_SamePairs(grid, ours, peer, tree ? "btDbvtBroadphase" : "btAxisSweep3", &checked);
}

// Our per-frame update (every list re-sorted) or on-demand update (moved
// references only) against one of Bullet's broad phases. One operation is a
// frame: the moves, the update and the list of overlapping pairs (each
// side's candidates through the exact test). The sets are compared at every
// frame of a cycle before the timing.
void BM_BroadPhase(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  const u32 onDemand = static_cast<u32>(state.range(1));
  const bool tree = state.range(2) != 0;
  const Motion motion(n);
  Ours ours(motion, onDemand);
  Peer peer(motion, tree);
  u32 checked = 0;
  if (!b_SameTouchingPairs(onDemand, tree) ||
      !b_SamePairs(motion, ours, peer, tree ? "btDbvtBroadphase" : "btAxisSweep3", &checked)) {
    state.SkipWithError("answers differ");
    return;
  }
  bench::RunPaired(
      state, 20, [&](int) { ours.Step(motion); }, [&](int) { peer.Step(motion); });
  state.counters["pairs"] = static_cast<double>(ours.pairs.size());
  state.counters["pairs_checked"] = checked;
  state.counters["our_candidates"] = ours.candidates;
  state.counters["peer_candidates"] = peer.candidates;
}
BENCHMARK(BM_BroadPhase)
    ->Args({1024, 0, 0})
    ->Args({2048, 0, 0})
    ->Args({2048, 1, 0})
    ->Args({2048, 0, 1})
    ->Args({2048, 1, 1})
    ->Repetitions(3);

// Swept spheres against triangles: the same 256 sweeps on both sides, each a
// sphere apart from its triangle at the start, falling past or onto it. Both
// answer the same question, the first contact over the sweep: its time (0
// to 1) and point on the triangle. Bullet's continuous convex cast is asked
// it with the triangle's collision margin at 0 (by default Bullet grows
// convex shapes by 0.04 and reports contact with the grown triangle); its
// conservative advancement stops once the sphere is within 0.001 of the
// triangle, so its time is at most that much travel early.
struct Sweep {
  DYN_tt_Triangle triangle;
  MTH_tt_Sphere sphere;
  DYN_Vec3 velocity;
};

// Double-precision points for the checks.
struct P3 {
  f64 x, y, z;
  P3 operator+(const P3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  P3 operator-(const P3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  P3 operator*(f64 s) const { return {x * s, y * s, z * s}; }
  f64 Dot(const P3& b) const { return x * b.x + y * b.y + z * b.z; }
  f64 Length() const { return std::sqrt(Dot(*this)); }
};
P3 ToP3(const DYN_Vec3& v) { return {v.x, v.y, v.z}; }
P3 ToP3(const MTH_tt_Vector3& v) { return {v.x, v.y, v.z}; }
P3 ToP3(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// The point of triangle abc nearest to p: p projected into the Voronoi
// region of the vertex, edge or face it falls in.
P3 ClosestOnTriangle(const P3& p, const P3& a, const P3& b, const P3& c) {
  const P3 ab = b - a, ac = c - a, ap = p - a;
  const f64 d1 = ab.Dot(ap), d2 = ac.Dot(ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const P3 bp = p - b;
  const f64 d3 = ab.Dot(bp), d4 = ac.Dot(bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const f64 vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const P3 cp = p - c;
  const f64 d5 = ab.Dot(cp), d6 = ac.Dot(cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const f64 vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const f64 va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const f64 denominator = 1.0 / (va + vb + vc);
  return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// The gap between the sweep's sphere at time t and its triangle (negative
// when they overlap).
f64 Gap(const Sweep& s, f64 t) {
  const P3 a = ToP3(s.triangle.t_Origin), b = a + ToP3(s.triangle.t_Edge1), c = a + ToP3(s.triangle.t_Edge2);
  const P3 centre = ToP3(s.sphere.t_Center) + ToP3(s.velocity) * t;
  return (centre - ClosestOnTriangle(centre, a, b, c)).Length() - s.sphere.f32_Radius;
}

// One side's answer: whether the sphere meets the triangle during the
// sweep, when and where.
struct SweepAnswer {
  bool hit = false;
  f64 time = 0;
  P3 point{0, 0, 0};
};

// The sweeps, Bullet's shapes for them and both sides' casts.
struct SweepCase {
  std::vector<Sweep> sweeps;
  std::vector<std::unique_ptr<btTriangleShape>> triangles;
  std::vector<std::unique_ptr<btSphereShape>> spheres;
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver penetration;

  SweepCase() {
    std::mt19937 rng(124);
    std::uniform_real_distribution<f32> u(-3, 3);
    while (sweeps.size() < 256) {
      const DYN_Vec3 a{u(rng), u(rng), u(rng) * 0.3f}, b{u(rng), u(rng), u(rng) * 0.3f},
          c{u(rng), u(rng), u(rng) * 0.3f};
      const DYN_Vec3 n = (c - b).Cross(b - a);
      if (n.SquaredLength() < 0.5f) continue;
      // Aimed at a point near the triangle's plane, ending short of it or
      // beyond: about a third of the sweeps meet their triangle.
      const MTH_tt_Vector3 centre{u(rng), u(rng), 2 + u(rng)};
      const DYN_Vec3 target{u(rng) * 0.7f, u(rng) * 0.7f, u(rng) * 0.3f};
      const Sweep sweep{
          DYN_Triangle(a, b, c), {centre, 0.25f + (u(rng) + 3) / 8}, (target - DYN_Vec3(centre)) * (1.0f + u(rng) / 6)};
      // Apart at the start, by more than Bullet's stopping distance.
      if (Gap(sweep, 0.0) <= 0.01) continue;
      sweeps.push_back(sweep);
    }
    for (const Sweep& s : sweeps) {
      const DYN_Vec3 v0 = s.triangle.t_Origin, v1 = v0 + s.triangle.t_Edge1, v2 = v0 + s.triangle.t_Edge2;
      triangles.emplace_back(
          new btTriangleShape(btVector3(v0.x, v0.y, v0.z), btVector3(v1.x, v1.y, v1.z), btVector3(v2.x, v2.y, v2.z)));
      triangles.back()->setMargin(0.0f);
      spheres.emplace_back(new btSphereShape(s.sphere.f32_Radius));
    }
  }
  SweepAnswer Ours(u32 i) const {
    const Sweep& s = sweeps[i];
    const DYN_Vec3 still{0, 0, 0};
    f32 t;
    i32 code;
    DYN_Vec3 contacts[DYN_kMaxContacts];
    SweepAnswer answer;
    answer.hit = DYN_b_SweepSphereTriangle(&s.triangle, &still, &s.sphere, &s.velocity, &t, 1.0f, &code, contacts);
    if (answer.hit) {
      answer.time = t;
      answer.point = ToP3(contacts[0]);
    }
    return answer;
  }
  SweepAnswer Peer(u32 i) {
    const Sweep& s = sweeps[i];
    btTransform from, to, fixed;
    from.setIdentity();
    from.setOrigin(btVector3(s.sphere.t_Center.x, s.sphere.t_Center.y, s.sphere.t_Center.z));
    to = from;
    to.setOrigin(from.getOrigin() + btVector3(s.velocity.x, s.velocity.y, s.velocity.z));
    fixed.setIdentity();
    btContinuousConvexCollision cast(spheres[i].get(), triangles[i].get(), &simplex, &penetration);
    btConvexCast::CastResult result;
    SweepAnswer answer;
    answer.hit = cast.calcTimeOfImpact(from, to, fixed, fixed, result);
    if (answer.hit) {
      answer.time = result.m_fraction;
      answer.point = ToP3(result.m_hitPoint);
    }
    return answer;
  }
};

// Both sides' answers, sweep by sweep: the same sweeps meet their triangle;
// where they do, Bullet's time is no later than ours (1e-4 of the sweep
// allowed for rounding) and no earlier than its stopping distance allows
// (the gap at its time at most 0.001 + 1e-4), and the two points lie within
// the sphere's travel between the two times plus 1e-3.
bool b_SameSweepAnswers(SweepCase& c) {
  f64 worstTime = 0, worstPoint = 0;
  u32 hits = 0;
  for (u32 i = 0; i < c.sweeps.size(); ++i) {
    const SweepAnswer ours = c.Ours(i), peer = c.Peer(i);
    const Sweep& s = c.sweeps[i];
    bool same = ours.hit == peer.hit;
    if (same && ours.hit) {
      ++hits;
      const f64 travel = ToP3(s.velocity).Length() * std::fabs(ours.time - peer.time);
      const f64 pointApart = (ours.point - peer.point).Length();
      worstTime = std::max(worstTime, std::fabs(ours.time - peer.time));
      worstPoint = std::max(worstPoint, pointApart);
      same = peer.time <= ours.time + 1e-4 && Gap(s, peer.time) <= 0.001 + 1e-4 && pointApart <= travel + 1e-3;
    }
    if (!same) {
      bench::ReportDifferentAnswers(
          "swept sphere %u: ours %s at %g (%g, %g, %g), Bullet's %s at %g (%g, %g, %g), gap at Bullet's time %g", i,
          ours.hit ? "hits" : "misses", ours.time, ours.point.x, ours.point.y, ours.point.z,
          peer.hit ? "hits" : "misses", peer.time, peer.point.x, peer.point.y, peer.point.z,
          Gap(s, peer.hit ? peer.time : 0.0));
      return false;
    }
  }
  std::printf("swept sphere-triangle: %u of %zu sweeps hit on both sides; times at most %.3g apart, points %.3g\n",
              hits, c.sweeps.size(), worstTime, worstPoint);
  return true;
}

void BM_SweepSphereTriangle(benchmark::State& state) {
  static SweepCase c;
  static const bool same = b_SameSweepAnswers(c);
  if (!same) {
    state.SkipWithError("answers differ");
    return;
  }
  u32 ourHits = 0, peerHits = 0;
  bench::RunPaired(
      state, 256,
      [&](int i) {
        const SweepAnswer a = c.Ours(static_cast<u32>(i));
        ourHits += a.hit ? 1u : 0u;
        benchmark::DoNotOptimize(a);
      },
      [&](int i) {
        const SweepAnswer a = c.Peer(static_cast<u32>(i));
        peerHits += a.hit ? 1u : 0u;
        benchmark::DoNotOptimize(a);
      });
  state.counters["our_hits"] = ourHits;
  state.counters["peer_hits"] = peerHits;
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_SweepSphereTriangle)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  // How the broad-phase rows' answers are checked.
  const char* const kPairs =
      "the same set of pairs (boxes meeting, touching included, by one exact test of each side's candidates) on "
      "both sides and by brute force, every frame of a cycle, and on a grid of touching boxes";
  return bench::RunAndCompare(
      argc, argv,
      {{"Broad phase 1024, per frame vs btAxisSweep3, overlapping pairs", "BM_BroadPhase/1024/0/0", "", kPairs},
       {"Broad phase 2048, per frame vs btAxisSweep3, overlapping pairs", "BM_BroadPhase/2048/0/0", "", kPairs},
       {"Broad phase 2048, on demand vs btAxisSweep3, overlapping pairs", "BM_BroadPhase/2048/1/0", "", kPairs},
       {"Broad phase 2048, per frame vs btDbvtBroadphase, overlapping pairs", "BM_BroadPhase/2048/0/1", "", kPairs},
       {"Broad phase 2048, on demand vs btDbvtBroadphase, overlapping pairs", "BM_BroadPhase/2048/1/1", "", kPairs},
       {"Swept sphere-triangle vs Bullet's continuous cast (margin 0)", "BM_SweepSphereTriangle", "",
        "the same sweeps hit; Bullet's time within its 0.001 stopping distance, points within the travel between"}});
}
