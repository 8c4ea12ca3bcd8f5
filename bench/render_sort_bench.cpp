// Render-list sorting: the depth sort of 1k and 10k visual instances (each
// with a sphere volume, at random places in front of the camera) and the
// material grouping, against std::sort on the same keys, in turns in one
// run. Both sides start from the same filled list and ask every instance
// for its sort keys once (the subject inside Sort, the reference before its
// std::sort), so the figure compares the sorting itself with its key
// gathering. A third line sorts 1k instances of which 8 carry sorting
// planes, against the same plain std::sort: the plane tree's overhead.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "common/compare.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_sphere.h"
#include "math/math_all.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_visual_instance.h"

namespace {

struct Scene {
  std::deque<K3D_VisualInstance> instances;
  std::vector<K3D_GraphicInstance*> filled;  // the order the list is filled in
};

// `count` instances; every `planeEvery`-th one carries a sorting plane (0:
// none); materials from a set of 32.
Scene* MakeScene(u32 count, u32 planeEvery) {
  auto* s = new Scene;
  std::mt19937 rng(140 + count + planeEvery);
  std::uniform_real_distribution<f32> u(-200.0f, 200.0f), depth(1.0f, 2000.0f);
  alignas(16) static unsigned char materials[32][16];
  for (u32 i = 0; i < count; ++i) {
    K3D_VisualInstance& instance = s->instances.emplace_back();
    MTH_tt_TrMatrix m{};
    MTH_TrMatrixSetIdentity(&m);
    m.t_Translation = {u(rng), u(rng), depth(rng)};
    instance.SetMatrix(m);
    auto* sphere = new BV_Sphere;
    sphere->Build({0.0f, 0.0f, 0.0f}, 1.0f);
    instance.SetBV(sphere);
    sphere->Release();
    instance.mpo_Material = reinterpret_cast<K3D_material*>(materials[rng() % 32]);
    if (planeEvery != 0 && i % planeEvery == 0) {
      K3D_geometric_tt_SortingPlane_ plane;
      plane.st_Normal = {1.0f, 0.0f, 0.0f};
      instance.CreateSortingPlane(&plane);
    }
    s->filled.push_back(&instance);
  }
  return s;
}

struct SceneEntry {
  u32 count, planeEvery;
  std::unique_ptr<Scene> scene;
};
std::vector<SceneEntry>& Scenes() {
  static std::vector<SceneEntry> scenes;
  return scenes;
}

Scene& TheScene(u32 count, u32 planeEvery = 0) {
  for (SceneEntry& e : Scenes())
    if (e.count == count && e.planeEvery == planeEvery) return *e.scene;
  Scenes().push_back({count, planeEvery, std::unique_ptr<Scene>(MakeScene(count, planeEvery))});
  return *Scenes().back().scene;
}

void Fill(K3D_RenderList& list, const Scene& s) {
  list.Clear();
  for (K3D_GraphicInstance* i : s.filled) list.Add(i);
}

// The reference: the same keys from the instances, std::sort, written back.
struct DepthPeer {
  std::vector<std::pair<f32, K3D_GraphicInstance*>> keyed;
  void Sort(K3D_RenderList& list, f32 direction) {
    const u32 n = list.u32_GetCount();
    keyed.resize(n);
    for (u32 i = 0; i < n; ++i) {
      MTH_tt_Vector3 centre;
      f32 depth = 0.0f;
      K3D_geometric_tt_SortingPlane_* plane = nullptr;
      list.po_GetInstance(i)->GetSortInfo(centre, depth, plane);
      keyed[i] = {depth * direction, list.po_GetInstance(i)};
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (u32 i = 0; i < n; ++i) list.mo_Instances[i] = keyed[i].second;
  }
};

void BM_DepthSort(benchmark::State& state) {
  const u32 count = static_cast<u32>(state.range(0));
  const u32 planeEvery = static_cast<u32>(state.range(1));
  Scene& s = TheScene(count, planeEvery);
  K3D_RenderList_BackToFront subject, reference;
  DepthPeer peer;
  bench::RunPaired(
      state, 1,
      [&](int) {
        Fill(subject, s);
        subject.Sort();
        benchmark::DoNotOptimize(subject.po_GetInstance(0));
      },
      [&](int) {
        Fill(reference, s);
        peer.Sort(reference, -1.0f);
        benchmark::DoNotOptimize(reference.po_GetInstance(0));
      });
}
BENCHMARK(BM_DepthSort)->Args({1000, 0})->Args({10000, 0})->Args({1000, 125})->Unit(benchmark::kMicrosecond);

void BM_MaterialSort(benchmark::State& state) {
  Scene& s = TheScene(static_cast<u32>(state.range(0)));
  K3D_RenderList_Material subject, reference;
  std::vector<std::pair<std::uintptr_t, K3D_GraphicInstance*>> keyed;
  bench::RunPaired(
      state, 1,
      [&](int) {
        Fill(subject, s);
        subject.Sort();
        benchmark::DoNotOptimize(subject.po_GetInstance(0));
      },
      [&](int) {
        Fill(reference, s);
        const u32 n = reference.u32_GetCount();
        keyed.resize(n);
        for (u32 i = 0; i < n; ++i) {
          K3D_GraphicInstance* instance = reference.po_GetInstance(i);
          keyed[i] = {reinterpret_cast<std::uintptr_t>(K3D_RenderList_Material::po_GetMaterial(instance)), instance};
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (u32 i = 0; i < n; ++i) reference.mo_Instances[i] = keyed[i].second;
        benchmark::DoNotOptimize(reference.po_GetInstance(0));
      });
}
BENCHMARK(BM_MaterialSort)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Both sides must agree before they are timed.
void CheckOrders() {
  for (u32 count : {1000u, 10000u}) {
    Scene& s = TheScene(count);
    K3D_RenderList_BackToFront subject, reference;
    Fill(subject, s);
    Fill(reference, s);
    subject.Sort();
    DepthPeer().Sort(reference, -1.0f);
    u32 same = 0;
    // Equal depths may come out in either order: the depths are compared.
    const auto depth = [](const K3D_GraphicInstance* instance) { return instance->GetMatrix().t_Translation.z; };
    for (u32 i = 0; i < count; ++i) same += depth(subject.po_GetInstance(i)) == depth(reference.po_GetInstance(i));
    std::printf("%u instances: sorted depths agree at %u of %u places\n", count, same, count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  MTH_Init();
  if (!BV_b_InitPools()) return 1;
  CheckOrders();
  const int result = bench::RunAndCompare(argc, argv,
                                          {{"depth sort, 1k: list vs std::sort", "BM_DepthSort/1000/0", ""},
                                           {"depth sort, 10k: list vs std::sort", "BM_DepthSort/10000/0", ""},
                                           {"depth sort, 1k with 8 planes", "BM_DepthSort/1000/125", ""},
                                           {"material sort, 1k: list vs std::sort", "BM_MaterialSort/1000", ""}});
  Scenes().clear();
  BV_ReleasePools();
  return result;
}
