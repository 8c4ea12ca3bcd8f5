// Navigation fixtures over grid meshes: a map with one layer over the
// mesh's triangles and its quadtree built, the agent's octagon and a square
// obstacle grown by it, and a check that a wall does not cross itself.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "cob_test_support.h"
#include "collision/nav_writer.h"
#include "modifiers/navigation/nav_hooks.h"

namespace coltest {

class NavMapTest : public ColTest {
 protected:
  void SetUp() override {
    ColTest::SetUp();
    COB::NavMeshInit();
    NAV_InstallNodeHooks();
  }
  void TearDown() override {
    // Nothing queued may outlive the maps.
    while (COB::mu32_NavBufferedNode_nb > 0) COB::NavNodeBufferApply();
    COB::NavMeshInit();
    ColTest::TearDown();
  }

  // A map over the grid's mesh with one layer (id 0, agent size 0.5 m)
  // whose element table fits the mesh; the quadtree built.
  COB_tt_Layer* Layer(const coltool::NavGrid& grid) {
    mo_Map = Map(nullptr, Keep(coltool::NewNavGridMesh(grid)));
    mo_Map->Q3Build(1);
    auto layer = std::make_unique<COB_tt_Layer>();
    COB::NavLayerInit(layer.get());
    layer->f32_AgentSize = 0.5f;
    const u32 elements = static_cast<u32>(mo_Map->mpo_Mesh->mo_Elements.size());
    layer->u32_ElemNb = elements;
    layer->pst_Elems = std::make_unique<COB_tt_NavElem_[]>(elements);
    for (u32 e = 0; e < elements; ++e) {
      const u32 n = mo_Map->mpo_Mesh->mo_Elements[e].u32_GetTriangleCount();
      layer->pst_Elems[e].u32_TriNb = n;
      layer->pst_Elems[e].ppst_Tris = std::make_unique<std::unique_ptr<COB_tt_NavTri_>[]>(n);
    }
    mo_Map->mu16_NavLayerNb = 1;
    mo_Map->mappst_NavLayers = std::make_unique<std::unique_ptr<COB_tt_Layer>[]>(1);
    mo_Map->mappst_NavLayers[0] = std::move(layer);
    return mo_Map->mappst_NavLayers[0].get();
  }
  // 20 m x 20 m of one-metre cells.
  COB_tt_Layer* FlatLayer() {
    coltool::NavGrid grid;
    grid.nx = grid.ny = 20;
    return Layer(grid);
  }
  // A strip of n cells of 0.1 m along x.
  COB_tt_Layer* StripLayer(u32 n) {
    coltool::NavGrid grid;
    grid.nx = n;
    grid.ny = 1;
    grid.cell = 0.1f;
    return Layer(grid);
  }

  // The agent's octagon: point k at angle k x 45 degrees, (100 R cos a,
  // -100 R sin a) truncated.
  static std::vector<COB_tt_Vector3> Octagon(f32 radius) {
    std::vector<COB_tt_Vector3> shape;
    for (u32 k = 0; k < 8; ++k) {
      const f32 a = static_cast<f32>(k) * 0.7853982f;
      shape.push_back({static_cast<i32>(100.0f * radius * std::cos(a)), static_cast<i32>(-100.0f * radius * std::sin(a)),
                       0.0f});
    }
    return shape;
  }

  // A static wall around the 8 m to 12 m square (outline clockwise seen
  // from above, at height z), grown by the 0.5 m octagon and grounded.
  u16 SquareObstacle(COB_tt_Layer* layer, f32 z = 0.0f) {
    const MTH_tt_Vector3 outline[] = {{8, 8, z}, {8, 12, z}, {12, 12, z}, {12, 8, z}};
    const std::vector<COB_tt_Vector3> oct = Octagon(0.5f);
    const u16 w = COB::NavWallAdd(layer, 10);
    EXPECT_EQ(mo_Map->NavMinkowski_Sum(layer, w, 8, oct.data(), 4, outline, nullptr, nullptr), 1u);
    mo_Map->NavBuildWallInfo(layer, w, 5.0f, nullptr);
    return w;
  }

  u32 TriUnder(COB_tt_Vector3 at) {
    u32 e = 0, t = 0;
    const MTH_tt_Vector3 p{at.i32_X * 0.01f, at.i32_Y * 0.01f, at.f32_Z * 0.01f + 1.0f};
    if (mo_Map->NavTriGet(&p, 100.0f, &e, &t) == 0) return COB_kNavNoTriangle;
    return COB_u32_NavTriId(e, t);
  }

  // 1 when two segments of the wall that do not share a vertex meet.
  static bool SelfIntersects(const COB_tt_NavWall_& w) {
    const u32 n = w.u16_VertNb;
    const auto side = [](const COB_tt_Vector3& o, const COB_tt_Vector3& a, const COB_tt_Vector3& b) {
      const __int128 v = static_cast<__int128>(i64{a.i32_X} - o.i32_X) * (i64{b.i32_Y} - o.i32_Y) -
                         static_cast<__int128>(i64{a.i32_Y} - o.i32_Y) * (i64{b.i32_X} - o.i32_X);
      return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    const u32 segments = (w.u32_Flags & COB_kNavWallOpen) != 0 ? n - 1 : n;
    for (u32 i = 0; i < segments; ++i)
      for (u32 j = i + 2; j < segments; ++j) {
        if ((j + 1) % n == i) continue;  // neighbours through the closing vertex
        const COB_tt_Vector3 &a = w.pst_Verts[i], &b = w.pst_Verts[(i + 1) % n];
        const COB_tt_Vector3 &c = w.pst_Verts[j], &d = w.pst_Verts[(j + 1) % n];
        if (side(a, b, c) * side(a, b, d) <= 0 && side(c, d, a) * side(c, d, b) <= 0 &&
            !(side(a, b, c) == 0 && side(a, b, d) == 0))
          return true;
      }
    return false;
  }

  COB* mo_Map = nullptr;
};

}  // namespace coltest
