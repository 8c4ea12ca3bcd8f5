// Update: one time step of every live particle of an emitter. Ageing and
// phase changes, acceleration and velocity with the phase curves, position
// offsets and rotation, the look between the phase's start and end looks,
// the texture window, the constraints, the trace ring and the timed
// hand-overs. The fast path integrates plainly in the first phase only.

#include <cmath>
#include <utility>

#include "base/timer/tim_frame_timer.h"
#include "math/math_colors.h"
#include "math/math_vectors.h"
#include "modifiers/effects/par_math.h"
#include "modifiers/effects/par_modifier.h"
#include "visual/k3d_camera.h"

namespace pm = par_math;

namespace {

constexpr f32 kUpdDegToRad = 6.2831855f / 360.0f;
// Compared with the model's mau32_TransferCondition entries: this value hands a particle over when
// its last phase ends, the next one is tested on each step of the full path.
constexpr u32 kUpdHandOverOnDeath = 9;
constexpr u32 kUpdHandOverTimed = 11;

// Phase flags read by update.
constexpr u16 kUpdBlendColor = 0x1;
constexpr u16 kUpdBlendAlpha = 0x2;
constexpr u16 kUpdBlendSize = 0x4;
// Measures curve progress against the phase's mf32_LifeMax instead of the particle's own duration.
constexpr u16 kUpdLifeProgress = 0x40;

f32 UpdSlot(const PAR_tt_Phase* phase, u32 slot, f32 t, f32 otherwise) {
  return pm::CurveOr(phase->mapt_Curves[slot], t, otherwise);
}

// a + (b - a) x f, with f clamped to [0, 1].
f32 UpdClampBlend(f32 a, f32 b, f32 f) {
  if (f <= 0.0f) return a;
  if (f >= 1.0f) return b;
  return a + (b - a) * f;
}

// The colour of key position k (clamped to 0 ... 7) among the eight keys.
u32 UpdKeyColor(const u32* keys, f32 k) {
  k = k < 0.0f ? 0.0f : (k > 7.0f ? 7.0f : k);
  // Position 7 must leave here, since the blend below reads keys[i + 1] and would run past the
  // eighth key. For example, k = 2.25 blends keys 2 and 3 with factor 0.25.
  if (k == 7.0f) return keys[7];
  const u32 i = static_cast<u32>(k);
  return COLOR_u32_Blend(keys[i], keys[i + 1], k - static_cast<f32>(i));
}

constexpr u32 kUpdRgb = 0x00FFFFFF;
constexpr u32 kUpdAlpha = 0xFF000000;

void UpdSetWindow(K3D_tt_ParBlend& b, f32 u0, f32 v0, f32 u1, f32 v1) {
  b.f32_U0 = u0;
  b.f32_V0 = v0;
  b.f32_U1 = u1;
  b.f32_V1 = v1;
}

}  // namespace

// ---- The full path.

u32 PAR_subsystem::Update() {
  K3D_PArticleModel* m = mpo_Model;
  const f32 dt = TIM_gf_DT;
  // With a zero time step nothing is touched, so the phase counts of the previous step stay valid.
  if (m == nullptr || (mu32_Flags & PAR_kSubUpdate) == 0 || dt == 0.0f) return 0;
  // How far the owner has moved since mv_LastPosition; particles and trace points that follow the
  // owner are shifted by a share of it.
  const MTH_tt_Vector3 move = pm::Sub(v_OwnerPosition(), mpo_PAR != nullptr ? mpo_PAR->mv_LastPosition : MTH_tt_Vector3{});
  // The counts are rebuilt from zero on each step: a particle is counted at the end of the loop
  // body, under the phase it is in by then. The table may be null.
  u32* counts = mo_Elem.pu32_PhaseCounts();
  for (u32 i = 0; counts != nullptr && i < mo_Elem.u32_GetPhaseCount(); ++i) counts[i] = 0;
  // With no particle alive the pool starts over: the slot count drops to zero and both list heads
  // are cleared, which also keeps the loop below from running.
  if (mu32_LiveCount == 0) {
    mu32_SlotCount = 0;
    mu16_FreeHead = mu16_LiveHead = PAR_kNoParticle;
  }
  const bool constrained = (m->mu32_Flags & PAR_kModelConstraints) != 0;
  u32 result = 0;
  for (u16 i = mu16_LiveHead; i != PAR_kNoParticle;) {
    K3D_tt_Particule* p = mpst_Particles + i;
    // A killed particle keeps its next-live link: the walk goes on.
    i = p->u16_NextLive;
    UpdateParams params{p, m->pt_GetPhase(p->u16_Phase), 0.0f, &move};
    if (params.pt_Phase == nullptr) {
      // A phase table made shorter under a live particle: it ends here.
      result |= KillParticule(p);
      continue;
    }
    // The comparison is strict: a particle whose remaining time equals dt still gets this step and
    // ends on the next one. UpdateDeath either kills it, which shows as PAR_kNoParticle in
    // u16_Phase, or moves it to the next phase, so the phase pointer must be fetched again.
    if (dt > p->f32_TimeLeft) {
      result |= UpdateDeath(params);
      if (p->u16_Phase == PAR_kNoParticle) continue;
      params.pt_Phase = m->pt_GetPhase(p->u16_Phase);
    }
    PAR_tt_Phase* phase = params.pt_Phase;
    p->f32_TimeLeft -= dt;
    p->f32_PhaseTime += dt;
    p->f32_Age += dt;
    // Progress for the curves. With 0.5 s spent in the phase and mf32_LifeMax = 2, the flag gives
    // 0.25; without it, a particle whose own duration is 1 s gets 0.5. A zero mf32_LifeMax gives 0
    // instead of a division by zero.
    if ((phase->mu16_Flags & kUpdLifeProgress) != 0)
      params.f32_T = phase->mf32_LifeMax != 0.0f ? p->f32_PhaseTime / phase->mf32_LifeMax : 0.0f;
    else
      params.f32_T = p->f32_PhaseTime * p->f32_InvDuration;
    // Timed hand-overs come before the motion, so the target is given the particle where the
    // previous step left it.
    if ((m->mu32_Flags & PAR_kModelTransferOn) != 0) UpdateTimeTransfert(params);
    if (m->mu32_SpeedMode == 14) {
      UpdateMotion(params);
    } else {
      // The curves work on a copy, so the stored acceleration keeps its base value and curve
      // factors do not pile up from step to step. UpdateSpeedUp returns the copy already
      // multiplied by dt.
      if (pm::b_NonZero(p->v_Acceleration)) {
        MTH_tt_Vector3 a = p->v_Acceleration;
        UpdateSpeedUp(params, a);
        p->v_Speed = pm::Add(p->v_Speed, a);
      }
      // Speed was advanced first, so the position uses the new speed. UpdateSpeed turns the copy
      // into a displacement; a particle at rest skips it and keeps its last v_Direction.
      if (pm::b_NonZero(p->v_Speed)) {
        MTH_tt_Vector3 s = p->v_Speed;
        UpdateSpeed(params, s);
        p->v_Position = pm::Add(p->v_Position, s);
      }
    }
    const MTH_tt_Vector3 old = p->v_Position;
    if ((m->mu32_Flags & PAR_kModelFollow) != 0 || phase->mapt_Curves[18] != nullptr ||
        phase->mapt_Curves[19] != nullptr || phase->mapt_Curves[20] != nullptr)
      UpdatePosition(params);
    if (p->af32_RotSpeed[0] != 0.0f || p->af32_RotSpeed[1] != 0.0f || p->af32_RotSpeed[2] != 0.0f) UpdateAngle(params);
    InterpolePBlend(p, phase);
    // A non-zero return means the particle was killed, so it must not be counted below.
    if (b_ConstrainAndTrail(params, &old, constrained, &result) != 0) continue;
    if (counts != nullptr && p->u16_Phase < mo_Elem.u32_GetPhaseCount()) ++counts[p->u16_Phase];
  }
  return result;
}

// Shared by both update paths. Returns 1 if the particle was killed, with the kill's result bits
// merged into *result, and 0 if it lives on.
u32 PAR_subsystem::b_ConstrainAndTrail(UpdateParams& params, const MTH_tt_Vector3* old, bool constrained, u32* result) {
  K3D_tt_Particule* p = params.pt_Particle;
  if (constrained) {
    Constraints(old, p);
    // An f32_TimeLeft of exactly -1 after Constraints is taken as the request to end the particle;
    // its trace is then left alone.
    if (p->f32_TimeLeft == -1.0f) {
      *result |= KillParticule(p);
      return 1;
    }
  }
  if (p->p_Trail != nullptr) {
    p->f32_TrailTimer += TIM_gf_DT;
    UpdateTrail(params);
  }
  return 0;
}

// Called when the current phase has run out. Returns the result of the kill after the last phase,
// or 0 when the particle goes on in the next one.
u32 PAR_subsystem::UpdateDeath(UpdateParams& params) {
  K3D_PArticleModel* m = mpo_Model;
  K3D_tt_Particule* p = params.pt_Particle;
  const u32 next = static_cast<u32>(p->u16_Phase) + 1;
  if (next >= m->mu32_NumPhases) {
    // The hand-over has to precede the kill, so that the targets receive the particle while it
    // still holds its state.
    if ((m->mu32_Flags & PAR_kModelTransferOn) != 0)
      for (u32 t = 0; t < PAR_kTransferTargets; ++t)
        if (m->mau32_TransferCondition[t] == kUpdHandOverOnDeath && mapo_TransferTargets[t] != nullptr)
          mapo_TransferTargets[t]->AddTransfert(p, nullptr);
    return KillParticule(p);
  }
  SetPForPhase(p, m->pt_GetPhase(next));
  // The look the old phase was heading for becomes both the start and the current look of the new
  // one. These copies must be made before SetPBlend overwrites st_EndBlend.
  p->st_StartBlend = p->st_EndBlend;
  p->st_Blend = p->st_EndBlend;
  // The new end look comes from the phase after the one being entered. With three phases, entering
  // phase 2 asks for phase 3, which is past the table; InterpoleLook covers that case by aiming at
  // the model's final look instead.
  SetPBlend(&p->st_EndBlend, m->pt_GetPhase(next + 1), &p->st_Blend, p->u16_NextFreeOrFlags);
  p->u16_Phase = static_cast<u16>(next);
  return 0;
}

// The fast path knows no later phase, so running out of time is a plain kill without hand-overs.
u32 PAR_subsystem::UpdateDeathFast(UpdateParams& params) { return KillParticule(params.pt_Particle); }

void PAR_subsystem::UpdateTimeTransfert(UpdateParams& params) {
  K3D_PArticleModel* m = mpo_Model;
  for (u32 i = 0; i < PAR_kTransferTargets; ++i) {
    if (m->mau32_TransferCondition[i] != kUpdHandOverTimed || mapo_TransferTargets[i] == nullptr) continue;
    // The curve value is a chance rolled anew on each step: 0 or less skips the hand-over, 1 or
    // more makes it certain, and 0.3 lets through about three steps in ten. Without a curve the
    // hand-over happens on each step.
    if (const MTH_tt_Curve* curve = params.pt_Phase->mapt_ExtraCurves[i]) {
      const f32 v = MTH_f32_CurveGetValue(curve, params.f32_T);
      if (v <= 0.0f || (v < 1.0f && pm::Rand01() >= v)) continue;
    }
    mapo_TransferTargets[i]->AddTransfert(params.pt_Particle, nullptr);
  }
}

// Motion for speed mode 14, which uses no phase curves. The pending force is added to the speed as
// it is, without dt, for this step only, and then cleared.
void PAR_subsystem::UpdateMotion(UpdateParams& params) {
  K3D_tt_Particule* p = params.pt_Particle;
  const K3D_PArticleModel* m = mpo_Model;
  const f32 dt = TIM_gf_DT;
  const f32 scale = mpo_PAR != nullptr ? mpo_PAR->mf32_ObjectScale : 1.0f;
  p->v_Speed = pm::Add(p->v_Speed, pm::Scale(p->v_Acceleration, dt));
  const MTH_tt_Vector3 w = pm::Add(p->v_Speed, p->v_PendingForce);
  p->v_Direction = pm::Unit(w);
  p->v_PendingForce = {};
  const MTH_tt_Vector3 step = pm::Scale(w, scale * dt);
  // Gravity is drawn anew for each particle and step, and is taken off after the displacement was
  // computed, so it first shows in the next step. With gravity 10, spread 2 and dt = 0.1, z speed
  // drops by 0.8 to 1.2.
  p->v_Speed.z -= dt * pm::Rand(m->mf32_Gravity - m->mf32_GravitySpread, m->mf32_Gravity + m->mf32_GravitySpread);
  p->v_Position = pm::Add(p->v_Position, step);
}

namespace {

// v times the factor slot, then turned about the three axes of the frame by
// the three rotation slots (degrees), its length kept.
void UpdCurveTurn(PAR_subsystem& e, const PAR_subsystem::UpdateParams& params, MTH_tt_Vector3& v, u32 factorSlot,
                  u32 firstTurnSlot, u16 kind) {
  const PAR_tt_Phase* phase = params.pt_Phase;
  const f32 t = params.f32_T;
  if (phase->mapt_Curves[factorSlot] != nullptr) v = pm::Scale(v, MTH_f32_CurveGetValue(phase->mapt_Curves[factorSlot], t));
  // A vector this short has no usable direction to turn.
  if (pm::b_Near0(v, 1e-4f)) return;
  const MTH_tt_Curve* const* turns = phase->mapt_Curves + firstTurnSlot;
  if (turns[0] == nullptr && turns[1] == nullptr && turns[2] == nullptr) return;
  // The length is set aside and put back at the end, so rounding in three successive rotations
  // cannot speed up or slow down the particle.
  const f32 length = pm::Length(v);
  v = pm::Unit(v);
  MTH_tt_Vector3 axes[3];
  e.RotateAxis(&axes[0], &axes[1], &axes[2], &params.pt_Particle->v_Position, kind);
  // Each turn acts on the result of the one before, so the order of the axes matters. A slot
  // without a curve turns by 0 degrees.
  for (u32 k = 0; k < 3; ++k) {
    const f32 angle = pm::CurveOr(turns[k], t, 0.0f) * kUpdDegToRad;
    MTH_tt_Vector3 turned;
    MTH_Vec3OptRotate(&turned, &v, angle, &axes[k]);
    v = turned;
  }
  v = pm::Scale(pm::Unit(v), length);
}

}  // namespace

// Slot 12 scales the acceleration and slots 13 to 15 turn it, in the frame chosen by mu16_ParamD.
// On return a holds the speed change for this step.
void PAR_subsystem::UpdateSpeedUp(UpdateParams& params, MTH_tt_Vector3& a) {
  UpdCurveTurn(*this, params, a, 12, 13, params.pt_Phase->mu16_ParamD);
  a = pm::Scale(a, TIM_gf_DT);
}

// Slot 8 scales the speed and slots 9 to 11 turn it, in the frame chosen by mu16_ParamC. On return
// s holds the displacement for this step, while p->v_Speed stays without the curves' effect.
void PAR_subsystem::UpdateSpeed(UpdateParams& params, MTH_tt_Vector3& s) {
  UpdCurveTurn(*this, params, s, 8, 9, params.pt_Phase->mu16_ParamC);
  K3D_tt_Particule* p = params.pt_Particle;
  p->v_Direction = pm::Unit(s);
  p->v_PendingForce = {};
  // The owner's scale stretches only the distance travelled, not the stored speed.
  const f32 scale = mpo_PAR != nullptr ? mpo_PAR->mf32_ObjectScale : 1.0f;
  s = pm::Scale(s, scale * TIM_gf_DT);
}

void PAR_subsystem::UpdatePosition(UpdateParams& params) {
  K3D_tt_Particule* p = params.pt_Particle;
  // A follow factor of 1 carries the particle along with the owner completely, 0.5 by half of the
  // owner's movement.
  if ((mpo_Model->mu32_Flags & PAR_kModelFollow) != 0)
    p->v_Position = pm::Add(p->v_Position, pm::Scale(*params.pt_Move, mpo_Model->mf32_FollowFactor));
  const PAR_tt_Phase* phase = params.pt_Phase;
  MTH_tt_Vector3 o{UpdSlot(phase, 18, params.f32_T, 0.0f), UpdSlot(phase, 19, params.f32_T, 0.0f),
                   UpdSlot(phase, 20, params.f32_T, 0.0f)};
  // The curves give the offset in the axes of the chosen frame; this turns it into the space of
  // the position. Kind 2 depends on the position, which already includes the follow shift.
  RotateAddAxis(&p->v_Position, phase->mu16_PosCurveAxis, &o);
  p->v_Position = pm::Add(p->v_Position, o);
}

// Only the first angle is shaped by curves: slot 16 multiplies its rate, then slot 17 adds to it.
// A rate of 10 with factor 0.5 and addend 3 gives 8. Update calls this only if some base rate is
// non-zero, so slot 17 alone does not start a spin.
void PAR_subsystem::UpdateAngle(UpdateParams& params) {
  K3D_tt_Particule* p = params.pt_Particle;
  const PAR_tt_Phase* phase = params.pt_Phase;
  const f32 dt = TIM_gf_DT;
  f32 w = p->af32_RotSpeed[0];
  if (phase->mapt_Curves[16] != nullptr) w *= MTH_f32_CurveGetValue(phase->mapt_Curves[16], params.f32_T);
  if (phase->mapt_Curves[17] != nullptr) w += MTH_f32_CurveGetValue(phase->mapt_Curves[17], params.f32_T);
  p->af32_Angles[0] += dt * w;
  p->af32_Angles[1] += dt * p->af32_RotSpeed[1];
  p->af32_Angles[2] += dt * p->af32_RotSpeed[2];
}

void PAR_subsystem::UpdateTrail(UpdateParams& params) {
  K3D_tt_Particule* p = params.pt_Particle;
  const K3D_PArticleModel* m = mpo_Model;
  const u32 n = m->mu32_TrailLength;
  // The ring indices are checked against the model's present trail length before they are used on
  // the points.
  if (p->p_Trail == nullptr || n == 0 || p->u16_TrailOldest >= n || p->u16_TrailNewest >= n) return;
  auto* points = static_cast<PAR_tt_TrailPoint*>(p->p_Trail);
  const f32 dt = TIM_gf_DT;
  const bool follow = (m->mu32_Flags & PAR_kModelFollow) != 0;
  // Walks from the oldest point up to, but not including, the newest, wrapping at n: with n = 8,
  // oldest 6 and newest 1 it visits 6, 7 and 0.
  for (u32 k = p->u16_TrailOldest; k != p->u16_TrailNewest; k = (k + 1) % n) {
    PAR_tt_TrailPoint& point = points[k];
    point.v_Position = pm::Add(point.v_Position, pm::Scale(point.v_Speed, dt));
    if (follow) point.v_Position = pm::Add(point.v_Position, pm::Scale(*params.pt_Move, m->mf32_FollowFactor));
    // A point's speed counts for one step only and must be set again to move it further.
    point.v_Speed = {};
  }
  // The oldest point is drawn along v_Slide by the share of the spacing time that this step
  // covers; with dt = 0.016 and a spacing of 0.072 that is 0.2. The added 0.008 keeps the divisor
  // above zero for a spacing of 0.
  const f32 k = dt / (m->mf32_TrailSpacing + 0.008f);
  const MTH_tt_Vector3 slide = pm::Scale(p->v_Slide, k);
  p->f32_SlideLength = pm::Length(slide);
  // The trace gets shorter by as much as its oldest point moved.
  p->f32_TraceLength -= p->f32_SlideLength;
  points[p->u16_TrailOldest].v_Position = pm::Add(points[p->u16_TrailOldest].v_Position, slide);
}

// ---- Axis frames.

void PAR_subsystem::RotateAxis(MTH_tt_Vector3* a1, MTH_tt_Vector3* a2, MTH_tt_Vector3* a3,
                               const MTH_tt_Vector3* position, u16 kind) {
  *a1 = {1, 0, 0};
  *a2 = {0, 1, 0};
  *a3 = {0, 0, 1};
  // The world axes set above remain for an unknown kind, for kind 3 without a camera, and for kind
  // 2 at the generator's centre. Kind 1 takes the emitter's axes, from the local-space matrix if
  // the sub-system runs in local space.
  const MTH_tt_TrMatrix& frame = (mu32_Flags & PAR_kSubLocalSpace) != 0 ? mst_LocalSpaceMatrix : mst_Matrix;
  if (kind == 1) {
    *a1 = pm::Row(frame.t_Scaled, 0);
    *a2 = pm::Row(frame.t_Scaled, 1);
    *a3 = pm::Row(frame.t_Scaled, 2);
  } else if (kind == 2) {
    // Radial frame: the first axis points from the generator's centre to the particle, and the
    // other two are built from it by cross products.
    MTH_tt_Vector3 centre;
    GetGenCenter(&mst_Matrix, &centre);
    const MTH_tt_Vector3 d = pm::Sub(*position, centre);
    // At the centre itself there is no outward direction to build from.
    if (pm::b_Near0(d, 1e-4f)) return;
    *a1 = pm::Unit(d);
    *a2 = pm::Cross(*a1, pm::Row(pt_GetParticleMatrix()->t_Scaled, 2));
    *a3 = pm::Cross(*a1, *a2);
  } else if (kind == 3 && K3D_gpo_Camera != nullptr) {
    const MTH_tt_Matrix44& c = *K3D_gpo_Camera->pt_GetMatrix();
    *a1 = pm::Row(c, 0);
    *a2 = pm::Row(c, 1);
    *a3 = pm::Row(c, 2);
  }
}

// Counterpart of RotateAxis that converts a vector given in the frame's axes, in place. If no
// frame applies, the vector stays as it is.
void PAR_subsystem::RotateAddAxis(const MTH_tt_Vector3* position, u16 kind, MTH_tt_Vector3* v) {
  const bool local = (mu32_Flags & PAR_kSubLocalSpace) != 0;
  if (kind == 1) {
    // In local space the offset is already expressed in the emitter's axes, so only the other case
    // needs the rotation.
    if (!local) *v = pm::InFrame(*v, pm::Row(mst_Matrix.t_Rotation, 0), pm::Row(mst_Matrix.t_Rotation, 1), pm::Row(mst_Matrix.t_Rotation, 2));
  } else if (kind == 2) {
    MTH_tt_Vector3 centre;
    GetGenCenter(&mst_Matrix, &centre);
    const MTH_tt_Vector3 d = pm::Sub(*position, centre);
    if (pm::b_Near0(d, 1e-4f)) return;
    const MTH_tt_Vector3 z = pm::Row((local ? mst_LocalSpaceMatrix : mst_Matrix).t_Scaled, 2);
    const MTH_tt_Vector3 r0 = pm::Unit(d);
    const MTH_tt_Vector3 r1 = pm::Cross(r0, z);
    *v = pm::InFrame(*v, r0, r1, pm::Cross(r0, r1));
  } else if (kind == 3 && K3D_gpo_Camera != nullptr) {
    const MTH_tt_Matrix44& c = *K3D_gpo_Camera->pt_GetMatrix();
    *v = pm::InFrame(*v, pm::Row(c, 0), pm::Row(c, 1), pm::Row(c, 2));
  }
}

// ---- The look.

namespace {

// The look interpolation toward a target colour and sizes.
struct UpdTarget {
  u32 u32_Color;
  f32 af32_Size[3];
};

}  // namespace

// In the full path the target is the particle's end look, except in the last phase, where it is
// the model's final look.
void PAR_subsystem::InterpolePBlend(K3D_tt_Particule* p, PAR_tt_Phase* phase) { InterpoleLook(p, phase, 0); }

// Heads for the model's final look from the start, since this path stays in one phase.
void PAR_subsystem::InterpolePBlendFast(K3D_tt_Particule* p, PAR_tt_Phase* phase) { InterpoleLook(p, phase, 1); }

void PAR_subsystem::InterpoleLook(K3D_tt_Particule* p, PAR_tt_Phase* phase, u32 toFinal) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr || phase == nullptr) return;
  // The phase index comes from pointer distance, so phase must point into the model's own table.
  // With three phases, index 2 gives 3 >= 3 and counts as the last.
  const bool last = toFinal != 0 || phase - m->mpt_Phases + 1 >= static_cast<i64>(m->mu32_NumPhases);
  UpdTarget target{m->mu32_FinalColor, {m->mf32_FinalSizeX, m->mf32_FinalSizeY, m->mf32_FinalSizeZ}};
  if (!last)
    target = {p->st_EndBlend.u32_Color, {p->st_EndBlend.f32_SizeX, p->st_EndBlend.f32_SizeY, p->st_EndBlend.f32_SizeZ}};
  // Colours and blend factors run on v, progress through the particle's own duration; n is used
  // only for the size curves, when the life-progress flag is set.
  const f32 v = p->f32_InvDuration * p->f32_PhaseTime;
  const f32 n = phase->mf32_LifeMax != 0.0f ? p->f32_PhaseTime / phase->mf32_LifeMax : 0.0f;
  K3D_tt_ParBlend& start = p->st_StartBlend;
  K3D_tt_ParBlend& current = p->st_Blend;
  MTH_tt_Curve* const* slots = phase->mapt_Curves;
  // Colour keys.
  u32 c, a;
  f32 k = 0.0f;
  if (slots[3] != nullptr) {
    k = MTH_f32_CurveGetValue(slots[3], v);
    const u32 key = UpdKeyColor(p->au32_ColorKeys, k);
    // The key colour also replaces the start colour, so that a blend enabled below departs from
    // it. Only RGB is written here; slot 4 handles alpha the same way.
    start.u32_Color = (start.u32_Color & kUpdAlpha) | (key & kUpdRgb);
    c = key & kUpdRgb;
  } else {
    c = current.u32_Color & kUpdRgb;
  }
  if (slots[4] != nullptr) {
    // If both slots share one curve, its value is reused instead of being evaluated twice.
    const f32 ka = slots[4] == slots[3] ? k : MTH_f32_CurveGetValue(slots[4], v);
    const u32 key = UpdKeyColor(p->au32_ColorKeys, ka);
    start.u32_Color = (start.u32_Color & kUpdRgb) | (key & kUpdAlpha);
    a = start.u32_Color;
  } else {
    a = current.u32_Color;
  }
  f32 colorFactor = v;
  if ((phase->mu16_Flags & kUpdBlendColor) != 0) {
    colorFactor = pm::CurveOr(slots[0], v, v);
    c = COLOR_u32_Blend(start.u32_Color, target.u32_Color, colorFactor) & kUpdRgb;
  }
  // The colour factor can stand in for a shared alpha curve only if the colour blend ran;
  // otherwise colorFactor is merely v and the curve must be evaluated.
  if ((phase->mu16_Flags & kUpdBlendAlpha) != 0) {
    f32 f = v;
    if (slots[2] != nullptr)
      f = slots[2] == slots[0] && (phase->mu16_Flags & kUpdBlendColor) != 0 ? colorFactor
                                                                               : MTH_f32_CurveGetValue(slots[2], v);
    a = COLOR_u32_Blend(start.u32_Color, target.u32_Color, f) & kUpdAlpha;
  } else {
    a &= kUpdAlpha;
  }
  current.u32_Color = c | a;
  // Sizes.
  f32 size[3] = {start.f32_SizeX, start.f32_SizeY, start.f32_SizeZ};
  // Sizes are computed from the start look on each step, not from the current one, so the curve
  // factors below do not compound over time.
  if ((phase->mu16_Flags & kUpdBlendSize) != 0) {
    const f32 f = pm::CurveOr(slots[1], v, v);
    for (u32 i = 0; i < 3; ++i) size[i] = UpdClampBlend(size[i], target.af32_Size[i], f);
  }
  const f32 x = (phase->mu16_Flags & kUpdLifeProgress) != 0 ? n : v;
  f32 previous = 1.0f;
  for (u32 i = 0; i < 3; ++i) {
    const MTH_tt_Curve* curve = slots[5 + i];
    if (curve == nullptr) continue;
    // Slot 4 + i is the curve of the preceding axis. An equal pointer means that curve was
    // evaluated just before, so one curve placed in all three slots costs a single evaluation.
    const f32 value = i > 0 && curve == slots[4 + i] ? previous : MTH_f32_CurveGetValue(curve, x);
    size[i] *= value;
    previous = value;
  }
  current.f32_SizeX = size[0];
  current.f32_SizeY = size[1];
  current.f32_SizeZ = size[2];
  // Texture window.
  if (m->me_Type == PAR_kTypeTrace && m->mu32_TrailMode == 2) return;
  if (m->me_Type == PAR_kTypeTiledSprite) {
    if (m->mu32_TileBlend != 0) UpdateUVForSpriteTex(p);
  } else {
    UpdateUVPhaseAnimation(p, phase);
  }
}

void PAR_subsystem::UpdateUVPhaseAnimation(K3D_tt_Particule* p, PAR_tt_Phase* phase) {
  K3D_PArticleModel* m = mpo_Model;
  // With inherited UVs the first phase's settings hold for the whole life, and progress follows
  // the particle's age instead of its time in the phase.
  if (m->mu32_InheritUV != 0) phase = m->pt_GetPhase(0);
  if (phase == nullptr || phase->mu16_UVAnimMode != 1) return;
  const f32 g = m->mu32_InheritUV != 0 ? m->mf32_TileRate * p->f32_Age / 60.0f : p->f32_PhaseTime * p->f32_InvDuration;
  // Zero tile counts are corrected in the phase itself, because the counts are used as divisors
  // below.
  if (phase->mu16_UVTilesX == 0) phase->mu16_UVTilesX = 1;
  if (phase->mu16_UVTilesY == 0) phase->mu16_UVTilesY = 1;
  const i32 cols = phase->mu16_UVTilesX, rows = phase->mu16_UVTilesY;
  // Number of tiles from the start tile to the end tile, both included, in reading order. With 4
  // columns, start column 1 in row 0 and end column 2 in row 1, this is 2 + 4 - 1 + 1 = 6; at g =
  // 0.5 the tile is 1 + 3 = 4, column 0 of row 1.
  const i32 length = phase->mu16_UVParamA + cols * (phase->mu16_UVParamB - phase->mu16_UVStartY) - phase->mu16_UVStartX + 1;
  const i32 j = cols * phase->mu16_UVStartY + phase->mu16_UVStartX + static_cast<i32>(std::trunc(g * static_cast<f32>(length)));
  const i32 col = j % cols, row = j / cols;
  K3D_tt_ParBlend& b = p->st_Blend;
  const f32 u0 = static_cast<f32>(col) / static_cast<f32>(cols);
  // Rows count from the top while V grows upwards: row 1 of 2 covers V 0 to 0.5.
  UpdSetWindow(b, u0, 1.0f - static_cast<f32>(row + 1) / static_cast<f32>(rows), u0 + 1.0f / static_cast<f32>(cols),
               1.0f - static_cast<f32>(row) / static_cast<f32>(rows));
  const u16 flags = p->u16_NextFreeOrFlags;
  // Phase and particle can each ask for mirroring; both together still swap once.
  if ((phase->mu16_UVState & 0x4) != 0 || (flags & PAR_kInstMirrorU) != 0) std::swap(b.f32_U0, b.f32_U1);
  if ((phase->mu16_UVState & 0x8) != 0 || (flags & PAR_kInstMirrorV) != 0) std::swap(b.f32_V0, b.f32_V1);
}

void PAR_subsystem::UpdateUVForSpriteTex(K3D_tt_Particule* p) {
  K3D_PArticleModel* m = mpo_Model;
  const u32 cols = m->mu16_TilesX, rows = m->mu16_TilesY;
  const u32 n = cols * rows;
  const u32 mode = m->mu32_TilePlayMode;
  // No tile, or a single tile played back and forth: no tile sequence; the
  // window stays as it is.
  if (n == 0 || (mode == 1 && n == 1)) return;
  // Number of tile changes since the particle's birth, counted on from the model's mu16_CurTile.
  const u32 h = static_cast<u32>(std::trunc(m->mf32_TileRate * p->f32_Age));
  const u32 s = m->mu16_CurTile;
  u32 tile;
  switch (mode) {
    case 0: tile = (s + h) % n; break;
    case 1: {
      // The direction flag is derived afresh on each step, so it is cleared before the test.
      p->u16_NextFreeOrFlags &= static_cast<u16>(~PAR_kInstTileBackwards);
      const u32 g = s + h;
      // Each sweep takes n - 1 changes, and odd sweeps run backwards. With n = 4, g = 0 to 6 gives
      // tiles 0, 1, 2, 3, 2, 1, 0.
      if ((g / (n - 1)) % 2 == 1) {
        p->u16_NextFreeOrFlags |= PAR_kInstTileBackwards;
        tile = n - (g % (n - 1)) - 1;
      } else {
        tile = g % (n - 1);
      }
      break;
    }
    case 2:
      // This mode plays once: after n tile changes the window keeps its last value.
      if (h >= n) return;
      tile = s + h;
      break;
    default: tile = s + h; break;
  }
  const f32 u = static_cast<f32>(tile % cols) / static_cast<f32>(cols);
  const f32 u2 = u + 1.0f / static_cast<f32>(cols);
  const f32 w = static_cast<f32>(tile / cols) / static_cast<f32>(rows);
  const f32 w2 = w + 1.0f / static_cast<f32>(rows);
  K3D_tt_ParBlend& b = p->st_Blend;
  // The layouts differ in which axis follows the columns and which edges are flipped; 1 and 2
  // exchange U and V. For tile 5 of a 4 by 2 sheet, layout 0 gives U 0.25 to 0.5 and V 0 to 0.5.
  // An unknown layout leaves the window unchanged.
  switch (m->mu32_TileLayout) {
    case 0: UpdSetWindow(b, u, 1.0f - w2, u2, 1.0f - w); break;
    case 1: UpdSetWindow(b, 1.0f - w2, 1.0f - u2, 1.0f - w, 1.0f - u); break;
    case 2: UpdSetWindow(b, w, u, w2, u2); break;
    case 3: UpdSetWindow(b, 1.0f - u2, w, 1.0f - u, w2); break;
    case 4: UpdSetWindow(b, u, w, u2, w2); break;
    case 5: UpdSetWindow(b, 1.0f - u2, 1.0f - w2, 1.0f - u, 1.0f - w); break;
    default: break;
  }
}

// ---- The fast path.

u32 PAR_subsystem::UpdateFast() {
  K3D_PArticleModel* m = mpo_Model;
  const f32 dt = TIM_gf_DT;
  if (m == nullptr || (mu32_Flags & PAR_kSubUpdate) == 0 || dt == 0.0f) return 0;
  const MTH_tt_Vector3 move = pm::Sub(v_OwnerPosition(), mpo_PAR != nullptr ? mpo_PAR->mv_LastPosition : MTH_tt_Vector3{});
  if (mu32_LiveCount == 0) {
    mu32_SlotCount = 0;
    mu16_FreeHead = mu16_LiveHead = PAR_kNoParticle;
  }
  // Phase 0 serves for the whole life here; without it, each live particle is ended in the loop.
  PAR_tt_Phase* first = m->pt_GetPhase(0);
  const bool constrained = (m->mu32_Flags & PAR_kModelConstraints) != 0;
  const bool follow = (m->mu32_Flags & PAR_kModelFollow) != 0;
  // Scale and dt are the same for all particles, so they are combined once, as is the follow
  // drift.
  const f32 step = (mpo_PAR != nullptr ? mpo_PAR->mf32_ObjectScale : 1.0f) * dt;
  const MTH_tt_Vector3 drift = pm::Scale(move, m->mf32_FollowFactor);
  u32 result = 0;
  for (u16 i = mu16_LiveHead; i != PAR_kNoParticle;) {
    K3D_tt_Particule* p = mpst_Particles + i;
    // The link is read before the particle can be killed, as in the full path.
    i = p->u16_NextLive;
    UpdateParams params{p, first, 0.0f, &move};
    if (dt > p->f32_TimeLeft || first == nullptr) {
      result |= UpdateDeathFast(params);
      continue;
    }
    p->f32_TimeLeft -= dt;
    p->f32_PhaseTime += dt;
    p->f32_Age += dt;
    // Acceleration and speed are used without curves. The look still reads the phase's curves, but
    // from its own progress, so params.f32_T can stay 0.
    p->v_Speed = pm::Add(p->v_Speed, pm::Scale(p->v_Acceleration, dt));
    p->v_Position = pm::Add(p->v_Position, pm::Scale(p->v_Speed, step));
    if (follow) p->v_Position = pm::Add(p->v_Position, drift);
    if (p->af32_RotSpeed[0] != 0.0f || p->af32_RotSpeed[1] != 0.0f || p->af32_RotSpeed[2] != 0.0f)
      for (u32 k = 0; k < 3; ++k) p->af32_Angles[k] += p->af32_RotSpeed[k] * dt;
    InterpolePBlendFast(p, first);
    const MTH_tt_Vector3 own = p->v_Position;
    // Nothing follows in the loop body, so the return value is not needed; a kill still reaches
    // the caller through result.
    b_ConstrainAndTrail(params, &own, constrained, &result);
  }
  return result;
}
