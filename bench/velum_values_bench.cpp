// The UI library's ids and component setters. Id (the library's own CRC-32
// table over a zero-terminated name) against zlib's crc32 over the same
// names with their length; SetComponent (the setter found through the
// class mapper's per-class cache) against the same setter found by walking
// the class tree on every call. Both sides give the same results (checked
// before timing).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/compare.h"
#include "velum/genericpropertieslist.h"
#include "velum/timingstrategy.h"

namespace {

using namespace velum;  // NOLINT: the library's names

const char* const kNames[] = {"BaseObject", "Page", "Area", "Package", "Element", "Keyframe",
                              "MainMenu_Background_Image", "Button_Play", "SpecificType<ClassType>",
                              "OptionsPage/Audio/MusicVolumeSlider"};
constexpr int kNameCount = sizeof(kNames) / sizeof(kNames[0]);

void BM_IdVsZlib(benchmark::State& state) {
  bench::RunPaired(
      state, 4096, [](int i) { benchmark::DoNotOptimize(Id(kNames[i % kNameCount]).GetValue()); },
      [](int i) {
        const char* name = kNames[i % kNameCount];
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(std::strlen(name))));
      });
}

// The library set up as at engine start: hooks, value types, pools, classes
// resolved, property descriptors.
struct Library {
  Library() {
    g_pfnVelumAlloc = [](UInt32 size, UInt32) { return std::malloc(size); };
    g_pfnVelumFree = [](void* p) { std::free(p); };
    objecttypemanager::RegisterType(&BaseObject::Type);
    RegisterValueTypesFirstGroup();
    objecttypemanager::RegisterType(&SpecificType<Rect>::Type);
    objecttypemanager::RegisterType(&SpecificType<Point>::Type);
    objecttypemanager::RegisterType(&AnonymousType::Type);
    objecttypemanager::RegisterType(&SpecificType<void>::Type);
    RegisterPropertyValueTypes();
    MemoryPoolManager::Get().Initialize();
    objecttypemanager::ResolveAll();
    CreateDefinitions();
  }
};

// Operation i sets one component of one of four values.
struct ComponentWork {
  RefPtr<AnonymousType> values[4] = {MakeValue(Rect{10, 30, 5, 25}), MakeValue(ScreenColor{1, 2, 3, 4}),
                                     MakeValue(Point{3, 4}), MakeValue(Region{0, 0, 1, 1})};
  RefPtr<AnonymousType> ints[2] = {MakeValue(Int32{50}), MakeValue(Int32{7})};
  RefPtr<AnonymousType> half = MakeValue(0.5f);
  const Int32 components[4] = {COMPONENT_WIDTH, COMPONENT_ALPHA, COMPONENT_X, COMPONENT_REGION_RIGHT};

  const AnonymousType& ComponentValue(int k, int i) const { return k == 3 ? *half : *ints[i & 1]; }
  void Cached(int i) {
    const int k = i & 3;
    SetComponent(*values[k], components[k], ComponentValue(k, i));
  }
  void Uncached(int i) {
    const int k = i & 3;
    ComponentSetter setter = GetComponentSetterMapper().LookupUncached(values[k]->GetDataType());
    setter(*values[k], components[k], ComponentValue(k, i));
  }
};

void BM_ComponentSetters(benchmark::State& state) {
  static Library library;
  ComponentWork cached, uncached;
  for (int i = 0; i < 64; ++i) {
    cached.Cached(i);
    uncached.Uncached(i);
  }
  for (int k = 0; k < 4; ++k) {
    if (!cached.values[k]->IsEqual(*uncached.values[k])) state.SkipWithError("results differ");
  }
  bench::RunPaired(
      state, 4096, [&](int i) { cached.Cached(i); }, [&](int i) { uncached.Uncached(i); });
}

BENCHMARK(BM_IdVsZlib);
BENCHMARK(BM_ComponentSetters);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < kNameCount; ++i) {
    const uLong expected = crc32(0, reinterpret_cast<const Bytef*>(kNames[i]), static_cast<uInt>(std::strlen(kNames[i])));
    if (Id(kNames[i]).GetValue() != expected) {
      std::fprintf(stderr, "Id differs from crc32 for %s\n", kNames[i]);
      return 1;
    }
  }
  return bench::RunAndCompare(argc, argv,
                              {{"Id vs zlib crc32 (names)", "BM_IdVsZlib", ""},
                               {"component set, cached vs walked", "BM_ComponentSetters", ""}});
}
