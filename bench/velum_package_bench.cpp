// UI package loading: a package of 3000 elements (images and texts, two
// keyframes each: about 21 000 objects) read through the UI engine on the
// headless kit and removed again, against a memcpy of the same bytes. The
// load's time (goal: under 20 ms) and the allocation hook's calls per load
// (about one per pooled class plus the strings and containers) are printed
// with the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/compare.h"
#include "uikit/uikit_client.h"
#include "uipkg/uipkg_writer.h"
#include "velum/engine.h"

namespace {

using namespace velum;  // NOLINT: the library's names

std::size_t g_allocations = 0;

struct Fixture {
  Fixture() {
    g_pfnVelumAlloc = [](UInt32 size, UInt32) {
      ++g_allocations;
      return std::malloc(size);
    };
    g_pfnVelumFree = [](void* p) { std::free(p); };
    const uipkg::PackageDesc package = uipkg::LargePackage(3000);
    bytes = uipkg::Write(package);
    const auto counts = uipkg::CountObjects(package);
    for (std::int32_t c : counts) objects += static_cast<std::size_t>(c);
    files.Add("bench/large.vlb", bytes);
    copy.resize(bytes.size());
    client = std::make_unique<uikit::KitClientFactory>(textures, files);
    engine = new Engine(client.get());
    Engine::SetSingleton(engine);
    engine->Init();
    name.SetFullName("bench/large.vlb");
  }
  ~Fixture() { delete engine; }

  Package* Load() {
    Int32 error = 0;
    return engine->LoadPackageFile(&name, &error);
  }
  bool LoadAndRemove() {
    Package* package = Load();
    if (package == nullptr) return false;
    engine->RemovePackage(&package);
    return true;
  }
  void Copy() {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }

  uikit::TextureTable textures;
  uikit::FileStore files;
  std::unique_ptr<uikit::KitClientFactory> client;
  Engine* engine = nullptr;
  FileNameStd name;
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> copy;
  std::size_t objects = 0;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// The load alone is timed (in turns with the copy, as the paired runs do);
// the removal after it is timed apart: freeing a pooled object checks the
// chunk's free list for a second free, which costs time in the number of
// free objects.
void BM_LoadPackageVsMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Fixture& f = TheFixture();
  std::vector<double> ratios;
  double loadSum = 0, copySum = 0, removeSum = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    f.Copy();
    const double copy = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    start = Clock::now();
    Package* package = f.Load();
    const double load = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    start = Clock::now();
    if (package != nullptr) f.engine->RemovePackage(&package);
    removeSum += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    loadSum += load;
    copySum += copy;
    ratios.push_back(copy / load);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(ratios.size());
  state.counters["subject_ns"] = loadSum / n;
  state.counters["reference_ns"] = copySum / n;
  state.counters["ratio_of_means"] = copySum / loadSum;
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["load_ms"] = loadSum / n / 1e6;
  state.counters["remove_ms"] = removeSum / n / 1e6;
}

BENCHMARK(BM_LoadPackageVsMemcpy)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  Fixture& f = TheFixture();
  const std::size_t before = g_allocations;
  if (!f.LoadAndRemove()) {
    std::fprintf(stderr, "the package did not load: %s\n", f.engine->GetLastLoadErrorText());
    return 1;
  }
  std::printf("package: %zu bytes, %zu pooled objects; %zu allocation-hook calls per load and removal\n",
              f.bytes.size(), f.objects, g_allocations - before);
  return bench::RunAndCompare(argc, argv, {{"package load vs memcpy of its bytes", "BM_LoadPackageVsMemcpy", ""}});
}
