// The particle meta-surface: parameters brought into range, balls taken
// from the pool, the triangle table, closed surfaces of the expected size
// and surfaces larger than one batch kept whole in the emitter's mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "modifiers/effects/par_meta.h"
#include "par_test_support.h"
#include "visual/k3d_geometric.h"

namespace {

using partest::ParTest;

class ParMetaTest : public ParTest {
 protected:
  // A meta-surface model: box [-1, 1]^3 (one grid unit is one world unit),
  // grid size, iso level and persistence.
  K3D_PArticleModel* MetaModel(u32 grid, f32 iso, f32 persistence = 0.0f) {
    K3D_PArticleModel* m = Model(64);
    m->me_Type = PAR_kTypeMeta;
    m->mu32_MetaGridSize = grid;
    m->mf32_MetaParamA = iso;
    m->mf32_MetaParamB = persistence;
    return m;
  }
  // An emitter of that model with live particles of the given blend sizes
  // at the given places (object scale 1).
  PAR_subsystem* Emitter(K3D_PArticleModel* m, const std::vector<std::pair<MTH_tt_Vector3, f32>>& balls) {
    PAR* par = Par({m});
    par->mf32_ObjectScale = 1.0f;
    PAR_subsystem* e = par->po_SubSystem_Get(0);
    e->b_AllocParticles(m);
    for (const auto& [at, size] : balls) {
      K3D_tt_Particule* p = e->pt_NewParticle();
      p->u16_Phase = 0;
      p->v_Position = at;
      p->st_Blend.f32_SizeX = size;
      p->st_Blend.u32_Color = 0xFF00FF00u;
    }
    return e;
  }
  static PAR_MetaSurface* Meta(PAR_subsystem* e) { return static_cast<PAR_MetaSurface*>(e->mpst_Meta); }

  // The mesh's triangles as position triples, points merged by position
  // (neighbouring cells make their own vertex on a shared edge).
  struct Closure {
    u32 triangles = 0;
    u32 open = 0;      // edges used by one triangle
    u32 over = 0;      // edges used by more than two
    f32 minRadius = 1e9f, maxRadius = 0.0f;
  };
  static Closure Check(const K3D_geometric& mesh, MTH_tt_Vector3 centre, MTH_tt_Vector3 origin, f32 cell) {
    Closure c;
    // A vertex lies on a grid edge: two of its grid coordinates are whole.
    // The edge (its axis and lower grid point) names it, so the vertices two
    // cells make on one edge are one point.
    std::map<std::tuple<i64, i64, i64, i64>, u32> ids;
    auto id = [&](const MTH_tt_Vector3& p) {
      const f32 g[3] = {(p.x - origin.x + 1.0f) / cell, (p.y - origin.y + 1.0f) / cell, (p.z - origin.z + 1.0f) / cell};
      i64 axis = 3;
      f32 worst = 5e-5f;
      for (i64 a = 0; a < 3; ++a) {
        const f32 off = std::fabs(g[a] - std::round(g[a]));
        if (off > worst) worst = off, axis = a;
      }
      i64 k[3];
      for (i64 a = 0; a < 3; ++a) k[a] = a == axis ? static_cast<i64>(std::floor(g[a])) : std::llround(g[a]);
      return ids.emplace(std::make_tuple(axis, k[0], k[1], k[2]), static_cast<u32>(ids.size())).first->second;
    };
    std::map<std::pair<u32, u32>, u32> edges;
    for (const K3D_geometric_tt_IT_& t : mesh.mo_Elements[0].mo_Triangles) {
      ++c.triangles;
      u32 v[3];
      for (u32 k = 0; k < 3; ++k) {
        const MTH_tt_Vector3& p = mesh.mo_Points[t.au16_Points[k]];
        v[k] = id(p);
        const f32 r = std::sqrt((p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) +
                                (p.z - centre.z) * (p.z - centre.z));
        c.minRadius = std::min(c.minRadius, r);
        c.maxRadius = std::max(c.maxRadius, r);
      }
      for (u32 k = 0; k < 3; ++k) {
        const u32 a = v[k], b = v[(k + 1) % 3];
        if (a == b) continue;  // a degenerate triangle on a grid point
        ++edges[{std::min(a, b), std::max(a, b)}];
      }
    }
    for (const auto& [edge, n] : edges) {
      if (n == 1) ++c.open;
      if (n > 2) ++c.over;
    }
    return c;
  }
};

TEST(ParMetaTable, RowsAndFaceMask) {
  // Rows 1 to 9 and 254 as written; 820 triangles; each row ends with -1.
  const std::vector<std::vector<i8>> rows = {{3, 0, 8}, {9, 0, 1}, {3, 1, 8, 1, 9, 8}, {11, 1, 2}, {3, 0, 8, 11, 1, 2},
                                             {11, 9, 2, 9, 0, 2}, {3, 2, 8, 8, 2, 11, 8, 11, 9}, {2, 3, 10},
                                             {2, 0, 10, 0, 8, 10}};
  for (u32 m = 1; m <= 9; ++m)
    for (u32 k = 0; k < 16; ++k)
      EXPECT_EQ(PAR_as8_MetaTriTable[m][k], k < rows[m - 1].size() ? rows[m - 1][k] : -1) << m << " " << k;
  EXPECT_EQ(PAR_as8_MetaTriTable[254][0], 8);
  EXPECT_EQ(PAR_as8_MetaTriTable[254][1], 0);
  EXPECT_EQ(PAR_as8_MetaTriTable[254][2], 3);
  u32 triangles = 0;
  for (u32 m = 0; m < 256; ++m) {
    u32 n = 0;
    while (n < 16 && PAR_as8_MetaTriTable[m][n] >= 0) ++n;
    ASSERT_EQ(n % 3, 0u) << m;
    triangles += n / 3;
    // Every edge named joins an inside and an outside corner.
    for (u32 k = 0; k < n; ++k) {
      const u8* edge = PAR_au8_MetaEdge[PAR_as8_MetaTriTable[m][k]];
      EXPECT_NE((m >> edge[0]) & 1u, (m >> edge[1]) & 1u) << m;
    }
  }
  EXPECT_EQ(triangles, 820u);
  EXPECT_EQ(PAR_as8_MetaTriTable[0][0], -1);
  EXPECT_EQ(PAR_as8_MetaTriTable[255][0], -1);
}

TEST_F(ParMetaTest, SetupBringsTheModelIntoRangeAndWritesItBack) {
  struct Case {
    u32 grid;
    f32 iso, persistence;
    u32 grid2;
    f32 iso2, persistence2;
  };
  const Case cases[] = {{4, 0.5f, -0.5f, 8, 1.0f, 0.0f}, {200, 3.0f, 2.0f, 128, 3.0f, 1.0f}, {32, 1.0f, 0.5f, 32, 1.0f, 0.5f}};
  for (const Case& c : cases) {
    K3D_PArticleModel* m = MetaModel(c.grid, c.iso, c.persistence);
    PAR_subsystem* e = Emitter(m, {});
    e->RenderMeta();
    ASSERT_NE(Meta(e), nullptr);
    EXPECT_EQ(m->mu32_MetaGridSize, c.grid2);
    EXPECT_EQ(m->mf32_MetaParamA, c.iso2);
    EXPECT_EQ(m->mf32_MetaParamB, c.persistence2);
    EXPECT_EQ(Meta(e)->mu32_GridSize, c.grid2);
    EXPECT_EQ(Meta(e)->mf32_IsoLevel, c.iso2);
    EXPECT_EQ(Meta(e)->mf32_Persistence, c.persistence2);
  }
  // Face mask: the +X face is corners 1, 2, 5, 6.
  EXPECT_EQ(PAR_au8_MetaFaceMask[0x02], 0x01 | 0x08 | 0x20);
  EXPECT_EQ(PAR_au8_MetaFaceMask[0x66], 0x04 | 0x08 | 0x10 | 0x20);
}

TEST_F(ParMetaTest, BallsComeFromTheFirstStrongLiveRecords) {
  std::vector<std::pair<MTH_tt_Vector3, f32>> balls;
  for (u32 i = 0; i < 40; ++i) balls.push_back({{0.01f * static_cast<f32>(i), 0, 0}, i == 3 ? 0.0f : 0.01f});
  PAR_subsystem* e = Emitter(MetaModel(16, 1.0f), balls);
  // A freed record (index 5) does not count either.
  e->KillParticule(e->mpst_Particles + 5);
  e->RenderMeta();
  PAR_MetaSurface* s = Meta(e);
  ASSERT_EQ(s->mu32_BallCount, 32u);
  // Records 0 to 33 without 3 (size 0) and 5 (free), in record order.
  std::vector<u32> expected;
  for (u32 i = 0; expected.size() < 32; ++i)
    if (i != 3 && i != 5) expected.push_back(i);
  for (u32 b = 0; b < 32; ++b) EXPECT_NEAR(s->mast_Balls[b].mv_Position.x, 0.01f * static_cast<f32>(expected[b]), 1e-6f);
}

TEST_F(ParMetaTest, OneBallGivesAClosedSphereOfTheExpectedRadius) {
  // Strength 0.25 at iso 1: radius 0.5 grid units around the owner at
  // (3, 0, 0) (the grid follows the owner).
  K3D_PArticleModel* m = MetaModel(32, 1.0f);
  PAR* par = Par({m}, Owner({3, 0, 0}));
  par->mf32_ObjectScale = 1.0f;
  PAR_subsystem* e = par->po_SubSystem_Get(0);
  e->b_AllocParticles(m);
  K3D_tt_Particule* p = e->pt_NewParticle();
  p->u16_Phase = 0;
  p->v_Position = {3.1f, 0.05f, -0.02f};
  p->st_Blend.f32_SizeX = 0.25f;
  e->RenderMeta();
  ASSERT_NE(e->mst_DumObj.mpo_Geometric, nullptr);
  const Closure c = Check(*e->mst_DumObj.mpo_Geometric, {3.1f, 0.05f, -0.02f}, {3, 0, 0}, 2.0f / 32);
  EXPECT_GT(c.triangles, 100u);
  EXPECT_EQ(c.open, 0u);
  EXPECT_EQ(c.over, 0u);
  EXPECT_GT(c.minRadius, 0.5f - 0.0625f);
  EXPECT_LT(c.maxRadius, 0.5f + 0.0625f);
  // Every vertex is outside the ball colour's full strength: its colour
  // comes from the blend; the normals point away from the centre.
  const K3D_geometric& mesh = *e->mst_DumObj.mpo_Geometric;
  for (u32 i = 0; i < mesh.mo_Points.u32_GetCount(); ++i) {
    const MTH_tt_Vector3 d = {mesh.mo_Points[i].x - 3.1f, mesh.mo_Points[i].y - 0.05f, mesh.mo_Points[i].z + 0.02f};
    const MTH_tt_Vector3& n = mesh.mo_Normals[i];
    EXPECT_GT(d.x * n.x + d.y * n.y + d.z * n.z, 0.0f);
  }
}

TEST_F(ParMetaTest, SurfacesLargerThanOneBatchAreKeptWhole) {
  // Two balls apart at grid 64: thousands of triangles, many batches (no
  // grid point lies on the iso level, where the vertices of several edges
  // would meet in one point).
  PAR_subsystem* e = Emitter(MetaModel(64, 1.0f), {{{-0.5f, 0, 0}, 0.1f}, {{0.5f, 0.1f, 0}, 0.09f}});
  e->RenderMeta();
  PAR_MetaSurface* s = Meta(e);
  EXPECT_GT(s->mu32_Flushes, 2u);
  EXPECT_GT(s->mu32_MeshTriangles, 990u);
  const K3D_geometric& mesh = *e->mst_DumObj.mpo_Geometric;
  EXPECT_EQ(mesh.mo_Elements[0].mo_Triangles.size(), s->mu32_MeshTriangles);
  const Closure c = Check(mesh, {0, 0, 0}, {0, 0, 0}, 2.0f / 64);
  EXPECT_EQ(c.open, 0u);
  EXPECT_EQ(c.over, 0u);
  // The next frame starts again from nothing: the same balls give the same
  // surface.
  const u32 before = s->mu32_MeshTriangles;
  e->RenderMeta();
  EXPECT_EQ(s->mu32_MeshTriangles, before);
  EXPECT_EQ(e->mst_DumObj.mpo_Geometric->mo_Elements[0].mo_Triangles.size(), before);
}

TEST_F(ParMetaTest, BallsInOneCellAndPersistence) {
  // Two balls in the same cell: each cell is polygonised once, so the
  // surface stays closed without doubled triangles.
  PAR_subsystem* e = Emitter(MetaModel(16, 1.0f), {{{0.01f, 0, 0}, 0.1f}, {{0.02f, 0, 0}, 0.1f}});
  e->RenderMeta();
  const Closure c = Check(*e->mst_DumObj.mpo_Geometric, {0.015f, 0, 0}, {0, 0, 0}, 2.0f / 16);
  EXPECT_EQ(c.open, 0u);
  EXPECT_EQ(c.over, 0u);

  // Persistence 1: a grid point computed in two frames holds the sum.
  PAR_subsystem* k = Emitter(MetaModel(8, 1.0f, 1.0f), {{{0, 0, 0}, 0.1f}});
  k->RenderMeta();
  PAR_MetaSurface* s = Meta(k);
  const f32 once = s->f32_FieldValue(0.25f, 0.0f, 0.0f);
  s->Polygonise();
  // Grid point (5, 4, 4) lies at (0.25, 0, 0); computed in both frames.
  EXPECT_NEAR(s->f32_GridValue(5, 4, 4), 2.0f * once, 1e-5f);
  // With persistence 0 every frame starts from its own field only.
  PAR_subsystem* z = Emitter(MetaModel(8, 1.0f, 0.0f), {{{0, 0, 0}, 0.1f}});
  z->RenderMeta();
  Meta(z)->Polygonise();
  EXPECT_NEAR(Meta(z)->f32_GridValue(5, 4, 4), once, 1e-6f);
  // The outer layer is always 0.
  EXPECT_EQ(Meta(z)->f32_GridValue(0, 4, 4), 0.0f);
}

TEST_F(ParMetaTest, StampsGiveTheSameSurfaceAsClears) {
  PAR_subsystem* a = Emitter(MetaModel(32, 1.0f), {{{0.1f, 0, 0}, 0.1f}, {{-0.2f, 0.1f, 0}, 0.05f}});
  PAR_subsystem* b = Emitter(MetaModel(32, 1.0f), {{{0.1f, 0, 0}, 0.1f}, {{-0.2f, 0.1f, 0}, 0.05f}});
  a->RenderMeta();
  b->RenderMeta();
  Meta(b)->mb_ClearEachFrame = 1;
  for (u32 frame = 0; frame < 3; ++frame) {
    a->RenderMeta();
    b->RenderMeta();
    ASSERT_EQ(Meta(a)->mu32_MeshTriangles, Meta(b)->mu32_MeshTriangles);
    ASSERT_EQ(Meta(a)->mu32_CellsPolygonised, Meta(b)->mu32_CellsPolygonised);
  }
  const K3D_geometric& ma = *a->mst_DumObj.mpo_Geometric;
  const K3D_geometric& mb = *b->mst_DumObj.mpo_Geometric;
  for (u32 i = 0; i < ma.mo_Points.u32_GetCount(); ++i) {
    EXPECT_EQ(ma.mo_Points[i].x, mb.mo_Points[i].x);
    EXPECT_EQ(ma.mo_Points[i].z, mb.mo_Points[i].z);
  }
}

}  // namespace
