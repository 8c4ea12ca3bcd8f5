// Lookups in the engine's key tables against the C++ library's counterparts,
// on 100k keys, measured in the same run:
// - TOOhash (open addressing, linear probing) against std::unordered_map;
// - TOOsarray (sorted {key, payload} array, bisection) against a sorted
//   std::vector searched with std::lower_bound.
// Each iteration looks up 1024 keys in random order, all present (hits) or
// all absent (misses). Random 32-bit keys stand for bigfile keys; the
// sequential set stands for small ids.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/containers/too_hash.h"
#include "base/containers/too_sarray.h"
#include "base/memory/memory_arena.h"
#include "common/compare.h"

namespace {

constexpr u32 kKeys = 100000;
constexpr u32 kQueries = 1024;

struct KeySet {
  std::vector<u32> keys;    // stored, in insertion order
  std::vector<u32> hits;    // queries that are stored
  std::vector<u32> misses;  // queries that are not
};

// Random odd keys are stored and even ones missed; sequential keys 1..n are
// stored and keys above n missed.
const KeySet& Keys(bool sequential) {
  static KeySet sets[2];
  KeySet& s = sets[sequential];
  if (!s.keys.empty()) return s;
  std::mt19937 rng(sequential ? 5 : 3);
  if (sequential) {
    for (u32 k = 1; k <= kKeys; ++k) s.keys.push_back(k);
  } else {
    std::vector<u32> all;
    while (all.size() < kKeys * 11 / 10) all.push_back(rng() | 1);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::shuffle(all.begin(), all.end(), rng);
    s.keys.assign(all.begin(), all.begin() + kKeys);
  }
  for (u32 i = 0; i < kQueries; ++i) {
    s.hits.push_back(s.keys[rng() % kKeys]);
    s.misses.push_back(sequential ? kKeys + 1 + rng() % kKeys : rng() & ~1u);
  }
  return s;
}

// --- hash tables ------------------------------------------------------------

struct EngineHash {
  TOOhash<u32, u32, 4> t;
  explicit EngineHash(const std::vector<u32>& keys) {
    t.Create(3, 0);
    for (u32 k : keys) t.bAddValue(k, k ^ 0x5A5A5A5Au);
  }
  u32 Find(u32 k) const {
    u32 v = 0;
    return t.bGetValue(k, &v) ? v : 0;
  }
};

struct StdHash {
  std::unordered_map<u32, u32> m;
  explicit StdHash(const std::vector<u32>& keys) {
    for (u32 k : keys) m.emplace(k, k ^ 0x5A5A5A5Au);
  }
  u32 Find(u32 k) const {
    auto it = m.find(k);
    return it != m.end() ? it->second : 0;
  }
};

// --- sorted arrays ------------------------------------------------------------

struct EngineSorted {
  TOOsarray a;
  explicit EngineSorted(const std::vector<u32>& keys) {
    a.b_Create(4, 1024, 0);
    a.SetFastMode(1);  // bulk fill, then one sort
    for (u32 k : keys) {
      const u32 v = k ^ 0x5A5A5A5Au;
      a.p_Add(k, &v);
    }
    a.SetFastMode(0);
  }
  ~EngineSorted() { a.Destroy(); }
  u32 Find(u32 k) const {
    const void* p = a.p_Find(k, nullptr);
    u32 v = 0;
    if (p != nullptr) std::memcpy(&v, p, 4);
    return v;
  }
};

struct StdSorted {
  struct Entry {
    u32 key, value;
  };
  std::vector<Entry> v;
  explicit StdSorted(const std::vector<u32>& keys) {
    for (u32 k : keys) v.push_back({k, k ^ 0x5A5A5A5Au});
    std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  }
  u32 Find(u32 k) const {
    auto it = std::lower_bound(v.begin(), v.end(), k, [](const Entry& e, u32 key) { return e.key < key; });
    return it != v.end() && it->key == k ? it->value : 0;
  }
};

template <class Table, bool kSequential, bool kHits>
void BM_Lookup(benchmark::State& state) {
  const KeySet& s = Keys(kSequential);
  const Table table(s.keys);
  const std::vector<u32>& queries = kHits ? s.hits : s.misses;
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 q : queries) sum += table.Find(q);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

BENCHMARK_TEMPLATE(BM_Lookup, EngineHash, false, true);
BENCHMARK_TEMPLATE(BM_Lookup, StdHash, false, true);
BENCHMARK_TEMPLATE(BM_Lookup, EngineHash, false, false);
BENCHMARK_TEMPLATE(BM_Lookup, StdHash, false, false);
BENCHMARK_TEMPLATE(BM_Lookup, EngineHash, true, true);
BENCHMARK_TEMPLATE(BM_Lookup, StdHash, true, true);
BENCHMARK_TEMPLATE(BM_Lookup, EngineHash, true, false);
BENCHMARK_TEMPLATE(BM_Lookup, StdHash, true, false);
BENCHMARK_TEMPLATE(BM_Lookup, EngineSorted, false, true);
BENCHMARK_TEMPLATE(BM_Lookup, StdSorted, false, true);
BENCHMARK_TEMPLATE(BM_Lookup, EngineSorted, false, false);
BENCHMARK_TEMPLATE(BM_Lookup, StdSorted, false, false);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  return bench::RunAndCompare(
      argc, argv,
      {{"TOOhash vs unordered_map, random hits", "BM_Lookup<EngineHash, false, true>",
        "BM_Lookup<StdHash, false, true>"},
       {"TOOhash vs unordered_map, random misses", "BM_Lookup<EngineHash, false, false>",
        "BM_Lookup<StdHash, false, false>"},
       {"TOOhash vs unordered_map, sequential hits", "BM_Lookup<EngineHash, true, true>",
        "BM_Lookup<StdHash, true, true>"},
       {"TOOhash vs unordered_map, sequential misses", "BM_Lookup<EngineHash, true, false>",
        "BM_Lookup<StdHash, true, false>"},
       {"TOOsarray vs lower_bound, random hits", "BM_Lookup<EngineSorted, false, true>",
        "BM_Lookup<StdSorted, false, true>"},
       {"TOOsarray vs lower_bound, random misses", "BM_Lookup<EngineSorted, false, false>",
        "BM_Lookup<StdSorted, false, false>"}});
}
