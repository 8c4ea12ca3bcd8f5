// Particle update of a 10,000-particle emitter, full and fast path, in
// particles per second on one core, against two bounds measured in the same
// run: a memcpy over the pool's bytes (the memory-bandwidth bound of one
// pass) and a plain struct-of-arrays loop doing the same integration
// (speed += acceleration x dt, position += speed x dt, age += dt). The
// flocking constraint is timed at 1,000 and 10,000 particles to show its
// cost grows with the square of the pool.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/memory/memory_arena.h"
#include "base/timer/tim_frame_timer.h"
#include "common/compare.h"
#include "base/containers/mem_pool_allocator.h"
#include "math/math_records.h"
#include "math/math_transforms.h"
#include "modifiers/effects/par_modifier.h"
#include "platform/sys/random.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kCount = 10000;
constexpr f32 kDt = 1e-4f;  // long-lived particles: no death while timed

// A modifier with one emitter whose pool is full of moving particles.
struct Emitter {
  explicit Emitter(u32 count, u32 flocking = 0) {
    sys::SeedRand(3);
    owner = new OBJ;
    owner->b_Create(0, nullptr);
    model = new K3D_PArticleModel;
    model->mu32_MaxParticles = count;
    model->mu32_Flags = PAR_kModelBurst;
    model->mu32_BurstCount = count;
    model->mu32_SpeedMode = 6;
    model->mf32_SpeedMin = 1.0f;
    model->mf32_SpeedMax = 2.0f;
    model->mv_AccelMin = {0, 0, -10};
    model->mv_AccelMax = {0, 0, -9};
    model->AddPhase();
    model->mpt_Phases[0].mf32_LifeMin = model->mpt_Phases[0].mf32_LifeMax = 1e6f;
    par = new PAR;
    par->mpo_Owner = owner;
    par->SubSystem_SetNumber(1);
    par->po_SubSystem_Create(0, 0xFF);
    par->LinkParticleModel(0, model);
    model->Destroy(1);  // the emitter holds the model now
    par->Reinit();
    par->mf32_ObjectScale = 1.0f;
    e = par->po_SubSystem_Get(0);
    e->b_AllocParticles(model);
    TIM_gf_DT = kDt;
    e->Generate(nullptr);
    if (flocking != 0) {
      e->SetConstraintId(0, 10);
      const f32 params[3] = {0.5f, 1.0f, 0.5f};
      std::memcpy(model->mast_Constraints[0].mau32_Params, params, sizeof params);
    }
  }
  ~Emitter() {
    par->Destroy(1, 0);
    delete owner;
  }
  OBJ* owner;
  K3D_PArticleModel* model;
  PAR* par;
  PAR_subsystem* e;
};

void BM_UpdateFull(benchmark::State& state) {
  Emitter em(kCount);
  TIM_gf_DT = kDt;
  for (auto _ : state) benchmark::DoNotOptimize(em.e->Update());
  state.SetItemsProcessed(state.iterations() * em.e->mu32_LiveCount);
}
BENCHMARK(BM_UpdateFull);

void BM_UpdateFast(benchmark::State& state) {
  Emitter em(kCount);
  TIM_gf_DT = kDt;
  for (auto _ : state) benchmark::DoNotOptimize(em.e->UpdateFast());
  state.SetItemsProcessed(state.iterations() * em.e->mu32_LiveCount);
}
BENCHMARK(BM_UpdateFast);

// The same integration over plain arrays.
struct Plain {
  std::vector<f32> px, py, pz, vx, vy, vz, ax, ay, az, age;
  explicit Plain(const PAR_subsystem& e) {
    for (u16 i = e.mu16_LiveHead; i != PAR_kNoParticle; i = e.mpst_Particles[i].u16_NextLive) {
      const K3D_tt_Particule& p = e.mpst_Particles[i];
      px.push_back(p.v_Position.x), py.push_back(p.v_Position.y), pz.push_back(p.v_Position.z);
      vx.push_back(p.v_Speed.x), vy.push_back(p.v_Speed.y), vz.push_back(p.v_Speed.z);
      ax.push_back(p.v_Acceleration.x), ay.push_back(p.v_Acceleration.y), az.push_back(p.v_Acceleration.z);
      age.push_back(p.f32_Age);
    }
  }
  void Step(f32 dt, f32 scale) {
    const size_t n = px.size();
    const f32 step = scale * dt;
    for (size_t i = 0; i < n; ++i) {
      vx[i] += ax[i] * dt, vy[i] += ay[i] * dt, vz[i] += az[i] * dt;
      px[i] += vx[i] * step, py[i] += vy[i] * step, pz[i] += vz[i] * step;
      age[i] += dt;
    }
  }
};

void BM_PlainLoop(benchmark::State& state) {
  Emitter em(kCount);
  Plain plain(*em.e);
  // Both sides agree on one step before the timing.
  TIM_gf_DT = kDt;
  em.e->UpdateFast();
  plain.Step(kDt, 1.0f);
  const K3D_tt_Particule& head = em.e->mpst_Particles[em.e->mu16_LiveHead];
  if (head.v_Position.z != plain.pz[0] || head.v_Speed.z != plain.vz[0])
    bench::ReportDifferentAnswers("fast update and plain loop moved the first particle differently");
  for (auto _ : state) {
    plain.Step(kDt, 1.0f);
    benchmark::DoNotOptimize(plain.pz.data());
  }
  state.SetItemsProcessed(state.iterations() * plain.px.size());
}
BENCHMARK(BM_PlainLoop);

void BM_PoolMemcpy(benchmark::State& state) {
  Emitter em(kCount);
  const size_t bytes = sizeof(K3D_tt_Particule) * em.e->mu32_SlotCount;
  std::vector<char> copy(bytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), em.e->mpst_Particles, bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * em.e->mu32_SlotCount);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PoolMemcpy);

void BM_Flocking(benchmark::State& state) {
  Emitter em(static_cast<u32>(state.range(0)), 1);
  TIM_gf_DT = kDt;
  for (auto _ : state) benchmark::DoNotOptimize(em.e->Update());
  state.SetItemsProcessed(state.iterations() * em.e->mu32_LiveCount);
}
BENCHMARK(BM_Flocking)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  MEM_PoolAllocator_S<OBJ>::InitPool(16);
  MTH_Init();
  const int status = bench::RunAndCompare(
      argc, argv,
      {{"fast update vs plain struct-of-arrays loop (goal >= 0.5x)", "BM_UpdateFast", "BM_PlainLoop"},
       {"full update vs plain struct-of-arrays loop (goal >= 0.25x)", "BM_UpdateFull", "BM_PlainLoop"},
       {"fast update vs memcpy of the pool (bandwidth bound)", "BM_UpdateFast", "BM_PoolMemcpy"},
       {"flocking: 10,000 vs 1,000 particles (per particle)", "BM_Flocking/10000", "BM_Flocking/1000"}});
  MEM_PoolAllocator_S<OBJ>::ReleasePool();
  return status;
}
