// The particle meta-surface: one frame of 32 balls polygonised at grid
// sizes 32, 64 and 128, with the computed and visited marks as generation
// stamps (what the engine does) and with a clear of both arrays every frame
// (the plain form). Goal: stamps faster than clears at 128, where the clears
// touch about 17 MB a frame.

#include <benchmark/benchmark.h>

#include <cmath>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "math/math_records.h"
#include "modifiers/effects/par_meta.h"
#include "platform/sys/types.h"

namespace {

// 32 balls on a ring and a spiral inside the grid.
void Balls(PAR_MetaSurface& s) {
  s.mu32_BallCount = 32;
  for (u32 b = 0; b < 32; ++b) {
    const f32 a = 0.39269908f * static_cast<f32>(b);
    const f32 r = 0.3f + 0.01f * static_cast<f32>(b);
    s.mast_Balls[b].mv_Position = {r * std::cos(a), r * std::sin(a), -0.5f + 0.03f * static_cast<f32>(b)};
    s.mast_Balls[b].mf32_Strength = 0.004f;
    s.mast_Balls[b].mu32_Color = 0xFF8080FFu;
  }
}

void Frame(benchmark::State& state, u32 clears) {
  PAR_MetaSurface s;
  s.Init();
  s.mf32_IsoLevel = 1.0f;
  s.mf32_Persistence = 0.0f;
  s.AllocGrid(static_cast<u32>(state.range(0)));
  s.mb_ClearEachFrame = clears;
  for (auto _ : state) {
    Balls(s);
    s.Polygonise();
    benchmark::DoNotOptimize(s.mu32_CellsPolygonised);
  }
  state.counters["cells"] = static_cast<double>(s.mu32_CellsPolygonised);
}

void BM_MetaStamps(benchmark::State& state) { Frame(state, 0); }
void BM_MetaClears(benchmark::State& state) { Frame(state, 1); }
BENCHMARK(BM_MetaStamps)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MetaClears)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

// Both forms polygonise the same cells into the same batch: compared on one
// frame of each grid size before timing.
void CheckSameSurface() {
  for (const u32 size : {32u, 64u, 128u}) {
    u32 cells[2], vertices[2], indices[2];
    for (u32 clears = 0; clears < 2; ++clears) {
      PAR_MetaSurface s;
      s.Init();
      s.mf32_IsoLevel = 1.0f;
      s.mf32_Persistence = 0.0f;
      s.AllocGrid(size);
      s.mb_ClearEachFrame = clears;
      Balls(s);
      s.Polygonise();
      cells[clears] = s.mu32_CellsPolygonised;
      vertices[clears] = s.mu32_VertexCount + s.mu32_MeshVertices;
      indices[clears] = s.mu32_IndexCount + 3 * s.mu32_MeshTriangles;
    }
    if (cells[0] != cells[1] || vertices[0] != vertices[1] || indices[0] != indices[1])
      bench::ReportDifferentAnswers("grid %u: stamps give %u cells, %u vertices, %u indices; clears %u, %u, %u", size,
                                    cells[0], vertices[0], indices[0], cells[1], vertices[1], indices[1]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  MTH_Init();
  CheckSameSurface();
  return bench::RunAndCompare(argc, argv,
                              {{"stamps vs clears at grid 128 (goal: faster)", "BM_MetaStamps/128", "BM_MetaClears/128", "same cells, vertices and indices"},
                               {"stamps vs clears at grid 64", "BM_MetaStamps/64", "BM_MetaClears/64"},
                               {"stamps vs clears at grid 32", "BM_MetaStamps/32", "BM_MetaClears/32"}});
}
