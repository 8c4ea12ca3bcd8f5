// Scenes for the ray-cast tests: objects that each carry a collision map over
// a mesh (boxes and random triangle soups), placed by rotation and
// translation; the brute-force references the tree is compared with; a
// check of the tree's cell and leaf structure; a fake performance counter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/containers/too_kdtree.h"
#include "engine_test_support.h"
#include "math/math_geometric_queries.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/collision/cob_collision.h"
#include "platform/sys/clock.h"
#include "visual/k3d_geometric.h"

namespace raytest {

using V3 = MTH_tt_Vector3;

// A collision map that counts the casts asked of it.
class CountingMap : public COB {
 public:
  u32 b_RayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, ViD_tt_RayCast* record) override {
    ++su32_Casts;
    return COB::b_RayCast(origin, direction, record);
  }
  u32 b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_TrMatrix* matrix) override {
    ++su32_Collisions;
    return COB::b_CollisionAgainstBox(min, max, matrix);
  }
  static inline u32 su32_Casts = 0;
  static inline u32 su32_Collisions = 0;
};

// A fake performance counter: every read advances it by the step.
struct FakeCounter {
  static inline u64 su64_Now = 0;
  static inline u64 su64_Step = 0;
  static inline u32 su32_Reads = 0;
  static u64 Read() {
    ++su32_Reads;
    return su64_Now += su64_Step;
  }
};

// The result fields of a cast, for comparisons.
struct Hit {
  u32 b_Hit;
  MDF* po_Modifier;
  f32 f32_Length;
  V3 st_Position, st_Normal;
  i32 i32_Element, i32_Triangle, i32_MaterialId;
  bool operator==(const Hit& o) const {
    return b_Hit == o.b_Hit && po_Modifier == o.po_Modifier && f32_Length == o.f32_Length &&
           st_Position.x == o.st_Position.x && st_Position.y == o.st_Position.y && st_Position.z == o.st_Position.z &&
           st_Normal.x == o.st_Normal.x && st_Normal.y == o.st_Normal.y && st_Normal.z == o.st_Normal.z &&
           i32_Element == o.i32_Element && i32_Triangle == o.i32_Triangle && i32_MaterialId == o.i32_MaterialId;
  }
};

inline Hit HitOf(u32 result, const ViD_tt_RayCast& r) {
  return Hit{result,         r.po_HitModifier, r.f32_Length,   r.st_HitPosition,
             r.st_HitNormal, r.i32_Element,    r.i32_Triangle, r.i32_MaterialId};
}

struct Ray {
  V3 st_Origin;
  V3 st_Vector;  // direction times length
};

class RayCastScene : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Tree().Init();
    COB::mu16_RayCastType = 0;
    CountingMap::su32_Casts = CountingMap::su32_Collisions = 0;
  }
  void TearDown() override {
    sys::SetPerformanceCounterSource(nullptr);
    mpo_Engine->StopRayCastOptim();
    mpo_Engine->ClearFilter();
    mo_Meshes.clear();
    EngineTest::TearDown();
  }

  ViD_S& Engine() { return *mpo_Engine; }
  VID_RayCastManager& Tree() { return mpo_Engine->mo_RayCastManager; }

  // A box mesh with outward faces (12 triangles, one element of material 0).
  K3D_geometric* BoxMesh(V3 half) {
    auto* mesh = new K3D_geometric;
    mo_Meshes.emplace_back(mesh);
    EXPECT_EQ(mesh->b_AddBox(half, 0), 1u);
    return mesh;
  }

  // `count` random triangles within a box of half size `half`, in two
  // elements (materials 1 and 2).
  K3D_geometric* SoupMesh(std::mt19937& random, u32 count, f32 half) {
    auto* mesh = new K3D_geometric;
    mo_Meshes.emplace_back(mesh);
    std::uniform_real_distribution<f32> c(-half, half);
    std::vector<u32> indices;
    for (u32 i = 0; i < 3 * count; ++i) {
      mesh->b_AddPoint(V3{c(random), c(random), c(random)});
      indices.push_back(i);
    }
    const u32 first = count / 2;
    mesh->b_AddElement(indices.data(), first, 1);
    mesh->b_AddElement(indices.data() + 3 * first, count - first, 2);
    return mesh;
  }

  static MTH_tt_TrMatrix Placement(std::mt19937& random, f32 extent) {
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f), p(-extent, extent);
    MTH_tt_Quaternion q{u(random), u(random), u(random), u(random)};
    const f32 n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
    MTH_tt_TrMatrix m;
    MTH_TrMatrixSetIdentity(&m);
    MTH_TrMatrixSetRotation(&m, &q);
    const V3 t{p(random), p(random), p(random)};
    MTH_TrMatrixSetTranslation(&m, &t);
    return m;
  }

  static MTH_tt_TrMatrix At(V3 position) {
    MTH_tt_TrMatrix m;
    MTH_TrMatrixSetIdentity(&m);
    MTH_TrMatrixSetTranslation(&m, &position);
    return m;
  }

  // An object at the matrix carrying one collision map over the mesh,
  // listed in the engine's object list.
  template <class Map = CountingMap>
  OBJ* NewMapObject(K3D_geometric* mesh, const MTH_tt_TrMatrix& matrix) {
    OBJ* o = new OBJ;
    EXPECT_NE(o, nullptr);
    o->mu32_Control = OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    o->mu32_Status = 0;
    o->AllocMatrix(&matrix);
    auto* map = new Map;
    map->mpo_Owner = o;
    map->mpo_Mesh = mesh;
    mo_Modifiers.push_back(map);
    o->b_AddModifier(map);
    Engine().mst_OBJList.x_Add4(o);
    return o;
  }
  static COB* MapOf(OBJ* o) { return static_cast<COB*>(o->po_ModifierGetAt(0)); }

  // `count` objects scattered in [-extent, extent]^3, boxes and meshes
  // alternately, each turned at random.
  std::vector<OBJ*> RandomScene(u32 count, u32 seed, f32 extent) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<f32> size(0.2f, 2.0f);
    std::vector<OBJ*> objects;
    for (u32 i = 0; i < count; ++i) {
      K3D_geometric* mesh =
          i % 2 == 0 ? BoxMesh(V3{size(random), size(random), size(random)}) : SoupMesh(random, 6, size(random));
      objects.push_back(NewMapObject(mesh, Placement(random, extent)));
    }
    return objects;
  }

  static std::vector<Ray> RandomRays(u32 count, u32 seed, f32 extent) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<f32> p(-1.5f * extent, 1.5f * extent);
    std::vector<Ray> rays;
    for (u32 i = 0; i < count; ++i)
      rays.push_back(Ray{V3{p(random), p(random), p(random)}, V3{p(random), p(random), p(random)}});
    return rays;
  }

  // A cast as the script functions make it: the record prepared with the
  // ray's length and its cache reset, the direction normalised.
  Hit Cast(const Ray& ray, u32 flags, ViD_tt_RayCast* record, u32 resetCache = 1) {
    ViD::InitRayCast(record, flags, &ray.st_Vector, resetCache);
    V3 origin = ray.st_Origin, direction;
    MTH_Vec3Normalize(&direction, &ray.st_Vector);
    const u32 result = Engine().b_RayCast(&origin, &direction, record);
    return HitOf(result, *record);
  }
  Hit Cast(const Ray& ray, u32 flags = 0) {
    ViD_tt_RayCast record{};
    return Cast(ray, flags, &record);
  }

  // Start the tree and run updates until its build is complete.
  void BuildTree() {
    Engine().StartRayCastOptim();
    for (u32 frame = 0; frame < 10000 && (Tree().mi32_State != 0 || Tree().mi32_StackTop >= 0); ++frame)
      Engine().UpdateRayCastOptim();
    ASSERT_EQ(Tree().mi32_State, 0);
    ASSERT_EQ(Tree().mi32_StackTop, -1);
  }

  // Brute force over the listed objects that have a box: those whose box
  // the segment meets, and those whose box overlaps [min, max].
  std::set<OBJ*> SegmentReference(const V3& p0, const V3& p1) {
    const V3 lo{std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y), std::fmin(p0.z, p1.z)};
    const V3 hi{std::fmax(p0.x, p1.x), std::fmax(p0.y, p1.y), std::fmax(p0.z, p1.z)};
    std::set<OBJ*> out;
    for (u32 i = 0; i < Engine().u32_OBJGetCount(); ++i) {
      OBJ* o = Engine().po_OBJGetAt(i);
      if (o == nullptr || o->mpst_RayCastBox == nullptr) continue;
      if (MTH_b_IntersectSegmentAABox(&o->mpst_RayCastBox->st_Min, &o->mpst_RayCastBox->st_Max, &p0, &p1, &lo, &hi))
        out.insert(o);
    }
    return out;
  }
  std::set<OBJ*> BoxReference(const V3& min, const V3& max) {
    std::set<OBJ*> out;
    for (u32 i = 0; i < Engine().u32_OBJGetCount(); ++i) {
      OBJ* o = Engine().po_OBJGetAt(i);
      if (o == nullptr || o->mpst_RayCastBox == nullptr) continue;
      const OBJ_tt_RayCastBox& b = *o->mpst_RayCastBox;
      if (b.st_Min.x <= max.x && b.st_Max.x >= min.x && b.st_Min.y <= max.y && b.st_Max.y >= min.y &&
          b.st_Min.z <= max.z && b.st_Max.z >= min.z)
        out.insert(o);
    }
    return out;
  }

  // The list as a set, failing the test when an object is listed twice.
  static std::set<OBJ*> Once(const TOOvector<OBJ*>& list) {
    std::set<OBJ*> out;
    for (u32 i = 0; i < list.u32_GetCount(); ++i) EXPECT_TRUE(out.insert(list[i]).second) << "listed twice";
    return out;
  }

  std::vector<std::unique_ptr<K3D_geometric>> mo_Meshes;
};

// Checks the tree's layout: every split's children lie inside the cell
// storage, every cell is reached from exactly one parent, every leaf record
// is used once and is not on the free list, and every element lies in a leaf
// its box reaches. Returns the tree as text (splits and leaf contents in
// order, elements by their index in `order`), for comparing two trees.
template <class Tree>
std::string CheckLayout(const Tree& tree, const std::vector<OBJ*>& order) {
  std::string text;
  std::vector<u32> cellParents(tree.mo_Cells.u32_GetCount(), 0);
  std::set<u32> leaves;
  cellParents[0] = 1;
  auto indexOf = [&](void* e) {
    auto it = std::find(order.begin(), order.end(), static_cast<OBJ*>(e));
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  };
  auto walk = [&](auto&& self, u32 ref, V3 lo, V3 hi) -> void {
    const u32 word = tree.u32_GetWord(ref);
    if (!TOOkdTreeBase::b_IsLeaf(word)) {
      const u32 a = TOOkdTreeBase::u32_SplitAxis(word);
      const f32 x = TOOkdTreeBase::f32_SplitPosition(word);
      u32 low = 0, high = 0;
      tree.GetChildren(ref, &low, &high);
      for (u32 child : {low, high}) {
        const u32 cell = TOOkdTreeBase::u32_RefCell(child);
        EXPECT_LT(cell, tree.mo_Cells.u32_GetCount());
        if (cell >= tree.mo_Cells.u32_GetCount()) return;
        if (cell != TOOkdTreeBase::u32_RefCell(ref)) ++cellParents[cell];
      }
      text += "(" + std::to_string(a) + ":" + std::to_string(x);
      V3 lowHi = hi, highLo = lo;
      TOOkd_SetAxis(lowHi, a, x);
      TOOkd_SetAxis(highLo, a, x);
      self(self, low, lo, lowHi);
      self(self, high, highLo, hi);
      text += ")";
      return;
    }
    text += "[";
    if (word != TOOkd_kEmptyLeaf) {
      EXPECT_TRUE(leaves.insert(word >> 2).second) << "a leaf record used twice";
      const TOOkdLeaf* leaf = tree.pst_GetLeaf(word);
      for (u32 i = 0; i < leaf->u16_Count; ++i) {
        auto* o = static_cast<OBJ*>(leaf->pp_Elements[i]);
        text += std::to_string(indexOf(o)) + ",";
        // The element's box reaches this leaf's region.
        const OBJ_tt_RayCastBox* b = o->mpst_RayCastBox;
        EXPECT_NE(b, nullptr);
        if (b == nullptr) continue;
        EXPECT_TRUE(b->st_Max.x >= lo.x && b->st_Min.x <= hi.x && b->st_Max.y >= lo.y && b->st_Min.y <= hi.y &&
                    b->st_Max.z >= lo.z && b->st_Min.z <= hi.z);
      }
    }
    text += "]";
  };
  if (tree.mo_Cells.u32_GetCount() == 0) return text;
  walk(walk, TOOkdTreeBase::kRoot, V3{-INFINITY, -INFINITY, -INFINITY}, V3{INFINITY, INFINITY, INFINITY});
  for (u32 c = 0; c < cellParents.size(); ++c) EXPECT_EQ(cellParents[c], 1u) << "cell " << c;
  for (u32 i = 0; i < tree.mo_FreeLeaves.u32_GetCount(); ++i)
    EXPECT_EQ(leaves.count(tree.mo_FreeLeaves[i]), 0u) << "a free leaf record is in use";
  return text;
}

}  // namespace raytest
