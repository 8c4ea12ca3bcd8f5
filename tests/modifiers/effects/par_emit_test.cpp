// Emission, seeded and stepped headless: rates with their carry, bursts,
// auto stop, level of detail, loop modes, looks of a phase, spawn points,
// speed modes, and the intake of handed-over particles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "modifiers/effects/par_test_support.h"
#include "platform/sys/random.h"
#include "visual/k3d_geometric.h"

namespace {

using partest::ParTest;

class ParEmit : public ParTest {
 protected:
  void SetUp() override {
    ParTest::SetUp();
    sys::SeedRand(11);
  }
  // The emitter of a one-emitter modifier with its pool made.
  PAR_subsystem& Emitter(K3D_PArticleModel* m) {
    PAR* par = Par({m});
    PAR_subsystem& e = *par->po_SubSystem_Get(0);
    e.b_AllocParticles(m);
    return e;
  }
  // Births of one generation step of dt.
  static u32 Step(PAR_subsystem& e, f32 dt) {
    TIM_gf_DT = dt;
    const u32 before = e.mo_Elem.mu32_Generated;
    e.Generate(nullptr);
    return e.mo_Elem.mu32_Generated - before;
  }
  // A curve of constant value.
  static MTH_tt_Curve Constant(f32 value) { return MTH_tt_Curve{0, 1, value, value, 0, nullptr, 0, nullptr}; }
};

TEST_F(ParEmit, RateCarriesItsFraction) {
  PAR_subsystem& e = Emitter(Model(100, 1, 10.0f, 10.0f));
  std::vector<u32> births;
  for (int i = 0; i < 8; ++i) births.push_back(Step(e, 0.05f));
  EXPECT_EQ(births, (std::vector<u32>{0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST_F(ParEmit, BurstsFillTheFreeRoomAndAutoStopCounts) {
  PAR_subsystem& e = Emitter(Burst(0, 50));
  for (int i = 0; i < 5; ++i) e.pt_NewParticle();
  EXPECT_EQ(Step(e, 0.1f), 45u);
  EXPECT_EQ(e.mu32_LiveCount, 50u);
  EXPECT_EQ(Step(e, 0.1f), 0u);  // a full pool is no error

  K3D_PArticleModel* m = Burst(10);
  PAR_subsystem& s = Emitter(m);
  m->mu32_AutoStopCount = 5;  // the reinitialisation sets it from the loops
  EXPECT_EQ(Step(s, 0.1f), 5u);
  EXPECT_EQ(Step(s, 0.1f), 0u);
}

TEST_F(ParEmit, LevelOfDetailScalesTheRate) {
  K3D_PArticleModel* m = Model(1000, 1, 10.0f, 100.0f);
  m->mu32_Flags |= PAR_kModelRateLOD;  // near 10, far 30, minimum 50 by default
  PAR_subsystem& e = Emitter(m);
  const struct {
    f32 distance;
    u32 births;
  } cases[] = {{5, 100}, {10, 100}, {20, 75}, {30, 100}, {40, 50}};
  for (const auto& c : cases) {
    e.mo_Elem.mf32_CameraDistance = c.distance;
    e.mf32_RateCarry = 0.0f;
    EXPECT_EQ(Step(e, 1.0f), c.births) << c.distance;
  }
  // Geometry particles ignore it.
  m->me_Type = PAR_kTypeGeometry;
  e.mf32_RateCarry = 0.0f;
  EXPECT_EQ(Step(e, 1.0f), 100u);
}

TEST_F(ParEmit, LoopModeOnePausesThenRestarts) {
  MTH_tt_Curve one = Constant(1.0f);
  K3D_PArticleModel* m = Burst(1, 100);
  m->mpt_RateCurve = &one;
  m->mu32_EmitLoopMode = 1;
  PAR_subsystem& e = Emitter(m);
  m->mf32_EmitDuration = 2.0f;
  m->mf32_EmitPause = 1.0f;
  std::vector<u32> births;
  for (int i = 0; i < 8; ++i) births.push_back(Step(e, 0.5f));
  // Loop timer 0.5 ... 2.0 emit, 2.5 pauses, 3.0 restarts at 0 and emits.
  EXPECT_EQ(births, (std::vector<u32>{1, 1, 1, 1, 0, 1, 1, 1}));
  EXPECT_EQ(e.mo_Elem.mf32_LoopTimer, 1.0f);
  // Mode 2 stops for good after the duration.
  m->mu32_EmitLoopMode = 2;
  e.mo_Elem.mf32_LoopTimer = 1.9f;
  EXPECT_EQ(Step(e, 0.5f), 0u);
  EXPECT_EQ(Step(e, 0.5f), 0u);
  m->mpt_RateCurve = nullptr;
}

TEST_F(ParEmit, LooksOfTheFirstPhases) {
  K3D_PArticleModel* one = Burst(1);
  one->mpt_Phases[0].mau32_ColorMin[0] = one->mpt_Phases[0].mau32_ColorMax[0] = 0xFF112233;
  PAR_subsystem& e = Emitter(one);
  Step(e, 0.1f);
  const K3D_tt_Particule& p = e.mpst_Particles[e.mu16_LiveHead];
  // One phase: an all-zero end look; the current look is the start look.
  const K3D_tt_ParBlend zero{};
  EXPECT_EQ(std::memcmp(&p.st_EndBlend, &zero, sizeof zero), 0);
  EXPECT_EQ(p.st_Blend.u32_Color, p.st_StartBlend.u32_Color);
  EXPECT_EQ(p.st_Blend.f32_U1, 1.0f);
  EXPECT_GE(p.st_Blend.f32_SizeX, 0.2f);
  EXPECT_LE(p.st_Blend.f32_SizeX, 0.3f);
  EXPECT_EQ(p.f32_TimeLeft, 10.0f);

  // Two phases, the second keeping the first's size (flag 0x10) and picking
  // tile (1, 2) of 4 x 3 (mode 1).
  K3D_PArticleModel* two = Model(10, 2);
  two->mu32_Flags |= PAR_kModelBurst;
  two->mu32_BurstCount = 1;
  PAR_tt_Phase& b = two->mpt_Phases[1];
  b.mu16_Flags = 0x10;
  b.mu16_UVAnimMode = 1;
  b.mu16_UVTilesX = 4;
  b.mu16_UVTilesY = 3;
  b.mu16_UVStartX = 1;
  b.mu16_UVStartY = 2;
  PAR_subsystem& f = Emitter(two);
  Step(f, 0.1f);
  const K3D_tt_Particule& q = f.mpst_Particles[f.mu16_LiveHead];
  EXPECT_EQ(q.st_EndBlend.f32_SizeX, q.st_StartBlend.f32_SizeX);
  EXPECT_EQ(q.st_EndBlend.f32_U0, 0.25f);
  EXPECT_EQ(q.st_EndBlend.f32_U1, 0.5f);
  EXPECT_EQ(q.st_EndBlend.f32_V0, 0.0f);
  EXPECT_FLOAT_EQ(q.st_EndBlend.f32_V1, 1.0f / 3.0f);
}

TEST_F(ParEmit, SpawnPointsAreRecordedThenReusedInOrder) {
  K3D_PArticleModel* m = Burst(1);
  m->me_SpawnShape = PAR_kShapeBox;
  m->mst_SpawnVolume.t_Box = {{0, 0, 0}, {-5, -5, -5}, {5, 5, 5}};
  m->mf32_InnerSize = 0.5f;
  m->mu32_SpawnPointCount = 4;
  PAR_subsystem& e = Emitter(m);
  std::vector<MTH_tt_Vector3> at;
  for (int i = 0; i < 6; ++i) {
    Step(e, 0.1f);
    at.push_back(e.mpst_Particles[e.mu16_LiveHead].v_Position);
  }
  for (int i = 0; i < 4; ++i) {
    // In the shell between the inner box (half size) and the outer one.
    const f32 largest = std::fmax(std::fabs(at[i].x), std::fmax(std::fabs(at[i].y), std::fabs(at[i].z)));
    EXPECT_GE(largest, 2.5f);
    EXPECT_LE(largest, 5.0f);
  }
  EXPECT_NE(at[0].x, at[1].x);
  EXPECT_EQ(at[4].x, at[0].x);
  EXPECT_EQ(at[4].z, at[0].z);
  EXPECT_EQ(at[5].y, at[1].y);
}

TEST_F(ParEmit, SpeedModes) {
  // Mode 7 at the generation centre: a random direction at a speed in range.
  K3D_PArticleModel* m = Burst(1);
  m->mu32_SpeedMode = 7;
  m->mf32_SpeedMin = 2.0f;
  m->mf32_SpeedMax = 3.0f;
  PAR_subsystem& e = Emitter(m);
  Step(e, 0.1f);
  const MTH_tt_Vector3 first = e.mpst_Particles[e.mu16_LiveHead].v_Speed;
  Step(e, 0.1f);
  const MTH_tt_Vector3 second = e.mpst_Particles[e.mu16_LiveHead].v_Speed;
  for (const MTH_tt_Vector3& v : {first, second}) {
    const f32 speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    EXPECT_GE(speed, 2.0f - 1e-5f);
    EXPECT_LE(speed, 3.0f + 1e-5f);
  }
  EXPECT_NE(first.x, second.x);
  // Mode 3 leaves along the particle matrix's negative X axis; mode 5 along
  // -Z; the birth speed is the length.
  const struct {
    u32 mode;
    MTH_tt_Vector3 speed;
  } cases[] = {{3, {-4, 0, 0}}, {5, {0, 0, -4}}, {0, {4, 0, 0}}};
  for (const auto& c : cases) {
    K3D_PArticleModel* a = Burst(1);
    a->mu32_SpeedMode = c.mode;
    a->mf32_SpeedMin = a->mf32_SpeedMax = 4.0f;
    PAR_subsystem& s = Emitter(a);
    Step(s, 0.1f);
    const K3D_tt_Particule& p = s.mpst_Particles[s.mu16_LiveHead];
    EXPECT_FLOAT_EQ(p.v_Speed.x, c.speed.x) << c.mode;
    EXPECT_FLOAT_EQ(p.v_Speed.y, c.speed.y) << c.mode;
    EXPECT_FLOAT_EQ(p.v_Speed.z, c.speed.z) << c.mode;
    EXPECT_FLOAT_EQ(p.f32_BirthSpeed, 4.0f);
  }
}

TEST_F(ParEmit, HandedOverParticlesAreAdoptedOrSeedBirths) {
  // Mode 1 adopts the handed-over particle whole, in phase 0 with a fresh
  // timing; mode 2 makes one birth from each, at the handed-over position
  // with model flag 0x4000.
  for (const u32 mode : {1u, 2u}) {
    SCOPED_TRACE(mode);
    K3D_PArticleModel* m = Model(10, 2, 1.0f);
    m->mu32_TransferMode = mode;
    m->mu32_Flags |= PAR_kModelOnlyTransfers | 0x4000;
    PAR_subsystem& e = Emitter(m);
    TIM_gf_DT = 0.1f;
    e.BigGenerate();
    EXPECT_EQ(e.mu32_LiveCount, 0u);  // nothing handed over: nothing born
    K3D_tt_Particule given{};
    given.v_Position = {7, 8, 9};
    given.v_Speed = {1, 0, 0};
    given.u16_Phase = 1;
    given.f32_TransferClock = 0.5f;
    ASSERT_EQ(e.AddTransfert(&given, nullptr), 1u);
    ASSERT_EQ(e.AddTransfert(&given, nullptr), 1u);
    e.BigGenerate();
    EXPECT_EQ(e.mu32_TransferCount, 0u);
    ASSERT_EQ(e.mu32_LiveCount, 2u);
    const K3D_tt_Particule& p = e.mpst_Particles[e.mu16_LiveHead];
    EXPECT_EQ(p.u16_Phase, 0u);
    EXPECT_EQ(p.f32_TimeLeft, 1.0f);
    EXPECT_EQ(p.v_Position.x, 7.0f);
    if (mode == 1) {
      EXPECT_EQ(p.v_Speed.x, 1.0f);
      EXPECT_EQ(p.f32_TransferClock, 0.0f);
    }
  }
}

TEST_F(ParEmit, MeshSpawnsWithoutAVertexStayAtTheOrigin) {
  K3D_PArticleModel* m = Burst(1);
  m->me_SpawnShape = PAR_kShapeMesh;
  PAR* par = Par({m}, Owner({5, 0, 0}));
  PAR_subsystem& e = *par->po_SubSystem_Get(0);
  e.UpdateInternalMatrix();
  e.b_AllocParticles(m);
  K3D_geometric mesh;
  m->mpo_EmitVisual = &mesh;
  // No vertex: the origin, untransformed.
  Step(e, 0.1f);
  EXPECT_EQ(e.mpst_Particles[e.mu16_LiveHead].v_Position.x, 0.0f);
  // A vertex taken in turn is moved by the emitter's matrix; a vertex
  // choice other than 0 and 1 chooses none.
  mesh.mo_Points.push_back({1, 2, 3});
  Step(e, 0.1f);
  EXPECT_EQ(e.mpst_Particles[e.mu16_LiveHead].v_Position.x, 6.0f);
  EXPECT_EQ(e.mpst_Particles[e.mu16_LiveHead].v_Position.z, 3.0f);
  m->mu32_EmitVisualParam = 2;
  Step(e, 0.1f);
  EXPECT_EQ(e.mpst_Particles[e.mu16_LiveHead].v_Position.x, 0.0f);
  m->mpo_EmitVisual = nullptr;
}

TEST_F(ParEmit, TiledSpritesWithoutATileSequenceKeepTheirWindow) {
  K3D_PArticleModel* m = Burst(1);
  m->me_Type = PAR_kTypeTiledSprite;
  m->mu32_TileBlend = 1;
  m->mf32_TileRate = 1.0f;
  PAR_subsystem& e = Emitter(m);
  Step(e, 0.1f);
  K3D_tt_Particule& p = e.mpst_Particles[e.mu16_LiveHead];
  p.f32_Age = 3.0f;
  const struct {
    u16 x, y;
    u32 mode;
    f32 u0, v0, u1, v1;
  } cases[] = {
      {2, 2, 0, 0.5f, 0.0f, 1.0f, 0.5f},  // loop: tile 3 of 2 x 2
      {0, 2, 0, 0.0f, 0.0f, 1.0f, 1.0f},  // no tile
      {1, 1, 1, 0.0f, 0.0f, 1.0f, 1.0f},  // one tile back and forth
      {2, 1, 2, 0.0f, 0.0f, 1.0f, 1.0f},  // once, past the end
  };
  for (const auto& c : cases) {
    p.st_Blend.f32_U0 = p.st_Blend.f32_V0 = 0.0f;
    p.st_Blend.f32_U1 = p.st_Blend.f32_V1 = 1.0f;
    m->mu16_TilesX = c.x;
    m->mu16_TilesY = c.y;
    m->mu32_TilePlayMode = c.mode;
    e.UpdateUVForSpriteTex(&p);
    EXPECT_EQ(p.st_Blend.f32_U0, c.u0) << c.x << " " << c.mode;
    EXPECT_EQ(p.st_Blend.f32_V0, c.v0) << c.x << " " << c.mode;
    EXPECT_EQ(p.st_Blend.f32_U1, c.u1) << c.x << " " << c.mode;
    EXPECT_EQ(p.st_Blend.f32_V1, c.v1) << c.x << " " << c.mode;
  }
}

}  // namespace
