// Update and constraints, seeded and stepped headless: phase changes, the
// integration of acceleration and speed, the look toward its target, timed
// hand-overs, the fast path, the constraint kinds, contacts and the global
// zones a global-zone modifier publishes.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "math/math_colors.h"
#include "modifiers/effects/par_test_support.h"
#include "modifiers/scene/gz_global_zone.h"
#include "platform/sys/random.h"
#include "visual/k3d_display.h"

namespace {

using partest::ParTest;

// Steps single particles through an emitter's update and constraint code with a fixed random seed,
// and compares the results with values worked out by hand. Born puts a particle on the first
// emitter of a new modifier; a test then writes its fields, sets TIM_gf_DT and calls Update,
// UpdateFast or Constraints directly. TIM_gf_DT is global and keeps its value, so later calls in a
// test reuse the last step set.
class ParUpdate : public ParTest {
 protected:
  void SetUp() override {
    ParTest::SetUp();
    // Seeded after the base set-up, so random draws made there cannot shift the sequence a test
    // sees.
    sys::SeedRand(5);
  }
  // One particle born on the emitter of a new modifier (object scale 1),
  // then its motion, rotation and colours cleared.
  K3D_tt_Particule& Born(K3D_PArticleModel* m, PAR_subsystem** emitter = nullptr) {
    PAR* par = Par({m});
    par->mf32_ObjectScale = 1.0f;
    PAR_subsystem& e = *par->po_SubSystem_Get(0);
    e.b_AllocParticles(m);
    K3D_tt_Particule* p = e.pt_NewParticle();
    p->u16_Phase = 0;
    e.SetPForPhase(p, m->pt_GetPhase(0));
    // The end look takes the start look as its predecessor, so the start has to be built first.
    e.SetPBlend(&p->st_StartBlend, m->pt_GetPhase(0), nullptr, 0);
    e.SetPBlend(&p->st_EndBlend, m->pt_GetPhase(1), &p->st_StartBlend, 0);
    p->st_Blend = p->st_StartBlend;
    if (emitter != nullptr) *emitter = &e;
    return *p;
  }
  // Equal values at both ends make the result independent of phase time. The model keeps only a
  // pointer to the curve, so tests clear that pointer before the curve leaves scope.
  static MTH_tt_Curve Constant(f32 value) { return MTH_tt_Curve{0, 1, value, value, 0, nullptr, 0, nullptr}; }
  // Sets constraint i's kind and parameters (floats).
  static void Constrain(PAR_subsystem& e, u32 i, u32 kind, std::initializer_list<f32> params) {
    e.SetConstraintId(i, kind);
    u32 k = 0;
    // The bits are copied, not converted, so an integer parameter can be passed through
    // std::bit_cast<f32>. Parameters past the end of the list keep their old values.
    for (const f32 v : params) e.mpo_Model->mast_Constraints[i].mau32_Params[k++] = std::bit_cast<u32>(v);
  }
};

// The 0.01 s left over from phase 0 is not credited to phase 1: the new life of 1.0 loses the full
// 0.02 and ends at 0.98, not 0.99.
TEST_F(ParUpdate, PhaseChangeTakesTheWholeStep) {
  PAR_subsystem* e = nullptr;
  K3D_tt_Particule& p = Born(Model(10, 2, 1.0f), &e);
  p.f32_TimeLeft = 0.01f;
  TIM_gf_DT = 0.02f;
  EXPECT_EQ(e->Update(), 0u);
  EXPECT_EQ(p.u16_Phase, 1u);
  EXPECT_FLOAT_EQ(p.f32_TimeLeft, 0.98f);
  EXPECT_FLOAT_EQ(p.f32_PhaseTime, 0.02f);
  // In the last phase it dies: the top record goes, the answer is 1.
  p.f32_TimeLeft = 0.01f;
  EXPECT_EQ(e->Update(), 1u);
  EXPECT_EQ(e->mu32_LiveCount, 0u);
  EXPECT_EQ(e->mu32_SlotCount, 0u);
}

TEST_F(ParUpdate, ColourBlendsTowardTheNextLookThenTheFinalOne) {
  K3D_PArticleModel* m = Model(10, 2, 1.0f);
  for (u32 i = 0; i < 2; ++i) {
    // Flag 0x1 selects the blend between looks; with it cleared further down, the colour comes
    // from the particle's keys, picked by curve 3.
    m->mpt_Phases[i].mu16_Flags = 0x1;
    m->mpt_Phases[i].mau32_ColorMin[0] = m->mpt_Phases[i].mau32_ColorMax[0] = i == 0 ? 0xFF000000 : 0xFFFFFFFF;
  }
  m->mu32_FinalColor = 0xFF0000FF;
  PAR_subsystem* e = nullptr;
  K3D_tt_Particule& p = Born(m, &e);
  // The looks are colour blends of each phase's pair (a colour blended with
  // itself loses a little).
  const u32 start = p.st_StartBlend.u32_Color, end = p.st_EndBlend.u32_Color;
  // Guards the checks below, which would prove nothing if both looks had the same colour.
  EXPECT_NE(start & 0xFFFFFF, end & 0xFFFFFF);
  TIM_gf_DT = 0.5f;
  e->Update();
  EXPECT_EQ(p.st_Blend.u32_Color & 0xFFFFFF, COLOR_u32_Blend(start, end, 0.5f) & 0xFFFFFF);
  // Only 0.5 s of phase 0 remains, and the whole step counts in phase 1, so the expected blend is
  // at 0.6, not 0.1.
  TIM_gf_DT = 0.6f;
  e->Update();
  ASSERT_EQ(p.u16_Phase, 1u);
  EXPECT_EQ(p.st_StartBlend.u32_Color, end);
  EXPECT_EQ(p.st_Blend.u32_Color & 0xFFFFFF, COLOR_u32_Blend(end, 0xFF0000FF, 0.6f) & 0xFFFFFF);
  // Colour-key positions outside 0 to 7 use the end keys.
  for (u32 k = 0; k < 8; ++k) p.au32_ColorKeys[k] = 0xFF000000 | k * 0x10;
  m->mpt_Phases[1].mu16_Flags = 0;
  for (const auto& [value, key] : {std::pair{-3.0f, 0u}, std::pair{12.0f, 7u}}) {
    MTH_tt_Curve c = Constant(value);
    m->mpt_Phases[1].mapt_Curves[3] = &c;
    TIM_gf_DT = 0.01f;
    e->Update();
    EXPECT_EQ(p.st_Blend.u32_Color & 0xFFFFFF, key * 0x10) << value;
    m->mpt_Phases[1].mapt_Curves[3] = nullptr;
  }
}

// Speed becomes -10 x 0.1 = -1 first, and the move already uses it: -1 x 0.1 x object scale 2 =
// -0.2. The scale affects the move, not the speed.
TEST_F(ParUpdate, AccelerationActsBeforeTheMoveAndGravityAfterIt) {
  PAR_subsystem* e = nullptr;
  K3D_tt_Particule& p = Born(Model(), &e);
  e->mpo_PAR->mf32_ObjectScale = 2.0f;
  p.v_Acceleration = {0, 0, -10};
  TIM_gf_DT = 0.1f;
  e->Update();
  EXPECT_FLOAT_EQ(p.v_Speed.z, -1.0f);
  EXPECT_FLOAT_EQ(p.v_Position.z, -0.2f);

  K3D_PArticleModel* m = Model();
  m->mu32_SpeedMode = 14;
  m->mf32_Gravity = 10.0f;
  PAR_subsystem* g = nullptr;
  K3D_tt_Particule& q = Born(m, &g);
  // Gravity reaches the speed after the move, so the first step leaves the position at 0 and the
  // second moves it by -1 x 0.1.
  g->Update();
  EXPECT_FLOAT_EQ(q.v_Speed.z, -1.0f);
  EXPECT_EQ(q.v_Position.z, 0.0f);
  g->Update();
  EXPECT_FLOAT_EQ(q.v_Speed.z, -2.0f);
  EXPECT_FLOAT_EQ(q.v_Position.z, -0.1f);
}

TEST_F(ParUpdate, TimedHandOverFollowsItsCurve) {
  PAR* target = Par({Model(10)});
  // The curve value acts as a chance per update, not per second: 0.25 over 4000 updates averages
  // 1000 hand-overs, with room for random spread, and 1.0 hands over every time.
  for (const auto& [value, low, high] : {std::tuple{0.25f, 900u, 1100u}, std::tuple{1.0f, 4000u, 4000u}}) {
    // The 4000 steps of 0.001 s cover 4 s, so a life of 1000 s keeps the particle in phase 0
    // throughout.
    K3D_PArticleModel* m = Model(10, 1, 1000.0f);
    m->mu32_Flags |= PAR_kModelTransferOn;
    m->mau32_TransferCondition[0] = 11;
    MTH_tt_Curve c = Constant(value);
    m->mpt_Phases[0].mapt_ExtraCurves[0] = &c;
    PAR_subsystem* e = nullptr;
    Born(m, &e);
    PAR_subsystem& to = *target->po_SubSystem_Get(0);
    e->mapo_TransferTargets[0] = &to;
    to.mu32_TransferCount = 0;
    TIM_gf_DT = 0.001f;
    for (int i = 0; i < 4000; ++i) e->Update();
    EXPECT_GE(to.mu32_TransferCount, low) << value;
    EXPECT_LE(to.mu32_TransferCount, high) << value;
    m->mpt_Phases[0].mapt_ExtraCurves[0] = nullptr;
  }
}

// The second step passes the 1 s life of phase 0. Update would go on to phase 1 here, but
// UpdateFast ends the particle although the model has three phases.
TEST_F(ParUpdate, FastPathLivesOnePhase) {
  PAR_subsystem* e = nullptr;
  K3D_tt_Particule& p = Born(Model(10, 3, 1.0f), &e);
  p.v_Speed = {1, 0, 0};
  TIM_gf_DT = 0.6f;
  EXPECT_EQ(e->UpdateFast(), 0u);
  EXPECT_FLOAT_EQ(p.v_Position.x, 0.6f);
  EXPECT_EQ(e->UpdateFast(), 1u);
  EXPECT_EQ(e->mu32_LiveCount, 0u);
}

TEST_F(ParUpdate, TheLastDeathIsHandedToTheRendererOnce) {
  K3D_PArticleModel* m = Burst(1);
  m->mpt_Phases[0].mf32_LifeMin = m->mpt_Phases[0].mf32_LifeMax = 0.04f;
  PAR* par = Par({m});
  m->mu32_AutoStopCount = 1;  // after the reinitialisation, which sets it from the loops
  par->mb_Fast = 0;
  PAR_subsystem& e = *par->po_SubSystem_Get(0);
  std::vector<u32> handOffs;
  for (int i = 0; i < 6; ++i) {
    const u32 before = e.mo_Elem.mu32_HandOffs;
    par->Apply();
    handOffs.push_back(e.mo_Elem.mu32_HandOffs - before);
  }
  // Alive for two frames of 1/60 s, handed over once more as it dies in the
  // third, then nothing.
  EXPECT_EQ(handOffs, (std::vector<u32>{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(e.mu32_SlotCount, 0u);
}

// ---- Constraints.

TEST_F(ParUpdate, PlanesDampingAttractorAndPhaseSwitch) {
  K3D_PArticleModel* m = Model();
  m->mpt_Phases[0].mv_SizeMin = m->mpt_Phases[0].mv_SizeMax = {0.1f, 0.1f, 0.1f};
  PAR_subsystem* e = nullptr;
  K3D_tt_Particule& p = Born(m, &e);
  // Plane at height 0 with restitution 0.5: the particle's size of 0.1 holds its centre at z =
  // 0.1, and the speed of -2 comes back as 1.
  Constrain(*e, 0, 5, {0.0f, 0.5f});
  p.v_Position = {0, 0, 0.05f};
  p.v_Speed = {0, 0, -2};
  MTH_tt_Vector3 old = p.v_Position;
  e->Constraints(&old, &p);
  EXPECT_FLOAT_EQ(p.v_Position.z, 0.1f);
  EXPECT_FLOAT_EQ(p.v_Speed.z, 1.0f);
  // The phase's bit 8 switches constraint 0 off.
  m->mpt_Phases[0].mu16_Flags = 0x100;
  p.v_Position = {0, 0, 0.05f};
  e->Constraints(&old, &p);
  EXPECT_FLOAT_EQ(p.v_Position.z, 0.05f);
  m->mpt_Phases[0].mu16_Flags = 0;
  e->SetConstraintId(0, 0);

  // Damping is exponential for each axis: over 1 s a rate of ln 2 halves x from 4 to 2, and a rate
  // of 0 leaves y alone.
  Constrain(*e, 1, 7, {std::log(2.0f), 0.0f, 0.0f});
  p.v_Speed = {4, 3, 0};
  TIM_gf_DT = 1.0f;
  e->Constraints(&old, &p);
  EXPECT_FLOAT_EQ(p.v_Speed.x, 2.0f);
  EXPECT_FLOAT_EQ(p.v_Speed.y, 3.0f);
  e->SetConstraintId(1, 0);

  // Centre at the origin, radius 10, strength 5. At distance 5 the pull is 5 x (1 - 25/100) = 3.75
  // over the 1 s step.
  Constrain(*e, 2, 9, {0, 0, 0, 10.0f, 5.0f});
  p.v_Position = {5, 0, 0};
  p.v_Speed = {};
  e->Constraints(&old, &p);
  EXPECT_FLOAT_EQ(p.v_Speed.x, -3.75f);
  p.v_Position = {11, 0, 0};  // outside the radius
  p.v_Speed = {};
  e->Constraints(&old, &p);
  EXPECT_EQ(p.v_Speed.x, 0.0f);
}

TEST_F(ParUpdate, FlockingCountsNeighboursInsideItsWindow) {
  PAR_subsystem* e = nullptr;
  K3D_tt_Particule& p = Born(Model(), &e);
  Constrain(*e, 0, 10, {1.0f, 1.0f, 0.0f});
  p.v_Speed = {1, 0, 0};
  e->pt_NewParticle()->v_Position = {0.0005f, 0, 0};  // too close
  e->pt_NewParticle()->v_Position = {0, 2, 0};        // too far
  MTH_tt_Vector3 old = p.v_Position;
  e->Constraints(&old, &p);
  EXPECT_EQ(p.v_Speed.x, 1.0f);
  EXPECT_EQ(p.v_Speed.y, 0.0f);
  // The push turns (1, 0) into (1, -0.5), which is then scaled back to the original speed of 1,
  // hence the division by sqrt(1.25).
  e->pt_NewParticle()->v_Position = {0, 0.5f, 0};  // weight 0.5, pushes along -Y
  e->Constraints(&old, &p);
  EXPECT_FLOAT_EQ(p.v_Speed.x, 1.0f / std::sqrt(1.25f));
  EXPECT_FLOAT_EQ(p.v_Speed.y, -0.5f / std::sqrt(1.25f));
}

TEST_F(ParUpdate, ContactsHandOverByConditionAndKillStoppedParticles) {
  PAR* targets = Par({Model(), Model(), Model()});
  K3D_PArticleModel* m = Model();
  m->mu32_Flags |= PAR_kModelTransferOn;
  const u32 conditions[3] = {4, 10, 3};
  PAR_subsystem* e = nullptr;
  K3D_tt_Particule& p = Born(m, &e);
  for (u32 t = 0; t < 3; ++t) {
    m->mau32_TransferCondition[t] = conditions[t];
    e->mapo_TransferTargets[t] = targets->po_SubSystem_Get(t);
  }
  Constrain(*e, 3, 5, {0.0f, 0.0f});
  p.v_Position = {0, 0, -1};
  p.v_Speed = {3, 0, -1};
  MTH_tt_Vector3 old = p.v_Position;
  // One contact fires conditions 4 and 10 but not 3. Handing over does not kill the particle: its
  // time left is not set to -1, the mark of a kill.
  e->Constraints(&old, &p);
  EXPECT_EQ(targets->po_SubSystem_Get(0)->mu32_TransferCount, 1u);
  EXPECT_EQ(targets->po_SubSystem_Get(1)->mu32_TransferCount, 1u);
  EXPECT_EQ(targets->po_SubSystem_Get(2)->mu32_TransferCount, 0u);
  EXPECT_NE(p.f32_TimeLeft, -1.0f);
  // Transfer 5: the speed snapped, a stopped particle dies.
  m->mu32_Flags &= ~PAR_kModelTransferOn;
  m->mu32_ContactTransfer = 5;
  m->mv_SpeedSnap = {1, 1, 1};
  p.v_Position = {0, 0, -1};
  e->Constraints(&old, &p);
  EXPECT_EQ(p.v_Speed.z, 0.0f);
  EXPECT_NE(p.f32_TimeLeft, -1.0f);  // still moving along X
  p.v_Speed = {0.5f, 0, -1};
  p.v_Position = {0, 0, -1};
  e->Constraints(&old, &p);
  EXPECT_EQ(p.f32_TimeLeft, -1.0f);
}

TEST_F(ParUpdate, PublishedZonesPushAndStopParticles) {
  auto display = std::make_unique<K3D_S>();
  K3D_S* saved = K3D_gpo_Display;
  // Zones are published to the global display, so a display of its own leaves just the two zones
  // made here in group 0.
  K3D_gpo_Display = display.get();
  // A force sphere (strength 5 toward its centre) and a solid sphere.
  GZ force;
  force.mpo_Owner = Owner();
  force.mf32_Radius = 10.0f;
  force.mst_Force = {1, 0, 0.0f};
  force.maf32_StrengthRange[0] = force.maf32_StrengthRange[1] = 5.0f;
  force.Reinit();
  force.Apply();
  GZ solid;
  solid.mpo_Owner = Owner({100, 0, 0});
  solid.mf32_Radius = 5.0f;
  solid.Apply();
  ASSERT_EQ(display->u32_GetNumGZone(0), 2u);

  PAR_subsystem* e = nullptr;
  K3D_PArticleModel* m = Model();
  m->mpt_Phases[0].mv_SizeMin = m->mpt_Phases[0].mv_SizeMax = {0.1f, 0.1f, 0.1f};
  K3D_tt_Particule& p = Born(m, &e);
  // The first and last parameters are integers carried as raw bits; the last one is the zone
  // group.
  Constrain(*e, 0, 8, {std::bit_cast<f32>(0xFFFFFFFFu), 0.0f, 1.0f, std::bit_cast<f32>(0u)});
  p.v_Position = {3, 0, 0};
  MTH_tt_Vector3 old = p.v_Position;
  e->Constraints(&old, &p);
  // At distance 3 of radius 10 the force falls to 5 x (1 - 0.09) = 4.55. It collects in the
  // pending force, not in the speed.
  EXPECT_FLOAT_EQ(p.v_PendingForce.x, -5.0f * (1.0f - 9.0f / 100.0f));
  EXPECT_EQ(p.v_PendingForce.y, 0.0f);
  // Entering the solid sphere from outside puts it back on the surface.
  p.v_PendingForce = {};
  old = {120, 0, 0};
  // The old position is 20 from the centre and the new one 1, inside radius 5. The surface point
  // is 100 + 5 plus the particle's size of 0.1.
  p.v_Position = {101, 0, 0};
  p.v_Speed = {-1, 0, 0};
  e->Constraints(&old, &p);
  EXPECT_FLOAT_EQ(p.v_Position.x, 105.1f);
  EXPECT_FLOAT_EQ(p.v_Speed.x, 1.0f);  // p2 is also the restitution
  // Group 32 or more reads no zone.
  Constrain(*e, 0, 8, {std::bit_cast<f32>(0xFFFFFFFFu), 0.0f, 1.0f, std::bit_cast<f32>(40u)});
  p.v_Position = {3, 0, 0};
  e->Constraints(&p.v_Position, &p);
  EXPECT_EQ(p.v_PendingForce.x, 0.0f);
  K3D_gpo_Display = saved;
}

}  // namespace
