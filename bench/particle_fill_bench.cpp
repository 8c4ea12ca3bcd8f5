// Sprite fills of the particle renderer for 10,000 live particles, in
// vertices per second on one core: plain (24-byte), lit (28-byte) and
// tile-blended (36-byte) layouts written into vertex memory as the
// discardable ring hands it out, against a memcpy of the same bytes (the
// bandwidth bound of writing them). Goal: plain sprites at 0.3x of the
// memcpy or better.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "math/math_records.h"
#include "math/math_transforms.h"
#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_renderer.h"

namespace {

constexpr u32 kCount = 10000;

// An element over 10,000 live particles spread in a cube, turning.
struct Sprites {
  Sprites() : pool(kCount) {
    MTH_Init();
    model.AddPhase();
    model.mu32_MaxParticles = kCount;
    model.mu16_TilesX = model.mu16_TilesY = 4;
    e.mpo_Model = &model;
    e.mpst_Particles = pool.data();
    e.mu32_Capacity = kCount;
    e.SetPhaseCount(1);
    e.mf32_ObjectScale = 1.0f;
    MTH_TrMatrixSetIdentity(&e.mst_DisplayMatrix);
    MTH_TrMatrixSetIdentity(&e.mst_DisplayMatrixInv);
    MTH_TrMatrixSetIdentity(&e.mst_OwnerMatrix);
    for (u32 i = 0; i < kCount; ++i) {
      K3D_tt_Particule& p = pool[i];
      std::memset(static_cast<void*>(&p), 0, sizeof p);
      p.v_Position = {static_cast<f32>(i % 100), static_cast<f32>(i / 100 % 100), static_cast<f32>(i % 7)};
      p.st_Blend = {0xFF808080u, 0.2f, 0.3f, 0.2f, 0.25f, 0.25f, 0.5f, 0.5f};
      p.af32_Angles[0] = 0.01f * static_cast<f32>(i);
      p.f32_Age = 0.001f * static_cast<f32>(i);
      p.u16_PrevLive = i == 0 ? PAR_kNoParticle : static_cast<u16>(i - 1);
      p.u16_NextLive = i + 1 == kCount ? PAR_kNoParticle : static_cast<u16>(i + 1);
    }
    e.mu16_LiveHead = 0;
    e.mu32_LiveCount = e.mu32_SlotCount = kCount;
    e.pu32_PhaseCounts()[0] = kCount;
    e.mu32_NumVertices = 4 * kCount;
  }
  ~Sprites() { e.mpo_Model = nullptr; }
  K3D_PArticleModel model;
  std::vector<K3D_tt_Particule> pool;
  K3D_PARticule_Elem e;
};

void Fill(benchmark::State& state, u32 format, u32 stride) {
  Sprites s;
  std::vector<u8> ring(static_cast<size_t>(4) * kCount * stride);
  for (auto _ : state) {
    s.e.WriteSprites(ring.data(), format, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4 * kCount);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ring.size()));
}

void BM_FillPlain(benchmark::State& state) { Fill(state, PAR_kFormatPlain, 24); }
void BM_FillLit(benchmark::State& state) { Fill(state, PAR_kFormatLit, 28); }
void BM_FillTileBlended(benchmark::State& state) { Fill(state, PAR_kFormatBlend, 36); }
BENCHMARK(BM_FillPlain);
BENCHMARK(BM_FillLit);
BENCHMARK(BM_FillTileBlended);

// The bound: copying the plain fill's bytes (vertices per second as the
// copy moves them).
void BM_MemcpyPlainBytes(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(4) * kCount * 24;
  std::vector<u8> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4 * kCount);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyPlainBytes);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(64u << 20)) return 1;
  MTH_Init();
  return bench::RunAndCompare(argc, argv,
                              {{"plain sprites vs memcpy of their bytes (goal >= 0.3x)", "BM_FillPlain", "BM_MemcpyPlainBytes"},
                               {"lit sprites vs memcpy of the plain bytes", "BM_FillLit", "BM_MemcpyPlainBytes"},
                               {"tile-blended sprites vs memcpy of the plain bytes", "BM_FillTileBlended",
                                "BM_MemcpyPlainBytes"}});
}
