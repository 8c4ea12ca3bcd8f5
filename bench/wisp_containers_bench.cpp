// The base library's vector, hash map and ordered map against their standard
// counterparts (each with its own allocator: the library's general heap,
// the C library's), and the library's formatter against snprintf.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "common/compare.h"
#include "wisp/container/sac_hash_map.h"
#include "wisp/container/sac_map.h"
#include "wisp/container/sac_vector.h"
#include "wisp/memory/dl_heap.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/string/format.h"

namespace {

constexpr u32 kCount = 4096;

std::vector<u32> RandomKeys() {
  std::mt19937 random(11);
  std::vector<u32> keys(kCount);
  for (u32& k : keys) k = static_cast<u32>(random());
  return keys;
}
// Filled before main registers the library's heap, which works because std::vector has its own
// allocator. The fixed seed gives both sides of a comparison the same keys in the same order.
const std::vector<u32> g_Keys = RandomKeys();

// Each container behind the same three or four calls.
struct WispVector {
  // BM_VectorAppend iterates over this field directly, so both vector wrappers must call it v.
  Wisp::SacVector<u32> v;
  void Append(u32 x) { v.Append(x); }
};
struct StdVector {
  std::vector<u32> v;
  void Append(u32 x) { v.push_back(x); }
};
struct WispHash {
  Wisp::SacHashMap<u32, u32> m{1021};
  void Set(u32 k) { m.Set(k, k); }
  // The result of Find is dereferenced unchecked, so k must be present. BM_Map keeps to this by
  // looking up only keys it has set, before it erases any.
  u32 Get(u32 k) { return *m.Find(k); }
  void Erase(u32 k) { m.Erase(k); }
};
struct StdHash {
  std::unordered_map<u32, u32> m;
  void Set(u32 k) { m[k] = k; }
  u32 Get(u32 k) { return m.find(k)->second; }
  void Erase(u32 k) { m.erase(k); }
};
struct WispOrdered {
  Wisp::SacMap<u32, u32> m;
  void Set(u32 k) { m.InsertUnique(k, k); }
  u32 Get(u32 k) { return m.Find(k)->value; }
  void Erase(u32 k) { m.Erase(k); }
};
struct StdOrdered {
  std::map<u32, u32> m;
  // emplace keeps an existing entry where StdHash overwrites it. As the value equals the key, a
  // repeated key ends the same either way.
  void Set(u32 k) { m.emplace(k, k); }
  u32 Get(u32 k) { return m.find(k)->second; }
  void Erase(u32 k) { m.erase(k); }
};

// Appends kCount words to an empty vector, then sums them.
template <class V>
void BM_VectorAppend(benchmark::State& state) {
  for (auto _ : state) {
    // Built inside the timed loop, so growth from empty and destruction count towards the result.
    V c;
    for (u32 i = 0; i < kCount; ++i) c.Append(i);
    u64 sum = 0;
    for (u32 x : c.v) sum += x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK_TEMPLATE(BM_VectorAppend, WispVector);
BENCHMARK_TEMPLATE(BM_VectorAppend, StdVector);

// Inserts kCount random keys, looks each up twice, erases half.
template <class M>
void BM_Map(benchmark::State& state) {
  for (auto _ : state) {
    M map;
    for (u32 k : g_Keys) map.Set(k);
    // Needs 64 bits: 8192 lookups of values up to 2^32 - 1 can add up to nearly 2^45.
    u64 sum = 0;
    for (int pass = 0; pass < 2; ++pass)
      for (u32 k : g_Keys) sum += map.Get(k);
    // Even positions only, 2048 erasures; the map's destructor disposes of what remains.
    for (u32 i = 0; i < kCount; i += 2) map.Erase(g_Keys[i]);
    benchmark::DoNotOptimize(sum);
  }
  // Counts keys, not operations: one iteration makes 4096 insertions, 8192 lookups and 2048
  // erasures but reports 4096 items.
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK_TEMPLATE(BM_Map, WispHash);
BENCHMARK_TEMPLATE(BM_Map, StdHash);
BENCHMARK_TEMPLATE(BM_Map, WispOrdered);
BENCHMARK_TEMPLATE(BM_Map, StdOrdered);

// A log-line-like format: text, integers, a float and a string.
void BM_Format_Wisp(benchmark::State& state) {
  char text[256];
  u32 i = 0;
  for (auto _ : state) {
    // i changes the text at every step. The product wraps modulo 2^32, so i = 2 prints 0x3c6ef362.
    benchmark::DoNotOptimize(
        Wisp::FormatText(text, sizeof text, "frame %u: %5d objects, %.3f ms in %s (0x%08x)", i, i * 3, i * 0.25,
                         "render", i * 2654435761u));
    ++i;
  }
}
void BM_Format_Snprintf(benchmark::State& state) {
  char text[256];
  u32 i = 0;
  for (auto _ : state) {
    // The cast gives %5d the int it requires, since i * 3 is unsigned.
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "frame %u: %5d objects, %.3f ms in %s (0x%08x)", i,
                                           static_cast<int>(i * 3), i * 0.25, "render", i * 2654435761u));
    ++i;
  }
}
BENCHMARK(BM_Format_Wisp);
BENCHMARK(BM_Format_Snprintf);

}  // namespace

int main(int argc, char** argv) {
  // Must be registered before the benchmarks run, as the library's containers draw on it, and must
  // outlive them; each container is gone by the end of its iteration.
  Wisp::DLMallocAllocator heap;
  Wisp::GetHeapRegistry().RegisterDefault(&heap);
  // The names must match the registered ones, template argument included.
  return bench::RunAndCompare(argc, argv,
                              {{"vector append: SacVector vs std::vector", "BM_VectorAppend<WispVector>",
                                "BM_VectorAppend<StdVector>"},
                               {"hash map: SacHashMap vs std::unordered_map", "BM_Map<WispHash>", "BM_Map<StdHash>"},
                               {"ordered map: SacMap vs std::map", "BM_Map<WispOrdered>", "BM_Map<StdOrdered>"},
                               {"formatting: FormatText vs snprintf", "BM_Format_Wisp", "BM_Format_Snprintf"}});
}
