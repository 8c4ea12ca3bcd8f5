// Constraints: the model's eight constraint slots applied to a particle
// after it moved. Bouncing planes, damping, an attractor, flocking, a vortex,
// ray casts against an object, and the display's global zones read as
// forces or as solid and containing shapes; a contact may slow, stop, kill
// or hand the particle over.

#include <bit>
#include <cmath>
#include <cstring>

#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "engine/records/vid_raycast.h"
#include "math/math_geometric_queries.h"
#include "math/math_vectors.h"
#include "modifiers/effects/par_math.h"
#include "modifiers/effects/par_modifier.h"
#include "visual/k3d_display.h"
#include "world/obj_object.h"

namespace pm = par_math;

namespace {

constexpr u32 kCstFrictionOnContact = 0x100000;
constexpr u32 kCstHandOverKills = 0x10;
constexpr u16 kCstPhaseKillOnContact = 0x20;
constexpr u32 kCstAnyContact = 10;

// Parameter k of a constraint as a float, and as its raw word.
f32 CstF(const PAR_tt_Constraint& c, u32 k) { return std::bit_cast<f32>(c.mau32_Params[k]); }
u32 CstU(const PAR_tt_Constraint& c, u32 k) { return c.mau32_Params[k]; }

bool b_CstSpeedNull(const MTH_tt_Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// A floor (sign 1) or ceiling (sign -1) on one axis at `height` for a
// particle of radius `radius`: the position is put back, the speed along
// the axis reflected with restitution `k`. True on contact.
bool b_CstPlane(f32& x, f32& v, f32 height, f32 radius, f32 k, f32 sign) {
  if (sign > 0.0f ? height > x - radius : height < x + radius) {
    x = height + sign * radius;
    v = -k * v;
    return true;
  }
  return false;
}

}  // namespace

void PAR_subsystem::Constraints(const MTH_tt_Vector3* oldPosition, K3D_tt_Particule* p) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr) return;
  const PAR_tt_Phase* phase = m->pt_GetPhase(p->u16_Phase);
  const u16 phaseFlags = phase != nullptr ? phase->mu16_Flags : 0;
  const f32 scale = mpo_PAR != nullptr ? mpo_PAR->mf32_ObjectScale : 1.0f;
  const f32 sizeK = m->me_Type == PAR_kTypeTrace || m->me_Type == PAR_kTypeGeometry || m->me_Type == PAR_kTypeMeta
                        ? p->st_Blend.f32_SizeX
                        : p->st_Blend.f32_SizeY;
  const f32 L = m->mf32_ConstraintParamA * p->st_Blend.f32_SizeX * scale;
  const f32 K = m->mf32_ConstraintParamB * sizeK * scale;
  const f32 r = L > K ? L : K;
  const f32 dt = TIM_gf_DT;
  MTH_tt_Vector3& x = p->v_Position;
  MTH_tt_Vector3& v = p->v_Speed;
  for (u32 i = 0; i < PAR_kConstraintCount; ++i) {
    if ((m->mu32_Flags & (1u << (PAR_kModelConstraintShift + i))) == 0) continue;
    if ((phaseFlags & (1u << (8 + i))) != 0) continue;
    const PAR_tt_Constraint& c = m->mast_Constraints[i];
    const f32 p0 = CstF(c, 0), p1 = CstF(c, 1), p2 = CstF(c, 2);
    switch (c.mu32_Kind) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6: {
        // Floors (odd kinds) and ceilings on X, Y and Z; on Z with the
        // radius K and, with bit 0 of p2, over the owner's height.
        const u32 axis = (c.mu32_Kind - 1) / 2;
        const f32 sign = (c.mu32_Kind & 1) != 0 ? 1.0f : -1.0f;
        f32* position[3] = {&x.x, &x.y, &x.z};
        f32* speed[3] = {&v.x, &v.y, &v.z};
        f32 height = p0, radius = L;
        if (axis == 2) {
          if ((CstU(c, 2) & 1) != 0) height += v_OwnerPosition().z;
          radius = K;
        }
        if (b_CstPlane(*position[axis], *speed[axis], height, radius, p1, sign)) {
          f32 n[3] = {0, 0, 0};
          n[axis] = sign;
          const MTH_tt_Vector3 normal{n[0], n[1], n[2]};
          SetTransfertConstraintContact(i, p, &normal);
        }
        break;
      }
      case 7:
        v.x *= std::exp(-p0 * dt);
        v.y *= std::exp(-p1 * dt);
        v.z *= std::exp(-p2 * dt);
        if (CstF(c, 3) != 0.0f) {
          const f32 k = std::exp(-CstF(c, 4) * dt);
          for (f32& w : p->af32_RotSpeed) w *= k;
        }
        break;
      case 8: {
        const u32 group = CstU(c, 3) < 32 ? CstU(c, 3) : 32;
        if (K3D_gpo_Display == nullptr || group >= K3D_kGZoneGroups) break;
        K3D_tt_GZone* zones[K3D_kGZonesPerGroup];
        const MTH_tt_TrMatrix* matrix = pt_GetParticleMatrix();
        u32 n = K3D_gpo_Display->GZone_GetForMatrix(zones, group, CstU(c, 0), CstU(c, 1), matrix, &x, nullptr, 1);
        for (u32 z = 0; z < n; ++z) ConstraintGZoneForce(zones[z], p, &c);
        n = K3D_gpo_Display->GZone_GetForMatrix(zones, group, CstU(c, 0), CstU(c, 1), matrix, &x, nullptr, 0);
        for (u32 z = 0; z < n; ++z) ConstraintGZoneContact(zones[z], oldPosition, p, i, &c, L, K);
        break;
      }
      case 9: {
        const MTH_tt_Vector3 centre = pm::Add(v_OwnerPosition(), MTH_tt_Vector3{p0, p1, p2});
        const MTH_tt_Vector3 d = pm::Sub(centre, x);
        const f32 radius = CstF(c, 3), d2 = pm::Dot(d, d);
        if (d2 > radius * radius) break;
        const f32 f = radius < 0.01f ? 1.0f : d2 / (radius * radius);
        const f32 before = pm::Length(v);
        v = pm::Add(v, pm::WithLength(d, (1.0f - f) * CstF(c, 4)));
        if ((CstU(c, 5) & 1) != 0) v = pm::WithLength(v, before);
        break;
      }
      case 10: {
        MTH_tt_Vector3 push{}, speed{};
        u32 count = 0;
        for (u32 k = 0; k < mu32_SlotCount; ++k) {
          const K3D_tt_Particule& o = mpst_Particles[k];
          if (&o == p || o.u16_Phase == PAR_kNoParticle) continue;
          const MTH_tt_Vector3 d = pm::Sub(x, o.v_Position);
          const f32 length = pm::Length(d);
          if (!(length > 0.001f && length < p0)) continue;
          const f32 w = 1.0f - length / p0;
          push = pm::Add(push, pm::WithLength(d, w));
          speed = pm::Add(speed, pm::Scale(o.v_Speed, w));
          ++count;
        }
        if (count == 0) break;
        const f32 inv = 1.0f / static_cast<f32>(count);
        const f32 before = pm::Length(v);
        v = pm::Add(v, pm::Add(pm::Scale(push, p1 * inv), pm::Scale(speed, p2 * inv)));
        v = pm::WithLength(v, before);
        break;
      }
      case 11: {
        const MTH_tt_Vector3 A = pm::Add(v_OwnerPosition(), MTH_tt_Vector3{p0, p1, p2});
        const MTH_tt_Vector3 e{CstF(c, 3), CstF(c, 4), CstF(c, 5)};
        const MTH_tt_Vector3 B = pm::Add(A, e);
        const MTH_tt_Vector3 fromA = pm::Sub(x, A);
        const f32 reach = CstF(c, 10);
        if (pm::Dot(fromA, fromA) > reach * reach) break;
        MTH_tt_Vector3 q;
        MTH_Vec3ProjPointOnLine(&q, &x, &A, &B);
        const MTH_tt_Vector3 toAxis = pm::Sub(q, x);
        const f32 radius = CstF(c, 6), m2 = pm::Dot(toAxis, toAxis);
        if (m2 > radius * radius) break;
        const f32 s = 1.0f - (radius < 0.01f ? 1.0f : m2 / (radius * radius));
        const bool keep = (CstU(c, 11) & 1) != 0;
        const f32 before = keep ? pm::Length(v) : 0.0f;
        const MTH_tt_Vector3 n = pm::Unit(toAxis);
        v = pm::Add(v, pm::WithLength(toAxis, CstF(c, 7) * s));
        v = pm::Add(v, pm::WithLength(pm::Cross(n, e), CstF(c, 8) * s));
        v = pm::Add(v, pm::Scale(pm::Unit(e), CstF(c, 9) * s));
        if (keep && before > 0.001f) v = pm::WithLength(v, before);
        break;
      }
      case 12: {
        if (mpo_RayCastObject == nullptr) break;
        MTH_tt_Vector3 ray = pm::Sub(x, *oldPosition);
        if (pm::b_Near0(ray, 0.001f)) break;
        ray = pm::WithLength(ray, pm::Length(ray) + r);
        ViD_tt_RayCast record;
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        ViD::InitRayCast(&record, 0, &ray, 1);
        MTH_tt_Vector3 direction = pm::Unit(ray);
        MTH_tt_Vector3 from = x;
        if (mpo_RayCastObject->b_RayCast(&from, &direction, &record) != 0) {
          x = pm::Sub(record.st_HitPosition, pm::Scale(direction, r + 0.001f));
          ConstraintContactPhys(kNoConstraint, p, nullptr, &record.st_HitNormal, p0);
        }
        break;
      }
      default: break;
    }
  }
}

void PAR_subsystem::ConstraintGZoneForce(const K3D_tt_GZone* zone, K3D_tt_Particule* p,
                                         const PAR_tt_Constraint* constraint) {
  MTH_tt_Vector3 force;
  K3D::GZone_GetForce(&force, zone, &p->v_Position);
  p->v_PendingForce = pm::Add(p->v_PendingForce, pm::Scale(force, CstF(*constraint, 2)));
}

void PAR_subsystem::ConstraintGZoneContact(const K3D_tt_GZone* zone, const MTH_tt_Vector3* oldPosition,
                                           K3D_tt_Particule* p, u32 index, const PAR_tt_Constraint* constraint,
                                           f32 L, f32 K) {
  const f32 r = L > K ? L : K;
  MTH_tt_Vector3& x = p->v_Position;
  const MTH_tt_Vector3& c = zone->st_Position;
  const f32 R = zone->f32_Radius;
  const bool container = (CstU(*constraint, 4) & 1) != 0;
  MTH_tt_Vector3 normal{};
  switch (zone->u32_Type) {
    case 0: {
      const bool o = pm::Length(pm::Sub(*oldPosition, c)) - r <= R;
      const bool q = pm::Length(pm::Sub(x, c)) - r <= R;
      if (!container && q && !o) {
        normal = pm::WithLength(pm::Sub(x, c), R + r);
        x = pm::Add(c, normal);
      } else if (container && o && !q) {
        const MTH_tt_Vector3 d = pm::WithLength(pm::Sub(x, c), R - (r + 0.001f));
        x = pm::Add(c, d);
        normal = pm::Scale(d, -1.0f);
      } else {
        return;
      }
      break;
    }
    case 1: {
      const MTH_tt_Vector3& a = zone->st_Direction;
      const f32 h = zone->f32_Length;
      const f32 e = pm::Dot(a, pm::Sub(x, c));
      if (e - r > h + R) return;
      const MTH_tt_Vector3 axis = pm::Add(c, pm::Scale(a, std::fabs(e) <= h ? e : (e > 0.0f ? h : -h)));
      const MTH_tt_Vector3 w = pm::Sub(x, axis);
      if (pm::Length(w) - r > R) return;
      normal = pm::WithLength(w, R + r);
      x = pm::Add(axis, normal);
      break;
    }
    case 2: {
      const MTH_tt_Vector3* P = zone->ast_Points;
      const MTH_tt_Vector3 segment = pm::Sub(x, *oldPosition);
      const f32 reach = pm::Length(segment);
      f32 distance = 0.0f;
      MTH_tt_Vector3 hit{};
      const auto closer = [&]() { return pm::Length(pm::Sub(hit, *oldPosition)) < reach; };
      if (MTH_u32_IntersectRayTriangle(oldPosition, &segment, &P[2], &P[1], &P[0], &distance, &hit) != 0 && closer()) {
        normal = pm::Cross(pm::Unit(pm::Sub(P[1], P[2])), pm::Unit(pm::Sub(P[0], P[2])));
      } else if (MTH_u32_IntersectRayTriangle(oldPosition, &segment, &P[0], &P[2], &P[3], &distance, &hit) != 0 &&
                 closer()) {
        normal = pm::Cross(pm::Unit(pm::Sub(P[2], P[0])), pm::Unit(pm::Sub(P[3], P[0])));
      } else {
        return;
      }
      if (pm::Dot(normal, segment) > 0.0f) normal = pm::Scale(normal, -1.0f);
      x = pm::Add(hit, pm::WithLength(normal, r + 0.001f));
      break;
    }
    case 3: {
      const MTH_tt_Vector3 segment = pm::Sub(x, *oldPosition);
      const MTH_tt_Vector3 motion = pm::WithLength(segment, pm::Length(segment) + r);
      MTH_tt_Vector3 hit{};
      if (K3D::GZone_IntersectBox(zone, oldPosition, &motion, &hit, &normal, container ? 2 : 1) == 0) return;
      x = pm::Add(*oldPosition, pm::WithLength(motion, pm::Length(pm::Sub(hit, *oldPosition)) - r));
      break;
    }
    default: return;
  }
  ConstraintContactPhys(index, p, nullptr, &normal, CstF(*constraint, 2));
}

void PAR_subsystem::ConstraintContactPhys(u32 index, K3D_tt_Particule* p, const MTH_tt_Vector3*,
                                          const MTH_tt_Vector3* normal, f32 restitution) {
  const MTH_tt_Vector3 n = pm::Unit(*normal);
  MTH_tt_Vector3 vn;
  MTH_Vec3ProjSegmentOnSegment(&vn, &p->v_Speed, &n);
  p->v_Speed = pm::Sub(pm::Sub(p->v_Speed, vn), pm::Scale(vn, restitution));
  SetTransfertConstraintContact(index, p, normal);
}

void PAR_subsystem::SetTransfertConstraintContact(u32 index, K3D_tt_Particule* p, const MTH_tt_Vector3* normal) {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr) return;
  const PAR_tt_Phase* phase = m->pt_GetPhase(p->u16_Phase);
  if (phase != nullptr && (phase->mu16_Flags & kCstPhaseKillOnContact) != 0) p->f32_TimeLeft = -1.0f;
  if ((m->mu32_Flags & kCstFrictionOnContact) != 0) FrictionOnContact(p);
  if (const f32 b = m->mf32_ContactParam; b != 0.0f) {
    const MTH_tt_Vector3 z{0, 0, 1};
    const MTH_tt_Vector3 before = p->v_Speed;
    MTH_Vec3OptRotate(&p->v_Speed, &before, pm::Rand(-b, b), &z);
  }
  switch (m->mu32_ContactTransfer) {
    case 2: p->f32_TimeLeft = -1.0f; break;
    case 3:
      if (b_CstSpeedNull(p->v_Speed)) p->f32_TimeLeft = -1.0f;
      break;
    case 4: LimitSpeedAndRotate(p); break;
    case 5:
      LimitSpeedAndRotate(p);
      if (b_CstSpeedNull(p->v_Speed)) p->f32_TimeLeft = -1.0f;
      break;
    default: break;
  }
  if ((m->mu32_Flags & PAR_kModelTransferOn) == 0) return;
  for (u32 t = 0; t < PAR_kTransferTargets; ++t) {
    const u32 condition = m->mau32_TransferCondition[t];
    if (mapo_TransferTargets[t] == nullptr) continue;
    if (!((index != kNoConstraint && condition == index + 1) || condition == kCstAnyContact)) continue;
    mapo_TransferTargets[t]->AddTransfert(p, normal);
    if ((m->mu32_Flags & kCstHandOverKills) != 0) p->f32_TimeLeft = -1.0f;
  }
}

void PAR_subsystem::FrictionOnContact(K3D_tt_Particule* p) {
  const K3D_PArticleModel* m = mpo_Model;
  const f32 dt = TIM_gf_DT;
  p->v_Speed.x *= std::exp(-m->mv_ContactFriction.x * dt);
  p->v_Speed.y *= std::exp(-m->mv_ContactFriction.y * dt);
  p->v_Speed.z *= std::exp(-m->mv_ContactFriction.z * dt);
  const f32 k = std::exp(-m->mf32_ContactRotFriction * dt);
  for (f32& w : p->af32_RotSpeed) w *= k;
}

void PAR_subsystem::LimitSpeedAndRotate(K3D_tt_Particule* p) {
  const K3D_PArticleModel* m = mpo_Model;
  f32* s[3] = {&p->v_Speed.x, &p->v_Speed.y, &p->v_Speed.z};
  const f32 snap[3] = {m->mv_SpeedSnap.x, m->mv_SpeedSnap.y, m->mv_SpeedSnap.z};
  for (u32 k = 0; k < 3; ++k)
    if (*s[k] != 0.0f && std::fabs(*s[k]) < snap[k]) *s[k] = 0.0f;
  if (std::fabs(p->af32_RotSpeed[0]) < m->mf32_RotSpeedSnap)
    p->af32_RotSpeed[0] = p->af32_RotSpeed[1] = p->af32_RotSpeed[2] = 0.0f;
}
