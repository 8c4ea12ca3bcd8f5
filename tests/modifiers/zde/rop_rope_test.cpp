// Ropes: targets and particles by connection type, the step, masses, the
// write-back to a dynamics target and the rope record.

#include <cmath>
#include <memory>

#include "base/timer/tim_frame_timer.h"
#include "collision/zde_writers.h"
#include "modifiers/collision/dyn_modifier.h"
#include "modifiers/collision/rop_rope.h"
#include "zde_test_support.h"

namespace zdetest {
namespace {

constexpr u32 kRope = 0x0C007000;

class Rope : public ZoneTest {
 protected:
  void TearDown() override {
    TIM_gf_DT = 0.0f;
    ZoneTest::TearDown();
  }
  std::unique_ptr<ROPe> Make(u32 perSpan, u32 type = ROPe_kChain) {
    std::unique_ptr<ROPe> rope(ROPe::spo_GetNewROPeInstance(Owner({0, 0, 0}), nullptr));
    rope->mt_Params.u32_PerSpan = perSpan;
    rope->mt_Params.u32_ConnectionType = type;
    rope->Init();
    return rope;
  }
};

TEST_F(Rope, OneTargetHangsItsParticlesAndTwoChain) {
  std::unique_ptr<ROPe> rope = Make(10);
  ROPeSystem& s = rope->mo_System;
  OBJ* a = Owner({0, 0, 10});
  EXPECT_EQ(ROPe_Register_C(rope.get(), a), 0);
  ASSERT_EQ(s.mu32_ParticleCount, 10u);
  EXPECT_EQ(s.mu32_SegmentCount, 9u);
  EXPECT_EQ(s.mast_Targets[0].u32_Particle, 0u);
  // Settled with a zero step: pinned at the attach point, the rest where
  // the target stood.
  EXPECT_NEAR(s.Current(0).z, 10.4f, 0.01f);
  EXPECT_NEAR(s.Current(9).z, 10.0f, 0.01f);
  EXPECT_EQ(s.DynIsApply(0), 1u);
  // A target of mass 0 is an anchor: the rope hangs under it and it stays.
  ROPe_SetTargetMass_C(rope.get(), 0.0f, 0);
  for (int i = 0; i < 30; ++i) rope->mo_System.Update(0.1f);
  EXPECT_EQ(s.mf32_Step, ROPe_kMaxStep);
  EXPECT_NEAR(s.Current(0).z, 10.4f, 1e-4f);
  EXPECT_LT(s.Current(9).z, 10.0f);
  EXPECT_NEAR(a->pt_GetTranslation(1)->z, 10.0f, 1e-4f);
  // dt 0: no step.
  const V3 before = s.Current(9);
  s.Update(0.0f);
  EXPECT_EQ(s.Current(9).z, before.z);

  OBJ* b = Owner({2, 0, 10});
  EXPECT_EQ(ROPe_Register_C(rope.get(), b), 1);
  EXPECT_EQ(s.mu32_ParticleCount, 10u);
  EXPECT_EQ(s.mast_Targets[1].u32_Particle, 9u);
  // Three chained targets: K (n - 1) particles.
  EXPECT_EQ(ROPe_Register_C(rope.get(), Owner({4, 0, 10})), 2);
  EXPECT_EQ(s.mu32_ParticleCount, 20u);
  EXPECT_EQ(s.mast_Targets[2].u32_Particle, 19u);
}

TEST_F(Rope, LoopsAndStarsAddTheirOwnTargets) {
  std::unique_ptr<ROPe> loop = Make(4, ROPe_kLoop);
  for (int i = 0; i < 3; ++i) ROPe_Register_C(loop.get(), Owner({static_cast<f32>(i), 0, 0}));
  ROPeSystem& l = loop->mo_System;
  ASSERT_EQ(l.GetTargetsNbr(), 4u);
  EXPECT_EQ(l.mast_Targets[3].u32_Kind, ROPe_kLoopClosure);
  EXPECT_EQ(l.mast_Targets[3].pt_Matrix, l.mast_Targets[0].pt_Matrix);
  EXPECT_EQ(l.mu32_ParticleCount, 12u);
  EXPECT_EQ(l.mast_Targets[3].u32_Particle, 11u);

  std::unique_ptr<ROPe> star = Make(3, ROPe_kStar);
  for (int i = 0; i < 3; ++i) ROPe_Register_C(star.get(), Owner({static_cast<f32>(3 * i), 0, 0}));
  ROPeSystem& s = star->mo_System;
  ASSERT_EQ(s.GetTargetsNbr(), 4u);
  const ROPe_tt_Target& hub = s.mast_Targets[3];
  EXPECT_EQ(hub.u32_Kind, ROPe_kHub);
  EXPECT_EQ(hub.po_Object, nullptr);
  EXPECT_EQ(hub.u32_Particle, 0u);
  EXPECT_EQ(s.mu32_ParticleCount, 9u);
  EXPECT_EQ(s.mast_Targets[0].u32_Particle, 2u);
  EXPECT_EQ(s.mast_Targets[2].u32_Particle, 8u);
  // Spokes: Equal first, then Weighted; the hub joins the next spoke.
  EXPECT_EQ(s.mo_Segments[0].pfn_Constrain, &ROPeSystem::ConstrainEqual);
  EXPECT_EQ(s.mo_Segments[1].pfn_Constrain, &ROPeSystem::ConstrainWeighted);
  EXPECT_EQ(s.mo_Segments[2].u32_A, 0u);
  EXPECT_EQ(s.mo_Segments[2].u32_B, 3u);
  // The hub starts at the mean of the targets (x 3).
  EXPECT_NEAR(hub.pt_Matrix->t_Translation.x, 3.0f, 1e-5f);
  // Back to a chain: the hub goes.
  ROPe_SetConnectionType_C(star.get(), ROPe_kChain);
  EXPECT_EQ(s.GetTargetsNbr(), 3u);
  EXPECT_EQ(ROPe_GetConnectionType_C(star.get()), 0);
}

TEST_F(Rope, RegistrationRules) {
  std::unique_ptr<ROPe> rope = Make(2);
  ROPeSystem& s = rope->mo_System;
  OBJ* a = Owner({0, 0, 0});
  // A kind-1 or kind-2 target does not rearrange.
  EXPECT_EQ(s.Register(a, ROPe_kLoopClosure), 0);
  EXPECT_EQ(s.IsValid(), 0u);
  s.Reset();
  EXPECT_EQ(ROPe_Register_C(rope.get(), a), 0);
  EXPECT_EQ(s.IsValid(), 1u);
  // A second target on the same object goes at the next rearrangement.
  EXPECT_EQ(ROPe_Register_C(rope.get(), a), 1);
  EXPECT_EQ(s.GetTargetsNbr(), 1u);
  // Sixteen places: the seventeenth is refused.
  for (int i = 1; i < 16; ++i) EXPECT_EQ(ROPe_Register_C(rope.get(), Owner({static_cast<f32>(i), 0, 0})), i);
  EXPECT_EQ(ROPe_Register_C(rope.get(), Owner({99, 0, 0})), -1);
  EXPECT_EQ(s.GetTargetsNbr(), 16u);
  // Mass 0: inverse mass 0; a mass of 4: a quarter.
  ROPe_SetTargetMass_C(rope.get(), 0.0f, 1);
  EXPECT_EQ(s.mo_InverseMasses[s.mast_Targets[1].u32_Particle], 0.0f);
  ROPe_SetTargetMass_C(rope.get(), 4.0f, 2);
  EXPECT_EQ(s.mo_InverseMasses[s.mast_Targets[2].u32_Particle], 0.25f);
  ROPe_DynApplySet_C(rope.get(), 0, 3);
  EXPECT_EQ(ROPe_DynIsApply_C(rope.get(), 3), 0);
  ROPe_Unregister_C(rope.get(), a);
  EXPECT_EQ(s.GetTargetsNbr(), 15u);
  EXPECT_EQ(ROPe_DynIsApply_C(rope.get(), 3), 1);  // a rearrangement sets every target's bit again
}

TEST_F(Rope, AStretchedRopePushesADynamicsTarget) {
  std::unique_ptr<ROPe> rope = Make(5);
  rope->mt_Params.f32_Gravity = 0.0f;
  rope->mt_Params.st_Attach = V3{0, 0, 0};
  rope->mt_Params.f32_SegmentLength = 0.01f;
  rope->Init();
  OBJ* a = Owner({0, 0, 0});
  OBJ* b = Owner({1, 0, 0});
  DYN* d = DYN::po_Create(b, nullptr);
  b->b_AddModifier(d);
  ROPe_Register_C(rope.get(), a);
  ROPe_Register_C(rope.get(), b);
  EXPECT_EQ(d->mu32_Control & MDF_kControlApply, 0u);  // the rope drives it
  ASSERT_EQ(rope->mo_System.mast_Targets[1].po_Dynamics, d);
  TIM_gf_DT = 1.0f / 60.0f;
  rope->mo_System.Update(TIM_gf_DT);
  // The last particle is pulled towards A: B is given a speed towards it.
  EXPECT_LT(d->mst_Speed.x, 0.0f);
  EXPECT_EQ(d->mu32_Control & MDF_kControlApply, 0u);
  ROPe_Unregister_C(rope.get(), b);
  EXPECT_NE(d->mu32_Control & MDF_kControlApply, 0u);
  b->ModifierListRemove(d);
  d->Destroy(1, 0);
}

TEST_F(Rope, OwnerDynamicsSweepTheSegments) {
  OBJ* owner = Owner({0, 0, 5});
  DYN* d = DYN::po_Create(owner, nullptr);
  owner->b_AddModifier(d);
  std::unique_ptr<ROPe> rope(ROPe::spo_GetNewROPeInstance(owner, nullptr));
  rope->mt_Params.u32_PerSpan = 3;
  rope->mt_Params.u32_UseOwnerDynamics = 1;
  rope->Init();
  ROPe_Register_C(rope.get(), Owner({0, 0, 0}));
  ROPe_Register_C(rope.get(), Owner({1, 0, 0}));
  // The owner's dynamics carries the sweeps: no gravity, one sphere volume
  // that ignores the scale.
  EXPECT_EQ(rope->mo_System.mpo_OwnerDynamics, d);
  EXPECT_EQ(d->mst_Gravity.z, 0.0f);
  ASSERT_EQ(d->mo_ZDM.size(), 1u);
  EXPECT_EQ(d->mo_ZDM[0].u8_Type, DYN_kZDMSphere);
  EXPECT_EQ(d->mo_ZDM[0].u8_Flags, DYN_kZDMNoScale);
  TIM_gf_DT = 1.0f / 60.0f;
  rope->mo_System.Update(TIM_gf_DT);
  // Nothing to collide with: each segment keeps its length about its middle.
  const ROPeSystem& s = rope->mo_System;
  for (u32 i = 0; i < s.mu32_ParticleCount; ++i) EXPECT_TRUE(std::isfinite(s.mo_Particles[i].z)) << i;
  EXPECT_EQ(d->mo_ZDM[0].af32_Shape[0], d->mo_ZDM[0].st_Centre.z);
  owner->ModifierListRemove(d);
  d->Destroy(1, 0);
}

using RopeRecord = Rope;

TEST_F(RopeRecord, TheFortyEightBytesAndTheirRefusals) {
  auto head = [] {
    rec::Writer w;
    w.U32(0xF).U16(0).U16(19);
    return w;
  };
  rec::Writer good = head();
  good.F32(2).F32(0.5f).U32(6).F32(0.1f).F32(0).F32(0).F32(1).U32(4).U32(2).F32(2).U32(0).U32(0);
  rec::Writer cut = head();
  cut.F32(2).F32(0.5f).U32(6);
  rec::Writer none = head();
  none.F32(2).F32(0.5f).U32(0).F32(0.1f).F32(0).F32(0).F32(1).U32(4).U32(2).F32(2).U32(0).U32(0);
  rec::Writer many = head();
  many.F32(2).F32(0.5f).U32(1025).F32(0.1f).F32(0).F32(0).F32(1).U32(4).U32(2).F32(2).U32(0).U32(0);
  Open({wtool::MakeEntry("a.rop", kRope, good.take()), wtool::MakeEntry("b.rop", kRope + 1, cut.take()),
        wtool::MakeEntry("c.rop", kRope + 2, none.take()), wtool::MakeEntry("d.rop", kRope + 3, many.take())});
  std::unique_ptr<ROPe> rope(Load<ROPe>(kRope, ROPe::p_Callback_LoadROPe));
  ASSERT_NE(rope, nullptr);
  const ROPeParams& p = rope->mo_System.mt_Params;
  EXPECT_EQ(p.u32_PerSpan, 6u);
  EXPECT_EQ(p.st_Attach.z, 1.0f);
  EXPECT_EQ(p.u32_Iterations, 4u);
  EXPECT_EQ(p.u32_ConnectionType, 2u);
  EXPECT_EQ(p.f32_ParticleMass, 2.0f);
  EXPECT_EQ(p.u32_UseMasses, 0u);
  EXPECT_NEAR(rope->mo_System.mst_Gravity.z, -19.62f, 1e-5f);
  EXPECT_EQ(Load<ROPe>(kRope + 1, ROPe::p_Callback_LoadROPe), nullptr);
  EXPECT_TRUE(Reported("[ROP]ERR0001: rope $kc007001: record cut short at the segment length"));
  EXPECT_EQ(Load<ROPe>(kRope + 2, ROPe::p_Callback_LoadROPe), nullptr);
  EXPECT_TRUE(Reported("[ROP]ERR0002: rope $kc007002: 0 particles per span (1 to 1024)"));
  EXPECT_EQ(Load<ROPe>(kRope + 3, ROPe::p_Callback_LoadROPe), nullptr);
  EXPECT_TRUE(Reported("$kc007003: 1025 particles per span"));
  // Duplication copies the parameters.
  std::unique_ptr<MDF> copy(rope->po_Duplicate(Owner({0, 0, 0}), 0, nullptr));
  EXPECT_EQ(dynamic_cast<ROPe*>(copy.get())->mt_Params.u32_PerSpan, 6u);
}

TEST(RopeWriter, WritesTheHeaderAndTheFortyEightBytes) {
  coltool::RopeValues v;
  v.gravity = 1.0f;
  v.perSpan = 2;
  v.segment = 2.0f;
  v.attach = {0, 0, 0};
  v.iterations = 3;
  v.connection = 1;
  v.mass = 1.0f;
  v.useMasses = 0;
  v.ownerDynamics = 1;
  v.damping = 0.0f;
  rec::Writer w;
  coltool::WriteRope(w, v);
  std::vector<uint8_t> expected = {0x0F, 0, 0, 0, 0, 0, 19, 0,  // header
                                   0, 0, 0x80, 0x3F,            // gravity factor 1
                                   0, 0, 0, 0,                  // damping 0
                                   2, 0, 0, 0,                  // particles per span
                                   0, 0, 0, 0x40};              // segment length 2
  expected.insert(expected.end(), 12, 0);                       // attach offset
  const std::vector<uint8_t> tail = {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 1, 0, 0, 0};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(w.take(), expected);
}

}  // namespace
}  // namespace zdetest
