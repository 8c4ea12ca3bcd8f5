// The particle fixture: the world load fixture with an owner object, models
// registered with the loader (the fixture holds one reference to each) and
// particle modifiers freed with the fixture; the frame time is restored.
#pragma once

#include <vector>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "modifiers/effects/par_modifier.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
#include "world/world_load_support.h"

namespace partest {

class ParTest : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    worldtest::LoadTest::SetUp();
    mf32_SavedDT = TIM_gf_DT;
    TIM_gf_DT = 1.0f / 60.0f;
  }
  void TearDown() override {
    for (PAR* p : mo_Pars) p->Destroy(1, 0);
    for (K3D_PArticleModel* m : mo_Models) m->Destroy(1);
    TIM_gf_DT = mf32_SavedDT;
    worldtest::LoadTest::TearDown();
  }
  static OBJ* Owner(MTH_tt_Vector3 at = {0, 0, 0}) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->mu32_Status |= OBJ_kStatusAfterLoadingDone;
    o->SetMatrixTranslation(&at, 0, 0);
    o->mu32_Control |= OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    return o;
  }
  // A model with `phases` phases of the given life, a pool and a rate.
  K3D_PArticleModel* Model(u32 pool = 100, u32 phases = 1, f32 life = 10.0f, f32 rate = 0.0f) {
    auto* m = new K3D_PArticleModel;
    LOA_AddAddress(0x7E000000u + static_cast<u32>(mo_Models.size()), m);
    m->mu32_MaxParticles = pool;
    m->mf32_Rate = m->mf32_CurRate = rate;
    for (u32 i = 0; i < phases; ++i) {
      m->AddPhase();
      m->mpt_Phases[i].mf32_LifeMin = m->mpt_Phases[i].mf32_LifeMax = life;
    }
    mo_Models.push_back(m);
    return m;
  }
  // A burst model: `burst` particles every step.
  K3D_PArticleModel* Burst(u32 burst, u32 pool = 100) {
    K3D_PArticleModel* m = Model(pool);
    m->mu32_Flags |= PAR_kModelBurst;
    m->mu32_BurstCount = burst;
    return m;
  }
  // A modifier on a new owner with one emitter per model (null: an emitter
  // without model), reinitialised.
  PAR* Par(std::vector<K3D_PArticleModel*> models, OBJ* owner = nullptr) {
    auto* par = new PAR;
    par->mpo_Owner = owner != nullptr ? owner : Owner();
    mo_Pars.push_back(par);
    par->SubSystem_SetNumber(static_cast<u32>(models.size()));
    for (u32 i = 0; i < models.size(); ++i) {
      par->po_SubSystem_Create(i, 0xFF);
      par->LinkParticleModel(i, models[i]);
    }
    par->Reinit();
    return par;
  }
  // The ages of the live particles, from the live head.
  static std::vector<f32> Ages(const PAR_subsystem& e) {
    std::vector<f32> ages;
    for (u16 i = e.mu16_LiveHead; i != PAR_kNoParticle; i = e.mpst_Particles[i].u16_NextLive)
      ages.push_back(e.mpst_Particles[i].f32_Age);
    return ages;
  }

  std::vector<PAR*> mo_Pars;
  std::vector<K3D_PArticleModel*> mo_Models;
  f32 mf32_SavedDT = 0.0f;
};

}  // namespace partest
