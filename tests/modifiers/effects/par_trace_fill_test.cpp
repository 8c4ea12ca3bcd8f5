// Trace fills of the particle renderer, written into memory the test
// holds: the ring a frame at a time, the index budget, the ribbon of the
// whole pool and the geometry of a straight trace.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_renderer.h"
#include "base/memory/memory_arena.h"
#include "math/math_transforms.h"

namespace {

using V3 = MTH_tt_Vector3;

// A standalone trace element over a pool the test owns.
struct TraceBench {
  TraceBench(u32 pool, u32 length, u32 mode) : mo_Pool(pool) {
    MTH_Init();
    mo_Model.AddPhase();
    mo_Model.me_Type = PAR_kTypeTrace;
    mo_Model.mu32_TrailLength = length;
    mo_Model.mu32_TrailMode = mode;
    mo_Model.mf32_TrailSpacing = 0.0f;
    mo_Model.me_OrientType = PAR_ORIENTTYPE{3};
    e.mpo_Model = &mo_Model;
    e.mpst_Particles = mo_Pool.data();
    e.mu32_Capacity = pool;
    e.mf32_ObjectScale = 1.0f;
    MTH_TrMatrixSetIdentity(&e.mst_OwnerMatrix);
  }
  ~TraceBench() {
    for (K3D_tt_Particule& p : mo_Pool) PAR_FreeTrail(&p);
    e.mpo_Model = nullptr;
  }
  K3D_tt_Particule& Add(V3 at) {
    const u16 i = static_cast<u16>(mu32_Used++);
    K3D_tt_Particule& p = mo_Pool[i];
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.v_Position = at;
    p.st_Blend = {0xFF804020u, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f};
    p.u16_PrevLive = PAR_kNoParticle;
    p.u16_NextLive = e.mu16_LiveHead;
    if (e.mu16_LiveHead != PAR_kNoParticle) mo_Pool[e.mu16_LiveHead].u16_PrevLive = i;
    e.mu16_LiveHead = i;
    ++e.mu32_LiveCount;
    e.mu32_SlotCount = mu32_Used;
    return p;
  }
  // One frame's fill; the indices written.
  u32 Fill() {
    e.mu32_SlotCount = mu32_Used;
    e.mu32_NumVertices = 4 * mo_Model.mu32_TrailLength * e.mu32_LiveCount;
    mo_Vertices.assign(e.mu32_NumVertices, PAR_p_VBdata{});
    mo_Indices.assign(PAR_kTraceIndexBudget, 0);
    return e.WriteTraces(mo_Vertices.data(), mo_Indices.data());
  }
  // The ring from the oldest point to the newest.
  std::vector<f32> RingX(const K3D_tt_Particule& p) const {
    std::vector<f32> xs;
    const auto* ring = static_cast<const PAR_tt_TrailPoint*>(p.p_Trail);
    const u32 n = mo_Model.mu32_TrailLength;
    for (u32 k = p.u16_TrailOldest;; k = (k + 1) % n) {
      xs.push_back(ring[k].v_Position.x);
      if (k == p.u16_TrailNewest) break;
    }
    return xs;
  }

  K3D_PArticleModel mo_Model;
  std::vector<K3D_tt_Particule> mo_Pool;
  u32 mu32_Used = 0;
  std::vector<PAR_p_VBdata> mo_Vertices;
  std::vector<u16> mo_Indices;
  K3D_PARticule_Elem e;
};

}  // namespace

TEST(ParTraceFill, LengthThreeAddsAPointEachFrameAndDropsTheOldest) {
  TraceBench t(1, 3, 0);
  K3D_tt_Particule& p = t.Add({1, 0, 0});
  const std::vector<std::vector<f32>> expected = {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}};
  for (u32 frame = 0; frame < expected.size(); ++frame) {
    p.v_Position.x = static_cast<f32>(frame + 1);
    p.f32_TrailTimer = 1.0f / 60.0f;  // past a spacing of 0
    t.Fill();
    EXPECT_EQ(t.RingX(p), expected[frame]) << frame;
    EXPECT_EQ(p.f32_TrailTimer, 0.0f);
  }
  // Two segments: 12 indices over 6 vertices, consecutive segments sharing
  // their pair.
  EXPECT_EQ(t.e.mu32_TraceIndices, 12u);
  EXPECT_EQ(t.e.mu32_TraceVertices, 6u);
  const u16 quads[12] = {2, 1, 0, 2, 3, 1, 4, 3, 2, 4, 5, 3};
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(t.mo_Indices[i], quads[i]) << i;
}

TEST(ParTraceFill, BudgetCutsTheTracedParticles) {
  // 11,000 particles at length 2: 132,000 indices asked, so only
  // 10922 / 2 = 5,461 are traced, 6 indices each.
  TraceBench t(11000, 2, 0);
  for (u32 i = 0; i < 11000; ++i) t.Add({static_cast<f32>(i), 0, 0});
  t.e.mu32_SlotCount = 11000;
  EXPECT_EQ(t.e.u32_TraceIndexBudget(), 65532u);
  EXPECT_EQ(t.e.mu32_SlotCount, 5461u);
  const u32 written = t.Fill();
  EXPECT_EQ(t.e.mu32_Traced, 5461u);
  EXPECT_EQ(written, 5461u * 6u);
  EXPECT_LE(written, PAR_kTraceIndexBudget);
}

TEST(ParTraceFill, StraightTraceGeometry) {
  // Orientation 3 (reference (0, 0, 1)), width mode 0: the ribbon lies in
  // the x-y plane, half a size wide on each side.
  TraceBench t(1, 2, 0);
  K3D_tt_Particule& p = t.Add({0, 0, 0});
  t.Fill();  // the ring: both points at the origin
  p.v_Position = {4, 0, 0};
  p.f32_TrailTimer = 0.0f;  // no new point: the newest follows
  t.Fill();
  ASSERT_EQ(t.e.mu32_TraceIndices, 6u);
  EXPECT_FLOAT_EQ(p.f32_TraceLength, 4.0f);
  const V3 expected[4] = {{0, -0.25f, 0}, {0, 0.25f, 0}, {4, -0.25f, 0}, {4, 0.25f, 0}};
  const f32 vs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(t.mo_Vertices[i].x, expected[i].x, 1e-5f) << i;
    EXPECT_NEAR(t.mo_Vertices[i].y, expected[i].y, 1e-5f) << i;
    EXPECT_NEAR(t.mo_Vertices[i].z, expected[i].z, 1e-5f) << i;
    EXPECT_EQ(t.mo_Vertices[i].v, vs[i]) << i;
    EXPECT_EQ(t.mo_Vertices[i].u32_Color, 0xFF804020u) << i;
  }
  // U: the particle's window end on the minus side, its start on the plus.
  EXPECT_EQ(t.mo_Vertices[0].u, 1.0f);
  EXPECT_EQ(t.mo_Vertices[1].u, 0.0f);
}

TEST(ParTraceFill, ModeTwoIsOneRibbonThroughThePool) {
  TraceBench t(8, 16, 2);
  for (u32 i = 0; i < 5; ++i) t.Add({static_cast<f32>(i), 0, 0});
  t.Fill();
  EXPECT_EQ(t.e.mu32_Traced, 1u);
  // The chain from the particle before the last one back along the live
  // list: four points, three segments, on the head particle's ring.
  const K3D_tt_Particule& head = t.mo_Pool[4];
  ASSERT_NE(head.p_Trail, nullptr);
  EXPECT_EQ(t.RingX(head), (std::vector<f32>{1, 2, 3, 4}));
  EXPECT_EQ(t.e.mu32_TraceIndices, 18u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(t.mo_Pool[i].p_Trail, nullptr) << i;
}
