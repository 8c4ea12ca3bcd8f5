// Ray casts of a collision map on a mesh of about 100k triangles (a bumpy
// sphere of radius 50 with its octree), against Embree's single-ray
// intersection on the same triangles, measured in turns in one run. The rays
// start around the sphere, inside and outside, and aim near its centre; most
// hit. Before timing, the two answers are compared on the benchmark's rays
// (hit or miss, and the distance).

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "common/compare.h"
#include "common/sphere_rays.h"
#include "math/math_transforms.h"
#include "modifiers/collision/cob_collision.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

using V3 = MTH_tt_Vector3;
constexpr u32 kSegments = 224, kRings = 224;  // 224 x 222 x 2 triangles
constexpr u32 kRays = 1024;

struct Scene {
  K3D_geometric mesh;
  OBJ* owner = nullptr;
  COB* map = nullptr;
  std::vector<V3> origins, directions;
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
};

Scene& TheScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    std::vector<u32> all;
    bench::BumpySpherePoints(kSegments, kRings, [&](const V3& p) { s->mesh.b_AddPoint(p); });
    // Two elements (an element's octree cells index at most 65536 triangles).
    for (u32 half = 0; half < 2; ++half) {
      const std::vector<u32> tris = bench::BumpySphereHalf(kSegments, kRings, half);
      s->mesh.b_AddElement(tris.data(), static_cast<u32>(tris.size() / 3), static_cast<i32>(half));
      all.insert(all.end(), tris.begin(), tris.end());
    }
    s->mesh.BuildOctree();

    MEM_PoolAllocator_S<OBJ>::InitPool(4);
    s->owner = new OBJ;
    s->owner->mu32_Control = OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    s->owner->mu32_Status = 0;
    MTH_tt_TrMatrix identity;
    MTH_TrMatrixSetIdentity(&identity);
    s->owner->AllocMatrix(&identity);
    s->map = COB::spo_GetNewCOBInstance(s->owner, nullptr);
    s->map->mpo_Mesh = &s->mesh;

    s->device = rtcNewDevice("threads=1");
    s->scene = rtcNewScene(s->device);
    RTCGeometry g = rtcNewGeometry(s->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), s->mesh.mo_Points.u32_GetCount()));
    for (u32 i = 0; i < s->mesh.mo_Points.u32_GetCount(); ++i) {
      v[3 * i] = s->mesh.mo_Points[i].x;
      v[3 * i + 1] = s->mesh.mo_Points[i].y;
      v[3 * i + 2] = s->mesh.mo_Points[i].z;
    }
    auto* idx = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), all.size() / 3));
    for (size_t i = 0; i < all.size(); ++i) idx[i] = all[i];
    rtcCommitGeometry(g);
    rtcAttachGeometry(s->scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(s->scene);

    bench::SphereRays(kRays, 94, &s->origins, &s->directions);
    return s;
  }();
  return *scene;
}

// The collision map's cast (its record kept from ray to ray, as a caller
// that casts again does); the distance, or -1 on a miss.
f32 CastMap(Scene& s, u32 k) {
  static ViD_tt_RayCast record{};
  record.f32_Length = 1000.0f;
  record.u32_QueryFlags = ViD_kRayCastBackFaces;
  record.i32_Element = record.i32_Triangle = -1;
  return s.map->b_RayCast(&s.origins[k], &s.directions[k], &record) != 0 ? record.f32_Length : -1.0f;
}

f32 CastEmbree(Scene& s, u32 k) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit rh{};
  rh.ray.org_x = s.origins[k].x;
  rh.ray.org_y = s.origins[k].y;
  rh.ray.org_z = s.origins[k].z;
  rh.ray.dir_x = s.directions[k].x;
  rh.ray.dir_y = s.directions[k].y;
  rh.ray.dir_z = s.directions[k].z;
  rh.ray.tnear = 0.0f;
  rh.ray.tfar = 1000.0f;
  rh.ray.mask = 0xFFFFFFFF;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(s.scene, &context, &rh);
  return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? rh.ray.tfar : -1.0f;
}

void BM_CollisionMapRayCast(benchmark::State& state) {
  Scene& s = TheScene();
  u32 next = 0, nextPeer = 0;
  bench::RunPaired(
      state, 64, [&](int) { benchmark::DoNotOptimize(CastMap(s, next++ % kRays)); },
      [&](int) { benchmark::DoNotOptimize(CastEmbree(s, nextPeer++ % kRays)); });
}
BENCHMARK(BM_CollisionMapRayCast)->Unit(benchmark::kMicrosecond);

void CheckScene() {
  Scene& s = TheScene();
  u32 same = 0, hits = 0;
  for (u32 k = 0; k < kRays; ++k) {
    const f32 a = CastMap(s, k), b = CastEmbree(s, k);
    same += (a < 0) == (b < 0) && std::fabs(a - b) <= 1e-3f * std::max(1.0f, b);
    hits += a >= 0;
  }
  std::printf("%u triangles: collision map = Embree on %u/%u casts (%u hits)\n", s.mesh.u32_GetNumberOfTriangles(),
              same, kRays, hits);
}

}  // namespace

int main(int argc, char** argv) {
  CheckScene();
  return bench::RunAndCompare(argc, argv,
                              {{"collision-map ray casts vs Embree (rays/s ratio)", "BM_CollisionMapRayCast", ""}});
}
