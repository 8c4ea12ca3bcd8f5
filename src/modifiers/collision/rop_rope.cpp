// Ropes: the verlet simulation, its targets and the rope record.

#include "modifiers/collision/rop_rope.h"

#include <algorithm>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/col_record_reader.h"
#include "modifiers/collision/dyn_modifier.h"
#include "platform/sys/address32.h"
#include "world/obj_object.h"

// Simulates ropes as particles joined by segments, with world objects as the targets they hang
// between. Registering a target makes rearrangeObjects rebuild the particle and segment arrays;
// after that Update moves the particles with verlet, and satisfyConstraints pins them, runs the
// constraint passes and hands the outcome back to the objects. The ROPe modifier loads the
// parameters and drives its ROPeSystem from ApplyAlways, while the natives at the end forward to
// that system. UpdateParams has to run before the first solve, because it sets the constraint
// routine that satisfyConstraints calls.
void (*ROPe::mpfn_RegisterScript)() = nullptr;

namespace {

using V = MTH_tt_Vector3;

// The matrix pointer is read after the validation, so the caller gets it as it stands once
// HieValidate is done. The object must not be null.
const MTH_tt_TrMatrix* pst_Validated(OBJ* object) {
  object->HieValidate(1, 1);
  return object->mpst_GlobalMatrix;
}

}  // namespace

// ---- Parameters.

void ROPeParams::Load(COL_RecordReader* r, u32 version) {
  // The order of the reads is the record layout, so a new field goes at the end behind a higher
  // version test. A version 1 record stops after the iterations and leaves the later fields as
  // they were.
  f32_Gravity = r->F32("the gravity factor");
  f32_Damping = r->F32("the damping");
  u32_PerSpan = r->U32("the particles per span");
  f32_SegmentLength = r->F32("the segment length");
  st_Attach = r->Vec("the attach offset");
  u32_Iterations = r->U32("the constraint iterations");
  if (version >= 2) u32_ConnectionType = r->U32("the connection type");
  if (version >= 3) f32_ParticleMass = r->F32("the particle mass");
  if (version >= 4) u32_UseMasses = r->U32("the use-masses field");
  if (version >= 5) u32_UseOwnerDynamics = r->U32("the use-owner-dynamics field");
}

// ---- The system.

void ROPeSystem::Release() {
  mo_Particles.clear();
  mo_Particles.shrink_to_fit();
  mo_Segments.clear();
  mo_Segments.shrink_to_fit();
  mo_InverseMasses.clear();
  mo_InverseMasses.shrink_to_fit();
  mu32_ParticleCount = 0;
  mu32_SegmentCount = 0;
}

void ROPeSystem::init() {
  // Release zeroes the count, so it is saved first and put back.
  const u32 count = mu32_ParticleCount;
  Release();
  mu32_ParticleCount = count;
  mu32_SegmentCount = count > 0 ? count - 1 : 0;
  // One array holds the current and the previous positions, hence twice the count: 8 particles
  // take 16 vectors and 7 segments.
  mo_Particles.assign(2 * static_cast<size_t>(count), V{});
  mo_Segments.assign(mu32_SegmentCount, ROPe_tt_Segment{});
  const f32 mass = mt_Params.f32_ParticleMass;
  // An inverse mass of 0 stands for a particle that weighted segments cannot move; a mass of 2
  // gives 0.5.
  mo_InverseMasses.assign(count, mass != 0.0f ? 1.0f / mass : 0.0f);
  mpo_OwnerDynamics = nullptr;
  if (mt_Params.u32_UseOwnerDynamics == 0) return;
  OBJ* owner = mpo_Owner != nullptr ? mpo_Owner->po_GetOwnerObject() : nullptr;
  DYN* dynamics = DYN::po_Find(owner);
  if (dynamics == nullptr) {
    // With no dynamics on the owner the option switches itself off in the system's parameters, and
    // stays off until UpdateParams copies a set that has it on.
    mt_Params.u32_UseOwnerDynamics = 0;
    return;
  }
  mpo_OwnerDynamics = dynamics;
  // The rope's gravity already acts on the particles in verlet. SweepOwnerDynamics writes to
  // mo_ZDM[0], so that entry has to exist.
  dynamics->mst_Gravity = V{};
  if (dynamics->mo_ZDM.empty()) dynamics->u32_AddZDM(DYN_kZDMSphere, 0);
  dynamics->mo_ZDM[0].u8_Flags = DYN_kZDMNoScale;
}

void ROPeSystem::RemoveTarget(u32 index) {
  // Closes the gap while keeping target order, which decides where each target sits on the rope.
  // The entries are moved because one may own its matrix; that matrix stays at its heap address,
  // so pt_Matrix remains valid. The index must be below the count, or the decrement drops the
  // wrong entry.
  for (u32 i = index; i + 1 < mu32_TargetCount; ++i) mast_Targets[i] = std::move(mast_Targets[i + 1]);
  --mu32_TargetCount;
  mast_Targets[mu32_TargetCount] = ROPe_tt_Target{};
}

void ROPeSystem::RefreshMatrices() {
  // An object's matrix storage may move (more blocks kept): its matrix is
  // read again rather than kept from the registration.
  for (u32 i = 0; i < mu32_TargetCount; ++i)
    if (OBJ* o = mast_Targets[i].po_Object) mast_Targets[i].pt_Matrix = o->mpst_GlobalMatrix;
}

void ROPeSystem::RemoveAddedObjects() {
  // Repeats are found by comparing matrix pointers, so the pointers must be current first.
  RefreshMatrices();
  if (mu32_TargetCount > 0 && mast_Targets[mu32_TargetCount - 1].u32_Kind == ROPe_kHub)
    RemoveTarget(mu32_TargetCount - 1);
  // Keeps the first entry for each matrix: A, B, C, A becomes A, B, C. This takes out the loop
  // closure as well as an object registered twice. After a removal i stays put, because the next
  // entry has moved into its place.
  for (u32 i = 1; i < mu32_TargetCount;) {
    bool repeated = false;
    for (u32 j = 0; j < i && !repeated; ++j) repeated = mast_Targets[j].pt_Matrix == mast_Targets[i].pt_Matrix;
    if (repeated)
      RemoveTarget(i);
    else
      ++i;
  }
}

i32 ROPeSystem::Register(OBJ* object, u32 kind) {
  // The hub and the loop closure are derived entries and go before a new target is appended, so
  // real targets stay contiguous. The hub skips this step because rearrangeObjects has just done
  // it.
  if (kind != ROPe_kHub) RemoveAddedObjects();
  if (mu32_TargetCount >= ROPe_kMaxTargets) return -1;
  const u32 index = mu32_TargetCount;
  ROPe_tt_Target& t = mast_Targets[index];
  t = ROPe_tt_Target{};
  if (object != nullptr) {
    t.po_Object = object;
    t.po_Dynamics = DYN::po_Find(object);
    object->HieValidate(1, 1);
    t.pt_Matrix = object->mpst_GlobalMatrix;
    // Takes the dynamics out of normal application while it hangs on the rope; WriteBack sets the
    // bit around its own call, and Unregister sets it again.
    if (t.po_Dynamics != nullptr) t.po_Dynamics->mu32_Control &= ~MDF_kControlApply;
  } else {
    t.pt_OwnMatrix = std::make_unique<MTH_tt_TrMatrix>();
    MTH_TrMatrixSetIdentity(t.pt_OwnMatrix.get());
    // A target without an object starts at the mean of the targets before it: heights 1, 2 and 6
    // give 3. With none before it, it stays at the origin and the division is skipped.
    V mean{};
    for (u32 i = 0; i < index; ++i) MTH_Vec3AddEqual(&mean, &mast_Targets[i].pt_Matrix->t_Translation);
    if (index > 0) MTH_Vec3Scale(&mean, &mean, 1.0f / static_cast<f32>(index));
    t.pt_OwnMatrix->t_Translation = mean;
    t.pt_Matrix = t.pt_OwnMatrix.get();
  }
  t.u32_Kind = kind;
  ++mu32_TargetCount;
  // The hub and closure kinds are registered from inside rearrangeObjects, so rebuilding for them
  // would recurse.
  if (kind == ROPe_kAttached) rearrangeObjects();
  return static_cast<i32>(index);
}

void ROPeSystem::Unregister(const MTH_tt_TrMatrix* matrix) {
  // Also refreshes the matrix pointers, so the caller's pointer must be the object's present one
  // for the comparison below to match.
  RemoveAddedObjects();
  for (u32 i = 0; i < mu32_TargetCount;) {
    if (mast_Targets[i].pt_Matrix != matrix) {
      ++i;
      continue;
    }
    if (DYN* d = mast_Targets[i].po_Dynamics) d->mu32_Control |= MDF_kControlApply;
    RemoveTarget(i);
  }
  rearrangeObjects();
}

void ROPeSystem::SetSegmentLength(f32 length) {
  mt_Params.f32_SegmentLength = length;
  for (ROPe_tt_Segment& s : mo_Segments) s.f32_Length = length;
}

void ROPeSystem::SetConnectionType(u32 type) {
  mt_Params.u32_ConnectionType = type;
  rearrangeObjects();
}

void ROPeSystem::SetTargetMass(f32 mass, u32 target) {
  // Before the first layout the mass array is empty and the call does nothing. A value set here
  // lasts until the next layout, as init refills the array from the particle mass, and it matters
  // to weighted segments alone.
  if (target >= mu32_TargetCount || mast_Targets[target].u32_Particle >= mo_InverseMasses.size()) return;
  mo_InverseMasses[mast_Targets[target].u32_Particle] = mass == 0.0f ? 0.0f : 1.0f / mass;
}

void ROPeSystem::DynApplySet(u32 on, u32 target) {
  if (target >= mu32_TargetCount) return;
  if (on != 0)
    mast_Targets[target].u32_Flags |= ROPe_kTargetDynApply;
  else
    mast_Targets[target].u32_Flags &= ~ROPe_kTargetDynApply;
}

u32 ROPeSystem::DynIsApply(u32 target) const {
  return target < mu32_TargetCount && (mast_Targets[target].u32_Flags & ROPe_kTargetDynApply) != 0 ? 1u : 0u;
}

void ROPeSystem::UpdateParams(const ROPeParams* params) {
  mt_Params = *params;
  // At least one and at most 1024 particles per span.
  mt_Params.u32_PerSpan = std::clamp<u32>(mt_Params.u32_PerSpan, 1, ROPe_kMaxPerSpan);
  // Gravity acts along z: a factor of 0.5 gives -4.905.
  mst_Gravity = V{0.0f, 0.0f, -9.81f * mt_Params.f32_Gravity};
  mpfn_Constraints = &ROPeSystem::doConstraints;
  // Nothing is laid out before the first target arrives; that registration will use the new
  // parameters.
  if (mo_Particles.empty()) return;
  // Covers the case where rearrangeObjects returns early for want of targets and leaves the old
  // segments in place.
  for (ROPe_tt_Segment& s : mo_Segments) s.f32_Length = mt_Params.f32_SegmentLength;
  rearrangeObjects();
}

void ROPeSystem::Update(f32 dt) {
  if (dt == 0.0f || mu32_TargetCount == 0) return;
  // Long frames are cut to the maximum step. The value is kept, and the settling steps in
  // rearrangeObjects use it too.
  mf32_Step = std::min(dt, ROPe_kMaxStep);
  verlet();
  satisfyConstraints();
}

void ROPeSystem::Reset() {
  RemoveAddedObjects();
  // The particles stay allocated, but Update does nothing while there are no targets; the next
  // attached object rebuilds the layout.
  for (u32 i = 0; i < mu32_TargetCount; ++i) mast_Targets[i] = ROPe_tt_Target{};
  mu32_TargetCount = 0;
  if (mt_Params.u32_UseOwnerDynamics != 0) {
    OBJ* owner = mpo_Owner != nullptr ? mpo_Owner->po_GetOwnerObject() : nullptr;
    mpo_OwnerDynamics = DYN::po_Find(owner);
  }
}

// Rebuilds the whole rope from the target list: choose the particle count, allocate, connect the
// segments, give each target its particle, place the particles and let them settle. Positions,
// velocities and masses from the former layout are lost.
void ROPeSystem::rearrangeObjects() {
  RemoveAddedObjects();
  if (mu32_TargetCount == 0) return;
  const u32 n = mu32_TargetCount;
  const u32 k = mt_Params.u32_PerSpan;
  const u32 type = mt_Params.u32_ConnectionType;
  switch (type) {
    // With 8 particles per span, two targets give 8 particles and three give 16.
    case ROPe_kChain: mu32_ParticleCount = n > 2 ? k * (n - 1) : k; break;
    case ROPe_kLoop:
      mu32_ParticleCount = k;
      // The first object is registered a second time as the last target, which brings the line
      // back to its start: three targets at 8 per span give 24 particles. With two targets or
      // fewer it is laid out like a chain of one span.
      if (n > 2 && Register(mast_Targets[0].po_Object, ROPe_kLoopClosure) >= 0) mu32_ParticleCount = k * n;
      break;
    case ROPe_kStar:
      mu32_ParticleCount = k * n;
      Register(nullptr, ROPe_kHub);
      break;
    default: break;
  }
  if (mu32_ParticleCount == 0) return;
  init();
  const u32 p = mu32_ParticleCount;
  const ROPe_tdpfn_Constrain chosen = mt_Params.u32_UseMasses == 1 ? &ConstrainWeighted : &ConstrainEqual;
  auto segment = [&](u32 i, u32 a, u32 b, ROPe_tdpfn_Constrain f) {
    if (i >= mo_Segments.size() || a >= p || b >= p) return;
    mo_Segments[i] = ROPe_tt_Segment{f, a, b, mt_Params.f32_SegmentLength};
  };
  // Which target owns each particle (the first in target order).
  std::vector<i32> owner(p, -1);
  auto own = [&](u32 target, u32 particle) {
    // Two targets can share a particle: at one per span, targets 0 and 1 both get particle 0. Each
    // records it, but the first one decides where it starts.
    if (particle >= p) particle = p - 1;
    mast_Targets[target].u32_Particle = particle;
    if (owner[particle] < 0) owner[particle] = static_cast<i32>(target);
  };
  // If the target table had no room for the hub, the star is laid out as a line by the other
  // branch.
  if (type == ROPe_kStar && mu32_TargetCount == n + 1) {
    own(n, 0);
    for (u32 i = 0; i < n; ++i) {
      // Arm i takes particles i * k to i * k + k - 1, and particle 0 is the hub. With k = 4 and
      // three arms, segments 0-2, 4-6 and 8-10 lie inside the arms, segments 3 and 7 join particle
      // 0 to particles 4 and 8, and the targets own particles 3, 7 and 11.
      const u32 o = i * k;
      for (u32 s = 0; s + 1 < k; ++s) {
        const ROPe_tdpfn_Constrain f = mt_Params.u32_UseMasses == 1 && (s % 2) == 1 ? &ConstrainWeighted
                                                                                     : &ConstrainEqual;
        segment(o + s, o + s, o + s + 1, f);
      }
      if (i + 1 < n) segment(o + k - 1, 0, o + k, chosen);
      own(i, o + k - 1);
    }
  } else {
    for (u32 i = 0; i + 1 < p; ++i) segment(i, i, i + 1, chosen);
    // With 8 per span the targets sit on particles 0, 7, 15 and so on.
    for (u32 j = 0; j < mu32_TargetCount; ++j) own(j, j == 0 ? 0 : j * k - 1);
  }
  // Particles without an owner start at the position of the last owner before them in index order.
  // For a chain with 8 per span, particles 0 to 6 start at target 0 and particle 7 at target 1.
  V at = mast_Targets[0].pt_Matrix->t_Translation;
  for (u32 i = 0; i < p; ++i) {
    if (owner[i] >= 0) at = mast_Targets[owner[i]].pt_Matrix->t_Translation;
    Current(i) = at;
  }
  // Equal current and previous positions mean no starting velocity.
  for (u32 i = 0; i < p; ++i) Previous(i) = Current(i);
  // With this flag clear WriteBack skips the targets, so five steps settle the particles without
  // moving any object through it. Afterwards the flag is set for all targets, including those that
  // DynApplySet had turned off.
  for (u32 j = 0; j < mu32_TargetCount; ++j) mast_Targets[j].u32_Flags &= ~ROPe_kTargetDynApply;
  for (u32 step = 0; step < 5; ++step) {
    verlet();
    satisfyConstraints();
  }
  for (u32 j = 0; j < mu32_TargetCount; ++j) mast_Targets[j].u32_Flags |= ROPe_kTargetDynApply;
}

void ROPeSystem::verlet() {
  // Velocity is implied by the last displacement, so there is no speed field: x = 2, previous 1
  // and damping 0.9 give 2.9 plus the gravity term. The old position is saved before x is
  // overwritten, because x is a reference into the array.
  const f32 h2 = mf32_Step * mf32_Step;
  const f32 damping = mt_Params.f32_Damping;
  for (u32 i = 0; i < mu32_ParticleCount; ++i) {
    V& x = Current(i);
    V& prev = Previous(i);
    const V old = x;
    x.x = x.x + damping * (x.x - prev.x) + mst_Gravity.x * h2;
    x.y = x.y + damping * (x.y - prev.y) + mst_Gravity.y * h2;
    x.z = x.z + damping * (x.z - prev.z) + mst_Gravity.z * h2;
    prev = old;
  }
}

void ROPeSystem::ConstrainEqual(ROPeSystem* system, ROPe_tt_Segment* segment, f32 a, f32 b) {
  V& pa = system->Current(segment->u32_A);
  V& pb = system->Current(segment->u32_B);
  V d;
  MTH_Vec3Sub(&d, &pb, &pa);
  const f32 d2 = MTH_f32_Vec3Sqr(&d);
  const f32 l = segment->f32_Length;
  if (l + d2 == 0.0f) return;
  // Corrects without a square root, by comparing the segment length with the squared distance.
  // With a = 1, b = -0.5 and length 4, a squared distance of 4 gives s = 0, so the ends rest 2
  // apart; a squared distance of 12 gives s = -0.25 and pulls each end a quarter of the way
  // towards the other.
  const f32 s = a * l / (l + d2) + b;
  MTH_Vec3AddScaleEqual(&pa, &d, -s);
  MTH_Vec3AddScaleEqual(&pb, &d, s);
}

void ROPeSystem::ConstrainWeighted(ROPeSystem* system, ROPe_tt_Segment* segment, f32 a, f32 b) {
  V& pa = system->Current(segment->u32_A);
  V& pb = system->Current(segment->u32_B);
  // Each end moves in proportion to its inverse mass: with 0.5 and 0.25 the first moves twice as
  // far as the second, and an end at 0 stays where it is.
  const f32 wa = system->mo_InverseMasses[segment->u32_A];
  const f32 wb = system->mo_InverseMasses[segment->u32_B];
  V d;
  MTH_Vec3Sub(&d, &pb, &pa);
  const f32 d2 = MTH_f32_Vec3Sqr(&d);
  const f32 l = segment->f32_Length;
  // Two pinned ends (both inverse masses 0): nothing can move.
  const f32 denominator = (wa + wb) * (l + d2);
  if (denominator == 0.0f) return;
  const f32 s = a * l / denominator + b;
  MTH_Vec3AddScaleEqual(&pa, &d, -wa * s);
  MTH_Vec3AddScaleEqual(&pb, &d, wb * s);
}

void ROPeSystem::doConstraints() {
  // The damping scales the correction as well as the velocity. With b at minus half of a, the
  // equal form is 0 when the squared distance matches the length. Segments are solved in place one
  // after another, so a later one sees ends already moved, and repeated passes spread the
  // correction.
  const f32 a = mt_Params.f32_Damping;
  const f32 b = -mt_Params.f32_Damping / 2.0f;
  for (ROPe_tt_Segment& s : mo_Segments)
    if (s.pfn_Constrain != nullptr) s.pfn_Constrain(this, &s, a, b);
}

void ROPeSystem::ComputeAttach(ROPe_tt_Target* t) {
  // st_Offset keeps the turned offset without the translation, because WriteBack subtracts it to
  // get from the particle back to the object's position.
  MTH_TrMatrixVec3TransformNoScale(&t->st_Offset, t->pt_Matrix, &mt_Params.st_Attach);
  MTH_Vec3Add(&t->st_Attach, &t->st_Offset, &t->pt_Matrix->t_Translation);
}

void ROPeSystem::satisfyConstraints() {
  if (mo_Particles.empty()) return;
  RefreshMatrices();
  for (u32 j = 0; j < mu32_TargetCount; ++j)
    if (mast_Targets[j].po_Object != nullptr) pst_Validated(mast_Targets[j].po_Object);
  const bool star = mt_Params.u32_ConnectionType == ROPe_kStar && mu32_TargetCount > 0 &&
                    mast_Targets[mu32_TargetCount - 1].u32_Kind == ROPe_kHub;
  if (star && mt_Params.u32_UseOwnerDynamics == 0) {
    ROPe_tt_Target& hub = mast_Targets[mu32_TargetCount - 1];
    // The hub takes the mean height of the other targets, and no particle may lie below the lowest
    // target. Heights 1, 2 and 6 put the hub at 3 and lift a particle at 0.4 to 1. The hub's
    // height is set before ComputeAttach reads it.
    f32 z = 0.0f;
    const u32 others = mu32_TargetCount - 1;
    for (u32 j = 0; j < others; ++j) z += mast_Targets[j].pt_Matrix->t_Translation.z;
    if (others > 0) hub.pt_Matrix->t_Translation.z = z / static_cast<f32>(others);
    f32 lowest = hub.pt_Matrix->t_Translation.z;
    for (u32 j = 0; j < mu32_TargetCount; ++j) {
      ComputeAttach(&mast_Targets[j]);
      lowest = std::min(lowest, mast_Targets[j].pt_Matrix->t_Translation.z);
    }
    for (u32 i = 0; i < mu32_ParticleCount; ++i) Current(i).z = std::max(Current(i).z, lowest);
  } else {
    for (u32 j = 0; j < mu32_TargetCount; ++j) ComputeAttach(&mast_Targets[j]);
  }
  // Targets with an object are pinned again before each pass, since the pass drags their particles
  // away. They are not pinned after the last one: the remaining displacement is what WriteBack
  // applies to the objects. The hub has no object and is left to the segments.
  for (u32 it = 0; it < mt_Params.u32_Iterations; ++it) {
    for (u32 j = 0; j < mu32_TargetCount; ++j)
      if (mast_Targets[j].po_Object != nullptr) Current(mast_Targets[j].u32_Particle) = mast_Targets[j].st_Attach;
    (this->*mpfn_Constraints)();
  }
  WriteBack();
  if (mt_Params.u32_UseOwnerDynamics != 0 && mpo_OwnerDynamics != nullptr) SweepOwnerDynamics();
}

void ROPeSystem::WriteBack() {
  // Uses the real frame time, not mf32_Step, which may have been cut.
  const f32 frame = TIM_gf_DT;
  for (u32 j = 0; j < mu32_TargetCount; ++j) {
    ROPe_tt_Target& t = mast_Targets[j];
    if ((t.u32_Flags & ROPe_kTargetDynApply) == 0) continue;
    const V& particle = Current(t.u32_Particle);
    if (t.po_Object == nullptr) {
      t.pt_Matrix->t_Translation = particle;
    } else if (t.po_Dynamics != nullptr) {
      // A speed needs a frame time; none between frames.
      if (frame <= 0.0f) continue;
      V v;
      // Particle minus offset minus translation is how far the object should travel. A distance of
      // 0.1 in a frame of 0.02 adds 5 to the speed.
      MTH_Vec3Sub(&v, &particle, &t.st_Offset);
      MTH_Vec3Sub(&v, &v, &t.pt_Matrix->t_Translation);
      MTH_Vec3AddScaleEqual(&t.po_Dynamics->mst_Speed, &v, 1.0f / frame);
      DYN* d = t.po_Dynamics;
      // Register cleared the apply bit, so it is set for this one call and then put back. Other
      // control bits changed during the call are kept.
      const u32 was = d->mu32_Control;
      d->mu32_Control |= MDF_kControlApply;
      if (ViD_gpo_Engine != nullptr)
        ViD_gpo_Engine->ModifierApply(d, t.po_Object);
      else
        d->Apply();
      d->mu32_Control = (d->mu32_Control & ~MDF_kControlApply) | (was & MDF_kControlApply);
    } else {
      // The particle is pinned at the turned attach offset from the
      // translation: the object goes back by that offset.
      V at;
      MTH_Vec3Sub(&at, &particle, &t.st_Offset);
      t.po_Object->SetMatrixTranslation(&at, 0, 1);
    }
  }
}

void ROPeSystem::SweepOwnerDynamics() {
  OBJ* owner = mpo_Owner != nullptr ? mpo_Owner->po_GetOwnerObject() : nullptr;
  DYN* d = mpo_OwnerDynamics;
  if (owner == nullptr || d->mo_ZDM.empty()) return;
  // The rope does not collide with its own targets' maps.
  COB* maps[ROPe_kMaxTargets] = {};
  for (u32 j = 0; j < mu32_TargetCount; ++j) {
    ROPe_tt_Target& t = mast_Targets[j];
    // Cleared first so that a mark from an earlier sweep cannot switch a map on. In a loop the
    // first object appears twice: its first entry records that the map was on, the second finds it
    // already off, and the restore at the end still works.
    t.u32_Flags &= ~ROPe_kTargetMapWasOn;
    if (t.po_Object == nullptr) continue;
    maps[j] = dynamic_cast<COB*>(t.po_Object->po_ModifierGetByType(COB::kEngineType, 0));
    if (maps[j] == nullptr) continue;
    if ((maps[j]->mu32_Control & MDF_kControlApply) != 0) t.u32_Flags |= ROPe_kTargetMapWasOn;
    maps[j]->mu32_Control &= ~MDF_kControlApply;
  }
  for (ROPe_tt_Segment& s : mo_Segments) {
    V dir;
    V span;
    // Places the owner's old matrix at the segment's midpoint from the previous positions; below,
    // its present translation gets the current midpoint. The variables dir and half are then
    // overwritten, and from there on describe the current segment.
    MTH_Vec3Sub(&span, &Previous(s.u32_B), &Previous(s.u32_A));
    f32 half = MTH_f32_Vec3NormalizeTo(&dir, &span) / 2.0f;
    MTH_tt_TrMatrix* old = owner->pt_GetMatrixOld();
    MTH_Vec3AddScale(&old->t_Translation, &Previous(s.u32_A), &dir, half);
    MTH_Vec3Sub(&span, &Current(s.u32_B), &Current(s.u32_A));
    half = MTH_f32_Vec3NormalizeTo(&dir, &span) / 2.0f;
    // The shape is fitted to the current stretch: ends 2 apart give a half length of 1.
    d->mo_ZDM[0].st_Centre.z = half;
    d->mo_ZDM[0].af32_Shape[0] = half;
    V middle;
    MTH_Vec3AddScale(&middle, &Current(s.u32_A), &dir, half);
    owner->SetMatrixTranslation(&middle, 0, 1);
    // Keeps the speed left by one segment's step from reaching the next.
    d->mst_Speed = V{};
    d->Step();
    // Both ends are set around the position the step left, with the same direction and length.
    // Neighbouring segments share a particle, so the next one starts from the moved end. Previous
    // is untouched, which turns the correction into velocity in the next verlet.
    const V q = *owner->pt_GetTranslation(1);
    MTH_Vec3AddScale(&Current(s.u32_A), &q, &dir, -half);
    MTH_Vec3AddScale(&Current(s.u32_B), &q, &dir, half);
  }
  for (u32 j = 0; j < mu32_TargetCount; ++j)
    if (maps[j] != nullptr && (mast_Targets[j].u32_Flags & ROPe_kTargetMapWasOn) != 0)
      maps[j]->mu32_Control |= MDF_kControlApply;
}

// ---- The modifier.

ROPe::ROPe() = default;

ROPe::~ROPe() = default;

ROPe* ROPe::spo_GetNewROPeInstance(OBJ* owner, ROPe* storage) {
  // Given storage is reused, not replaced. The system works on its own copy of the parameters,
  // which UpdateParams fills here.
  ROPe* rope = storage != nullptr ? storage : new ROPe;
  rope->mpo_Owner = owner;
  rope->mo_System.UpdateParams(&rope->mt_Params);
  return rope;
}

// A modifier of another type casts to null, and a new rope is allocated instead.
MDF* ROPe::po_GetNewInstance(OBJ* owner, MDF* reuse) { return spo_GetNewROPeInstance(owner, dynamic_cast<ROPe*>(reuse)); }

void ROPe::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}

void ROPe::Destroy(u32 deleteSelf, u32 detachOnly) {
  // When LOA_b_DeleteAddress returns 0 the rope is left untouched. Otherwise the base is destroyed
  // first, and `delete this` comes last because no member may be used after it.
  if (detachOnly != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  if (deleteSelf == 0) return;
  mo_System.RemoveAddedObjects();
  mo_System.Release();
  delete this;
}

void ROPe::Reinit() {
  mo_System.Reset();
  MDF::Reinit();
}

void ROPe::ApplyAlways() { mo_System.Update(TIM_gf_DT); }

MDF* ROPe::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = dynamic_cast<ROPe*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  MDF::Duplicate(owner, copy, mode);
  // Copies the parameters, but no targets or particles.
  copy->mt_Params = mt_Params;
  return copy;
}

u32 ROPe::Load(OBJ* owner, u32 key, void** slot) {
  // The record is read later by the callback, which recovers the owner from the 32-bit parameter
  // packed here.
  LOA_MakeFileRef(key, slot, p_Callback_LoadROPe, sys::ToU32(owner), 0);
  return 1;
}

void* ROPe::p_Callback_LoadROPe(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  // The unique_ptr frees the rope on each failing return below; release passes ownership to the
  // caller on success.
  std::unique_ptr<ROPe> rope(spo_GetNewROPeInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr));
  char* body = rope->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr || body > end) return nullptr;
  if (rope->pc_LoadRecord(body, end, ref->h_Key) == nullptr) return nullptr;
  rope->Init();
  rope->EndLoad(ref->h_Key);
  return rope.release();
}

char* ROPe::pc_LoadRecord(char* cursor, const char* end, u32 key) {
  COL_RecordReader r{cursor, end, "[ROP]ERR0001", "rope", key};
  // Reads into a local set, so a short or rejected record leaves mt_Params unchanged. Version 5
  // makes the reader expect all the optional fields.
  ROPeParams params;
  params.Load(&r, 5);
  if (r.b_Failed) return nullptr;
  // A count outside the range fails the load here, whereas UpdateParams clamps it.
  if (params.u32_PerSpan == 0 || params.u32_PerSpan > ROPe_kMaxPerSpan) {
    CFG_Report("[ROP]ERR0002: rope $k%x: %u particles per span (1 to %u)\n", key, params.u32_PerSpan,
               ROPe_kMaxPerSpan);
    return nullptr;
  }
  mt_Params = params;
  return r.pc_Cursor;
}

// ---- Natives.

i32 ROPe_Register_C(ROPe* rope, OBJ* object) { return rope->mo_System.Register(object, ROPe_kAttached); }
void ROPe_Unregister_C(ROPe* rope, OBJ* object) {
  // Unregister matches by matrix pointer, so the object is validated to get its present one.
  if (object != nullptr) rope->mo_System.Unregister(pst_Validated(object));
}
void ROPe_SetSegmentLength_C(ROPe* rope, f32 length) { rope->mo_System.SetSegmentLength(length); }
void ROPe_SetConnectionType_C(ROPe* rope, i32 type) { rope->mo_System.SetConnectionType(static_cast<u32>(type)); }
i32 ROPe_GetConnectionType_C(ROPe* rope) { return static_cast<i32>(rope->mo_System.GetConnectionType()); }
void ROPe_SetTargetMass_C(ROPe* rope, f32 mass, i32 target) {
  // A negative target is dropped before the cast, which would turn -1 into 4294967295.
  if (target >= 0) rope->mo_System.SetTargetMass(mass, static_cast<u32>(target));
}
void ROPe_ToggleRender_C(ROPe* rope) { rope->mo_System.ToggleRender(); }
void ROPe_DynApplySet_C(ROPe* rope, i32 on, i32 target) {
  if (target >= 0) rope->mo_System.DynApplySet(static_cast<u32>(on), static_cast<u32>(target));
}
i32 ROPe_DynIsApply_C(ROPe* rope, i32 target) {
  return target >= 0 ? static_cast<i32>(rope->mo_System.DynIsApply(static_cast<u32>(target))) : 0;
}
