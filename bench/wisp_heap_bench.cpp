// The base library's general heap against the C library's allocator on the
// engine arena benchmark's game-like mix (small exact sizes, larger blocks,
// resizes, short-lived temporaries), on one thread and on four threads
// sharing one heap, and on a churn of small blocks of one size.

#include <benchmark/benchmark.h>

#include <vector>

#include "common/compare.h"
#include "common/mixed_allocation.h"
#include "wisp/memory/dl_heap.h"

namespace {

Wisp::DLMallocAllocator* g_Heap = nullptr;

struct WispHeap {
  static void* Alloc(u32 n) { return g_Heap->Allocate(n); }
  static void* Realloc(void* p, u32 n) { return g_Heap->Reallocate(p, n); }
  static void Free(void* p) { g_Heap->Free(p); }
  static void* AllocTmp(u32 n) { return g_Heap->Allocate(n); }
  static void FreeTmp(void* p) { g_Heap->Free(p); }
};

using bench::Glibc;

template <class A>
void BM_Mixed(benchmark::State& state) {
  bench::RunMixed<A>(state);
}

BENCHMARK_TEMPLATE(BM_Mixed, WispHeap)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, Glibc)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, WispHeap)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, Glibc)->Threads(4)->UseRealTime();

template <class A>
void BM_SmallChurn(benchmark::State& state) {
  std::vector<void*> live(256, nullptr);
  for (auto _ : state) {
    for (void*& p : live) p = A::Alloc(48);
    for (void* p : live) A::Free(p);
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK_TEMPLATE(BM_SmallChurn, WispHeap);
BENCHMARK_TEMPLATE(BM_SmallChurn, Glibc);

}  // namespace

int main(int argc, char** argv) {
  Wisp::DLMallocAllocator heap;
  g_Heap = &heap;
  return bench::RunAndCompare(
      argc, argv,
      {{"mixed, one thread: Wisp heap vs glibc", "BM_Mixed<WispHeap>/real_time", "BM_Mixed<Glibc>/real_time"},
       {"mixed, four threads: Wisp heap vs glibc", "BM_Mixed<WispHeap>/real_time/threads:4",
        "BM_Mixed<Glibc>/real_time/threads:4"},
       {"small churn: Wisp heap vs glibc", "BM_SmallChurn<WispHeap>", "BM_SmallChurn<Glibc>"}});
}
