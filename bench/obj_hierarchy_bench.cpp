// The per-frame matrix update of 10 000 objects hung in hierarchies of depth
// 1 to 8: each frame every root moves, and then every object's global matrix
// is read with validation, which recomputes the stale subtrees lazily (each
// matrix at most once). The reference is the eager update a scene graph built
// on glm makes: every global matrix recomputed top-down, father before child,
// with full 4x4 products.

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "base/containers/mem_pool_allocator.h"
#include "base/memory/memory_arena.h"
#include "common/compare.h"
#include "math/math_transforms.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kObjects = 10000;
constexpr u32 kMaxDepth = 8;

// The forest: chains of depth 1, 2, ..., 8, 1, 2, ... until 10 000 objects;
// parent[i] is the index of the father or -1 for a root; fathers come first.
std::vector<int> MakeParents() {
  std::vector<int> parent;
  u32 depth = 1;
  while (parent.size() < kObjects) {
    int father = -1;
    for (u32 level = 0; level < depth && parent.size() < kObjects; ++level) {
      parent.push_back(father);
      father = static_cast<int>(parent.size()) - 1;
    }
    depth = depth % kMaxDepth + 1;
  }
  return parent;
}

struct Forest {
  std::vector<OBJ*> o_Objects;
  std::vector<OBJ*> o_Roots;
};

Forest MakeForest(const std::vector<int>& parent) {
  Forest f;
  for (size_t i = 0; i < parent.size(); ++i) {
    OBJ* o = new OBJ;
    o->mu32_Control = 0;
    o->AllocMatrix(nullptr);
    const MTH_tt_Vector3 p{static_cast<f32>(i % 97), 1.0f, static_cast<f32>(i % 13)};
    o->SetMatrixTranslation(&p, 0, 1);
    if (parent[i] >= 0)
      o->HieCreate(nullptr, f.o_Objects[static_cast<size_t>(parent[i])], 0);
    else
      f.o_Roots.push_back(o);
    f.o_Objects.push_back(o);
  }
  return f;
}

void BM_ObjectHierarchyUpdate(benchmark::State& state) {
  Forest forest = MakeForest(MakeParents());
  f32 t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    for (OBJ* root : forest.o_Roots) {
      const MTH_tt_Vector3 p{t, 0.0f, 0.0f};
      root->SetMatrixTranslation(&p, 0, 1);
    }
    f32 sum = 0.0f;
    for (OBJ* o : forest.o_Objects) sum += o->pt_GetMatrix(0, 1)->t_Translation.x;
    benchmark::DoNotOptimize(sum);
  }
  for (OBJ* o : forest.o_Objects) delete o;
}
BENCHMARK(BM_ObjectHierarchyUpdate)->Unit(benchmark::kMicrosecond);

void BM_GlmEagerUpdate(benchmark::State& state) {
  const std::vector<int> parent = MakeParents();
  std::vector<glm::mat4> local(parent.size(), glm::mat4(1.0f));
  std::vector<glm::mat4> global(parent.size(), glm::mat4(1.0f));
  for (size_t i = 0; i < parent.size(); ++i)
    local[i] = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<f32>(i % 7), 1.0f, 0.0f));
  f32 t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    for (size_t i = 0; i < parent.size(); ++i)
      if (parent[i] < 0) local[i] = glm::translate(glm::mat4(1.0f), glm::vec3(t, 0.0f, 0.0f));
    for (size_t i = 0; i < parent.size(); ++i)
      global[i] = parent[i] < 0 ? local[i] : global[static_cast<size_t>(parent[i])] * local[i];
    f32 sum = 0.0f;
    for (const glm::mat4& m : global) sum += m[3].x;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_GlmEagerUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  MEM_PoolAllocator_S<OBJ>::InitPool(200);
  const int result = bench::RunAndCompare(
      argc, argv, {{"hierarchy update vs glm eager", "BM_ObjectHierarchyUpdate", "BM_GlmEagerUpdate"}});
  MEM_PoolAllocator_S<OBJ>::ReleasePool();
  return result;
}
