// Reading a mesh chunk of 100k triangles (a 224 x 224 grid: points, one
// normal, a light point and a UV per point, one element, game materials and
// the vertex source tables; about 6 MB) against memcpy of the same bytes,
// in turns in one run. The ratio printed is memcpy's time over the
// reader's: the reader's share of memcpy's bandwidth (goal: at least 0.1).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "records/mesh_writer.h"
#include "visual/k3d_geometric.h"

namespace {

constexpr uint32_t kCells = 224;  // 2 x 224 x 224 = 100352 triangles

std::vector<u8> GridChunk() {
  rec::MeshRecord m;
  const uint32_t side = kCells + 1;
  m.pointCount = side * side;
  m.normalCount = 1;
  m.uvCount = m.pointCount;
  m.normals = {0, 0, 1};
  rec::MeshElement e;
  std::vector<uint32_t> ids;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const uint16_t p = static_cast<uint16_t>(y * side + x);
      m.points.insert(m.points.end(), {static_cast<float>(x), static_cast<float>(y), 0.0f});
      m.uvs.insert(m.uvs.end(), {static_cast<float>(x) / kCells, static_cast<float>(y) / kCells});
      m.lightPoints.insert(m.lightPoints.end(), {p, 0});
      for (int t = 0; t < 5; ++t) m.vertexSources[t].push_back(t == 2 ? 0 : p);
      if (x == kCells || y == kCells) continue;
      const uint16_t a = p, b = static_cast<uint16_t>(p + 1), c = static_cast<uint16_t>(p + side),
                     d = static_cast<uint16_t>(p + side + 1);
      e.triangles.push_back(rec::MeshTriangle{{a, b, d}, {a, b, d}});
      e.triangles.push_back(rec::MeshTriangle{{a, d, c}, {a, d, c}});
      ids.push_back(1 | 2u << 16);
      ids.push_back(1 | 2u << 16);
    }
  }
  m.elements.push_back(std::move(e));
  m.gameMaterials.push_back(std::move(ids));
  return rec::WriteMesh(m);
}

void BM_MeshLoad100k(benchmark::State& state) {
  std::vector<u8> chunk = GridChunk();
  std::vector<u8> copy(chunk.size());
  K3D_geometric mesh;
  u32 failures = 0;
  bench::RunPaired(
      state, 1,
      [&](int) {
        u8* cursor = chunk.data();
        if (!mesh.b_LoadFromBuffer(cursor, static_cast<u32>(chunk.size()), 1) ||
            cursor != chunk.data() + chunk.size())
          ++failures;
        benchmark::DoNotOptimize(mesh.mo_Elements.data());
      },
      [&](int) {
        std::memcpy(copy.data(), chunk.data(), chunk.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
      });
  if (failures != 0 || mesh.mo_Elements.empty() || mesh.mo_Elements[0].mo_Triangles.size() != 2 * kCells * kCells)
    state.SkipWithError("the grid chunk did not load");
  state.counters["bytes"] = static_cast<double>(chunk.size());
}
BENCHMARK(BM_MeshLoad100k)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  return bench::RunAndCompare(argc, argv,
                              {{"mesh chunk 100k triangles vs memcpy", "BM_MeshLoad100k/iterations:40", ""}});
}
