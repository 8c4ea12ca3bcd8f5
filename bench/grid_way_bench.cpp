// Grid way finding (GRI::u32_ShortWay) against the Boost Graph Library's A*
// over the same cells, in one run. The grid's search closes the open cell of
// lowest cost, where entering a cell costs 2 plus the cell's Manhattan
// distance to the target: a shortest-path search under those weights, so
// the peer is astar_search over a graph of the same cells and moves (eight
// neighbours, no diagonal past a blocked side cell) with the same
// target-dependent weights and an admissible heuristic. Before timing, both
// sides find every way of the set and the costs of their ways must be equal.
//
// Two sets over a 200 x 200 cell window:
//  - short: 22% blocked cells at random, ways of 10 to 60 cells;
//  - caps: long walls with few gaps, ways between cells 60 to 120 apart
//    whose searches close thousands of cells (near the grid's lists of 2000
//    open and 4000 closed cells; searches that outgrow them find no way by
//    design and are left out).

#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <boost/property_map/function_property_map.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/compare.h"
#include "modifiers/navigation/gri_grid.h"

namespace {

constexpr i32 kSide = 200;  // window cells a side (8 x 8 tiles of 25)
constexpr u32 kQueries = 256;
constexpr u32 kMaxPoints = GRI_kMaxClosed + 1;
constexpr u8 kBlocked = 0x87;  // static, mark 7 (a default filter)
constexpr f32 kRadius = 0.4f;  // within one cell: the cell alone decides

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;
using Edge = boost::graph_traits<Graph>::edge_descriptor;

struct Query {
  i32 sx, sy, tx, ty;
};

i32 WayIndex(i32 x, i32 y) { return y * kSide + x; }
i32 WayManhattan(i32 x, i32 y, i32 tx, i32 ty) { return std::abs(x - tx) + std::abs(y - ty); }

// One set: the grid, the peer's graph over the same cells and the queries.
struct WaySet {
  std::unique_ptr<GRI> grid;
  std::vector<u8> blocked;  // by cell index
  std::unique_ptr<Graph> graph;
  std::vector<Query> queries;
  std::vector<MTH_tt_Vector3> way;
  // The peer's maps, sized once; a search resets what it touched.
  std::vector<Vertex> pred;
  std::vector<f32> dist, cost;
  std::vector<boost::default_color_type> color;
  std::vector<Vertex> touched;
  u64 peerExamined = 0;

  bool Blocked(i32 x, i32 y) const {
    return x < 0 || y < 0 || x >= kSide || y >= kSide || blocked[static_cast<size_t>(WayIndex(x, y))] != 0;
  }
};

// The grid's moves: four sides, then four diagonals whose two side cells are
// free.
void WayBuildGraph(WaySet* s) {
  static constexpr i32 kMoves[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  s->graph = std::make_unique<Graph>(static_cast<size_t>(kSide) * kSide);
  for (i32 y = 0; y < kSide; ++y)
    for (i32 x = 0; x < kSide; ++x) {
      if (s->Blocked(x, y)) continue;
      for (const auto& m : kMoves) {
        const i32 nx = x + m[0], ny = y + m[1];
        if (s->Blocked(nx, ny)) continue;
        if (m[0] != 0 && m[1] != 0 && (s->Blocked(x + m[0], y) || s->Blocked(x, y + m[1]))) continue;
        boost::add_edge(static_cast<Vertex>(WayIndex(x, y)), static_cast<Vertex>(WayIndex(nx, ny)), *s->graph);
      }
    }
  const size_t n = boost::num_vertices(*s->graph);
  s->pred.resize(n);
  for (size_t v = 0; v < n; ++v) s->pred[v] = v;
  s->dist.assign(n, std::numeric_limits<f32>::max());
  s->cost.assign(n, std::numeric_limits<f32>::max());
  s->color.assign(n, boost::white_color);
}

std::unique_ptr<GRI> WayNewGrid(const std::vector<u8>& blocked) {
  auto g = std::make_unique<GRI>();
  const u16 tiles = kSide / 25;
  g->mu16_GridWidth = g->mu16_WindowWidth = tiles;
  g->mu16_GridHeight = g->mu16_WindowHeight = tiles;
  g->mu8_TileWidth = g->mu8_TileHeight = 25;
  g->mo_TileOffsets.assign(static_cast<size_t>(tiles) * tiles, GRI_kNoTile);
  g->mo_TileOverrides.assign(static_cast<size_t>(tiles) * tiles, {});
  g->mo_WindowCells.assign(static_cast<size_t>(kSide) * kSide, 0);
  g->mo_SearchCells.assign(static_cast<size_t>(kSide) * kSide, GRI_tt_SearchCell{});
  for (i32 y = 0; y < kSide; ++y)
    for (i32 x = 0; x < kSide; ++x)
      if (blocked[static_cast<size_t>(WayIndex(x, y))] != 0) *g->pu8_GetCell(x, y) = kBlocked;
  return g;
}

MTH_tt_Vector3 WayCentre(i32 x, i32 y) { return {static_cast<f32>(x) + 0.5f, static_cast<f32>(y) + 0.5f, 0.0f}; }

// The grid's way from s to t: its cost under the shared weights, or -1 when
// it found none or its way is not a chain of moves from s to t.
f32 OursWay(WaySet* s, const Query& q) {
  const MTH_tt_Vector3 from = WayCentre(q.sx, q.sy), to = WayCentre(q.tx, q.ty);
  const u32 n = GRI::u32_ShortWay(nullptr, s->grid.get(), s->grid.get(), &from, &to, s->way.data(), 1, 0, 1.0e6f,
                                  kSide, kMaxPoints, kRadius, 1);
  if (n == 0) return -1.0f;
  // way[0] is the target's cell, way[n - 1] the start's.
  f32 total = 0.0f;
  for (u32 i = n - 1; i > 0; --i) {
    const i32 x = static_cast<i32>(s->way[i].x), y = static_cast<i32>(s->way[i].y);
    const i32 nx = static_cast<i32>(s->way[i - 1].x), ny = static_cast<i32>(s->way[i - 1].y);
    if (std::abs(nx - x) > 1 || std::abs(ny - y) > 1 || s->Blocked(nx, ny)) return -1.0f;
    total += 2.0f + static_cast<f32>(WayManhattan(nx, ny, q.tx, q.ty));
  }
  const bool ends = static_cast<i32>(s->way[n - 1].x) == q.sx && static_cast<i32>(s->way[n - 1].y) == q.sy &&
                    static_cast<i32>(s->way[0].x) == q.tx && static_cast<i32>(s->way[0].y) == q.ty;
  return ends ? total : -1.0f;
}

// The peer's heuristic: at least max(|dx|, |dy|) more steps, each costing 2,
// and the Manhattan distance of the cells entered falls by at most 2 a step.
struct WayHeuristic : boost::astar_heuristic<Graph, f32> {
  i32 tx, ty;
  f32 operator()(Vertex v) const {
    const i32 x = static_cast<i32>(v) % kSide, y = static_cast<i32>(v) / kSide;
    const i32 c = std::max(std::abs(x - tx), std::abs(y - ty)), m = WayManhattan(x, y, tx, ty);
    const i32 k = m > 0 ? std::min(c, (m - 1) / 2) : 0;
    return static_cast<f32>(2 * c + k * m - k * (k + 1));
  }
};

struct WayFound {};

// Stops at the target (the library's way of ending a search early) and
// keeps the vertices it touched so that the next search resets only those.
struct WayVisitor : boost::default_astar_visitor {
  Vertex goal;
  WaySet* set;
  void discover_vertex(Vertex v, const Graph&) const { set->touched.push_back(v); }
  void examine_vertex(Vertex v, const Graph&) const {
    ++set->peerExamined;
    if (v == goal) throw WayFound{};
  }
};

// The peer's cost of the way from s to t, or -1 when it found none.
f32 PeerWay(WaySet* s, const Query& q) {
  const Vertex start = static_cast<Vertex>(WayIndex(q.sx, q.sy)), goal = static_cast<Vertex>(WayIndex(q.tx, q.ty));
  const Graph& g = *s->graph;
  const i32 tx = q.tx, ty = q.ty;
  auto weight = boost::make_function_property_map<Edge, f32>([&g, tx, ty](const Edge& e) {
    const i32 v = static_cast<i32>(boost::target(e, g));
    return 2.0f + static_cast<f32>(WayManhattan(v % kSide, v / kSide, tx, ty));
  });
  WayHeuristic h;
  h.tx = tx;
  h.ty = ty;
  WayVisitor vis;
  vis.goal = goal;
  vis.set = s;
  s->touched.push_back(start);
  s->dist[start] = 0.0f;
  s->cost[start] = h(start);
  f32 found = -1.0f;
  try {
    boost::astar_search_no_init(
        g, start, h, vis, s->pred.data(), s->cost.data(), s->dist.data(), weight,
        boost::make_iterator_property_map(s->color.begin(), boost::get(boost::vertex_index, g)),
        boost::get(boost::vertex_index, g), std::less<f32>(), std::plus<f32>(), std::numeric_limits<f32>::max(), 0.0f);
  } catch (const WayFound&) {
    found = s->dist[goal];
  }
  for (Vertex v : s->touched) {
    s->pred[v] = v;
    s->dist[v] = s->cost[v] = std::numeric_limits<f32>::max();
    s->color[v] = boost::white_color;
  }
  s->touched.clear();
  return found;
}

// Queries between free cells at a Chebyshev distance in [lo, hi] that both
// sides find, with equal costs; any disagreement is reported.
void WayPickQueries(WaySet* s, u32 seed, i32 lo, i32 hi) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<i32> cell(0, kSide - 1);
  u32 tries = 0;
  while (s->queries.size() < kQueries && ++tries < 100000) {
    const Query q{cell(rng), cell(rng), cell(rng), cell(rng)};
    const i32 d = std::max(std::abs(q.tx - q.sx), std::abs(q.ty - q.sy));
    if (d < lo || d > hi || s->Blocked(q.sx, q.sy) || s->Blocked(q.tx, q.ty)) continue;
    const f32 ours = OursWay(s, q), peer = PeerWay(s, q);
    // Walled off, or a search that outgrows the grid's lists (which ends
    // without a way by design): not a way both sides can time.
    const bool full = GRI_u32_LastSearchClosed() == GRI_kMaxClosed || GRI_u32_LastSearchOpen() == GRI_kMaxOpen;
    if (peer < 0.0f || (ours < 0.0f && full)) continue;
    if (ours != peer) {
      bench::ReportDifferentAnswers("way (%d, %d) to (%d, %d): cost %.1f, the peer's %.1f", q.sx, q.sy, q.tx, q.ty,
                                    static_cast<double>(ours), static_cast<double>(peer));
      continue;
    }
    s->queries.push_back(q);
  }
}

WaySet* WayNewSet(bool caps) {
  auto* s = new WaySet;
  s->blocked.assign(static_cast<size_t>(kSide) * kSide, 0);
  std::mt19937 rng(caps ? 7 : 3);
  if (!caps) {
    std::bernoulli_distribution wall(0.22);
    for (u8& b : s->blocked) b = wall(rng) ? 1 : 0;
  } else {
    // Walls across every 16 cells, alternately along x and y, each with
    // three gaps of 3 cells: detours through open rooms.
    std::uniform_int_distribution<i32> gap(2, kSide - 5);
    for (i32 line = 8; line < kSide; line += 16) {
      const bool across = (line / 16) % 2 == 0;
      const i32 g1 = gap(rng), g2 = gap(rng), g3 = gap(rng);
      for (i32 v = 0; v < kSide; ++v) {
        if ((v >= g1 && v < g1 + 3) || (v >= g2 && v < g2 + 3) || (v >= g3 && v < g3 + 3)) continue;
        const i32 x = across ? v : line, y = across ? line : v;
        s->blocked[static_cast<size_t>(WayIndex(x, y))] = 1;
      }
    }
  }
  GRI_ResetCapacityFilters();
  GRI_DefaultFilters();
  s->grid = WayNewGrid(s->blocked);
  s->way.resize(kMaxPoints + 1);
  WayBuildGraph(s);
  if (caps)
    WayPickQueries(s, 11, 60, 120);
  else
    WayPickQueries(s, 5, 10, 60);
  s->peerExamined = 0;
  return s;
}

WaySet& TheSet(bool caps) {
  static WaySet* sets[2] = {nullptr, nullptr};
  WaySet*& s = sets[caps ? 1 : 0];
  if (s == nullptr) {
    s = WayNewSet(caps);
    std::fprintf(stderr, "%s: %zu ways, costs equal on both sides\n", caps ? "caps" : "short", s->queries.size());
  }
  return *s;
}

void WayTime(benchmark::State& state, bool caps) {
  WaySet& s = TheSet(caps);
  if (s.queries.empty()) {
    state.SkipWithError("no ways");
    return;
  }
  u32 ours = 0, peer = 0;
  u64 closed = 0;
  const u64 examinedBefore = s.peerExamined;
  bench::RunPaired(
      state, 16,
      [&](int) {
        benchmark::DoNotOptimize(OursWay(&s, s.queries[ours]));
        closed += GRI_u32_LastSearchClosed();
        ours = (ours + 1) % s.queries.size();
      },
      [&](int) {
        benchmark::DoNotOptimize(PeerWay(&s, s.queries[peer]));
        peer = (peer + 1) % s.queries.size();
      });
  const u64 peerWays = std::max<u64>(1, state.iterations() * 16);
  state.counters["peer_cells_examined"] = static_cast<double>(s.peerExamined - examinedBefore) / peerWays;
  state.counters["cells_closed"] = static_cast<double>(closed) / peerWays;
}

void BM_GridWayShort(benchmark::State& state) { WayTime(state, false); }
void BM_GridWayCaps(benchmark::State& state) { WayTime(state, true); }

BENCHMARK(BM_GridWayShort);
BENCHMARK(BM_GridWayCaps);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndCompare(argc, argv,
                              {{"grid ways of 10-60 cells vs BGL A* (ways/s ratio)", "BM_GridWayShort", ""},
                               {"grid ways 60-120 cells apart near the list caps vs BGL A* (ways/s ratio)",
                                "BM_GridWayCaps", ""}});
}
