// Building a navigation layer (boundary edges, walls grown by the agent's
// octagon, corner nodes, the visibility graph with its ray casts and the
// silhouettes) on grid meshes of about 1k and 10k triangles with square
// holes, against a brute-force visibility graph over the same nodes: every
// node pair passing the corner-zone tests tested against every wall
// segment with the same exact test. Before timing, the two link sets are
// compared.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collision/nav_writer.h"
#include "common/compare.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/navigation/nav_internal.h"

namespace {

struct World {
  std::unique_ptr<K3D_geometric> mesh;
  COB* map = nullptr;
};

// A grid of n x n cells with one 2 x 2 hole in every 6 x 6 block (kept off
// the border).
World* NewWorld(u32 n) {
  auto* w = new World;
  coltool::NavGrid grid;
  grid.nx = grid.ny = n;
  std::mt19937 rng(n);
  for (u32 by = 1; by + 6 < n; by += 6)
    for (u32 bx = 1; bx + 6 < n; bx += 6) {
      const u32 x = bx + 1 + rng() % 3, y = by + 1 + rng() % 3;
      grid.holes.push_back({x, y, x + 2, y + 2});
    }
  w->mesh.reset(coltool::NewNavGridMesh(grid));
  w->map = COB::spo_GetNewCOBInstance(nullptr, nullptr);
  w->map->mpo_Mesh = w->mesh.get();
  return w;
}

void UnitWeights() {
  MTH_Init();
  COB::NavMeshInit();
  f32 weights[256], bits[32] = {};
  std::fill(weights, weights + 256, 1.0f);
  COB::NavPonderationSet(weights, bits);
  COB::mt_NavSearchParam.f32_AngleSlope = 0.5f;
}

World& TheWorld(u32 n) {
  static std::map<u32, World*> worlds;
  World*& w = worlds[n];
  if (w == nullptr) {
    w = NewWorld(n);
    UnitWeights();
    w->map->NavLayerBuild(0.3f, 0xFFFF);
  }
  return *w;
}

using LinkSet = std::set<std::pair<u16, u16>>;

LinkSet EngineLinks(COB_tt_Layer* layer) {
  LinkSet links;
  for (u16 i = 0; i < layer->u16_StaticLinkNb; ++i)
    links.insert({layer->pst_StaticLinks[i].au16_Node[0], layer->pst_StaticLinks[i].au16_Node[1]});
  return links;
}

// Every pair that passes the two corner-zone tests, against every segment
// of every wall (those meeting at either node's corner aside).
LinkSet BruteLinks(COB_tt_Layer* layer) {
  LinkSet links;
  const u16 n = layer->u16_StaticNodeNb;
  for (u16 i = 0; i < n; ++i)
    for (u16 j = static_cast<u16>(i + 1); j < n; ++j) {
      const COB_tt_NavNode_& a = layer->pst_StaticNodes[i];
      const COB_tt_NavNode_& b = layer->pst_StaticNodes[j];
      if (COB::NavNodeInSilhouetteZone(layer, i, b.pst_Pos) == 0 || COB::NavNodeInSilhouetteZone(layer, j, a.pst_Pos) == 0)
        continue;
      bool free = true;
      for (u16 w = 0; w < layer->u16_StaticWallNb && free; ++w) {
        const COB_tt_NavWall_* wall = &layer->pst_StaticWalls[w];
        for (u16 s = 0; s < wall->u16_VertNb && free; ++s) {
          const COB_tt_NavWallSeg_ seg{w, s};
          if (NAV_b_CornerSegment(layer, a.u16_Wall, a.u16_Corner, seg) ||
              NAV_b_CornerSegment(layer, b.u16_Wall, b.u16_Corner, seg))
            continue;
          free = COB::NavWallIntersection(wall, s, a.pst_Pos, b.pst_Pos, 0x80) == 0;
        }
      }
      if (free) links.insert({i, j});
    }
  return links;
}

// The two link sets agree (reported once per mesh).
void Check(World& w, u32 n) {
  static std::set<u32> checked;
  if (!checked.insert(n).second) return;
  COB_tt_Layer* layer = w.map->mappst_NavLayers[0].get();
  const LinkSet engine = EngineLinks(layer), brute = BruteLinks(layer);
  u32 differ = 0;
  u32 onlyEngine = 0;
  for (const auto& l : engine) onlyEngine += brute.count(l) == 0 ? 1 : 0;
  for (const auto& l : brute) differ += engine.count(l) == 0 ? 1 : 0;
  if (onlyEngine + differ != 0)
    std::fprintf(stderr, "%u links made by the build only, %u by the brute force only\n", onlyEngine, differ);
  differ += onlyEngine;
  std::fprintf(stderr, "%u triangles: %u walls, %u nodes, %zu links; %u links differ\n",
               w.mesh->mo_Elements[0].u32_GetTriangleCount(), layer->u16_StaticWallNb, layer->u16_StaticNodeNb,
               engine.size(), differ);
  if (differ != 0) bench::ReportDifferentAnswers("%u links differ on the %u x %u grid", differ, n, n);
}

void BM_LayerBuild(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  World& w = TheWorld(n);
  Check(w, n);
  for (auto _ : state) {
    UnitWeights();
    benchmark::DoNotOptimize(w.map->NavLayerBuild(0.0f, 0));
  }
}

void BM_BruteForce(benchmark::State& state) {
  const u32 n = static_cast<u32>(state.range(0));
  World& w = TheWorld(n);
  Check(w, n);
  COB_tt_Layer* layer = w.map->mappst_NavLayers[0].get();
  for (auto _ : state) benchmark::DoNotOptimize(BruteLinks(layer).size());
}

// 22 x 22 cells: about 1k triangles; 70 x 70: about 10k.
BENCHMARK(BM_LayerBuild)->Arg(22)->Arg(70)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForce)->Arg(22)->Arg(70)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Comparison> comparisons;
  for (u32 n : {22u, 70u}) {
    const std::string args = "/" + std::to_string(n);
    comparisons.push_back({std::to_string(n) + " x " + std::to_string(n) + " cells", "BM_LayerBuild" + args,
                           "BM_BruteForce" + args, "the same link set, compared once"});
  }
  return bench::RunAndCompare(argc, argv, comparisons);
}
