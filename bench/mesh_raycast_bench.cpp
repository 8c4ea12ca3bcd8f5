// Ray casts against one generated mesh of about 100k triangles (a bumpy
// sphere of radius 50, its bands split over two elements): the cast through
// the mesh's octree against the same cast over every triangle, measured in
// turns in one run. The rays start around the sphere, inside and outside,
// and aim near its centre; most hit. Before timing, the two casts' answers
// are compared on the benchmark's own rays.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/compare.h"
#include "common/sphere_rays.h"
#include "visual/k3d_geometric.h"

namespace {

using V3 = MTH_tt_Vector3;
constexpr u32 kSegments = 224, kRings = 224;  // 224 x 223 x 2 triangles, 50400 points
constexpr u32 kRays = 1024;

struct Scene {
  K3D_geometric mesh;
  std::unique_ptr<K3D_geometric_tt_Octree_> octree;
  std::vector<V3> origins, directions;
};

Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    bench::BumpySpherePoints(kSegments, kRings, [&](const V3& p) { s->mesh.b_AddPoint(p); });
    for (u32 half = 0; half < 2; ++half) {
      const std::vector<u32> tris = bench::BumpySphereHalf(kSegments, kRings, half);
      s->mesh.b_AddElement(tris.data(), static_cast<u32>(tris.size() / 3), static_cast<i32>(half));
    }
    s->mesh.BuildOctree();
    s->octree = std::move(s->mesh.mpt_Octree);
    bench::SphereRays(kRays, 79, &s->origins, &s->directions);
    return s;
  }();
  return *scene;
}

struct Hit {
  u32 result;
  i32 element, triangle;
  f32 length;
};

Hit CastOne(Scene& s, u32 k, bool withOctree) {
  if (withOctree) s.mesh.mpt_Octree = std::move(s.octree);
  ViD_tt_RayCast record{};
  record.f32_Length = 1000.0f;
  Hit h{0, -1, -1, 0};
  i32 hintElement = -1, hintTriangle = -1;
  h.result = s.mesh.b_RayCast(nullptr, &s.origins[k], &s.directions[k], &record, &h.element, &h.triangle,
                              &hintElement, &hintTriangle, nullptr, nullptr);
  h.length = record.f32_Length;
  if (withOctree) s.octree = std::move(s.mesh.mpt_Octree);
  return h;
}

void BM_MeshRayCast(benchmark::State& state) {
  Scene& s = TheScene();
  u32 next = 0, nextBrute = 0;
  bench::RunPaired(
      state, 64, [&](int) { benchmark::DoNotOptimize(CastOne(s, next++ % kRays, true)); },
      [&](int) { benchmark::DoNotOptimize(CastOne(s, nextBrute++ % kRays, false)); });
}
BENCHMARK(BM_MeshRayCast)->Unit(benchmark::kMicrosecond);

void CheckScene() {
  Scene& s = TheScene();
  u32 same = 0, hits = 0;
  for (u32 k = 0; k < kRays; ++k) {
    const Hit a = CastOne(s, k, true), b = CastOne(s, k, false);
    same += a.result == b.result && a.element == b.element && a.triangle == b.triangle && a.length == b.length;
    hits += a.result;
  }
  std::printf("%u triangles, octree of %u nodes: octree = brute force on %u/%u casts (%u hits)\n",
              s.mesh.u32_GetNumberOfTriangles(), s.octree ? s.octree->u16_GetNodeCount() : 0u, same, kRays, hits);
}

}  // namespace

int main(int argc, char** argv) {
  CheckScene();
  return bench::RunAndCompare(argc, argv, {{"mesh ray casts: octree vs every triangle", "BM_MeshRayCast", ""}});
}
