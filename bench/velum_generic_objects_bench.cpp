// Finding a package's generic objects by id, the way the engine side reads
// and writes properties by object id. 1000 generic objects in 10 tables;
// each round looks up 10 000 ids (every tenth one unknown). First the
// library's plain search (tables in registration order, each scanned in
// order, the first hit wins) against a hash index (std::unordered_map) over
// the same tables: the scan was far more than 10 times slower, so the
// server keeps an index of its own; the second pair times the server's
// indexed lookup against the same hash index. All three find the same
// objects (checked before timing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/compare.h"
#include "velum/genericobject.h"

namespace {

using namespace velum;  // NOLINT: the library's names

constexpr int kTables = 10;
constexpr int kObjectsPerTable = 100;
constexpr int kLookups = 10000;

struct Fixture {
  Fixture() {
    g_pfnVelumAlloc = [](UInt32 size, UInt32) { return std::malloc(size); };
    g_pfnVelumFree = [](void* p) { std::free(p); };
    for (int t = 0; t < kTables; ++t) {
      tables.push_back(new GenericObjectTable());
      for (int o = 0; o < kObjectsPerTable; ++o) {
        auto* object = new GenericObject();
        const std::string name = "Menu" + std::to_string(t) + "/Element" + std::to_string(o) + "/Handle";
        object->SetName(name.c_str());
        tables.back()->AddGenericObject(object);
        // The first table registered holds an id first: the index keeps it.
        index.emplace(object->GetId().GetValue(), object);
        ids.push_back(object->GetId());
      }
      server.AddTable(tables.back());
    }
    // The lookups: a spread of known ids and one unknown id in ten.
    for (int i = 0; i < kLookups; ++i)
      lookups.push_back(i % 10 == 9 ? Id(0x5EEDu + static_cast<UInt32>(i)) : ids[(i * 7919) % ids.size()]);
  }
  GenericObject* FromIndex(Id id) const {
    const auto found = index.find(id.GetValue());
    return found != index.end() ? found->second : nullptr;
  }

  GenericObjectServer server;
  std::vector<GenericObjectTable*> tables;
  std::unordered_map<UInt32, GenericObject*> index;
  std::vector<Id> ids;
  std::vector<Id> lookups;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_LinearScanVsHash(benchmark::State& state) {
  const Fixture& f = TheFixture();
  bench::RunPaired(
      state, kLookups,
      [&f](int i) {
        benchmark::DoNotOptimize(f.server.FindGenericObjectLinear(f.lookups[static_cast<std::size_t>(i)]));
      },
      [&f](int i) { benchmark::DoNotOptimize(f.FromIndex(f.lookups[static_cast<std::size_t>(i)])); });
}

void BM_ServerVsHash(benchmark::State& state) {
  const Fixture& f = TheFixture();
  bench::RunPaired(
      state, kLookups,
      [&f](int i) { benchmark::DoNotOptimize(f.server.FindGenericObject(f.lookups[static_cast<std::size_t>(i)])); },
      [&f](int i) { benchmark::DoNotOptimize(f.FromIndex(f.lookups[static_cast<std::size_t>(i)])); });
}

BENCHMARK(BM_LinearScanVsHash);
BENCHMARK(BM_ServerVsHash);

}  // namespace

int main(int argc, char** argv) {
  const Fixture& f = TheFixture();
  for (const Id id : f.lookups) {
    if (f.server.FindGenericObject(id) != f.FromIndex(id) || f.server.FindGenericObjectLinear(id) != f.FromIndex(id)) {
      std::fprintf(stderr, "the server and the index disagree on id %08x\n", id.GetValue());
      return 1;
    }
  }
  return bench::RunAndCompare(argc, argv,
                              {{"generic object by id, table scan vs hash index", "BM_LinearScanVsHash", ""},
                               {"generic object by id, server index vs hash index", "BM_ServerVsHash", ""}});
}
