// The engine's ray-cast tree against brute force over 10k and 100k objects,
// measured in the same run:
// - segment queries: the tree's candidate list (TOOkdTree::CollectSegment)
//   against the segment-box test over every object's box;
// - box searches: ViD::SearchAABB through the tree against the overlap test
//   over every object's box;
// - nearest-hit ray casts: ViD::b_RayCast through the tree against the same
//   cast walking the whole object list (every object's collision map casts
//   against its box mesh).
// Each iteration runs a batch of queries. Objects are boxes of 0.4 to 2
// units, turned at random, scattered with constant density; segments and
// rays are 20 units long, search boxes 4 units wide.
//
// A leaf holds at most 65535 objects and the tree's first fill puts every
// object into the root leaf, so the 100k scene is filled in two halves, the
// build run after each (a build started again refines the leaves).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "base/containers/mem_pool_allocator.h"
#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "engine/core/vid_engine.h"
#include "math/math_geometric_queries.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/collision/cob_collision.h"
#include "visual/k3d_geometric.h"
#include "world/obj_object.h"

namespace {

using V3 = MTH_tt_Vector3;
constexpr u32 kBatch = 256;
constexpr f32 kRayLength = 20.0f;
constexpr f32 kSearchSize = 4.0f;

struct Scene {
  ViD_S* po_Engine = nullptr;
  std::vector<OBJ*> objects;
  std::vector<V3> origins, directions, searchMin, searchMax;
};

std::unique_ptr<K3D_geometric> gpo_Box;

// A box mesh of half size 1 with outward faces.
K3D_geometric* BoxMesh() {
  if (!gpo_Box) {
    gpo_Box.reset(new K3D_geometric);
    gpo_Box->b_AddBox(V3{1.0f, 1.0f, 1.0f}, 0);
  }
  return gpo_Box.get();
}

Scene& SceneOf(u32 count) {
  static Scene scenes[2];
  Scene& s = scenes[count > 10000 ? 1 : 0];
  if (s.po_Engine != nullptr) {
    ViD_gpo_Engine = s.po_Engine;
    return s;
  }
  s.po_Engine = new ViD_S;
  ViD_gpo_Engine = s.po_Engine;
  s.po_Engine->CreateLists();
  s.po_Engine->mo_RayCastManager.Init();
  const f32 extent = 2.0f * std::cbrt(static_cast<f32>(count));
  std::mt19937 random(count);
  std::uniform_real_distribution<f32> u(-1.0f, 1.0f), p(-extent, extent), size(0.2f, 1.0f);
  for (u32 i = 0; i < count; ++i) {
    OBJ* o = new OBJ;
    o->mu32_Control = OBJ_kControlApplyEnabled;
    auto* matrix = static_cast<MTH_tt_TrMatrix*>(MEM_gpo_Main->p_Alloc(sizeof(MTH_tt_TrMatrix)));
    MTH_TrMatrixSetIdentity(matrix);
    MTH_tt_Quaternion q{u(random), u(random), u(random), u(random)};
    const f32 n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
    MTH_TrMatrixSetRotation(matrix, &q);
    MTH_TrMatrixSetScale(matrix, size(random), size(random), size(random));
    const V3 t{p(random), p(random), p(random)};
    MTH_TrMatrixSetTranslation(matrix, &t);
    o->mpst_GlobalMatrix = matrix;
    auto* map = new COB;
    map->mpo_Owner = o;
    map->mpo_Mesh = BoxMesh();
    o->b_AddModifier(map);
    s.po_Engine->mst_OBJList.x_Add4(o);
    s.objects.push_back(o);
  }
  for (u32 i = 0; i < kBatch; ++i) {
    V3 d{u(random), u(random), u(random)};
    MTH_Vec3NormalizeEqual(&d);
    s.origins.push_back(V3{p(random), p(random), p(random)});
    s.directions.push_back(d);
    const V3 min{p(random), p(random), p(random)};
    s.searchMin.push_back(min);
    s.searchMax.push_back(V3{min.x + kSearchSize, min.y + kSearchSize, min.z + kSearchSize});
  }
  // The tree, filled in parts of at most 50000 objects.
  VID_RayCastManager& tree = s.po_Engine->mo_RayCastManager;
  tree.mi32_State = VID_kRayCastActive;
  for (u32 first = 0; first < count; first += 50000) {
    for (u32 i = first; i < count && i < first + 50000; ++i) s.objects[i]->AddToRayCastKdTree();
    tree.ComputeBounds();
    tree.BeginBuild();
    while (tree.b_BuildStep(1.0e9f) == 0) {
    }
  }
  return s;
}

V3 EndOf(const Scene& s, u32 i) {
  V3 end;
  MTH_Vec3AddScale(&end, &s.origins[i], &s.directions[i], kRayLength);
  return end;
}

u32 SegmentBrute(const Scene& s, u32 i) {
  const V3 a = s.origins[i], b = EndOf(s, i);
  const V3 lo{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
  const V3 hi{std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
  u32 n = 0;
  for (OBJ* o : s.objects)
    n += MTH_b_IntersectSegmentAABox(&o->mpst_RayCastBox->st_Min, &o->mpst_RayCastBox->st_Max, &a, &b, &lo, &hi);
  return n;
}

u32 BoxBrute(const Scene& s, u32 i) {
  const V3& min = s.searchMin[i];
  const V3& max = s.searchMax[i];
  u32 n = 0;
  for (OBJ* o : s.objects) {
    const OBJ_tt_RayCastBox& b = *o->mpst_RayCastBox;
    n += b.st_Min.x <= max.x && b.st_Max.x >= min.x && b.st_Min.y <= max.y && b.st_Max.y >= min.y &&
         b.st_Min.z <= max.z && b.st_Max.z >= min.z;
  }
  return n;
}

u32 CastOne(Scene& s, u32 i) {
  ViD_tt_RayCast record;
  record.i32_MaterialId = -1;
  ViD::InitRayCast(&record, 0, nullptr, 1);
  record.f32_Length = kRayLength;
  return s.po_Engine->b_RayCast(&s.origins[i], &s.directions[i], &record);
}

void BM_SegmentTree(benchmark::State& state) {
  Scene& s = SceneOf(static_cast<u32>(state.range(0)));
  VID_RayCastManager& tree = s.po_Engine->mo_RayCastManager;
  for (auto _ : state)
    for (u32 i = 0; i < kBatch; ++i) {
      tree.CollectSegment(&tree.mo_Candidates, s.origins[i], EndOf(s, i));
      benchmark::DoNotOptimize(tree.mo_Candidates.u32_GetCount());
    }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SegmentTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SegmentBrute(benchmark::State& state) {
  Scene& s = SceneOf(static_cast<u32>(state.range(0)));
  for (auto _ : state)
    for (u32 i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(SegmentBrute(s, i));
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SegmentBrute)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_BoxTree(benchmark::State& state) {
  Scene& s = SceneOf(static_cast<u32>(state.range(0)));
  for (auto _ : state)
    for (u32 i = 0; i < kBatch; ++i) {
      s.po_Engine->SearchAABB(&s.searchMin[i], &s.searchMax[i]);
      benchmark::DoNotOptimize(s.po_Engine->mo_RayCastManager.mo_SearchResults.u32_GetCount());
    }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BoxTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_BoxBrute(benchmark::State& state) {
  Scene& s = SceneOf(static_cast<u32>(state.range(0)));
  for (auto _ : state)
    for (u32 i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(BoxBrute(s, i));
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BoxBrute)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_RayCastTree(benchmark::State& state) {
  Scene& s = SceneOf(static_cast<u32>(state.range(0)));
  for (auto _ : state)
    for (u32 i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(CastOne(s, i));
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RayCastTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_RayCastObjectList(benchmark::State& state) {
  Scene& s = SceneOf(static_cast<u32>(state.range(0)));
  s.po_Engine->mo_RayCastManager.mi32_State = VID_kRayCastOff;  // the walk over the object list
  for (auto _ : state)
    for (u32 i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(CastOne(s, i));
  s.po_Engine->mo_RayCastManager.mi32_State = VID_kRayCastActive;
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RayCastObjectList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The tree's answers against brute force on the benchmark's own queries.
void CheckScene(u32 count) {
  Scene& s = SceneOf(count);
  VID_RayCastManager& tree = s.po_Engine->mo_RayCastManager;
  u32 segments = 0, boxes = 0, casts = 0, hits = 0;
  for (u32 i = 0; i < kBatch; ++i) {
    tree.CollectSegment(&tree.mo_Candidates, s.origins[i], EndOf(s, i));
    segments += tree.mo_Candidates.u32_GetCount() == SegmentBrute(s, i);
    s.po_Engine->SearchAABB(&s.searchMin[i], &s.searchMax[i]);
    boxes += tree.mo_SearchResults.u32_GetCount() == BoxBrute(s, i);
    const u32 withTree = CastOne(s, i);
    tree.mi32_State = VID_kRayCastOff;
    casts += CastOne(s, i) == withTree;
    tree.mi32_State = VID_kRayCastActive;
    hits += withTree;
  }
  std::printf("%u objects: tree = brute force on %u/%u segments, %u/%u boxes, %u/%u casts (%u hits)\n", count, segments,
              kBatch, boxes, kBatch, casts, kBatch, hits);
}

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(1024u << 20)) return 1;
  MEM_PoolAllocator_S<OBJ>::InitPool(200);
  CheckScene(10000);
  CheckScene(100000);
  return bench::RunAndCompare(
      argc, argv,
      {{"segments, 10k objects: tree vs brute", "BM_SegmentTree/10000", "BM_SegmentBrute/10000"},
       {"segments, 100k objects: tree vs brute", "BM_SegmentTree/100000", "BM_SegmentBrute/100000"},
       {"boxes, 10k objects: tree vs brute", "BM_BoxTree/10000", "BM_BoxBrute/10000"},
       {"boxes, 100k objects: tree vs brute", "BM_BoxTree/100000", "BM_BoxBrute/100000"},
       {"ray casts, 10k objects: tree vs list", "BM_RayCastTree/10000", "BM_RayCastObjectList/10000"},
       {"ray casts, 100k objects: tree vs list", "BM_RayCastTree/100000", "BM_RayCastObjectList/100000"}});
}
