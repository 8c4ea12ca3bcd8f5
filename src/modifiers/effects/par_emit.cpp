// Emission: how many particles an emitter gives birth to in a step, and
// every field of each new particle (phase timing, colours, sizes, texture
// window, spawn position, velocity, rotation, acceleration), plus the intake
// of particles other emitters handed over.

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "math/math_colors.h"
#include "math/math_numeric_utils.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/effects/par_math.h"
#include "modifiers/effects/par_modifier.h"
#include "visual/k3d_camera.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"
#include "world/obj_object.h"

namespace pm = par_math;

namespace {

// Model flags read by emission.
constexpr u32 kEmitFromTransferPosition = 0x4000;
constexpr u32 kEmitRotFromTransfer = 0x80;
constexpr u32 kEmitAccelFromTransfer = 0x100;
constexpr u32 kEmitRotCameraSide = 0x8000;
constexpr u32 kEmitRotSwapV = 0x20000;
constexpr u32 kEmitOutline = 0x10000;
constexpr u32 kEmitInheritSpeed = 0x40000;

// A box range: the draw rand(lo + p, hi + p).
f32 EmitRange(f32 lo, f32 hi, f32 p) { return pm::Rand(lo + p, hi + p); }

// The shell between the inner and outer box along one axis: the high and
// the low slab are both drawn, the chosen one kept after the other axes.
struct EmitSlab {
  f32 hi, lo;
};
EmitSlab EmitDrawSlab(f32 innerMin, f32 innerMax, f32 min, f32 max, f32 p) {
  EmitSlab s;
  s.hi = pm::Rand(innerMax + p, max + p);
  s.lo = pm::Rand(innerMin + p, min + p);
  return s;
}

// The mesh the emission visual spawns on, or null.
K3D_geometric* EmitMesh(const K3D_PArticleModel* m) {
  return m->mpo_EmitVisual != nullptr ? m->mpo_EmitVisual->GetGeometric(0) : nullptr;
}

// One normal per vertex of the mesh, or null.
const std::vector<MTH_tt_Vector3>* EmitNormals(const K3D_geometric* g) {
  if (g == nullptr || g->mo_Points.size() == 0) return nullptr;
  const size_t n = g->mo_Points.size();
  if (g->mo_VertexNormals.size() == n) return &g->mo_VertexNormals;
  if (g->mo_Normals.size() == n) return &g->mo_Normals;
  return nullptr;
}

}  // namespace

MTH_tt_Vector3 PAR_subsystem::v_OwnerPosition() const {
  OBJ* owner = po_Owner();
  if (owner == nullptr) return {};
  const MTH_tt_TrMatrix* m = owner->pt_GetMatrix(0, 1);
  return m != nullptr ? m->t_Translation : MTH_tt_Vector3{};
}

// ---- The per-frame entry points.

void PAR_subsystem::BigGenerate() {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr || (mu32_Flags & PAR_kSubGenerate) == 0) return;
  if (mpst_Particles == nullptr || mu32_Capacity != m->mu32_MaxParticles) b_AllocParticles(m);
  // The queue is taken whole: births may queue hand-overs on other
  // emitters, never on this one's taken copy.
  MEM_Owned<PAR_tt_Transfert_> taken(std::move(mo_Transfers));
  const u32 n = mu32_TransferCount;
  mpst_Transfers = nullptr;
  mu32_TransferCount = mu32_TransferAlloc = 0;
  PAR_tt_Transfert_* queue = taken.Get();
  if ((m->mu32_Flags & PAR_kModelOnlyTransfers) == 0 || n != 0) {
    if (m->mu32_TransferMode == 0 || n == 0) {
      Generate(nullptr);
    } else if (m->mu32_TransferMode == 1) {
      for (u32 k = 0; k < n && mu32_LiveCount < m->mu32_MaxParticles && m->mpt_Phases != nullptr; ++k) {
        const PAR_tt_Transfert_& t = queue[n - 1 - k];
        K3D_tt_Particule* p = pt_NewParticle();
        if (p == nullptr) break;
        const u16 prev = p->u16_PrevLive, next = p->u16_NextLive;
        *p = t.st_Particle;
        p->u16_PrevLive = prev;
        p->u16_NextLive = next;
        p->p_Trail = nullptr;
        p->f32_TransferClock = 0.0f;
        p->u16_Phase = 0;
        SetPForPhase(p, m->pt_GetPhase(0));
        SetPBlend(&p->st_EndBlend, m->pt_GetPhase(1), &p->st_StartBlend, p->u16_NextFreeOrFlags);
        p->st_StartBlend = p->st_Blend;
      }
    } else if (m->mu32_TransferMode == 2) {
      for (u32 k = 0; k < n && mu32_LiveCount < m->mu32_MaxParticles; ++k) {
        mo_Elem.mf32_RunningTime = queue[k].st_Particle.f32_TransferClock;
        Generate(&queue[k]);
      }
    }
  }
  for (u32 k = 0; k < n; ++k) PAR_FreeTrail(&queue[k].st_Particle);
}

void PAR_subsystem::BigGenerateFast() {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr || (mu32_Flags & PAR_kSubGenerate) == 0) return;
  if (mpst_Particles == nullptr || mu32_Capacity != m->mu32_MaxParticles) b_AllocParticles(m);
  GenerateFast();
}

void PAR_subsystem::Generate(PAR_tt_Transfert_* transfer) { GenerateStep(transfer, 0); }

void PAR_subsystem::GenerateFast() { GenerateStep(nullptr, 1); }

void PAR_subsystem::GenerateStep(PAR_tt_Transfert_* transfer, u32 fast) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr || m->mpt_Phases == nullptr || m->mu32_NumPhases == 0 || mpst_Particles == nullptr) return;
  const f32 dt = TIM_gf_DT;
  K3D_PARticule_Elem& el = mo_Elem;
  el.mf32_RunningTime += dt;
  if (el.mf32_RunningTime < m->mf32_EmitDelay) return;
  el.mf32_LoopTimer += dt;
  if (m->mpt_RateCurve != nullptr) {
    if (m->mu32_EmitLoopMode == 1) {
      if (el.mf32_LoopTimer > m->mf32_EmitDuration) {
        if (el.mf32_LoopTimer < m->mf32_EmitDuration + m->mf32_EmitPause) return;
        el.mf32_LoopTimer = 0.0f;
      }
    } else if (m->mu32_EmitLoopMode == 2 && el.mf32_LoopTimer > m->mf32_EmitDuration) {
      return;
    }
  }
  f32 rate = m->mf32_CurRate;
  if (fast == 0) {
    rate *= pm::CurveOr(m->mpt_RateCurve, el.mf32_LoopTimer, 1.0f);
    if (m->mpt_RateBySpeedCurve != nullptr) {
      OBJ* owner = po_Owner();
      const MTH_tt_Vector3 last = mpo_PAR != nullptr ? mpo_PAR->mv_LastPosition : MTH_tt_Vector3{};
      const f32 speed = owner != nullptr && dt != 0.0f ? pm::Length(pm::Sub(v_OwnerPosition(), last)) / dt : 0.0f;
      rate *= MTH_f32_CurveGetValue(m->mpt_RateBySpeedCurve, speed);
    }
  }
  if ((m->mu32_Flags & PAR_kModelRateLOD) != 0 && (m->me_Type == PAR_kTypeSprite || m->me_Type == PAR_kTypeTiledSprite)) {
    const f32 d = el.mf32_CameraDistance, near = m->mf32_LODNear, far = m->mf32_LODFar;
    const f32 least = static_cast<f32>(m->mu32_LODMinPercent);
    f32 percent;
    if (d <= near || d == far)
      percent = 100.0f;
    else if (d < far)
      percent = 100.0f - (100.0f - least) * (d - near) / (far - near);
    else
      percent = least;
    rate = rate * percent * 0.01f;
  }
  u32 count;
  if ((m->mu32_Flags & PAR_kModelBurst) != 0) {
    count = m->mu32_BurstCount < m->mu32_MaxParticles ? m->mu32_BurstCount : m->mu32_MaxParticles;
    if (count == 0) count = m->mu32_MaxParticles;
  } else if (transfer != nullptr) {
    count = 1;
  } else if (std::fabs(rate) <= 1e-7f) {
    count = 0;
  } else {
    const f32 t = mf32_RateCarry + dt;
    const f32 c = std::trunc(t * rate);
    mf32_RateCarry = t - c / rate;
    count = c >= 1.0f ? static_cast<u32>(c) : 0;
  }
  const u32 room = m->mu32_MaxParticles > mu32_LiveCount ? m->mu32_MaxParticles - mu32_LiveCount : 0;
  if (count > room) count = room;
  if (m->mu32_AutoStopCount != 0) {
    const u32 left = m->mu32_AutoStopCount > el.mu32_Generated ? m->mu32_AutoStopCount - el.mu32_Generated : 0;
    if (count > left) count = left;
  }
  if (m->mf32_AutoStopTime != 0.0f && el.mf32_RunningTime >= m->mf32_AutoStopTime) return;
  if (count < 1) return;
  MTH_tt_TrMatrix inverse;
  const MTH_tt_TrMatrix* matrix = pt_GetParticleMatrixAndInvertMatrix(&inverse);
  if (m->mu32_SpawnPointCount != mu32_SpawnPointAlloc) {
    mo_SpawnPoints.Reset();
    mpst_SpawnPoints = nullptr;
    mu32_SpawnPointAlloc = 0;
    mu32_SpawnPointIndex = 0;
    mb_SpawnPointsFull = 0;
    if (m->mu32_SpawnPointCount != 0) {
      mo_SpawnPoints = MEM_Owned<MTH_tt_Vector3>::Alloc(m->mu32_SpawnPointCount);
      mpst_SpawnPoints = mo_SpawnPoints.Get();
      // No ring when it cannot be allocated: every particle is drawn.
      if (mpst_SpawnPoints != nullptr) mu32_SpawnPointAlloc = m->mu32_SpawnPointCount;
    }
  }
  for (u32 i = 0; i < count; ++i) Birth(transfer, matrix, &inverse, fast);
}

// ---- One birth.

void PAR_subsystem::Birth(PAR_tt_Transfert_* transfer, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* inverse,
                          u32 fast) {
  K3D_PArticleModel* m = mpo_Model;
  K3D_tt_Particule* p = pt_NewParticle();
  if (p == nullptr) return;
  ++mo_Elem.mu32_Generated;
  p->i32_UserWord = 0;
  PAR_tt_Phase* first = m->pt_GetPhase(0);
  SetInstFlags(p, first);
  if (fast != 0)
    SetPForPhaseFast(p, first);
  else
    SetPForPhase(p, first);
  SetPBlend(&p->st_StartBlend, first, nullptr, p->u16_NextFreeOrFlags);
  SetPBlend(&p->st_EndBlend, m->pt_GetPhase(1), &p->st_StartBlend, p->u16_NextFreeOrFlags);
  p->st_Blend = p->st_StartBlend;

  // Position.
  u32 spawnIndex = kNoSpawnIndex;
  const bool ring = m->mu32_SpawnPointCount != 0 && m->me_SpawnShape != PAR_kShapePoint && mpst_SpawnPoints != nullptr;
  if (transfer != nullptr && (m->mu32_Flags & kEmitFromTransferPosition) != 0) {
    p->v_Position = transfer->st_Particle.v_Position;
  } else if (ring && mb_SpawnPointsFull != 0) {
    p->v_Position = mpst_SpawnPoints[mu32_SpawnPointIndex];
  } else {
    MTH_tt_Vector3 s{};
    if (b_SpawnPoint(&s, &spawnIndex) != 0) MTH_TrMatrixVertex3Transform(&p->v_Position, matrix, &s);
  }
  if (fast != 0 && m->me_SpawnShape == PAR_kShapePoint && static_cast<u32>(m->me_OrientType) == 26 &&
      K3D_gpo_Camera != nullptr) {
    const MTH_tt_Vector3 rel = pm::Sub(p->v_Position, *K3D_gpo_Camera->pt_GetTranslation());
    const MTH_tt_Matrix44& ci = *K3D_gpo_Camera->pt_GetInvMatrix();
    p->v_Position = pm::InFrame(rel, pm::Row(ci, 0), pm::Row(ci, 1), pm::Row(ci, 2));
  }
  if (static_cast<u32>(m->me_OrientType) == 16) {
    p->v_AxisB = pm::RandDirection();
    p->v_AxisA = pm::RandDirection();
  }
  if (ring) {
    if (mb_SpawnPointsFull == 0) mpst_SpawnPoints[mu32_SpawnPointIndex] = p->v_Position;
    if (++mu32_SpawnPointIndex >= mu32_SpawnPointAlloc) {
      mb_SpawnPointsFull = 1;
      mu32_SpawnPointIndex = 0;
    }
  }
  const MTH_tt_Vector3 offset = pm::Sub(p->v_Position, v_OwnerPosition());
  MTH_TrMatrixVec3Transform(&p->v_EmitterOffset, inverse, &offset);

  // Velocity.
  if (transfer != nullptr) {
    const K3D_tt_Particule& t = transfer->st_Particle;
    switch (m->mu32_SpeedMode) {
      case 10: p->v_Speed = t.v_Speed; break;
      case 9: p->v_Speed = pm::WithLength(transfer->v_Direction, pm::Length(t.v_Speed)); break;
      case 12: SetInitSpeed(p, matrix, inverse, &t.v_Speed, spawnIndex); break;
      case 11: SetInitSpeed(p, matrix, inverse, &transfer->v_Direction, spawnIndex); break;
      default: SetInitSpeed(p, matrix, inverse, nullptr, spawnIndex); break;
    }
  } else {
    InitSpeed(p, matrix, inverse, nullptr, spawnIndex, fast);
  }

  // Rotation speed and angles.
  f32* rot = p->af32_RotSpeed;
  if (fast != 0) {
    rot[0] = pm::Rand(m->mf32_RotSpeedMinX, m->mf32_RotSpeedMaxX);
    rot[1] = pm::Rand(m->mf32_RotSpeedMinY, m->mf32_RotSpeedMaxY);
    rot[2] = pm::Rand(m->mf32_RotSpeedMinZ, m->mf32_RotSpeedMaxZ);
  } else if (transfer != nullptr && (m->mu32_Flags & kEmitRotFromTransfer) != 0) {
    rot[0] = transfer->st_Particle.af32_RotSpeed[0];
  } else if ((m->mu32_Flags & kEmitRotCameraSide) != 0) {
    rot[0] = pm::Rand(m->mf32_RotSpeedMinX, m->mf32_RotSpeedMaxX);
    const MTH_tt_Vector3 camX = K3D_gpo_Camera != nullptr ? *K3D_gpo_Camera->pt_GetXAxis() : MTH_tt_Vector3{};
    if (pm::Dot(camX, p->v_Speed) < 0.0f) {
      rot[0] = -rot[0];
      if ((m->mu32_Flags & kEmitRotSwapV) != 0) std::swap(p->st_Blend.f32_V0, p->st_Blend.f32_V1);
    }
  } else {
    rot[0] = pm::Rand(m->mf32_RotSpeedMinX, m->mf32_RotSpeedMaxX);
    rot[1] = pm::Rand(m->mf32_RotSpeedMinY, m->mf32_RotSpeedMaxY);
    rot[2] = pm::Rand(m->mf32_RotSpeedMinZ, m->mf32_RotSpeedMaxZ);
  }
  for (f32& angle : p->af32_Angles) angle = pm::Rand(m->mf32_AngleMin, m->mf32_AngleMax);
  if (fast == 0) rot[0] *= pm::CurveOr(m->mpt_RotSpeedCurve, mo_Elem.mf32_RunningTime, 1.0f);

  // Acceleration.
  MTH_tt_Vector3& a = p->v_Acceleration;
  if (m->mu32_SpeedMode == 14) {
    const MTH_tt_Vector3 &axis = m->mv_AccelAxis, &spread = m->mv_AccelAxisSpread;
    a.x = pm::Rand(axis.x - spread.x, axis.x + spread.x);
    a.y = pm::Rand(axis.y - spread.y, axis.y + spread.y);
    a.z = pm::Rand(axis.z - spread.z, axis.z + spread.z);
    a = pm::Add(a, pm::Scale(p->v_Radial, pm::Rand(m->mf32_AccelScale - m->mf32_AccelScaleSpread,
                                       m->mf32_AccelScale + m->mf32_AccelScaleSpread)));
  } else if (fast == 0 && transfer != nullptr && (m->mu32_Flags & kEmitAccelFromTransfer) != 0) {
    a = transfer->st_Particle.v_Acceleration;
  } else {
    a.x = pm::Rand(m->mv_AccelMin.x, m->mv_AccelMax.x);
    a.y = pm::Rand(m->mv_AccelMin.y, m->mv_AccelMax.y);
    a.z = pm::Rand(m->mv_AccelMin.z, m->mv_AccelMax.z);
  }
  if (fast == 0 && m->mpt_AccelCurve != nullptr) a = pm::Scale(a, MTH_f32_CurveGetValue(m->mpt_AccelCurve, mo_Elem.mf32_RunningTime));
}

// ---- Spawn volumes.

u32 PAR_subsystem::b_SpawnPoint(MTH_tt_Vector3* s, u32* spawnIndex) {
  K3D_PArticleModel* m = mpo_Model;
  const u32 b = static_cast<u32>(sys::i32_Rand());
  const bool outline = (m->mu32_Flags & kEmitOutline) != 0;
  const u32 orient = static_cast<u32>(m->me_OrientShape);
  const PAR_tt_Shape& v = m->mst_SpawnVolume;
  const MTH_tt_Vector3& P = v.t_Point;
  // The radius of the sphere-like shapes: drawn between the inner and the
  // outer radius (after the angles).
  const auto rho = [&]() { return outline ? v.t_Sphere.f32_Radius : pm::Rand(m->mst_InnerVolume.t_Sphere.f32_Radius, v.t_Sphere.f32_Radius); };
  switch (m->me_SpawnShape) {
    case PAR_kShapePoint: *s = P; return 1;
    case PAR_kShapeBox: {
      const MTH_tt_Vector3 &lo = v.t_Box.t_Min, &hi = v.t_Box.t_Max;
      if (orient == 0 && !outline) {
        const f32 k = m->mf32_InnerSize;
        MTH_tt_Box& inner = m->mst_InnerVolume.t_Box;
        inner.t_Center = P;
        inner.t_Min = pm::Scale(lo, k);
        inner.t_Max = pm::Scale(hi, k);
        const MTH_tt_Vector3 &ilo = inner.t_Min, &ihi = inner.t_Max;
        if ((b & 1) != 0) {
          const EmitSlab z = EmitDrawSlab(ilo.z, ihi.z, lo.z, hi.z, P.z);
          s->x = EmitRange(lo.x, hi.x, P.x);
          s->y = EmitRange(lo.y, hi.y, P.y);
          s->z = (b & 2) != 0 ? z.lo : z.hi;
        } else if ((b & 2) != 0) {
          const EmitSlab y = EmitDrawSlab(ilo.y, ihi.y, lo.y, hi.y, P.y);
          s->x = EmitRange(lo.x, hi.x, P.x);
          s->y = (b & 4) != 0 ? y.lo : y.hi;
          s->z = EmitRange(lo.z, hi.z, P.z);
        } else {
          const EmitSlab x = EmitDrawSlab(ilo.x, ihi.x, lo.x, hi.x, P.x);
          s->x = (b & 8) != 0 ? x.lo : x.hi;
          s->y = EmitRange(lo.y, hi.y, P.y);
          s->z = EmitRange(lo.z, hi.z, P.z);
        }
        return 1;
      }
      if (orient == 0) {
        if ((b & 1) != 0) {
          s->x = EmitRange(lo.x, hi.x, P.x);
          s->y = EmitRange(lo.y, hi.y, P.y);
          s->z = P.z + ((b & 2) != 0 ? lo.z : hi.z);
        } else if ((b & 2) != 0) {
          s->x = EmitRange(lo.x, hi.x, P.x);
          s->y = P.y + ((b & 4) != 0 ? lo.y : hi.y);
          s->z = EmitRange(lo.z, hi.z, P.z);
        } else {
          s->x = P.x + ((b & 8) != 0 ? lo.x : hi.x);
          s->y = EmitRange(lo.y, hi.y, P.y);
          s->z = EmitRange(lo.z, hi.z, P.z);
        }
        return 1;
      }
      // A rectangle in the plane through the centre across axis `flat`:
      // its first and second free axes.
      const u32 flat = orient >= 1 && orient <= 3 ? orient - 1 : 0;
      const u32 first = flat == 0 ? 1 : 0, second = flat == 2 ? 1 : 2;
      const f32 c[3] = {P.x, P.y, P.z}, l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
      f32 out[3] = {c[0], c[1], c[2]};
      if (!outline) {
        out[first] = EmitRange(l[first], h[first], c[first]);
        out[second] = EmitRange(l[second], h[second], c[second]);
      } else if ((b & 1) == 0) {
        out[first] = c[first] + ((b & 2) != 0 ? l[first] : h[first]);
        out[second] = EmitRange(l[second], h[second], c[second]);
      } else {
        out[first] = EmitRange(l[first], h[first], c[first]);
        out[second] = c[second] + ((b & 2) != 0 ? l[second] : h[second]);
      }
      *s = {out[0], out[1], out[2]};
      return 1;
    }
    case PAR_kShapeSphere: {
      if (orient < 1 || orient > 3) return 0;
      const f32 theta = pm::Rand(0.0f, pm::kTwoPi);
      const f32 r = rho();
      f32 c, sn;
      MTH_OptCosSin(theta, &c, &sn);
      const MTH_tt_Vector3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
      const MTH_tt_Vector3& a1 = orient == 1 ? Y : X;
      const MTH_tt_Vector3& a2 = orient == 3 ? Y : Z;
      *s = pm::Add(P, pm::Add(pm::Scale(a1, r * c), pm::Scale(a2, r * sn)));
      return 1;
    }
    case PAR_kShapeSphereB:
    case PAR_kShapeSphereC: {
      const bool half = m->me_SpawnShape == PAR_kShapeSphereC;
      const f32 theta = half ? pm::Rand(0.0f, pm::kPi) : pm::Rand(0.0f, pm::kTwoPi);
      const f32 phi = half ? pm::Rand(pm::kHalfPi, -pm::kHalfPi) : pm::Rand(-pm::kHalfPi, pm::kHalfPi);
      const f32 r = rho();
      f32 ct, st, cp, sp;
      MTH_OptCosSin(theta, &ct, &st);
      MTH_OptCosSin(phi, &cp, &sp);
      if (half)
        *s = pm::Add(P, MTH_tt_Vector3{r * ct * cp, r * sp, r * st * cp});
      else
        *s = pm::Add(P, MTH_tt_Vector3{r * ct * cp, r * st * cp, r * sp});
      return 1;
    }
    case PAR_kShapeCylinder: {
      const f32 theta = pm::Rand(0.0f, pm::kTwoPi);
      const f32 r = rho();
      f32 c, sn;
      MTH_OptCosSin(theta, &c, &sn);
      *s = pm::Add(P, MTH_tt_Vector3{r * c, r * sn, 0.0f});
      const f32 h = v.t_Cylinder.f32_Height;
      s->z += pm::Rand(-h * 0.5f, h * 0.5f);
      return 1;
    }
    case PAR_kShapeMesh: {
      // A mesh without vertices, or a vertex choice other than 0 (in turn)
      // and 1 (at random), has no spawn point: the origin, untransformed.
      K3D_geometric* g = EmitMesh(m);
      const u32 n = g != nullptr ? g->mo_Points.size() : 0;
      if (n == 0 || m->mu32_EmitVisualParam > 1) return 0;
      const u32 i = m->mu32_EmitVisualParam == 0 ? mo_Elem.mu32_Generated % n
                                                  : static_cast<u32>(MTH_i32_RandRange(0, static_cast<i32>(n)));
      *spawnIndex = i;
      *s = g->mo_Points[i];
      return 1;
    }
    default: return 0;
  }
}

// ---- Generation centre and speed axes.

void PAR_subsystem::GetGenCenter(const MTH_tt_TrMatrix* matrix, MTH_tt_Vector3* out) {
  const bool local = (mu32_Flags & PAR_kSubLocalSpace) != 0;
  const K3D_PArticleModel* m = mpo_Model;
  if (m != nullptr && static_cast<u32>(m->me_SpawnShape) <= PAR_kShapeSphereC) {
    const MTH_tt_Vector3& point = m->mst_SpawnVolume.t_Point;
    if (local)
      *out = point;
    else if (std::fabs(point.x) > 1e-4f || std::fabs(point.y) > 1e-4f || std::fabs(point.z) > 1e-4f)
      MTH_TrMatrixVertex3Transform(out, matrix, &point);
    else
      *out = matrix->t_Translation;
    return;
  }
  *out = local ? MTH_tt_Vector3{} : matrix->t_Translation;
}

void PAR_subsystem::SpeedGetAxis(const MTH_tt_TrMatrix* matrix, MTH_tt_Vector3* side, MTH_tt_Vector3* main,
                                 MTH_tt_Vector3* up) {
  const MTH_tt_Vector3 X = pm::Row(matrix->t_Rotation, 0), Y = pm::Row(matrix->t_Rotation, 1), Z = pm::Row(matrix->t_Rotation, 2);
  const u32 mode = mpo_Model != nullptr ? mpo_Model->mu32_SpeedMode : 1;
  switch (mode) {
    case 0: *main = X, *side = Y, *up = Z; break;
    case 2: *main = Z, *side = X, *up = Y; break;
    case 3: *main = pm::Scale(X, -1.0f), *side = Y, *up = pm::Scale(Z, -1.0f); break;
    case 4: *main = pm::Scale(Y, -1.0f), *side = X, *up = pm::Scale(Z, -1.0f); break;
    case 5: *main = pm::Scale(Z, -1.0f), *side = X, *up = pm::Scale(Y, -1.0f); break;
    case 9:
    case 10: *main = Z, *side = X, *up = Y; break;
    default: *main = Y, *side = X, *up = Z; break;
  }
}

// ---- Initial velocity.

void PAR_subsystem::SetInitSpeed(K3D_tt_Particule* p, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* inverse,
                                 const MTH_tt_Vector3* direction, u32 spawnIndex) {
  InitSpeed(p, matrix, inverse, direction, spawnIndex, 0);
}

void PAR_subsystem::SetInitSpeedFast(K3D_tt_Particule* p, const MTH_tt_TrMatrix* matrix,
                                     const MTH_tt_TrMatrix* inverse, const MTH_tt_Vector3*, u32 spawnIndex) {
  InitSpeed(p, matrix, inverse, nullptr, spawnIndex, 1);
}

void PAR_subsystem::InitSpeed(K3D_tt_Particule* p, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* inverse,
                              const MTH_tt_Vector3* direction, u32 spawnIndex, u32 fast) {
  K3D_PArticleModel* m = mpo_Model;
  const f32 runningTime = mo_Elem.mf32_RunningTime;
  MTH_tt_Vector3 v{}, a{}, u{}, w{};
  bool axes = false;
  switch (m->mu32_SpeedMode) {
    case 6: {
      const MTH_tt_Vector3 d = pm::RandDirection();
      v = pm::Scale(d, pm::Rand(m->mf32_SpeedMin, m->mf32_SpeedMax));
      break;
    }
    case 7:
    case 13: {
      MTH_tt_Vector3 centre;
      GetGenCenter(&mst_Matrix, &centre);
      const MTH_tt_Vector3 d = pm::Sub(p->v_Position, centre);
      const f32 s = pm::Rand(m->mf32_SpeedMin, m->mf32_SpeedMax);
      const f32 length = pm::Length(d);
      if (length > 0.0f) v = pm::Scale(d, (m->mu32_SpeedMode == 13 ? -s : s) / length);
      break;
    }
    case 8: {
      K3D_geometric* g = EmitMesh(m);
      const std::vector<MTH_tt_Vector3>* normals = EmitNormals(g);
      const u32 n = normals != nullptr ? static_cast<u32>(normals->size()) : 0;
      if (n == 0) break;
      const u32 i = spawnIndex != kNoSpawnIndex && spawnIndex < n
                        ? spawnIndex
                        : static_cast<u32>(MTH_i32_RandRange(0, static_cast<i32>(n)));
      a = (*normals)[i];
      u = pm::Cross(MTH_tt_Vector3{0, 0, 1}, a);
      if (!pm::b_NonZero(u)) u = {0, 1, 0};
      w = pm::Cross(u, a);
      axes = true;
      break;
    }
    case 9:
    case 10:
      if (direction != nullptr) {
        const MTH_tt_Vector3 camera = K3D_gpo_Camera != nullptr ? *K3D_gpo_Camera->pt_GetTranslation() : MTH_tt_Vector3{};
        const MTH_tt_Vector3 c = pm::Unit(pm::Sub(p->v_Position, camera));
        a = *direction;
        u = pm::Cross(*direction, c);
        w = c;
      } else {
        SpeedGetAxis(matrix, &u, &a, &w);
      }
      axes = true;
      break;
    case 14: {
      MTH_tt_Vector3 centre;
      GetGenCenter(&mst_Matrix, &centre);
      p->v_Radial = pm::Unit(pm::Sub(p->v_Position, centre));
      const MTH_tt_TrMatrix& frame = (mu32_Flags & PAR_kSubLocalSpace) != 0 ? mst_LocalSpaceMatrix : mst_Matrix;
      const MTH_tt_Vector3 z = pm::Row(frame.t_Scaled, 2);
      const f32 sa = pm::Rand(m->mf32_SpeedAxisA - m->mf32_SpeedAxisASpread, m->mf32_SpeedAxisA + m->mf32_SpeedAxisASpread);
      const f32 sc = pm::Rand(m->mf32_SpeedAxisC - m->mf32_SpeedAxisCSpread, m->mf32_SpeedAxisC + m->mf32_SpeedAxisCSpread);
      const f32 sb = pm::Rand(m->mf32_SpeedAxisB - m->mf32_SpeedAxisBSpread, m->mf32_SpeedAxisB + m->mf32_SpeedAxisBSpread);
      v = pm::Add(pm::Add(pm::Scale(z, sa), pm::Scale(pm::Cross(z, p->v_Radial), sc)), pm::Scale(p->v_Radial, sb));
      break;
    }
    default:
      SpeedGetAxis(matrix, &u, &a, &w);
      axes = true;
      break;
  }
  if (axes) {
    if (fast == 0 && (m->mpt_DirCurveX != nullptr || m->mpt_DirCurveY != nullptr || m->mpt_DirCurveZ != nullptr)) {
      a.x += pm::CurveOr(m->mpt_DirCurveX, runningTime, 0.0f);
      a.y += pm::CurveOr(m->mpt_DirCurveY, runningTime, 0.0f);
      a.z += pm::CurveOr(m->mpt_DirCurveZ, runningTime, 0.0f);
      a = pm::Unit(a);
    }
    const f32 f = pm::CurveOr(m->mpt_SpreadCurve, runningTime, 1.0f);
    const f32 s = pm::Rand(m->mf32_SpeedMin, m->mf32_SpeedMax);
    if (m->mf32_SpreadAngleA != 0.0f || m->mf32_SpreadAngleB != 0.0f) {
      f32 alpha = pm::Rand(-m->mf32_SpreadAngleA, m->mf32_SpreadAngleA) * f;
      f32 beta = pm::Rand(-m->mf32_SpreadAngleB, m->mf32_SpreadAngleB) * f;
      alpha -= std::floor(alpha / pm::kTwoPi) * pm::kTwoPi;
      beta -= std::floor(beta / pm::kTwoPi) * pm::kTwoPi;
      f32 ca, sa, cb, sb;
      MTH_OptCosSin(alpha, &ca, &sa);
      MTH_OptCosSin(beta, &cb, &sb);
      v = pm::Add(pm::Add(pm::Scale(a, s * ca * cb), pm::Scale(u, s * sa * cb)), pm::Scale(w, s * sb));
    } else {
      v = pm::Scale(a, s);
    }
  }
  if (std::fabs(v.x) <= 1e-4f && std::fabs(v.y) <= 1e-4f && std::fabs(v.z) <= 1e-4f) {
    const MTH_tt_Vector3 d = pm::RandDirection();
    v = pm::Scale(d, pm::Rand(m->mf32_SpeedMin, m->mf32_SpeedMax));
  }
  if (fast == 0) {
    if (m->mpt_SpeedCurve != nullptr) v = pm::Scale(v, MTH_f32_CurveGetValue(m->mpt_SpeedCurve, runningTime));
    const f32 dt = TIM_gf_DT;
    if ((m->mu32_Flags & kEmitInheritSpeed) != 0 && dt > 0.001f && mpo_PAR != nullptr)
      v = pm::Add(v, pm::Scale(pm::Sub(v_OwnerPosition(), mpo_PAR->mv_LastPosition), m->mf32_FollowFactor / dt));
  }
  p->v_Speed = v;
  MTH_TrMatrixVec3Transform(&p->v_BirthDirection, inverse, &v);
  p->f32_BirthSpeed = pm::Length(v);
}

// ---- Phase set-up.

void PAR_subsystem::SetInstFlags(K3D_tt_Particule* p, PAR_tt_Phase* phase) {
  u16 flags = 0;
  if (phase != nullptr) {
    if ((phase->mu16_UVFlags & 0x10) != 0 && pm::Rand01() < 0.5f) flags |= PAR_kInstMirrorU;
    if ((phase->mu16_UVFlags & 0x20) != 0 && pm::Rand01() < 0.5f) flags |= PAR_kInstMirrorV;
  }
  p->u16_NextFreeOrFlags = flags;
}

namespace {

// Duration, time left and inverse duration of a new phase; then `keys`
// colour keys.
void EmitPhaseTiming(K3D_tt_Particule* p, const PAR_tt_Phase* phase, u32 keys) {
  const MTH_tt_Curve* life = phase->mapt_Curves[21];
  const f32 g = life != nullptr ? MTH_f32_CurveGetValue(life, pm::Rand01()) : pm::Rand01();
  const f32 duration = phase->mf32_LifeMin + (phase->mf32_LifeMax - phase->mf32_LifeMin) * g;
  p->f32_TimeLeft = duration;
  p->f32_InvDuration = duration != 0.0f ? 1.0f / duration : 0.0f;
  p->f32_PhaseTime = 0.0f;
  for (u32 i = 0; i < keys; ++i) p->au32_ColorKeys[i] = COLOR_u32_Blend(phase->mau32_ColorMin[i], phase->mau32_ColorMax[i], pm::Rand01());
}

}  // namespace

void PAR_subsystem::SetPForPhase(K3D_tt_Particule* p, PAR_tt_Phase* phase) {
  if (phase != nullptr) EmitPhaseTiming(p, phase, PAR_kColorKeys);
}

void PAR_subsystem::SetPForPhaseFast(K3D_tt_Particule* p, PAR_tt_Phase* phase) {
  if (phase != nullptr) EmitPhaseTiming(p, phase, 3);
}

void PAR_subsystem::SetPBlend(K3D_tt_ParBlend* out, PAR_tt_Phase* phase, K3D_tt_ParBlend* previous, u16 instFlags) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr || phase == nullptr || phase < m->mpt_Phases || phase >= m->mpt_Phases + m->mu32_NumPhases) return;
  const f32 runningTime = mo_Elem.mf32_RunningTime;
  // Colour.
  if ((phase->mu16_Flags & 0x8) != 0 && previous != nullptr)
    out->u32_Color = previous->u32_Color;
  else
    out->u32_Color = COLOR_u32_Blend(phase->mau32_ColorMin[0], phase->mau32_ColorMax[0], pm::Rand01());
  if (m->mpt_AlphaCurve != nullptr) {
    f32 alpha = static_cast<f32>(out->u32_Color >> 24) * MTH_f32_CurveGetValue(m->mpt_AlphaCurve, runningTime);
    alpha = alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha);
    out->u32_Color = (out->u32_Color & 0x00FFFFFF) | (static_cast<u32>(std::lround(alpha)) << 24);
  }
  // Size.
  if ((phase->mu16_Flags & 0x10) != 0 && previous != nullptr) {
    out->f32_SizeX = previous->f32_SizeX;
    out->f32_SizeY = previous->f32_SizeY;
    out->f32_SizeZ = previous->f32_SizeZ;
  } else {
    out->f32_SizeX = pm::Rand(phase->mv_SizeMin.x, phase->mv_SizeMax.x);
    if ((m->mu32_Flags & PAR_kModelOneSize) != 0) {
      out->f32_SizeY = out->f32_SizeX;
    } else if (m->me_Type == PAR_kTypeGeometry || m->me_Type == PAR_kTypeMeta) {
      out->f32_SizeY = pm::Rand(phase->mv_SizeMin.y, phase->mv_SizeMax.y);
      out->f32_SizeZ = pm::Rand(phase->mv_SizeMin.z, phase->mv_SizeMax.z);
    } else {
      out->f32_SizeY = pm::Rand(phase->mv_SizeMin.y, phase->mv_SizeMax.y);
    }
  }
  out->f32_SizeX *= pm::CurveOr(m->mpt_SizeCurveX, runningTime, 1.0f);
  out->f32_SizeY *= pm::CurveOr(m->mpt_SizeCurveY, runningTime, 1.0f);
  // Texture window.
  if (m->me_Type == PAR_kTypeTiledSprite) {
    out->f32_U0 = out->f32_V0 = 0.0f;
    out->f32_U1 = out->f32_V1 = 1.0f;
    if (m->mu32_TileRandomStart == 0)
      m->mu16_CurTile = 0;
    else if (previous == nullptr)
      m->mu16_CurTile = static_cast<u16>(MTH_i32_RandRange(0, static_cast<i32>(m->mu16_TilesX) * m->mu16_TilesY));
    return;
  }
  if (m->mu32_InheritUV != 0 && previous != nullptr) {
    out->f32_U0 = previous->f32_U0;
    out->f32_V0 = previous->f32_V0;
    out->f32_U1 = previous->f32_U1;
    out->f32_V1 = previous->f32_V1;
    return;
  }
  if (phase->mu16_UVAnimMode == 0) {
    out->f32_U0 = out->f32_V0 = 0.0f;
    out->f32_U1 = out->f32_V1 = 1.0f;
    return;
  }
  if (phase->mu16_UVAnimMode > 2) return;
  if (phase->mu16_UVTilesX == 0) phase->mu16_UVTilesX = 1;
  if (phase->mu16_UVTilesY == 0) phase->mu16_UVTilesY = 1;
  const u32 cols = phase->mu16_UVTilesX, rows = phase->mu16_UVTilesY;
  u32 col = phase->mu16_UVStartX, row = phase->mu16_UVStartY;
  if (phase->mu16_UVAnimMode == 2) {
    const u32 k = static_cast<u32>(MTH_i32_RandRange(0, static_cast<i32>(cols * rows)));
    col = k % cols;
    row = k / cols;
  }
  out->f32_U0 = static_cast<f32>(col) / static_cast<f32>(cols);
  out->f32_U1 = out->f32_U0 + 1.0f / static_cast<f32>(cols);
  out->f32_V0 = 1.0f - static_cast<f32>(row + 1) / static_cast<f32>(rows);
  out->f32_V1 = 1.0f - static_cast<f32>(row) / static_cast<f32>(rows);
  phase->mu16_UVState = 0;
  if ((instFlags & PAR_kInstMirrorU) != 0) std::swap(out->f32_U0, out->f32_U1);
  if (((phase->mu16_UVFlags & 0x1) != 0 && pm::Rand01() < 0.5f) || (phase->mu16_UVFlags & 0x4) != 0) {
    std::swap(out->f32_U0, out->f32_U1);
    phase->mu16_UVState |= 0x4;
  }
  if ((instFlags & PAR_kInstMirrorV) != 0) std::swap(out->f32_V0, out->f32_V1);
  if (((phase->mu16_UVFlags & 0x2) != 0 && pm::Rand01() < 0.5f) || (phase->mu16_UVFlags & 0x8) != 0) {
    std::swap(out->f32_V0, out->f32_V1);
    phase->mu16_UVState |= 0x8;
  }
}
