// State-object lookups of the graphics driver's state cache against
// absl::flat_hash_map, in the same run: 8-byte blend, 12-byte depth-stencil
// and 16-byte sampler descriptors. Each round looks up 1024 descriptors drawn
// at random from 256 distinct ones (all present, as in a frame, where every
// state was made on its first use), each lookup taking and dropping a
// reference as the cache's callers do. The ratio printed is absl's time over
// the cache's (above 1 when the cache is faster).

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "driver/grd_state_cache.h"

namespace {

constexpr u32 kDistinct = 256;
constexpr u32 kQueries = 1024;
constexpr int kRounds = 2000;

GRD_tt_BlendStateDesc MakeBlend(std::mt19937& rng) {
  GRD_tt_BlendStateDesc d;
  d.SetBlendEnable(rng() & 1);
  d.SetBlend(rng() % 5, rng() % 12, rng() % 12);
  d.SetWriteMask(rng() & 0xFFFF);
  return d;
}
GRD_tt_DepthStencilStateDesc MakeDepth(std::mt19937& rng) {
  GRD_tt_DepthStencilStateDesc d(rng() & 1, rng() & 1);
  d.SetDepthFunc(rng() % 8);
  d.au32_Words[0] |= (rng() & 0xFFFF0000u) & ~0x800u;
  d.au32_Words[2] = (d.au32_Words[2] & 0x00FFFFFFu) | ((rng() & 0xFF) << 24);
  return d;
}
GRD_tt_SamplerStateDesc MakeSampler(std::mt19937& rng) {
  GRD_tt_SamplerStateDesc d;
  d.u8_Filter = static_cast<u8>(rng() % 7);
  for (u8& a : d.au8_Address) a = static_cast<u8>(rng() % 5);
  d.u8_MaxMipLevel = static_cast<u8>(rng() % 12);
  d.u8_MaxAnisotropy = static_cast<u8>(1 + rng() % 16);
  d.f32_MipLodBias = static_cast<f32>(rng() % 8) * 0.25f - 1.0f;
  return d;
}

// The descriptor's words as the reference map's key (absl hashes arrays).
template <class Desc>
auto Key(const Desc& d) {
  std::array<u32, sizeof(Desc) / 4> key;
  std::memcpy(key.data(), &d, sizeof d);
  return key;
}

template <class Desc, class State, Desc (*Make)(std::mt19937&), State* (GRD_StateCache::*Get)(const Desc&)>
void BM_Lookup(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<Desc> distinct;
  for (u32 i = 0; i < kDistinct; ++i) distinct.push_back(Make(rng));
  std::vector<Desc> queries;
  for (u32 i = 0; i < kQueries; ++i) queries.push_back(distinct[rng() % kDistinct]);

  GRD_StateCache cache;
  absl::flat_hash_map<decltype(Key(distinct[0])), State*> reference;
  std::vector<State*> owned;
  for (const Desc& d : distinct) {
    State* s = (cache.*Get)(d);
    s->Release();
    if (reference.emplace(Key(d), nullptr).second) {
      owned.push_back(new State(d));
      reference[Key(d)] = owned.back();
    }
  }
  u32 sink = 0;
  bench::RunPaired(
      state, static_cast<int>(kQueries),
      [&](int i) {
        State* s = (cache.*Get)(queries[static_cast<u32>(i)]);
        sink += s->u16_RefCount;
        s->Release();
      },
      [&](int i) {
        State* s = reference.find(Key(queries[static_cast<u32>(i)]))->second;
        s->AddRef();
        sink += s->u16_RefCount;
        s->Release();
      });
  benchmark::DoNotOptimize(sink);
  for (State* s : owned) s->Release();
}

void BM_Blend8(benchmark::State& s) {
  BM_Lookup<GRD_tt_BlendStateDesc, GRD_BlendState, MakeBlend, &GRD_StateCache::po_GetBlendState>(s);
}
void BM_DepthStencil12(benchmark::State& s) {
  BM_Lookup<GRD_tt_DepthStencilStateDesc, GRD_DepthStencilState, MakeDepth, &GRD_StateCache::po_GetDepthStencilState>(s);
}
void BM_Sampler16(benchmark::State& s) {
  BM_Lookup<GRD_tt_SamplerStateDesc, GRD_SamplerState, MakeSampler, &GRD_StateCache::po_GetSamplerState>(s);
}
BENCHMARK(BM_Blend8)->Iterations(kRounds);
BENCHMARK(BM_DepthStencil12)->Iterations(kRounds);
BENCHMARK(BM_Sampler16)->Iterations(kRounds);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(64u << 20)) return 1;
  const std::string rounds = "/iterations:" + std::to_string(kRounds);
  return bench::RunAndCompare(argc, argv,
                              {{"blend (8 B) cache vs flat_hash_map", "BM_Blend8" + rounds, ""},
                               {"depth-stencil (12 B) cache vs flat_hash_map", "BM_DepthStencil12" + rounds, ""},
                               {"sampler (16 B) cache vs flat_hash_map", "BM_Sampler16" + rounds, ""}});
}
