// The entry points of generation and update. This build keeps their
// bookkeeping: the emitter clocks, the emission count (rate with its carry,
// bursts, the caps, delay and auto stop), births into the pool with phase 0
// and its longest life, the hand-over queue taken in, and the advance of
// live particles through their phases to their death. The looks, spawn
// volumes, speeds, curves and constraints of the particles are not built
// here: a particle is born at the emitter with a zero record.

#include <cmath>

#include "base/timer/tim_frame_timer.h"
#include "modifiers/effects/par_modifier.h"

namespace {

void EnterPhase(K3D_tt_Particule* p, const PAR_tt_Phase& phase, u16 index) {
  p->u16_Phase = index;
  p->f32_TimeLeft = phase.mf32_LifeMax;
  p->f32_InvDuration = phase.mf32_LifeMax > 0.0f ? 1.0f / phase.mf32_LifeMax : 0.0f;
  p->f32_PhaseTime = 0.0f;
}

}  // namespace

void PAR_subsystem::Generate(PAR_tt_Transfert_* transfer) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr || m->mpt_Phases == nullptr || m->mu32_NumPhases == 0 || mpst_Particles == nullptr) return;
  const f32 dt = TIM_gf_DT;
  mo_Elem.mf32_RunningTime += dt;
  if (mo_Elem.mf32_RunningTime < m->mf32_EmitDelay) return;
  mo_Elem.mf32_LoopTimer += dt;
  u32 count;
  if ((m->mu32_Flags & PAR_kModelBurst) != 0) {
    count = m->mu32_BurstCount < m->mu32_MaxParticles ? m->mu32_BurstCount : m->mu32_MaxParticles;
    if (count == 0) count = m->mu32_MaxParticles;
  } else if (transfer != nullptr) {
    count = 1;
  } else {
    const f32 rate = m->mf32_CurRate;
    if (std::fabs(rate) <= 1e-7f) {
      count = 0;
    } else {
      const f32 t = mf32_RateCarry + dt;
      const f32 c = std::trunc(t * rate);
      mf32_RateCarry = t - c / rate;
      count = c > 0.0f ? static_cast<u32>(c) : 0;
    }
  }
  const u32 room = m->mu32_MaxParticles > mu32_LiveCount ? m->mu32_MaxParticles - mu32_LiveCount : 0;
  if (count > room) count = room;
  if (m->mu32_AutoStopCount != 0) {
    const u32 left = m->mu32_AutoStopCount > mo_Elem.mu32_Generated ? m->mu32_AutoStopCount - mo_Elem.mu32_Generated : 0;
    if (count > left) count = left;
  }
  if (m->mf32_AutoStopTime != 0.0f && mo_Elem.mf32_RunningTime >= m->mf32_AutoStopTime) return;
  for (u32 i = 0; i < count; ++i) {
    K3D_tt_Particule* p = pt_NewParticle();
    if (p == nullptr) break;
    ++mo_Elem.mu32_Generated;
    EnterPhase(p, m->mpt_Phases[0], 0);
  }
}

void PAR_subsystem::GenerateFast() { Generate(nullptr); }

void PAR_subsystem::BigGenerate() {
  if (mpo_Model == nullptr || (mu32_Flags & PAR_kSubGenerate) == 0) return;
  if (mpst_Particles == nullptr || mu32_Capacity != mpo_Model->mu32_MaxParticles) b_AllocParticles(mpo_Model);
  const u32 taken = mu32_TransferCount;
  for (u32 i = 0; i < taken; ++i) PAR_FreeTrail(&mpst_Transfers[i].st_Particle);
  mu32_TransferCount = 0;
  if ((mpo_Model->mu32_Flags & PAR_kModelOnlyTransfers) != 0 && taken == 0) return;
  Generate(nullptr);
}

void PAR_subsystem::BigGenerateFast() {
  if (mpo_Model == nullptr || (mu32_Flags & PAR_kSubGenerate) == 0) return;
  if (mpst_Particles == nullptr || mu32_Capacity != mpo_Model->mu32_MaxParticles) b_AllocParticles(mpo_Model);
  GenerateFast();
}

u32 PAR_subsystem::Update() {
  K3D_PArticleModel* m = mpo_Model;
  const f32 dt = TIM_gf_DT;
  if (m == nullptr || (mu32_Flags & PAR_kSubUpdate) == 0 || dt == 0.0f) return 0;
  u32* counts = mo_Elem.pu32_PhaseCounts();
  for (u32 i = 0; counts != nullptr && i < mo_Elem.u32_GetPhaseCount(); ++i) counts[i] = 0;
  if (mu32_LiveCount == 0) {
    mu32_SlotCount = 0;
    mu16_FreeHead = mu16_LiveHead = PAR_kNoParticle;
  }
  u32 result = 0;
  for (u16 i = mu16_LiveHead; i != PAR_kNoParticle;) {
    K3D_tt_Particule* p = mpst_Particles + i;
    // A killed particle keeps its next-live link: the walk goes on.
    i = p->u16_NextLive;
    if (dt > p->f32_TimeLeft) {
      const u32 next = static_cast<u32>(p->u16_Phase) + 1;
      if (next >= m->mu32_NumPhases) {
        if ((m->mu32_Flags & PAR_kModelTransferOn) != 0)
          for (u32 t = 0; t < PAR_kTransferTargets; ++t)
            if (m->mau32_TransferCondition[t] == 9 && mapo_TransferTargets[t] != nullptr)
              mapo_TransferTargets[t]->AddTransfert(p, nullptr);
        result |= KillParticule(p);
        continue;
      }
      EnterPhase(p, m->mpt_Phases[next], static_cast<u16>(next));
    }
    p->f32_TimeLeft -= dt;
    p->f32_PhaseTime += dt;
    p->f32_Age += dt;
    if (counts != nullptr && p->u16_Phase < mo_Elem.u32_GetPhaseCount()) ++counts[p->u16_Phase];
  }
  return result;
}

u32 PAR_subsystem::UpdateFast() { return Update(); }
