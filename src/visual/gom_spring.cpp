/*
 * Moves a mesh's points as a soft body, with separate state for each drawn instance. UseIt creates
 * an instance's record and Reset fills it; Apply then finds the record, gathers the zones,
 * advances the points in mesh space and writes them into the current draw's points. The velocity
 * mode repeats Forces, integration and Collide in equal substeps. The position mode runs Forces
 * and integration once, then repeats Collide and Constrain. Each simulated step ends by storing
 * the world matrix, and with wind the normals, that the next one reads, so an instance without a
 * record is left undeformed.
 */
#include "visual/gom_spring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/timer/tim_frame_timer.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/gom_sinus.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

namespace {
constexpr u32 kNewestSpringVersion = 3;

using V3 = MTH_tt_Vector3;
V3 SpSub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 SpAdd(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 SpScale(const V3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 SpDot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 SpLength(const V3& a) { return std::sqrt(SpDot(a, a)); }

MTH_tt_TrMatrix SpIdentity() {
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  return m;
}

// Removes from v its component along the unit direction u.
void SpRemoveAlong(V3& v, const V3& u) { v = SpSub(v, SpScale(u, SpDot(v, u))); }
}  // namespace

// Without an owner the weight list stays empty, which makes the simulated point count in Apply 0.
// No springs are created here, so new points are not tied to each other.
GOM* GOM_spring::po_GetNewInstance(K3D_geometric* owner) const {
  auto* spring = new GOM_spring;
  spring->mpo_Owner = owner;
  spring->maf32_Weights.assign(owner != nullptr ? owner->mo_Points.u32_GetCount() : 0, 1.0f);
  return spring;
}

// The instance records are copied with their live state, so the copy carries on from the present
// positions and velocities instead of restarting. mu32_LastFrame is not carried over and starts at
// its default.
GOM* GOM_spring::po_Duplicate() const {
  auto* copy = new GOM_spring;
  copy->mu32_Flags = mu32_Flags;
  copy->mpo_Owner = mpo_Owner;
  copy->mu32_Iterations = mu32_Iterations;
  copy->mu32_ZoneGroup = mu32_ZoneGroup;
  copy->mu32_ZoneInclude = mu32_ZoneInclude;
  copy->mu32_ZoneExclude = mu32_ZoneExclude;
  copy->mst_Params = mst_Params;
  copy->maf32_Weights = maf32_Weights;
  copy->mast_Springs = mast_Springs;
  copy->mast_Instances = mast_Instances;
  return copy;
}

// Fields that an older record lacks are not read and keep their present values: the zone words
// need version 3, the shape stiffness version 1. The spare word of version 2 and up is read and
// dropped to keep the reader aligned with what follows.
u32 GOM_spring::b_Read(GOM_Reader& r) {
  const u32 version = r.u32_Version("spring version", kNewestSpringVersion);
  mu32_Flags = r.U32("spring flags");
  mu32_Iterations = r.U32("spring iteration count");
  if (version > 2) {
    mu32_ZoneGroup = r.U32("spring zone group");
    mu32_ZoneInclude = r.U32("spring zone include mask");
    mu32_ZoneExclude = r.U32("spring zone exclude mask");
  }
  GOM_tt_SpringParams& p = mst_Params;
  // Braced initialisation evaluates its elements from left to right, so x, y and z are read in
  // stored order. A plain function call would not guarantee that order.
  p.st_Gravity = {r.F32("spring gravity"), r.F32("spring gravity"), r.F32("spring gravity")};
  p.st_Wind = {r.F32("spring wind"), r.F32("spring wind"), r.F32("spring wind")};
  p.f32_SpringDamping = r.F32("spring damping");
  p.f32_SpringStiffness = r.F32("spring stiffness");
  p.f32_Damping = r.F32("spring point damping");
  p.f32_WindAmplitude = r.F32("spring wind amplitude");
  p.f32_Inertia = r.F32("spring inertia");
  if (version >= 1) p.f32_ShapeStiffness = r.F32("spring shape stiffness");
  if (version > 1) r.U32("spring spare word");
  const u32 weights = r.U32("spring weight count");
  if (!r.b_Ok()) return 0;
  // One weight per mesh point: the simulation indexes both together.
  if (weights != r.u32_GetPointCount()) {
    char fault[80];
    std::snprintf(fault, sizeof(fault), "%u differs from the point count %u", weights, r.u32_GetPointCount());
    return r.b_Fail("spring weight count", fault);
  }
  // The size given is the stored size of one entry: 4 bytes for a weight, and below 12 for a
  // spring (two point numbers and a rest length). The count is checked before a vector is sized
  // from it.
  if (!r.b_Fits(weights, 4, "spring weights")) return 0;
  maf32_Weights.resize(weights);
  for (f32& w : maf32_Weights) w = r.F32("spring weights");
  const u32 springs = r.U32("spring count");
  if (!r.b_Fits(springs, 12, "spring count")) return 0;
  mast_Springs.resize(springs);
  for (GOM_tt_Spring& s : mast_Springs) {
    s.u32_A = r.U32("spring point");
    s.u32_B = r.U32("spring point");
    s.f32_Rest = r.F32("spring rest length");
    // After a failed read the point numbers mean nothing, so the range test is skipped and the
    // final b_Ok reports the failure.
    if (r.b_Ok() && (s.u32_A >= weights || s.u32_B >= weights))
      return r.b_Fail("spring point", "is past the point count");
  }
  return r.b_Ok();
}

// The result points into mast_Instances, so it must not be kept across a UseIt call: adding or
// removing a record can move the others.
GOM_tt_SpringInstance* GOM_spring::pst_GetInstance(const K3D_VisualInstance* instance) {
  for (GOM_tt_SpringInstance& rec : mast_Instances)
    if (rec.po_Instance == instance) return &rec;
  return nullptr;
}

void GOM_spring::Reset(GOM_tt_SpringInstance& record) const {
  const u32 n = mpo_Owner != nullptr ? mpo_Owner->mo_Points.u32_GetCount() : 0;
  record.ast_Points.assign(n, GOM_tt_SpringPoint{});
  for (u32 i = 0; i < n; ++i) {
    GOM_tt_SpringPoint& s = record.ast_Points[i];
    // Equal previous and current positions also mean zero speed for the position mode, which takes
    // its velocity from their difference.
    s.st_Previous = s.st_Position = s.st_Target = mpo_Owner->mo_Points[i];
  }
  // Each record simulates with its own copy of the parameters. A change to mst_Params therefore
  // reaches an instance only at its next reset, and that reset discards what IFVSetv had set.
  record.st_Params = mst_Params;
  record.st_PreviousMatrix = SpIdentity();
}

void GOM_spring::UseIt(K3D_VisualInstance* instance, u32 use) {
  if (use == 0) {
    mast_Instances.erase(std::remove_if(mast_Instances.begin(), mast_Instances.end(),
                                        [instance](const GOM_tt_SpringInstance& r) { return r.po_Instance == instance; }),
                         mast_Instances.end());
    return;
  }
  GOM_tt_SpringInstance* rec = pst_GetInstance(instance);
  if (rec == nullptr) {
    mast_Instances.emplace_back();
    rec = &mast_Instances.back();
    rec->po_Instance = instance;
  }
  Reset(*rec);
}

void GOM_spring::Reinit(K3D_VisualInstance* instance) {
  if (GOM_tt_SpringInstance* rec = pst_GetInstance(instance)) Reset(*rec);
}

// Changes only this instance's record; other parameter numbers are ignored. The length of a wind
// vector has no effect, because Forces normalises it and takes the strength from the wind
// amplitude.
void GOM_spring::IFVSetv(K3D_VisualInstance* instance, u32 parameter, MTH_tt_Vector3* value) {
  GOM_tt_SpringInstance* rec = pst_GetInstance(instance);
  if (rec == nullptr || value == nullptr) return;
  if (parameter == 1) rec->st_Params.st_Gravity = *value;
  if (parameter == 2) rec->st_Params.st_Wind = *value;
}

// Rebuilds st_Force of the first n points from zero on every call. Positions are in mesh space, so
// gravity and wind, given in world space, are first turned back by the inverse of the object's
// rotation.
void GOM_spring::Forces(GOM_tt_SpringInstance& rec, const MTH_tt_Vector3* incoming, u32 n, const MTH_tt_TrMatrix& world,
                        const K3D_tt_GZone* zones, u32 zoneCount, bool verlet) const {
  const GOM_tt_SpringParams& p = rec.st_Params;
  MTH_tt_Matrix44 unrotate, unscale;
  MTH_Matrix44InvertOrtho(&unrotate, &world.t_Rotation);
  MTH_Matrix44Transpose(&unscale, &world.t_Scaled);
  V3 gravity = {}, wind = {};
  MTH_Matrix44Vec3Transform(&gravity, &unrotate, &p.st_Gravity);
  MTH_Matrix44Vec3Transform(&wind, &unrotate, &p.st_Wind);
  const f32 windLength = SpLength(wind);
  if (windLength > 0.0f) wind = SpScale(wind, 1.0f / windLength);
  const f32 gust = p.f32_WindAmplitude * MTH_f32_OptSin(TIM_gf_Time);
  for (u32 i = 0; i < n; ++i) {
    GOM_tt_SpringPoint& s = rec.ast_Points[i];
    const f32 w = maf32_Weights[i];
    V3 f = {};
    // The velocity mode multiplies the force by the weight when it integrates, so dividing here
    // makes all moving points fall alike: weight 0.5 gives 2g here and g after integration. Weight
    // 0 marks a pinned point and must not reach the division.
    if ((mu32_Flags & kFlagGravity) != 0 && w != 0.0f) f = SpScale(gravity, 1.0f / w);
    if ((mu32_Flags & kFlagShape) != 0) f = SpAdd(f, SpScale(SpSub(incoming[i], s.st_Position), p.f32_ShapeStiffness));
    if ((mu32_Flags & kFlagInertia) != 0) {
      V3 now, before, back;
      MTH_TrMatrixVertex3Transform(&now, &world, &s.st_Position);
      MTH_TrMatrixVertex3Transform(&before, &rec.st_PreviousMatrix, &s.st_Previous);
      // This is the point's world-space movement, its own plus the object's, since its previous
      // position and the previous matrix. It is subtracted as a force, so the points lag behind
      // when the object moves.
      const V3 moved = SpScale(SpSub(now, before), p.f32_Inertia);
      MTH_Matrix44Vec3Transform(&back, &unscale, &moved);
      f = SpSub(f, back);
    }
    if ((mu32_Flags & kFlagZones) != 0)
      for (u32 z = 0; z < zoneCount; ++z) {
        V3 push;
        K3D::GZone_GetForce(&push, &zones[z], &s.st_Position);
        f = SpAdd(f, push);
      }
    if ((mu32_Flags & kFlagWind) != 0) {
      const f32 k = gust * std::fabs(SpDot(s.st_Normal, wind));
      f = SpAdd(f, {k, k, k});
    }
    // The position mode does not integrate st_Velocity, so the last displacement stands in for the
    // velocity there.
    f = SpSub(f, SpScale(verlet ? SpSub(s.st_Position, s.st_Previous) : s.st_Velocity, p.f32_Damping));
    s.st_Force = f;
  }
  // In the position mode Constrain enforces the rest lengths, so the springs add no force.
  if (verlet) return;
  for (const GOM_tt_Spring& sp : mast_Springs) {
    if (sp.u32_A >= n || sp.u32_B >= n) continue;
    GOM_tt_SpringPoint &a = rec.ast_Points[sp.u32_A], &b = rec.ast_Points[sp.u32_B];
    const V3 delta = SpSub(a.st_Position, b.st_Position);
    const f32 d = SpLength(delta);
    if (d <= 0.0001f) continue;
    const V3 u = SpScale(delta, 1.0f / d);
    // The direction u runs from b to a, so a stretched spring gets a negative k that pulls a
    // towards b and b towards a. With stiffness 0.6, rest length 2, distance 3 and no relative
    // speed, k is -0.6. The damping term counts only the relative speed along the spring.
    const f32 k =
        -(p.f32_SpringDamping * SpDot(u, SpSub(a.st_Velocity, b.st_Velocity)) + p.f32_SpringStiffness * (d - sp.f32_Rest));
    a.st_Force = SpAdd(a.st_Force, SpScale(u, k));
    b.st_Force = SpSub(b.st_Force, SpScale(u, k));
  }
}

// Pushes points out of the zones and removes their velocity along the push direction, inward or
// outward. Points with a weight under 0.001 count as pinned and are not pushed. Zone positions are
// compared with the points directly, so both must be in mesh space.
void GOM_spring::Collide(GOM_tt_SpringInstance& rec, MTH_tt_Vector3* current, u32 n, const K3D_tt_GZone* zones,
                         u32 zoneCount) const {
  for (u32 i = 0; i < n; ++i) {
    if (maf32_Weights[i] < 0.001f) continue;
    GOM_tt_SpringPoint& s = rec.ast_Points[i];
    for (u32 z = 0; z < zoneCount; ++z) {
      const K3D_tt_GZone& zone = zones[z];
      if (zone.u32_Type == 0) {
        const V3 diff = SpSub(current[i], zone.st_Position);
        const f32 d = SpLength(diff);
        if (d >= zone.f32_Radius || d <= 0.0f) continue;  // no way out from the very centre
        const V3 u = SpScale(diff, 1.0f / d);
        SpRemoveAlong(s.st_Velocity, u);
        // The push covers the remaining depth: a point 1.5 from the centre of a zone of radius 2
        // moves out by 0.5. The drawn point and the simulated one get the same offset.
        const V3 out = SpScale(u, zone.f32_Radius - d);
        current[i] = SpAdd(current[i], out);
        s.st_Position = SpAdd(s.st_Position, out);
      } else if (zone.u32_Type == 1) {
        const f32 h = zone.f32_Length, r = zone.f32_Radius;
        const f32 along = SpDot(zone.st_Direction, SpSub(current[i], zone.st_Position));
        if (along > h + r) continue;
        // The zone is a capsule reaching h to each side of its position. Clamping finds the
        // nearest point of its axis: with h 2 and r 0.5, a point 2.3 along is measured from the
        // end at 2, which rounds the caps. This needs a direction of unit length.
        const f32 clamped = std::fabs(along) > h ? (along > 0.0f ? h : -h) : along;
        const V3 k = SpAdd(zone.st_Position, SpScale(zone.st_Direction, clamped));
        const V3 off = SpSub(s.st_Position, k);
        const f32 d = SpLength(off);
        if (d >= r || d <= 0.0f) continue;
        const V3 u = SpScale(off, 1.0f / d);
        s.st_Position = SpAdd(k, SpScale(u, r));
        SpRemoveAlong(s.st_Velocity, u);
      }
    }
  }
}

void GOM_spring::Constrain(GOM_tt_SpringInstance& rec, u32 n) const {
  for (const GOM_tt_Spring& sp : mast_Springs) {
    if (sp.u32_A >= n || sp.u32_B >= n) continue;
    const f32 wa = maf32_Weights[sp.u32_A], wb = maf32_Weights[sp.u32_B];
    // Two pinned ends cannot move, and their weight sum would make the division below blow up.
    if (!(wa > 0.0000001f || wb > 0.0000001f)) continue;
    GOM_tt_SpringPoint &a = rec.ast_Points[sp.u32_A], &b = rec.ast_Points[sp.u32_B];
    const V3 delta = SpSub(b.st_Position, a.st_Position);
    const f32 d = SpLength(delta);
    if (d <= 0.0001f) continue;
    // One pass removes half of the length error, shared by weight. With distance 3, rest length 2
    // and both weights 1, e is 1/6 and each end moves 0.25, leaving 2.5. If a has weight 0, e is
    // 1/3 and b alone moves 0.5.
    const f32 e = (d - sp.f32_Rest) / (d * (wa + wb));
    a.st_Position = SpAdd(a.st_Position, SpScale(delta, e * wa * 0.5f));
    b.st_Position = SpSub(b.st_Position, SpScale(delta, e * wb * 0.5f));
  }
}

void GOM_spring::Apply() {
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || d->mpo_CurrentVisualInstance == nullptr || d->mpt_CurrentPoints == nullptr) return;
  GOM_tt_SpringInstance* rec = pst_GetInstance(d->mpo_CurrentVisualInstance);
  if (rec == nullptr) return;
  const f32 dt = GOM_f32_FrameStep(mu32_LastFrame);
  // The points simulated: those the draw, the record and the weights all
  // have.
  const u32 n = std::min({d->mu32_CurrentPointCount, static_cast<u32>(rec->ast_Points.size()),
                          static_cast<u32>(maf32_Weights.size())});
  const MTH_tt_TrMatrix world = d->mpt_CurrentMatrix != nullptr ? *d->mpt_CurrentMatrix : SpIdentity();

  K3D_tt_GZone forceZones[K3D_kGZonesPerGroup], hitZones[K3D_kGZonesPerGroup];
  u32 forceCount = 0, hitCount = 0;
  // The zones are fetched once per step, in separate lists for forces and for collisions, and stay
  // fixed through all iterations. Without the flag both counts remain 0 and the zone loops do
  // nothing.
  if ((mu32_Flags & kFlagZones) != 0) {
    forceCount = d->GZone_GetForMatrixTransform(forceZones, mu32_ZoneGroup, mu32_ZoneInclude, mu32_ZoneExclude,
                                                &world, nullptr, nullptr, 1);
    hitCount = d->GZone_GetForMatrixTransform(hitZones, mu32_ZoneGroup, mu32_ZoneInclude, mu32_ZoneExclude, &world,
                                              nullptr, nullptr, 0);
  }

  UseCBVertex();
  auto* current = const_cast<MTH_tt_Vector3*>(d->mpt_CurrentPoints);
  if (dt == 0.0f) {
    // Paused, or drawn again this frame: the state stands (constraints and
    // collisions too run once per frame), the points are where it holds them.
    for (u32 i = 0; i < n; ++i) current[i] = rec->ast_Points[i].st_Position;
    return;
  }
  // The loops below overwrite the draw's points, while the shape force and st_Target need the
  // incoming shape in every substep, hence the copy.
  std::vector<V3> incoming(current, current + n);
  if ((mu32_Flags & kFlagVerlet) == 0) {
    // A step of 0.02 with 4 iterations gives substeps of 0.005. With 0 iterations the loop does
    // not run and the incoming points are drawn unchanged.
    const f32 h = mu32_Iterations != 0 ? dt / static_cast<f32>(mu32_Iterations) : 0.0f;
    for (u32 it = 0; it < mu32_Iterations; ++it) {
      Forces(*rec, incoming.data(), n, world, forceZones, forceCount, false);
      for (u32 i = 0; i < n; ++i) {
        GOM_tt_SpringPoint& s = rec->ast_Points[i];
        s.st_Previous = s.st_Position;
        // The velocity is updated first and the position then uses the new value, which is
        // steadier for springs than the reverse order. A point of weight 0 gains no speed and
        // stays where the reset put it.
        s.st_Velocity = SpAdd(s.st_Velocity, SpScale(s.st_Force, maf32_Weights[i] * h));
        s.st_Position = SpAdd(s.st_Position, SpScale(s.st_Velocity, h));
        s.st_Target = incoming[i];
        current[i] = s.st_Position;
      }
      Collide(*rec, current, n, hitZones, hitCount);
    }
  } else {
    Forces(*rec, incoming.data(), n, world, forceZones, forceCount, true);
    for (u32 i = 0; i < n; ++i) {
      GOM_tt_SpringPoint& s = rec->ast_Points[i];
      if (maf32_Weights[i] != 0.0f && dt != 0.0f) {
        const V3 old = s.st_Position;
        // The last displacement is repeated and the force added: from 1.0, with previous 0.9,
        // force 2 and step 0.1, the point goes to 1.0 + 0.1 + 0.02 = 1.12. The old position must
        // be saved before it is overwritten, as it becomes the next previous one.
        s.st_Position = SpAdd(SpAdd(old, SpSub(old, s.st_Previous)), SpScale(s.st_Force, dt * dt));
        s.st_Previous = old;
      }
      s.st_Target = incoming[i];
      current[i] = s.st_Position;
    }
    // Each pass corrects collisions first and spring lengths second, so the springs have the last
    // word. More iterations bring the lengths closer to rest; with 0 neither correction runs.
    for (u32 it = 0; it < mu32_Iterations; ++it) {
      Collide(*rec, current, n, hitZones, hitCount);
      Constrain(*rec, n);
    }
  }

  // The owner's vertex normals from the moved points (one per mesh point;
  // only when the draw has them all).
  if (mpo_Owner != nullptr && n == mpo_Owner->mo_Points.u32_GetCount() && n != 0) {
    mpo_Owner->mo_VertexNormals.resize(n);
    mpo_Owner->ComputeVertexNormals(mpo_Owner->mo_VertexNormals.data(), current);
    // The owner's normal array is rewritten by the next instance simulated, so each record keeps
    // its own copy for the wind force of its next step. After a reset the normals are zero and the
    // first step feels no wind.
    if ((mu32_Flags & kFlagWind) != 0)
      for (u32 i = 0; i < n; ++i) rec->ast_Points[i].st_Normal = mpo_Owner->mo_VertexNormals[i];
  }
  // The return for a zero step skips this line, so inertia measures the object's movement since
  // the last simulated step.
  rec->st_PreviousMatrix = world;
}
