// The particle modifier: the pool and its lists, the emitter table, the
// apply passes, the box, the hand-over queue, duplication and the hand-off
// of geometry particles.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "modifiers/effects/par_test_support.h"
#include "math/math_records.h"
#include "math/math_transforms.h"
#include "visual/k3d_mesh_list.h"

namespace {

using partest::ParTest;

// Walks both lists and checks every pool invariant; the live set (index ->
// tag held in the user word) must be `expected`.
void CheckPool(const PAR_subsystem& e, const std::map<u16, i32>& expected) {
  // Shared by both walks, so a repeated index is caught whether it loops within one list or sits
  // on both.
  std::set<u16> seen;
  u16 previous = PAR_kNoParticle;
  for (u16 i = e.mu16_LiveHead; i != PAR_kNoParticle; i = e.mpst_Particles[i].u16_NextLive) {
    ASSERT_LT(i, e.mu32_SlotCount);
    ASSERT_TRUE(seen.insert(i).second) << "live list loops";
    const K3D_tt_Particule& p = e.mpst_Particles[i];
    ASSERT_NE(p.u16_Phase, PAR_kNoParticle);
    ASSERT_EQ(p.u16_PrevLive, previous);
    const auto found = expected.find(i);
    // Callers hold particles by index, so a live record must stay in its slot until it dies. The
    // tag in the user word proves that the slot still holds the same particle.
    ASSERT_NE(found, expected.end()) << "index " << i << " moved";
    ASSERT_EQ(p.i32_UserWord, found->second);
    previous = i;
  }
  ASSERT_EQ(seen.size(), expected.size());
  ASSERT_EQ(e.mu32_LiveCount, expected.size());
  u32 free = 0;
  for (u16 i = e.mu16_FreeHead; i != PAR_kNoParticle; i = e.mpst_Particles[i].u16_NextFreeOrFlags) {
    ASSERT_LT(i, e.mu32_SlotCount);
    // A phase of PAR_kNoParticle marks a record as free. The live walk above checks the opposite.
    ASSERT_EQ(e.mpst_Particles[i].u16_Phase, PAR_kNoParticle);
    ASSERT_TRUE(seen.insert(i).second) << "a record on both lists";
    ++free;
  }
  // Every slot below mu32_SlotCount is on exactly one list. Slots above it have not been handed
  // out, or were given back, and are on neither.
  ASSERT_EQ(free + e.mu32_LiveCount, e.mu32_SlotCount);
}

TEST_F(ParTest, RandomSpawnsAndKillsKeepTheListsAndIndices) {
  PAR* par = Par({Model(64)});
  PAR_subsystem& e = *par->po_SubSystem_Get(0);
  ASSERT_EQ(e.b_AllocParticles(e.mpo_Model), 1u);
  // The fixed seed makes a failing sequence repeat.
  std::mt19937 random(17);
  std::map<u16, i32> live;
  i32 tag = 1;
  for (int step = 0; step < 3000; ++step) {
    // An empty pool forces a spawn and a full one forces a kill. In between, 55 percent spawns let
    // the pool fill slowly while records die in random places.
    if (live.empty() || (random() % 100 < 55 && live.size() < 64)) {
      K3D_tt_Particule* p = e.pt_NewParticle();
      ASSERT_NE(p, nullptr);
      p->i32_UserWord = tag;
      live[e.u16_IndexOf(p)] = tag++;
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(random() % live.size()));
      const u32 top = e.mu32_SlotCount;
      const u32 shrank = e.KillParticule(&e.mpst_Particles[it->first]);
      // The slot count drops only when the killed record is the topmost: with 6 slots, killing
      // index 5 gives 1 and killing index 2 gives 0.
      EXPECT_EQ(shrank, it->first + 1u == top ? 1u : 0u);
      EXPECT_EQ(e.mu32_SlotCount, top - shrank);
      live.erase(it);
    }
    // A failed ASSERT inside CheckPool only leaves that helper, so this wrapper is what stops the
    // loop at the first bad step.
    ASSERT_NO_FATAL_FAILURE(CheckPool(e, live));
  }
  // A full pool gives no record.
  while (e.mu32_LiveCount < 64) e.pt_NewParticle()->i32_UserWord = 0;
  EXPECT_EQ(e.pt_NewParticle(), nullptr);
  // A larger pool keeps the records; one smaller than the used records
  // starts empty.
  e.mpo_Model->mu32_MaxParticles = 100;
  ASSERT_EQ(e.b_AllocParticles(e.mpo_Model), 1u);
  EXPECT_EQ(e.mu32_LiveCount, 64u);
  EXPECT_EQ(e.mu32_Capacity, 100u);
  e.mpo_Model->mu32_MaxParticles = 10;
  ASSERT_EQ(e.b_AllocParticles(e.mpo_Model), 1u);
  EXPECT_EQ(e.mu32_LiveCount, 0u);
  EXPECT_EQ(e.mu32_SlotCount, 0u);
  EXPECT_EQ(e.mu16_LiveHead, PAR_kNoParticle);
  EXPECT_NE(e.pt_NewParticle(), nullptr);
}

TEST_F(ParTest, KillingTheTopRecordLowersTheSlotCountByOne) {
  PAR* par = Par({Model(8)});
  PAR_subsystem& e = *par->po_SubSystem_Get(0);
  e.b_AllocParticles(e.mpo_Model);
  for (int i = 0; i < 3; ++i) e.pt_NewParticle();
  // A kill also has to let go of the particle's trail, so record 1 gets one here and its pointer
  // must be null afterwards.
  e.mpst_Particles[1].p_Trail = MEM_gpo_Main->p_Alloc(64);
  EXPECT_EQ(e.KillParticule(&e.mpst_Particles[1]), 0u);
  EXPECT_EQ(e.mpst_Particles[1].p_Trail, nullptr);
  EXPECT_EQ(e.mu32_SlotCount, 3u);
  EXPECT_EQ(e.KillParticule(&e.mpst_Particles[2]), 1u);
  EXPECT_EQ(e.mu32_SlotCount, 2u);  // record 1 below it stays free
  EXPECT_EQ(e.mu16_FreeHead, 1u);
  // Without a model nothing changes.
  K3D_tt_Particule* survivor = &e.mpst_Particles[0];
  e.mpo_Model = nullptr;
  EXPECT_EQ(e.KillParticule(survivor), 0u);
  EXPECT_EQ(e.mu32_LiveCount, 1u);
  // Put back before the test ends, so the emitter does not go into cleanup without its model.
  e.mpo_Model = mo_Models[0];
}

TEST_F(ParTest, EmitterTable) {
  // The null entry still gets an emitter, so IDs follow the position plus one: 1, 2, 3.
  PAR* par = Par({Model(), Model(), nullptr});
  EXPECT_EQ(par->po_SubSystem_Get(0)->mu8_ID, 1u);
  EXPECT_EQ(par->po_SubSystem_Get(1)->mu8_ID, 2u);
  EXPECT_EQ(par->po_SubSystem_Get(2)->mu8_ID, 3u);
  par->SubSystem_SetNumber(5);
  // With 0xFF the table picks the ID. Emitters 1 to 3 exist, so slot 4 gets ID 4, which shows that
  // an ID is not tied to the position plus one.
  EXPECT_EQ(par->po_SubSystem_Create(4, 0xFF)->mu8_ID, 4u);
  EXPECT_EQ(par->po_SubSystem_Create(4, 9), nullptr);  // taken
  EXPECT_EQ(par->po_SubSystem_Create(5, 9), nullptr);  // outside
  EXPECT_EQ(par->po_SubSystem_GetByID(4), par->po_SubSystem_Get(4));
  PAR_subsystem* first = par->po_SubSystem_Get(0);
  EXPECT_EQ(par->p_SubSystem_SwapPosition(0, 5), 0u);
  // Slot 3 is empty, so the swap moves the emitter there and leaves null in slot 0. A position
  // outside the table, as above, is refused with 0.
  EXPECT_EQ(par->p_SubSystem_SwapPosition(0, 3), 1u);
  EXPECT_EQ(par->po_SubSystem_Get(3), first);
  EXPECT_EQ(par->po_SubSystem_Get(0), nullptr);
  // The pool size a script sets is kept to 10000.
  first->SetMaxPart(20000, 0);
  EXPECT_EQ(first->mpo_Model->mu32_MaxParticles, 10000u);
  // Shrinking drops slot 3, where the swap put the first emitter, so the pointer must not be used
  // from here on.
  par->SubSystem_SetNumber(1);
  EXPECT_EQ(par->mu32_SubSystemNumber, 1u);
  par->SubSystem_SetNumber(0);
  EXPECT_EQ(par->mapo_SubSystems, nullptr);
}

TEST_F(ParTest, PreWarmRunsItsOwnStepsFirst) {
  K3D_PArticleModel* m = Burst(1);
  // 0.05 seconds is split into steps of 1/30 and 1/60.
  m->mf32_PreWarmTime = 0.05f;
  PAR* par = Par({m});
  par->Apply();
  // Births in the steps 1/30 and 1/60 of the pre-warm, then the frame's.
  const std::vector<f32> ages = Ages(*par->po_SubSystem_Get(0));
  ASSERT_EQ(ages.size(), 3u);
  // A particle already ages in the step that bears it. The newest has 1/60, the second 1/60 +
  // 1/60, and the oldest 1/30 + 1/60 + 1/60 = 4/60.
  EXPECT_NEAR(ages[0], 1.0f / 60, 1e-6);
  EXPECT_NEAR(ages[1], 2.0f / 60, 1e-6);
  EXPECT_NEAR(ages[2], 4.0f / 60, 1e-6);
  // The pre-warm runs with its own step lengths, so the global step must be back at its frame
  // value afterwards.
  EXPECT_FLOAT_EQ(TIM_gf_DT, 1.0f / 60);
  par->Apply();
  EXPECT_EQ(Ages(*par->po_SubSystem_Get(0)).size(), 4u);  // no more pre-warm
}

TEST_F(ParTest, FrameRateMultiplierScalesTheStep) {
  struct Case {
    u32 multiplier;
    f32 age;
  };
  // The multiplier is in tenths: 5 halves the step and 20 doubles it. 0 counts as unset and acts
  // like 10, so it does not freeze the particles.
  for (const Case& c : {Case{0, 1.0f / 60}, Case{10, 1.0f / 60}, Case{5, 0.5f / 60}, Case{20, 2.0f / 60}}) {
    PAR* par = Par({Burst(1)});
    par->SetMultFrameRate(c.multiplier);
    par->Apply();
    const std::vector<f32> ages = Ages(*par->po_SubSystem_Get(0));
    ASSERT_EQ(ages.size(), 1u);
    EXPECT_NEAR(ages[0], c.age, 1e-6) << c.multiplier;
    EXPECT_FLOAT_EQ(TIM_gf_DT, 1.0f / 60);
  }
}

TEST_F(ParTest, ApplyWhenDrawnWaitsForADrawnFrame) {
  PAR* par = Par({Burst(1)});
  par->mb_ApplyWhenDrawn = 1;
  par->mo_Renderer.mu32_LastDrawCount = 7;  // not the current count
  par->Apply();
  EXPECT_EQ(par->po_SubSystem_Get(0)->mu32_LiveCount, 1u);  // the first apply runs
  // This apply is skipped, because the renderer's last draw count of 7 is not the current one. The
  // live count would otherwise reach 2.
  par->Apply();
  EXPECT_EQ(par->po_SubSystem_Get(0)->mu32_LiveCount, 1u);
  par->mo_Renderer.mu32_LastDrawCount = 0;  // drawn in this frame
  par->Apply();
  EXPECT_EQ(par->po_SubSystem_Get(0)->mu32_LiveCount, 2u);
}

TEST_F(ParTest, AnInactiveModifierStopsOnceItsParticlesAreGone) {
  K3D_PArticleModel* m = Model(10, 1, 0.02f);
  PAR* par = Par({m});
  PAR_subsystem& e = *par->po_SubSystem_Get(0);
  e.b_AllocParticles(m);
  // The step is 1/60, about 0.0167, so 0.02 leaves about 0.0033 after the first apply and runs out
  // in the second.
  e.pt_NewParticle()->f32_TimeLeft = 0.02f;
  par->mb_Active = 0;
  // The particle was made by hand and not by an apply, so the modifier's total has to be set too.
  // An inactive modifier goes by this total when it decides whether to keep running.
  par->mu32_LiveTotal = 1;
  par->Apply();  // the particle lives this step
  EXPECT_EQ(par->mu32_LiveTotal, 1u);
  par->Apply();  // and dies in this one
  EXPECT_EQ(e.mu32_LiveCount, 0u);
  const f32 running = e.mo_Elem.mf32_RunningTime;
  // The emitter is already empty, and this apply brings the modifier's total down to 0. The
  // running time taken above must not move in this apply or the next.
  par->Apply();
  EXPECT_EQ(par->mu32_LiveTotal, 0u);
  par->Apply();
  EXPECT_FLOAT_EQ(e.mo_Elem.mf32_RunningTime, running);  // nothing ran
  par->Reinit();
  par->Apply();
  EXPECT_GT(e.mo_Elem.mf32_RunningTime, 0.0f);
}

TEST_F(ParTest, HandOffFollowsTheModelType) {
  struct Case {
    u32 type, trailLength;
    u32 handOffs;
  };
  // Type 1 depends on the trail length as well: it is handed off with 2 and not with 0. Type 5 is
  // simulated but never handed off here.
  for (const Case& c : {Case{0, 2, 1}, Case{4, 2, 1}, Case{1, 2, 1}, Case{1, 0, 0}, Case{5, 2, 0}}) {
    K3D_PArticleModel* m = Burst(2);
    m->me_Type = PAR_TYPE{c.type};
    m->mu32_TrailLength = c.trailLength;
    PAR* par = Par({m});
    par->Apply();
    const PAR_subsystem& e = *par->po_SubSystem_Get(0);
    EXPECT_EQ(e.mu32_LiveCount, 2u) << c.type;  // simulated in every case
    EXPECT_EQ(e.mo_Elem.mu32_HandOffs, c.handOffs) << c.type << " " << c.trailLength;
    if (c.handOffs != 0) {
      EXPECT_EQ(e.mo_Elem.mu32_LiveCount, 2u);
    }
  }
}

TEST_F(ParTest, EmitterMatricesFollowTheOwner) {
  OBJ* owner = Owner({10, 0, 0});
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  MTH_TrMatrixSetScale(&m, 2.0f, 3.0f, 1.0f);
  m.t_Translation = {10, 0, 0};
  owner->SetMatrix(&m, 0, 0);
  PAR* par = Par({Model(), Model()}, owner);
  PAR_subsystem& plain = *par->po_SubSystem_Get(0);
  PAR_subsystem& local = *par->po_SubSystem_Get(1);
  for (PAR_subsystem* e : {&plain, &local}) e->mst_LocalMatrix.t_Translation = {1, 1, 0};
  // The two emitters share a placement and differ only in these flags, so the differences below
  // come from the flags.
  local.mu32_Flags |= PAR_kSubLocalSpace | PAR_kSubFollowPosition;
  par->UpdateDisplayMatrix();
  // The local placement followed by the owner's scaled matrix.
  EXPECT_FLOAT_EQ(plain.mst_Matrix.t_Translation.x, 12.0f);
  EXPECT_FLOAT_EQ(plain.mst_Matrix.t_Translation.y, 3.0f);
  EXPECT_FLOAT_EQ(plain.mst_Matrix.t_Scaled.m11, 3.0f);
  EXPECT_FLOAT_EQ(plain.mo_Elem.mst_DisplayMatrix.t_Translation.x, 0.0f);
  MTH_tt_TrMatrix inverse;
  EXPECT_EQ(plain.pt_GetParticleMatrixAndInvertMatrix(&inverse), &plain.mst_Matrix);
  // The inverse undoes both scale and offset: -3 / 3 = -1.
  EXPECT_FLOAT_EQ(inverse.t_Translation.y, -1.0f);
  // Following the position only: the local rotation and scale are kept; in
  // emitter space the display matrices carry the particles.
  EXPECT_FLOAT_EQ(local.mst_Matrix.t_Translation.x, 12.0f);
  EXPECT_FLOAT_EQ(local.mst_Matrix.t_Scaled.m11, 1.0f);
  EXPECT_FLOAT_EQ(local.mo_Elem.mst_DisplayMatrix.t_Translation.y, 3.0f);
  EXPECT_FLOAT_EQ(local.mo_Elem.mst_DisplayMatrixInv.t_Translation.x, -12.0f);
  EXPECT_EQ(local.pt_GetParticleMatrix(), &local.mst_LocalSpaceMatrix);
  // The object scale is the longest row of the owner's scale.
  par->Update();
  EXPECT_FLOAT_EQ(par->mf32_ObjectScale, 3.0f);
}

TEST_F(ParTest, ParticleBoxOfTheLinkedModels) {
  // No model: the box stays turned inside out.
  PAR* empty = Par({nullptr});
  empty->ComputeGlobalBV();
  // A minimum above the maximum marks an empty box. Code that reads it has to test for that before
  // using the extents.
  EXPECT_GT(empty->mst_ParticleBox.t_Min.x, empty->mst_ParticleBox.t_Max.x);
  // A model box placed by the emitter's local matrix.
  PAR* par = Par({Model(), nullptr}, Owner({10, 0, 0}));
  par->po_SubSystem_Get(0)->mst_LocalMatrix.t_Translation = {5, 0, 0};
  // The local matrix was written directly, which tells the modifier nothing, so the box is marked
  // stale by hand for ApplyAlways to rebuild.
  par->mb_BVDirty = 1;
  par->ApplyAlways();
  // The model's box reaches 1 to each side in X, so moved by 5 it spans 4 to 6. The owner at 10
  // makes that 14 to 16 in the world.
  EXPECT_FLOAT_EQ(par->mst_ParticleBox.t_Min.x, 4.0f);
  EXPECT_FLOAT_EQ(par->mst_ParticleBox.t_Max.x, 6.0f);
  EXPECT_FLOAT_EQ(par->mst_ParticleBox.t_Max.y, 1.0f);
  // The renderer's world box is that box under the owner's matrix.
  EXPECT_FLOAT_EQ(par->mo_Renderer.mst_WorldBox.t_Min.x, 14.0f);
  EXPECT_EQ(par->mb_Moved, 0u);
  MTH_tt_Box world;
  EXPECT_EQ(par->b_GetAABox(&world, 0), 1u);
  EXPECT_FLOAT_EQ(world.t_Max.x, 16.0f);
}

TEST_F(ParTest, HandOverQueue) {
  PAR* par = Par({Model(), Model()});
  PAR_subsystem& from = *par->po_SubSystem_Get(0);
  PAR_subsystem& to = *par->po_SubSystem_Get(1);
  from.b_AllocParticles(from.mpo_Model);
  K3D_tt_Particule* p = from.pt_NewParticle();
  p->v_Position = {1, 2, 3};
  p->p_Trail = MEM_gpo_Main->p_Alloc(64);
  const MTH_tt_Vector3 up = {0, 0, 4};
  // The queue holds a copy of the particle. The source keeps ownership of its trail, so the queued
  // copy must carry a null trail or the same memory would have two owners.
  EXPECT_EQ(to.AddTransfert(p, &up), 1u);
  EXPECT_EQ(to.mpst_Transfers[0].st_Particle.p_Trail, nullptr);  // the ring stays the particle's
  EXPECT_NE(p->p_Trail, nullptr);
  EXPECT_EQ(to.mu32_TransferAlloc, 50u);
  // The direction is normalised when queued: (0, 0, 4) becomes (0, 0, 1).
  EXPECT_FLOAT_EQ(to.mpst_Transfers[0].v_Direction.z, 1.0f);
  EXPECT_FLOAT_EQ(to.mpst_Transfers[0].st_Particle.v_Position.y, 2.0f);
  EXPECT_FLOAT_EQ(p->f32_TransferClock, 1.0f / 60);
  // One entry is already queued, so 50 more make 51. That passes the first block of 50 and grows
  // the queue to 100.
  for (int i = 0; i < 50; ++i) to.AddTransfert(p, nullptr);
  EXPECT_EQ(to.mu32_TransferCount, 51u);
  EXPECT_EQ(to.mu32_TransferAlloc, 100u);
  // Entry 50 was queued with a null direction and still gets a usable one, with a Z of 1.
  EXPECT_FLOAT_EQ(to.mpst_Transfers[50].v_Direction.z, 1.0f);
  // Only while the owner applies.
  par->mu32_Control &= ~MDF_kControlApply;
  EXPECT_EQ(to.AddTransfert(p, nullptr), 0u);
  par->mu32_Control |= MDF_kControlApply;
  // The next generation takes the queue.
  to.BigGenerate();
  EXPECT_EQ(to.mu32_TransferCount, 0u);
}

TEST_F(ParTest, ParticlesEndingTheirLastPhaseGoToTheResolvedTarget) {
  OBJ* owner = Owner();
  PAR* target = Par({Model(), Model()}, owner);
  target->SetID(5);
  owner->ModifierListInsert(target);
  K3D_PArticleModel* m = Burst(2);
  // At 1/60 a step, a life of 0.02 outlasts the first apply and ends in the second.
  m->mpt_Phases[0].mf32_LifeMin = m->mpt_Phases[0].mf32_LifeMax = 0.02f;
  m->mu32_Flags |= PAR_kModelTransferOn;
  m->mau32_TransferCondition[0] = 9;
  m->mau32_TransferTargetPAR[0] = 5;
  // This is an emitter ID and not an index: ID 2 is the emitter at position 1.
  m->mau8_TransferTargetSub[0] = 2;
  m->mau32_TransferCondition[1] = 9;
  m->mau32_TransferTargetPAR[1] = 6;  // no such modifier
  PAR* source = Par({m}, owner);
  owner->ModifierListInsert(source);
  // Targets are looked up through the owner's modifier list, so Reinit has to come after both
  // inserts. An ID that no modifier has resolves to null and does not fail.
  source->Reinit();
  source->mb_Fast = 0;  // the fast path hands nothing over
  PAR_subsystem& e = *source->po_SubSystem_Get(0);
  EXPECT_EQ(e.mapo_TransferTargets[0], target->po_SubSystem_Get(1));
  EXPECT_EQ(e.mapo_TransferTargets[1], nullptr);
  source->Apply();  // two born
  source->Apply();  // they end their only phase: handed over, two more born
  EXPECT_EQ(target->po_SubSystem_Get(1)->mu32_TransferCount, 2u);
  EXPECT_EQ(target->po_SubSystem_Get(0)->mu32_TransferCount, 0u);
  // Both are unlinked before cleanup, so the owner's list is not left pointing at them.
  owner->ModifierListRemove(source);
  owner->ModifierListRemove(target);
}

TEST_F(ParTest, DuplicateBuildsItsOwnEmitters) {
  K3D_PArticleModel* m = Burst(3);
  PAR* par = Par({m, nullptr});
  par->po_SubSystem_Get(0)->mu32_Flags = 0x207;
  par->mb_Fast = 0;
  par->Apply();
  const u32 refs = LOA_u32_GetRefCount(m);
  auto* copy = static_cast<PAR*>(par->po_Duplicate(Owner(), 0, nullptr));
  ASSERT_NE(copy, nullptr);
  // po_Duplicate returns an object that the fixture does not know of, so it is added to the list
  // by hand.
  mo_Pars.push_back(copy);
  // A model shared through the loader is not copied: the new emitter takes one more reference to
  // it.
  EXPECT_EQ(LOA_u32_GetRefCount(m), refs + 1);
  EXPECT_EQ(copy->mb_Fast, 0u);
  ASSERT_EQ(copy->mu32_SubSystemNumber, 2u);
  PAR_subsystem* e = copy->po_SubSystem_Get(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(copy->po_SubSystem_Get(1)->mpo_Model, nullptr);
  EXPECT_EQ(e->mpo_Model, m);
  EXPECT_EQ(e->mu32_Flags, 0x207u);
  EXPECT_EQ(e->mu32_LiveCount, 0u);  // particles are not copied
  EXPECT_NE(e->mpst_Particles, par->po_SubSystem_Get(0)->mpst_Particles);
  // The copy starts with no particles and has to fill its own pool. The original staying at 3
  // shows that the two pools are separate.
  copy->Reinit();
  copy->Apply();
  EXPECT_EQ(e->mu32_LiveCount, 3u);
  EXPECT_EQ(par->po_SubSystem_Get(0)->mu32_LiveCount, 3u);
}

TEST_F(ParTest, DuplicateOfAnEmbeddedModelOwnsItsCopy) {
  // A model the loader does not share, as old records embed them.
  auto* embedded = new K3D_PArticleModel;
  embedded->AddPhase();
  embedded->mu32_MaxParticles = 5;
  embedded->mu32_Flags = PAR_kModelBurst;
  embedded->mu32_BurstCount = 1;
  PAR* par = Par({embedded});
  auto* copy = static_cast<PAR*>(par->po_Duplicate(Owner(), 0, nullptr));
  ASSERT_NE(copy, nullptr);
  mo_Pars.push_back(copy);
  K3D_PArticleModel* own = copy->po_SubSystem_Get(0)->mpo_Model;
  // There is no loader reference to share here, so the duplicate needs a model of its own, with
  // its own phase table. Sharing the pointer would leave the copy with a dead model once the
  // original is destroyed below.
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, embedded);
  EXPECT_EQ(own->mu32_MaxParticles, 5u);
  EXPECT_NE(own->mpt_Phases, embedded->mpt_Phases);
  // The original goes with its model; the copy keeps working.
  mo_Pars.erase(mo_Pars.begin());
  par->Destroy(1, 0);
  copy->Reinit();
  copy->Apply();
  EXPECT_EQ(copy->po_SubSystem_Get(0)->mu32_LiveCount, 1u);
}

TEST_F(ParTest, GeometryParticlesFillTheMeshList) {
  K3D_geometric mesh;
  K3D_PArticleModel* m = Model(4);
  m->me_Type = PAR_kTypeGeometry;
  m->mpo_GeomVisual = &mesh;
  // The mesh lives on the stack, not in the loader, so it is given a reference by hand before
  // emitters use it.
  LOA_AddRefToAddress(&mesh, 1);
  PAR* par = Par({m});
  PAR_subsystem& e = *par->po_SubSystem_Get(0);
  ASSERT_NE(e.mpo_MeshList, nullptr);
  EXPECT_EQ(e.mpo_MeshList->u32_GetCapacity(), 4u);
  e.b_AllocParticles(m);
  for (int i = 0; i < 2; ++i) {
    K3D_tt_Particule* p = e.pt_NewParticle();
    p->st_Blend.f32_SizeX = 1.0f + static_cast<f32>(i);
    p->st_Blend.f32_SizeY = 2.0f;
    p->st_Blend.f32_SizeZ = 3.0f;
    p->st_Blend.u32_Color = 0xFF000010u + static_cast<u32>(i);
    p->v_Position = {static_cast<f32>(i), 5, 6};
  }
  par->mf32_ObjectScale = 2.0f;
  e.SetRenderGeom();
  ASSERT_EQ(e.mpo_MeshList->u32_GetActiveCount(), 2u);
  // From the live head: the newest particle first.
  const K3D_tt_MeshListInstance& r = e.mpo_MeshList->pt_GetInstances()[0];
  // Each diagonal entry is the particle's size times the object scale. The newest particle has
  // sizes 2, 2, 3, which gives 4, 4, 6 with a scale of 2. The last column is the position, and
  // that is not scaled.
  EXPECT_FLOAT_EQ(r.af32_Rows[0][0], 4.0f);
  EXPECT_FLOAT_EQ(r.af32_Rows[1][1], 4.0f);
  EXPECT_FLOAT_EQ(r.af32_Rows[2][2], 6.0f);
  EXPECT_FLOAT_EQ(r.af32_Rows[0][1], 0.0f);
  EXPECT_FLOAT_EQ(r.af32_Rows[0][3], 1.0f);
  EXPECT_FLOAT_EQ(r.af32_Rows[2][3], 6.0f);
  EXPECT_EQ(r.u32_Color, 0xFF000011u);
  // A quarter turn about Z turns X into Y, only when the model lets
  // particles rotate about Z (table sines).
  MTH_Init();
  // The angle alone must change nothing: the first entry stays at 4 until the model's rotate flag
  // is set. The reference r still sees each refill, because the instances are rewritten in place.
  e.mpst_Particles[e.mu16_LiveHead].af32_Angles[2] = 1.5707964f;
  e.SetRenderGeom();
  EXPECT_FLOAT_EQ(r.af32_Rows[0][0], 4.0f);
  m->mu32_Flags |= PAR_kModelRotateZ;
  e.SetRenderGeom();
  EXPECT_NEAR(r.af32_Rows[0][0], 0.0f, 1e-3);
  EXPECT_NEAR(r.af32_Rows[1][0], 4.0f, 1e-3);
  EXPECT_NEAR(r.af32_Rows[0][1], -4.0f, 1e-3);
  EXPECT_FLOAT_EQ(r.af32_Rows[2][2], 6.0f);
  // Another type takes the list away.
  m->me_Type = PAR_kTypeSprite;
  e.CheckGeomVisualInstance();
  EXPECT_EQ(e.mpo_MeshList, nullptr);
  // The mesh goes out of scope with this test while the model is still known to the fixture, so
  // the pointer is cleared first.
  m->mpo_GeomVisual = nullptr;
}

}  // namespace
