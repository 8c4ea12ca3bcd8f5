// The dynamics' motion law, launch solvers, the per-frame step and the
// contact response.

#include "modifiers/collision/dyn_motion.h"

#include <cfloat>
#include <cmath>

#include "base/timer/tim_frame_timer.h"
#include "engine/records/cob_game_material.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/collision/dyn_modifier.h"
#include "modifiers/collision/dyn_swept.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

using V = MTH_tt_Vector3;

// Index 0 is x, 1 is y, and every other value falls through to z, so callers must stay within 0 to
// 2.
f32 Axis(const V& v, u32 i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
f32& Axis(V& v, u32 i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The frame of flags bit 0x2: the matrix without its scale, and its inverse.
struct Frame {
  // While this is false, all four conversions hand their argument back unchanged, so callers need
  // no separate path for world space.
  bool b_On = false;
  MTH_tt_TrMatrix st_M{};
  MTH_tt_TrMatrix st_Inv{};
  Frame(const MTH_tt_TrMatrix* frame, u32 flags) {
    if (frame == nullptr || (flags & DYN_kFlagLocalFrame) == 0) return;
    b_On = true;
    st_M = *frame;
    // The scale has to go before the inverse is taken. Otherwise forces and speeds would change
    // length on the way in.
    st_M.resetScale();
    st_Inv = MTH_TrMatrixInverse(&st_M);
  }
  // In and Out turn directions only, while PointIn and PointOut also apply the translation. A
  // velocity sent through the point pair would pick up the frame's position.
  V In(const V& v) const {
    if (!b_On) return v;
    V out{};
    MTH_TrMatrixVec3Transform(&out, &st_Inv, &v);
    return out;
  }
  V Out(const V& v) const {
    if (!b_On) return v;
    V out{};
    MTH_TrMatrixVec3Transform(&out, &st_M, &v);
    return out;
  }
  V PointIn(const V& p) const {
    if (!b_On) return p;
    V out{};
    MTH_TrMatrixVertex3Transform(&out, &st_Inv, &p);
    return out;
  }
  V PointOut(const V& p) const {
    if (!b_On) return p;
    V out{};
    MTH_TrMatrixVertex3Transform(&out, &st_M, &p);
    return out;
  }
};

V Zero3(const V* v) { return v != nullptr ? *v : V{}; }

// Per axis: the velocity after t.
f32 f32_AxisSpeed(f32 t, f32 v0, f32 m, f32 k, f32 f) {
  // Zero friction needs its own branch because the general law divides by k. With v0 = 2, f = -20,
  // m = 2 and t = 0.5 the speed is 2 - 5 = -3.
  if (k == 0.0f) return v0 + t * f / m;
  // vinf is the speed at which friction balances the force. As e falls from 1 towards 0, the
  // result moves from v0 to vinf; f = -20 with k = 4 levels off at -5.
  const f32 vinf = f / k;
  const f32 e = std::exp(-k * t / m);
  return vinf - e * (vinf - v0);
}

// Per axis: the position after t.
f32 f32_AxisPos(f32 t, f32 x0, f32 v0, f32 m, f32 k, f32 f) {
  if (k == 0.0f) return x0 + v0 * t + f * t * t / (2.0f * m);
  const f32 e = std::exp(-k * t / m);
  // This is the time integral of f32_AxisSpeed. At t = 0, e is 1 and both added terms vanish,
  // which leaves x0. With x0 = v0 = 0 and m = k = f = t = 1 it gives 1 - 0.632 = 0.368.
  return x0 + (t / k) * f + (f / k - v0) * (m / k) * (e - 1.0f);
}

}  // namespace

void DYN_ComputeForce(f32 s, const V* a, const V* b, V* out) {
  const V av = Zero3(a);
  // The sum is built in a local and written last, so out may point at the same vector as a or b.
  V r{s * av.x, s * av.y, s * av.z};
  if (b != nullptr) r = {r.x + b->x, r.y + b->y, r.z + b->z};
  *out = r;
}

void DYN_ComputeSpeed(f32 dt, const V* v0, f32 m, const V* k, const V* g, const V* traction, V* out,
                      const MTH_tt_TrMatrix* frame, u32 flags) {
  // Step relies on this early return: a frozen object keeps the mst_Speed it had, since that field
  // is passed as out.
  if ((flags & DYN_kFlagFrozen) != 0) return;
  V force{};
  // The mass multiplies g but not traction, so gravity is given as an acceleration and traction as
  // a force.
  DYN_ComputeForce(m, g, traction, &force);
  const Frame fr(frame, flags);
  const V f = fr.In(force);
  const V v = fr.In(*v0);
  const V kk = Zero3(k);
  V r{};
  for (u32 i = 0; i < 3; ++i) Axis(r, i) = f32_AxisSpeed(dt, Axis(v, i), m, Axis(kk, i), Axis(f, i));
  r = fr.Out(r);
  // Here x and y of out keep their earlier values, so out must already hold a speed. The z written
  // is the world one, taken after the result has left the frame.
  if ((flags & DYN_kFlagVerticalOnly) != 0)
    out->z = r.z;
  else
    *out = r;
}

void DYN_ComputePos(f32 t, const V* x0, const V* v0, f32 m, const V* k, const V* g, const V* traction, V* out,
                    const MTH_tt_TrMatrix* frame, u32 flags) {
  if ((flags & DYN_kFlagFrozen) != 0) {
    *out = {x0->x + t * v0->x, x0->y + t * v0->y, x0->z + t * v0->z};
    return;
  }
  V force{};
  DYN_ComputeForce(m, g, traction, &force);
  const Frame fr(frame, flags);
  const V f = fr.In(force);
  const V v = fr.In(*v0);
  // The start is converted as a point and the velocity as a direction. The result is a point again
  // and must leave through PointOut.
  const V x = fr.PointIn(*x0);
  const V kk = Zero3(k);
  V r{};
  for (u32 i = 0; i < 3; ++i) Axis(r, i) = f32_AxisPos(t, Axis(x, i), Axis(v, i), m, Axis(kk, i), Axis(f, i));
  *out = fr.PointOut(r);
}

void DYN_ImpulseForTime(const V* from, const V* to, f32 m, const V* k, const V* force, f32 T, V* v0,
                        const MTH_tt_TrMatrix* frame, u32 flags) {
  if (v0 == nullptr) return;
  // Written as negated comparisons so that a NaN time or mass is refused too.
  if (!(T > 0.0f) || !(m > 0.0f)) {
    *v0 = V{};
    return;
  }
  const Frame fr(frame, flags);
  const V f = fr.In(*force);
  // The displacement goes in as a direction, so the frame's translation drops out of it.
  const V d = fr.In(V{to->x - from->x, to->y - from->y, to->z - from->z});
  const V kk = Zero3(k);
  V r{};
  for (u32 i = 0; i < 3; ++i) {
    const f32 ki = Axis(kk, i), fi = Axis(f, i), di = Axis(d, i);
    if (ki == 0.0f) {
      // Solves the frictionless position law for the start speed. With d = 10, T = 2, m = 1 and f
      // = -10 it gives 5 + 10 = 15, and 15 * 2 - 20 is 10 again.
      Axis(r, i) = di / T - fi * T / (2.0f * m);
    } else {
      const f32 e = std::exp(-ki * T / m);
      // The same inversion for f32_AxisPos with friction. T and m are already known to be positive
      // here.
      Axis(r, i) = fi / ki - ki * di / (m * (e - 1.0f)) + fi * T / (m * (e - 1.0f));
    }
  }
  *v0 = fr.Out(r);
}

namespace {

// The common refusal of both solvers: zero time and zero speed, with either output allowed to be
// null.
void Refuse(f32* T, V* v0) {
  if (T != nullptr) *T = 0.0f;
  if (v0 != nullptr) *v0 = V{};
}

bool b_Finite(f32 x) { return std::isfinite(x); }

}  // namespace

void DYN_ImpulseForHeight(const V* from, const V* to, f32 m, const V* k, const V* force, f32 h, f32* T, V* v0,
                          const MTH_tt_TrMatrix* frame, u32 flags) {
  const Frame fr(frame, flags);
  const V f = fr.In(*force);
  const V a = fr.PointIn(*from);
  const V b = fr.PointIn(*to);
  // A launch needs a force pulling down, a height not below the start and a
  // positive mass.
  if (f.z == 0.0f || !(f.z < 0.0f) || h < 0.0f || !(m > 0.0f)) {
    Refuse(T, v0);
    return;
  }
  const f32 dz = b.z - a.z;
  // d is the climb from the start to the top of the arc, with h counted from the higher end. For h
  // = 2, a target 3 above the start gives 5 and a target 3 below gives 2.
  const f32 d = b.z < a.z ? h : dz + h;
  const f32 kz = k != nullptr ? k->z : 0.0f;
  f32 time = 0.0f;
  if (kz == 0.0f) {
    // w0 is the upward speed that just climbs d. With m = 1, f.z = -10 and d = 5 it is 1 * 10 =
    // 10.
    const f32 w0 = std::sqrt(m * -2.0f * d / f.z) * -f.z / m;
    // Takes the later of the two times at the target's height, when the object is coming down.
    // Continuing with w0 = 10 and dz = 0 this is (-10 - 10) / -10 = 2. The fabs keeps a slightly
    // negative rounding result out of the root.
    time = m * (-w0 - std::sqrt(std::fabs(dz * 2.0f * f.z / m + w0 * w0))) / f.z;
  } else {
    const f32 A = f.z / kz;
    const f32 C0 = f.z * m / (kz * kz) - d;
    const f32 B = -f.z * m / (kz * kz);
    // First solve, for the climb time ta. The launch speed is tied to ta by the demand that the
    // vertical speed is zero at the top, and r is the climb reached minus d.
    f32 ta = 0.5f;
    for (u32 i = 0; i < DYN_kNewtonMaxIterations; ++i) {
      const f32 e = std::exp(kz * ta / m);
      const f32 r = A * ta + C0 + B * e;
      if (std::fabs(r) < 0.1f) break;
      const f32 dr = A - A * e;
      if (dr == 0.0f) break;
      ta -= r / dr;
    }
    const f32 ea = std::exp(kz * ta / m);
    // (1 - ea) * A is the launch speed that belongs to ta, and w collects the constant part of the
    // position law built on it.
    const f32 w = (m / kz) * (A - (1.0f - ea) * A);
    const f32 C1 = a.z - b.z - w;
    // Second solve, for the whole flight: r is the height at time minus the target's height. With
    // both ends level, time 0 is a root as well, so the start value decides which root Newton
    // reaches.
    time = 10.0f;
    for (u32 i = 0; i < DYN_kNewtonMaxIterations; ++i) {
      const f32 e = std::exp(-kz * time / m);
      const f32 r = A * time + C1 + w * e;
      if (std::fabs(r) < 0.1f) break;
      const f32 dr = A + e * -(A - (1.0f - ea) * A);
      if (dr == 0.0f) break;
      time -= r / dr;
    }
  }
  // Newton may leave a NaN, an infinity or a negative time, and each is refused instead of being
  // passed on.
  if (!b_Finite(time) || !(time > 0.0f)) {
    Refuse(T, v0);
    return;
  }
  if (T != nullptr) *T = time;
  // Only the time was solved here. All three axes of the speed come from DYN_ImpulseForTime, which
  // takes the world inputs and does its own frame conversion.
  DYN_ImpulseForTime(from, to, m, k, force, time, v0, frame, flags);
}

void DYN_ImpulseMinSpeed(const V* from, const V* to, f32 m, const V* k, const V* force, f32* T, V* v0,
                         const MTH_tt_TrMatrix* frame, u32 flags) {
  const Frame fr(frame, flags);
  const V f = fr.In(*force);
  if (f.z == 0.0f || !(m > 0.0f)) {
    Refuse(T, v0);
    return;
  }
  const V D = fr.In(V{to->x - from->x, to->y - from->y, to->z - from->z});
  const f32 kz = k != nullptr ? k->z : 0.0f;
  f32 time = 0.0f;
  if (kz == 0.0f) {
    const f32 dl = std::sqrt(D.x * D.x + D.y * D.y + D.z * D.z);
    const f32 fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // The squared launch speed, seen as a function of the time, is smallest where time^2 = 2 m |D|
    // / |f|. With m = 1, |D| = 20 and |f| = 10 the time is 2. fl cannot be zero since f.z is not.
    time = std::sqrt(std::fabs(-2.0f * m * dl / fl));
  } else {
    const f32 a = kz / m, h = f.z / m, dz = D.z;
    const f32 h2 = h * h;
    time = 0.5f;
    for (u32 i = 0; i < DYN_kNewtonMaxIterations; ++i) {
      const f32 e = std::exp(-a * time);
      // L is the time derivative of the squared vertical launch speed, multiplied by 2-term-free
      // powers of (e - 1) to clear the fractions, so a root marks where that speed stops changing.
      // Only z terms enter it. Lp below is the exact derivative of L, and both must be edited
      // together.
      const f32 L = (2 * h2 * time + 2 * h2 / a - 2 * a * dz * h) * e * e +
                    (2 * a * h2 * time * time - 4 * a * a * dz * h * time + 2 * a * a * a * dz * dz - 4 * h2 / a) * e +
                    2 * h2 / a + 2 * a * dz * h - 2 * h2 * time;
      if (std::fabs(L) < 0.01f) break;
      const f32 Lp = (-4 * a * h2 * time - 2 * h2 + 4 * a * a * dz * h) * e * e +
                     (-2 * a * a * h2 * time * time + (4 * a * h2 + 4 * a * a * a * dz * h) * time + 4 * h2 -
                      4 * a * a * dz * h - 2 * a * a * a * a * dz * dz) *
                         e -
                     2 * h2;
      if (Lp == 0.0f) break;
      time -= L / Lp;
    }
  }
  // A target on the start gives no flight: refused like a zero time.
  if (!b_Finite(time) || !(time > 0.0f)) {
    Refuse(T, v0);
    return;
  }
  if (T != nullptr) *T = time;
  DYN_ImpulseForTime(from, to, m, k, force, time, v0, frame, flags);
}

// ---- The step.

void DYN::Step() {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr) return;
  const f32 dt = TIM_gf_DT;
  // pt_Collide sets this to 1 when it acts on a ground report. Until then the step keeps putting
  // the rotation of m0 back.
  mu32_GroundRotation = 0;
  const bool child = owner->po_HieGetFather() != nullptr;
  // The step sweeps from the previous-frame matrix: an owner without one
  // gets it.
  if ((owner->mu32_Control & OBJ_kControlOldPos) == 0) owner->AllocMatrixOld(1);
  owner->HieValidate(1, 1);
  MTH_tt_TrMatrix* old = owner->pt_GetMatrixOld();
  // Saved report state, for the rest test.
  const std::vector<DYN_tt_Report> savedReports = mo_Reports;
  // These indices point into mo_Reports, so they are only valid together with the copy of the list
  // and must be restored with it.
  const i32 savedPassStart = mi32_PassStart, savedTail = mi32_SelectedTail, savedHead = mi32_SelectedHead,
            savedCount = mi32_SelectedCount;
  const u32 savedReportFlags = mu32_ReportFlags;
  // m0 is the placement at the start of the step. The previous-frame matrix doubles as the start
  // of every sweep and is overwritten below, so mold keeps its value for the end.
  const MTH_tt_TrMatrix m0 = *owner->mpst_GlobalMatrix;
  const MTH_tt_TrMatrix mold = *old;
  // A mass of 0 or below cannot be integrated: the step moves the object by
  // its speed alone.
  const u32 motionFlags = mf32_Mass > 0.0f ? mu32_Flags : (mu32_Flags | DYN_kFlagFrozen);
  // Copied before DYN_ComputeSpeed overwrites mst_Speed, because the position law must start from
  // the old speed.
  V vel = mst_Speed;

  u32 unresolved0 = 0, flags0 = 0;
  // The first pass handles maps that moved themselves: it sweeps the owner against their motion
  // before its own motion is applied.
  DYN_tt_Report* r0 = pt_Collide(1, 0, &unresolved0, &flags0);
  // Kept as a bool because r0 points into mo_Reports, which later passes may grow.
  const bool hadR0 = r0 != nullptr;

  owner->HieValidate(1, 1);
  DYN_ComputeSpeed(dt, &vel, mf32_Mass, &mst_Friction, &mst_Gravity, &mst_Traction, &mst_Speed,
                   owner->mpst_GlobalMatrix, motionFlags);
  mu32_Flags &= ~DYN_kFlagVerticalOnly;

  // T is the time still to be spent, L the distance moved by the volume last measured, last the
  // report last responded to and lastCall the report of the latest pass.
  f32 T = dt;
  f32 L = 0.0f;
  i32 last = -1;
  i32 lastCall = -1;
  u32 i = 0;
  V D{};
  while (i < mu8_MaxRec) {
    owner->HieValidate(1, 1);
    if (i == 0) {
      V p{};
      const V pos = owner->mpst_GlobalMatrix->t_Translation;
      DYN_ComputePos(T, &pos, &vel, mf32_Mass, &mst_Friction, &mst_Gravity, &mst_Traction, &p, owner->mpst_GlobalMatrix,
                     motionFlags);
      owner->SetMatrixTranslation(&p, 1, 1);
      owner->HieValidate(1, 1);
      const V& now = owner->mpst_GlobalMatrix->t_Translation;
      D = {now.x - old->t_Translation.x, now.y - old->t_Translation.y, now.z - old->t_Translation.z};
      bool rest = false;
      // The rest test needs ground contact, gravity and a first pass without any hit, so an object
      // pushed by a moving map is never put to rest.
      if ((mu32_Flags & DYN_kFlagOnGround) != 0 && (mu32_Flags & DYN_kFlagAlwaysCollide) == 0 &&
          MTH_b_Vec3NullEpsilon(&mst_Gravity, 0.001f) == 0 && unresolved0 == 0 && !hadR0) {
        DYN_Vec3 g(mst_Gravity);
        g.Normalize();
        const DYN_Vec3 dd(D);
        // D is split into a part s along gravity and a remainder across it. Gravity (0, 0, -10)
        // with D = (0, 0, -0.01) gives s = 0.01 and no remainder, so the object is only being
        // pressed onto its ground.
        const f32 s = dd.Dot(g);
        const DYN_Vec3 across = dd - g * s;
        rest = s > 0.0f && std::fabs(across.x) < 0.001f && std::fabs(across.y) < 0.001f && std::fabs(across.z) < 0.001f;
      }
      if (rest) {
        mu32_Flags |= DYN_kFlagAtRest;
        owner->SetMatrixTranslation(&m0.t_Translation, 1, 0);
        mst_Speed = V{};
        // The first pass emptied the reports, so a resting object gets back those of the step
        // before and still reports its contact.
        mo_Reports = savedReports;
        mi32_PassStart = savedPassStart;
        mi32_SelectedTail = savedTail;
        mi32_SelectedHead = savedHead;
        mi32_SelectedCount = savedCount;
        mu32_ReportFlags = savedReportFlags;
        PurgeDeadReports();
        *old = mold;
        return;
      }
      // The ground bit must be earned again in each step: pt_Collide sets it when a ground report
      // is chosen.
      mu32_Flags &= ~(DYN_kFlagAtRest | DYN_kFlagOnGround);
    } else {
      // Later passes spend the remaining time in a straight line, since mst_Speed already contains
      // this step's forces.
      D = {vel.x * T, vel.y * T, vel.z * T};
      const V& pos = owner->mpst_GlobalMatrix->t_Translation;
      const V moved{pos.x + D.x, pos.y + D.y, pos.z + D.z};
      owner->SetMatrixTranslation(&moved, 0, 0);
    }
    owner->HieValidate(1, 1);
    // Small-motion cancel.
    bool looked = false, moves = (mu32_Flags & DYN_kFlagAlwaysCollide) != 0;
    if (!moves) {
      for (const DYN_tt_ZDM& z : mo_ZDM) {
        if ((z.u8_Flags & DYN_kZDMExcluded) != 0) continue;
        looked = true;
        V a{}, b{};
        MTH_TrMatrixVertex3Transform(&a, old, &z.st_Centre);
        MTH_TrMatrixVertex3Transform(&b, owner->mpst_GlobalMatrix, &z.st_Centre);
        L = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
        // One volume that moves more than this is enough to go on. With dt = 0.02 the limit is
        // 0.0006. Centres are compared instead of the owner's position, so turning counts as
        // motion.
        if (L > 0.03f * dt) {
          moves = true;
          break;
        }
      }
    }
    if (!moves && looked) {
      owner->SetMatrix(old, 1, 1);
      if (mu32_GroundRotation == 0) owner->SetMatrixRotation(&m0.t_Rotation, 1, 1);
      break;
    }
    u32 unresolved = 0, flags = 0;
    DYN_tt_Report* r = pt_Collide(0, i, &unresolved, &flags);
    // Stored as an index, which stays valid when a later pass adds reports and moves the list.
    lastCall = r != nullptr ? static_cast<i32>(r - mo_Reports.data()) : -1;
    if (unresolved != 0) break;
    if (r == nullptr) {
      // Pass 0 leaves out the map of the owner's father. A child that hit nothing therefore takes
      // a further pass, in which that map is tested too.
      if (child && i == 0) {
        vel = mst_Speed;
        old->t_Translation = m0.t_Translation;
        ++i;
        continue;
      }
      break;
    }
    // A report from inside a map only moves the owner out. It uses up no time and leaves the speed
    // alone.
    if ((r->u32_Flags & DYN_kReportInside) == 0 && T != 0.0f) {
      last = lastCall;
      mst_Speed = {D.x / T, D.y / T, D.z / T};
      owner->HieValidate(1, 1);
      const V& now = owner->mpst_GlobalMatrix->t_Translation;
      const f32 d = std::sqrt((now.x - old->t_Translation.x) * (now.x - old->t_Translation.x) +
                              (now.y - old->t_Translation.y) * (now.y - old->t_Translation.y) +
                              (now.z - old->t_Translation.z) * (now.z - old->t_Translation.z));
      // Takes off the share of time used before the contact. With d = 0.25, L = 1 and T = 0.02
      // there is 0.015 left. L stays 0 when the small-motion test was skipped, and T is then kept
      // whole.
      if (d != 0.0f && L != 0.0f) T -= (d / L) * T;
      ApplyContactResponse(&mo_Reports[static_cast<size_t>(lastCall)]);
    }
    vel = mst_Speed;
    owner->HieValidate(1, 1);
    *old = *owner->mpst_GlobalMatrix;
    if (mu32_GroundRotation == 0) owner->SetMatrixRotation(&m0.t_Rotation, 1, 1);
    ++i;
  }
  // The passes ran out without a free move. With no contact answered, the owner returns to the
  // previous frame; otherwise it goes to the last placement that was answered.
  if (i == mu8_MaxRec) {
    if (last < 0) {
      mu32_Flags |= DYN_kFlagExhausted;
      if (DYN_gu32_RotUpdate != 0)
        *owner->mpst_GlobalMatrix = mold;
      else
        owner->SetMatrixTranslation(&mold.t_Translation, 1, 1);
    } else if (last != lastCall) {
      const DYN_tt_Report& lr = mo_Reports[static_cast<size_t>(last)];
      if (DYN_gu32_RotUpdate != 0)
        *owner->mpst_GlobalMatrix = lr.st_Placement;
      else
        owner->SetMatrixTranslation(&lr.st_Placement.t_Translation, 1, 1);
    }
  }
  if ((mu32_Flags & DYN_kFlagWallPush) != 0 && !mo_Reports.empty() && mi32_SelectedHead >= 0) {
    V w{};
    // The step count ends the walk even if the links of the selected reports formed a loop.
    size_t steps = 0;
    for (i32 s = mi32_SelectedHead; s >= 0 && static_cast<size_t>(s) < mo_Reports.size() && steps < mo_Reports.size();
         s = mo_Reports[static_cast<size_t>(s)].i32_NextSelected, ++steps) {
      const DYN_tt_Report& rep = mo_Reports[static_cast<size_t>(s)];
      if ((rep.u32_Flags & DYN_kReportWall) != 0)
        w = {w.x + rep.st_SurfaceNormal.x, w.y + rep.st_SurfaceNormal.y, w.z + rep.st_SurfaceNormal.z};
    }
    owner->HieValidate(1, 1);
    const V& pos = owner->mpst_GlobalMatrix->t_Translation;
    // Shifts the owner against the summed wall normals, 0.003 for each wall, and so towards the
    // walls it touched.
    const V pushed{pos.x - 0.003f * w.x, pos.y - 0.003f * w.y, pos.z - 0.003f * w.z};
    owner->SetMatrixTranslation(&pushed, 1, 1);
  }
  *old = mold;
}

void DYN::ApplyContactResponse(const DYN_tt_Report* report) {
  // Without a material the object slides freely: f scales the speed along the surface, b the speed
  // returned along the normal.
  f32 f = 1.0f, b = 0.0f;
  if (report->pt_Primary != nullptr) {
    f = report->pt_Primary->f32_FactorA;
    b = report->pt_Primary->f32_FactorB;
  }
  const DYN_Vec3 n((report->u32_Flags & DYN_kReportPushedOut) != 0 ? report->st_SurfaceNormal
                                                                   : report->st_ContactNormal);
  const DYN_Vec3 speed(mst_Speed);
  const bool wall = (report->u32_Flags & DYN_kReportWall) != 0;
  if (!wall) {
    const f32 sp = DYN_f32_Sqrt(speed.SquaredLength());
    const DYN_Vec3 tr(mst_Traction);
    const f32 tl = DYN_f32_Sqrt(tr.SquaredLength());
    if (sp <= mf32_MinSpeed && tl <= mf32_MinTraction) {
      mf32_StopTimer = std::fmin(mf32_StopTimer + TIM_gf_DT, mf32_TimeToStop);
      // Fades the sliding speed out while the object stays slow. With a stop time of 0.5 and 0.1
      // on the timer, f is multiplied by 0.8, and by 0 once the timer is full. A stop time of 0
      // stops it at once.
      f = mf32_TimeToStop > 0.0f ? f * (mf32_TimeToStop - mf32_StopTimer) / mf32_TimeToStop : 0.0f;
    } else {
      mf32_StopTimer = 0.0f;
    }
  }
  // d is the speed into the surface. Speed (3, 0, -4) on normal (0, 0, 1) gives d = 4, a sliding
  // part of (3, 0, 0) and, with b = 0.5, a bounce of (0, 0, 2).
  const f32 d = -speed.Dot(n);
  if (d < 0.0f) b = 1.0f;
  DYN_Vec3 vt = (speed + n * d) * f;
  const DYN_Vec3 vn = n * (b * d);
  // Sliding along a leaning wall can turn forward speed into climbing. The part of vt along u, the
  // wall's steepest upward direction, is replaced so that the vertical speed ends up as it was
  // before the contact.
  if (wall && vt.z > 0.001f && vt.z > speed.z) {
    DYN_Vec3 h(-n.y, n.x, 0.0f);
    h.Normalize();
    DYN_Vec3 u = n.Cross(h);
    if (u.z < 0.0f) u = -u;
    const f32 s = u.Dot(vt);
    const f32 z2 = vt.z - s * u.z;
    const f32 w = u.z > 0.001f ? (speed.z - z2) / u.z : speed.z;
    vt = DYN_Vec3(vt.x - s * u.x + w * u.x, vt.y - s * u.y + w * u.y, z2 + w * u.z);
  }
  mst_Speed = (vt + vn).ToVector3();
}
