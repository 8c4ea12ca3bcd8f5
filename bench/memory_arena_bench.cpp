// The engine arena against the C library's allocator on a game-like mix:
// many small blocks of exact sizes, some larger ones, resizes and short-lived
// temporary records, on one thread and on four threads sharing the allocator.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "common/mixed_allocation.h"

namespace {

struct Arena {
  static void* Alloc(u32 n) { return MEM_gpo_Main->p_Alloc(n); }
  static void* Realloc(void* p, u32 n) { return MEM_gpo_Main->p_Realloc(p, n); }
  static void Free(void* p) { MEM_gpo_Main->Free(p); }
  static void* AllocTmp(u32 n) { return MEM_gpo_Main->p_AllocTmp(n); }
  static void FreeTmp(void* p) { MEM_gpo_Main->FreeTmp(p); }
};

using bench::Glibc;

template <class A>
void BM_Mixed(benchmark::State& state) {
  bench::RunMixed<A>(state);
}

BENCHMARK_TEMPLATE(BM_Mixed, Arena)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, Glibc)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, Arena)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, Glibc)->Threads(4)->UseRealTime();

template <class A>
void BM_SmallExact(benchmark::State& state) {
  std::vector<void*> live(256, nullptr);
  for (auto _ : state) {
    for (void*& p : live) p = A::Alloc(48);
    for (void* p : live) A::Free(p);
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK_TEMPLATE(BM_SmallExact, Arena);
BENCHMARK_TEMPLATE(BM_SmallExact, Glibc);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(1536u << 20)) return 1;
  return bench::RunAndCompare(
      argc, argv,
      {{"mixed, one thread: arena vs glibc", "BM_Mixed<Arena>/real_time", "BM_Mixed<Glibc>/real_time"},
       {"mixed, four threads: arena vs glibc", "BM_Mixed<Arena>/real_time/threads:4",
        "BM_Mixed<Glibc>/real_time/threads:4"},
       {"small exact size: arena vs glibc", "BM_SmallExact<Arena>", "BM_SmallExact<Glibc>"}});
}
