// Wall ray casts of a navigation layer (the straight-line test, which walks
// the triangles along the ray and tests the wall segments listed in them)
// against a brute force that tests every wall segment with the same exact
// test, in one run: 100, 1k and 10k square walls scattered over a 100 m
// grid of 1 m cells (20k triangles), rays of 1, 5, 10 and 50 m starting
// from a known triangle. Before timing, the two answers are compared on the
// benchmark's rays.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collision/nav_writer.h"
#include "common/compare.h"
#include "modifiers/collision/cob_collision.h"

namespace {

constexpr u32 kGrid = 100;  // cells a side
constexpr u32 kRays = 1024;

// A ray with the triangle under its start (node-to-node casts know it).
struct Ray {
  COB_tt_Vector3 from, to;
  u32 triangle;
};

struct World {
  std::unique_ptr<K3D_geometric> mesh;
  COB* map = nullptr;
  COB_tt_Layer* layer = nullptr;
  std::map<u32, std::vector<Ray>> rays;  // by length in metres
};

// A map over the grid with one layer holding `walls` squares of 0.4 m, each
// grounded (its segments listed in the triangles they cross).
World* NewWorld(u32 walls) {
  auto* w = new World;
  coltool::NavGrid grid;
  grid.nx = grid.ny = kGrid;
  w->mesh.reset(coltool::NewNavGridMesh(grid));
  w->map = COB::spo_GetNewCOBInstance(nullptr, nullptr);
  w->map->mpo_Mesh = w->mesh.get();
  COB::NavMeshInit();
  auto layer = std::make_unique<COB_tt_Layer>();
  COB::NavLayerInit(layer.get());
  const u32 tris = w->mesh->mo_Elements[0].u32_GetTriangleCount();
  layer->u32_ElemNb = 1;
  layer->pst_Elems = std::make_unique<COB_tt_NavElem_[]>(1);
  layer->pst_Elems[0].u32_TriNb = tris;
  layer->pst_Elems[0].ppst_Tris = std::make_unique<std::unique_ptr<COB_tt_NavTri_>[]>(tris);
  w->layer = layer.get();
  w->map->mu16_NavLayerNb = 1;
  w->map->mappst_NavLayers = std::make_unique<std::unique_ptr<COB_tt_Layer>[]>(1);
  w->map->mappst_NavLayers[0] = std::move(layer);
  std::mt19937 rng(walls);
  std::uniform_real_distribution<f32> at(1.0f, kGrid - 1.0f);
  const COB_tt_Vector3 point{0, 0, 0};
  for (u32 i = 0; i < walls; ++i) {
    const f32 x = at(rng), y = at(rng);
    const MTH_tt_Vector3 square[] = {{x, y, 0}, {x, y + 0.4f, 0}, {x + 0.4f, y + 0.4f, 0}, {x + 0.4f, y, 0}};
    const u16 wall = COB::NavWallAdd(w->layer, 1000);
    w->map->NavMinkowski_Sum(w->layer, wall, 1, &point, 4, square, nullptr, nullptr);
    w->map->NavBuildWallInfo(w->layer, wall, 2.0f, nullptr);
  }
  for (u32 length : {1u, 5u, 10u, 50u}) {
    std::uniform_real_distribution<f32> angle(0.0f, 6.2831853f);
    std::vector<Ray>& list = w->rays[length];
    while (list.size() < kRays) {
      const f32 x = at(rng), y = at(rng), a = angle(rng);
      const f32 ex = x + length * std::cos(a), ey = y + length * std::sin(a);
      if (ex < 0.5f || ey < 0.5f || ex > kGrid - 0.5f || ey > kGrid - 0.5f) continue;
      const MTH_tt_Vector3 above{x, y, 1.0f};
      u32 e = 0, t = 0;
      if (w->map->NavTriGet(&above, 2.0f, &e, &t) == 0) continue;
      list.push_back({COB_t_NavCentimetres({x, y, 0}), COB_t_NavCentimetres({ex, ey, 0}), COB_u32_NavTriId(e, t)});
    }
  }
  return w;
}

World& TheWorld(u32 walls) {
  static std::map<u32, World*> worlds;
  World*& w = worlds[walls];
  if (w == nullptr) w = NewWorld(walls);
  return *w;
}

u32 EngineCast(World& w, const Ray& r) {
  return w.map->NavWallRayCast(w.layer, &r.from, r.triangle, COB_kNavNone, COB_kNavNone, &r.to, COB_kNavNoTriangle,
                               COB_kNavNone, COB_kNavNone, COB_kNavNone, COB_kNavNone, 0);
}

u32 BruteCast(World& w, const Ray& r) {
  for (u16 i = 0; i < w.layer->u16_StaticWallNb; ++i) {
    const COB_tt_NavWall_* wall = &w.layer->pst_StaticWalls[i];
    for (u16 s = 0; s < wall->u16_VertNb; ++s)
      if (COB::NavWallIntersection(wall, s, &r.from, &r.to, 0) != 0) return 1;
  }
  return 0;
}

// The two agree on every ray (reported once per world and length).
void Check(World& w, u32 walls, u32 length) {
  static std::map<std::pair<u32, u32>, bool> checked;
  if (checked[{walls, length}]) return;
  checked[{walls, length}] = true;
  u32 differ = 0, blocked = 0;
  for (const Ray& r : w.rays[length]) {
    const u32 a = EngineCast(w, r), b = BruteCast(w, r);
    differ += a != b ? 1 : 0;
    blocked += b;
  }
  std::fprintf(stderr, "%u walls, %u m rays: %u of %u blocked, %u answers differ\n", walls, length, blocked, kRays,
               differ);
  if (differ != 0)
    bench::ReportDifferentAnswers("%u of the %u-wall, %u m rays are answered differently", differ, walls, length);
}

// Casts the world's rays in turn.
void TimeCasts(benchmark::State& state, u32 (*cast)(World&, const Ray&)) {
  const u32 walls = static_cast<u32>(state.range(0)), length = static_cast<u32>(state.range(1));
  World& w = TheWorld(walls);
  Check(w, walls, length);
  const std::vector<Ray>& rays = w.rays[length];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cast(w, rays[i]));
    i = (i + 1) % rays.size();
  }
  state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Engine(benchmark::State& state) { TimeCasts(state, EngineCast); }
void BM_BruteForce(benchmark::State& state) { TimeCasts(state, BruteCast); }

void Args(benchmark::internal::Benchmark* b) {
  for (i64 walls : {100, 1000, 10000})
    for (i64 length : {1, 5, 10, 50}) b->Args({walls, length});
}

BENCHMARK(BM_Engine)->Apply(Args);
BENCHMARK(BM_BruteForce)->Apply(Args);

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  for (u32 walls : {100, 1000, 10000})
    for (u32 length : {1, 5, 10, 50}) {
      const std::string args = "/" + std::to_string(walls) + "/" + std::to_string(length);
      comparisons.push_back({std::to_string(walls) + " walls, " + std::to_string(length) + " m rays",
                             "BM_Engine" + args, "BM_BruteForce" + args, "blocked or not, compared on every ray"});
    }
  return bench::RunAndCompare(argc, argv, comparisons);
}
