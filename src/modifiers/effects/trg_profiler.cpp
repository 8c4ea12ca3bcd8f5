// Profiler trails (mode 3): stored and working profiles, kinds and their
// presets, the slice ring, point physics and index preparation.

#include <cmath>
#include <cstring>

#include "base/timer/tim_frame_timer.h"
#include "math/math_colors.h"
#include "math/math_vectors.h"
#include "modifiers/effects/trg_modifier.h"
#include "platform/sys/random.h"
#include "world/obj_object.h"

namespace {

// Move lifts a point back to its floor when it falls below it, so this low default lets points
// fall a long way before the clamp acts.
constexpr f32 kTrgpDefaultFloor = -1000.0f;
// cos 30 and cos 10 taken in radians, as the spray was tuned with them.
constexpr f32 kTrgpCos30 = 0.15425145f;
constexpr f32 kTrgpCos10 = -0.83907153f;

MTH_tt_Vector3 trgp_Add(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MTH_tt_Vector3 trgp_Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_tt_Vector3 trgp_Scale(const MTH_tt_Vector3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 trgp_Dot(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged instead of being divided by zero, so two coincident points
// add nothing when Emit averages normals.
MTH_tt_Vector3 trgp_Normalised(MTH_tt_Vector3 v) {
  const f32 length = std::sqrt(trgp_Dot(v, v));
  return length > 0.0f ? trgp_Scale(v, 1.0f / length) : v;
}
MTH_tt_Vector3 trgp_Cross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  MTH_tt_Vector3 out;
  MTH_Vec3CrossProduct(&out, &a, &b);
  return out;
}
// v times the rotation rows of the matrix.
MTH_tt_Vector3 trgp_Rotate(const MTH_tt_Vector3& v, const MTH_tt_Matrix44& m) {
  // Row vector convention: x, y and z weight the matrix rows, and no translation is added, so this
  // suits axes and directions as well as offsets from a centre.
  return {v.x * m.m00 + v.y * m.m10 + v.z * m.m20, v.x * m.m01 + v.y * m.m11 + v.z * m.m21,
          v.x * m.m02 + v.y * m.m12 + v.z * m.m22};
}
f32 trgp_Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : v > hi ? hi : v; }
// Both sides are cast first because an integer division would drop the fraction.
f32 trgp_Rand01() { return static_cast<f32>(sys::i32_Rand()) / static_cast<f32>(sys::kRandMax); }

// origin + X (v.x + r1 j.x) + Y (v.y + r2 j.y) + Z (v.z + r3 j.z).
MTH_tt_Vector3 trgp_InFrame(const TRG_tt_ProfilerData& d, const MTH_tt_Vector3& v, const MTH_tt_Vector3& jitter,
                            const MTH_tt_Vector3& origin) {
  // The jitter is one sided: it adds between 0 and j along each axis rather than spreading around
  // v. With v.x = -20 and j.x = 5, a draw of 0.5 gives -17.5. Three numbers are drawn even for a
  // zero jitter. Emit passes a zero origin to turn a velocity with the frame without moving it.
  const f32 r1 = trgp_Rand01(), r2 = trgp_Rand01(), r3 = trgp_Rand01();
  MTH_tt_Vector3 out = origin;
  out = trgp_Add(out, trgp_Scale(d.st_FrameX, v.x + r1 * jitter.x));
  out = trgp_Add(out, trgp_Scale(d.st_FrameY, v.y + r2 * jitter.y));
  out = trgp_Add(out, trgp_Scale(d.st_FrameZ, v.z + r3 * jitter.z));
  return out;
}

// The fields left at zero mean no velocity, no jitter and no acceleration. The floor and the
// colours need explicit values: a zero floor would stop points at height 0, and a zero colour has
// nothing left in the top byte that Move and Emit count down.
void trgp_DefaultTemplate(TRG_tt_ProfileTemplate* t) {
  std::memset(t, 0, sizeof *t);
  t->f32_Floor = kTrgpDefaultFloor;
  t->u32_Color = t->u32_Extra = 0xFFFFFFFF;
}

// In this frame stored positions pass through Emit unchanged, which is why v_ProfilerBase adds the
// owner's position itself when the frame does not follow the owner.
void trgp_IdentityFrame(TRG_tt_ProfilerData* d) {
  d->st_FrameX = {1.0f, 0.0f, 0.0f};
  d->st_FrameY = {0.0f, 1.0f, 0.0f};
  d->st_FrameZ = {0.0f, 0.0f, 1.0f};
  d->st_FrameOrigin = {0.0f, 0.0f, 0.0f};
}

}  // namespace

// ---- Life cycle.

void TRG::Profiler_Init() {
  // When the allocation fails the holder stays empty, and the other profiler methods test for that
  // before they work.
  if (TRG_p_ZeroedArray(mo_Profiler, 1) == nullptr) return;
  TRG_tt_ProfilerData& d = *mo_Profiler;
  d.f32_Spacing = d.f32_Radius = 1.0f;
  d.u32_RequestedPoints = 2;
  d.f32_Gravity = -95.0f;
  d.st_Damping = {0.2f, 0.2f, 0.0f};
  d.f32_MinSpacing = 1.0f;
  d.u16_VSteps = 4;
  d.st_Normal = {0.0f, 0.0f, 1.0f};
  d.af32_Rotation[1] = 1.0f;
  trgp_IdentityFrame(&d);
  // AllocStored consumes this flag once: it sets the stored counts, the template and the new slice
  // flag, so later calls keep what a preset or a script has chosen.
  d.u32_DefaultsPending = 1;
  Profiler_AllocStored();
}

void TRG::Profiler_Reinit() {
  if (TRG_tt_ProfilerData* d = mo_Profiler.Get()) {
    // Emit first steps one slice forward and, with the hold set, one back, so the next emission
    // lands exactly on slice 0. The slice flags and the particle states are left as they are.
    d->u32_CurrentSlice = 0;
    d->u32_Hold = 1;
  }
}

// The record carries raw pointers into these arrays, so all of them go together. A caller must not
// keep a pointer from the record across this call.
void TRG::Profiler_Destroy() {
  mo_Spray.Reset();
  mo_ProfPoints.Reset();
  mo_ProfSegments.Reset();
  mo_ProfStoredPoints.Reset();
  mo_ProfStoredSegments.Reset();
  mo_ProfSliceFlags.Reset();
  mo_ProfStates.Reset();
  mo_Profiler.Reset();
  // AllocStored reads these as the number of records that survive a resize, so they must be 0 once
  // the arrays are gone.
  mu32_ProfStoredPointAlloc = mu32_ProfStoredSegmentAlloc = 0;
}

// Brings the stored arrays to the counts already written in the record, so a caller sets the
// counts first and then checks them again: a failed resize shows only as counts of 0.
void TRG::Profiler_AllocStored() {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr) return;
  if (d->u32_DefaultsPending != 0) {
    d->u32_StoredPointCount = d->u32_StoredSegmentCount = 0;
    d->u32_StoredSliceCount = 10;
    trgp_DefaultTemplate(&d->st_Template);
    d->u32_NewSliceFlag = 1;
    d->u32_DefaultsPending = 0;
  }
  // The old sizes tell surviving records from new ones, since only the new ones may be cleared.
  const u32 oldPoints = d->pst_StoredPoints != nullptr ? mu32_ProfStoredPointAlloc : 0;
  const u32 oldSegments = d->pst_StoredSegments != nullptr ? mu32_ProfStoredSegmentAlloc : 0;
  if (!mo_ProfStoredPoints.b_Resize(d->u32_StoredPointCount) ||
      !mo_ProfStoredSegments.b_Resize(d->u32_StoredSegmentCount)) {
    // Keep counts and arrays in step: nothing stored.
    mo_ProfStoredPoints.Reset();
    mo_ProfStoredSegments.Reset();
    d->u32_StoredPointCount = d->u32_StoredSegmentCount = 0;
  }
  // A resize can move the arrays, so the raw pointers in the record are taken again each time.
  d->pst_StoredPoints = mo_ProfStoredPoints.Get();
  d->pst_StoredSegments = mo_ProfStoredSegments.Get();
  mu32_ProfStoredPointAlloc = d->u32_StoredPointCount;
  mu32_ProfStoredSegmentAlloc = d->u32_StoredSegmentCount;
  for (u32 i = oldSegments; i < d->u32_StoredSegmentCount; ++i)
    std::memset(&d->pst_StoredSegments[i], 0, sizeof(TRG_tt_ProfileSegment));
  // Surviving points keep their position and acceleration, but their velocity, jitters, floor and
  // colours return to defaults. Values from the template or from another trail must therefore be
  // written after this call, as RunKind and Duplicate do.
  for (u32 i = 0; i < d->u32_StoredPointCount; ++i) {
    TRG_tt_ProfilePoint& p = d->pst_StoredPoints[i];
    if (i >= oldPoints) std::memset(&p, 0, sizeof p);
    p.st_Velocity = p.st_PositionJitter = p.st_VelocityJitter = {0.0f, 0.0f, 0.0f};
    p.f32_Floor = kTrgpDefaultFloor;
    p.u32_Color = p.u32_Extra = 0xFFFFFFFF;
  }
}

// Selector 0 copies every template field into the stored points, 1 to 7 copy a single one, and
// other values copy nothing. Positions are not touched. The commit at the end runs in each case,
// so the working points are refreshed from the stored ones.
void TRG::Profiler_ApplyTemplate(u32 selector) {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr) return;
  const TRG_tt_ProfileTemplate& t = d->st_Template;
  for (u32 i = 0; i < d->u32_StoredPointCount; ++i) {
    TRG_tt_ProfilePoint& p = d->pst_StoredPoints[i];
    if (selector == 0 || selector == 1) p.st_Velocity = t.st_Velocity;
    if (selector == 0 || selector == 2) p.st_PositionJitter = t.st_PositionJitter;
    if (selector == 0 || selector == 3) p.st_VelocityJitter = t.st_VelocityJitter;
    if (selector == 0 || selector == 4) p.st_Acceleration = t.st_Acceleration;
    if (selector == 0 || selector == 5) p.f32_Floor = t.f32_Floor;
    if (selector == 0 || selector == 6) p.u32_Color = t.u32_Color;
    if (selector == 0 || selector == 7) p.u32_Extra = t.u32_Extra;
  }
  Profiler_Commit();
}

void TRG::Profiler_Restart() {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr) return;
  // AllocWorking refuses to run while the trail is active, so the flag is dropped first. The
  // slices emitted so far are lost, because the states are allocated again as zeros.
  d->u32_Active = 0;
  d->u32_PointCount = d->u32_StoredPointCount;
  d->u32_SegmentCount = d->u32_StoredSegmentCount;
  d->u32_SliceCount = d->u32_StoredSliceCount;
  Profiler_AllocWorking();
}

// Makes the four working buffers from the working counts. The active flag goes up only when all
// four exist, and it is what Move, Emit and PrepareIndices test before touching them. A zero
// count, a ring that is too large or a failed allocation leaves the trail inactive.
void TRG::Profiler_AllocWorking() {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr || d->u32_Active != 0) return;
  const u32 points = d->u32_PointCount, segments = d->u32_SegmentCount, slices = d->u32_SliceCount;
  if (points == 0 || segments == 0 || slices == 0) return;
  // 16-bit indices: larger rings are refused.
  if (static_cast<u64>(points) * slices > TRG_kMaxProfileVertices) return;
  // Zeroed slice flags mean an empty ring: nothing moves and nothing is counted for drawing until
  // a slice is flagged.
  d->pst_Segments = TRG_p_ZeroedArray(mo_ProfSegments, segments);
  d->pst_Points = TRG_p_ZeroedArray(mo_ProfPoints, points);
  d->pu32_SliceFlags = TRG_p_ZeroedArray(mo_ProfSliceFlags, slices);
  // States lie slice after slice: point n of slice i is at i * points + n. The product cannot wrap
  // here because the 64-bit test above has already bounded it.
  d->pst_States = TRG_p_ZeroedArray(mo_ProfStates, slices * points);
  if (!mo_ProfSegments || !mo_ProfPoints || !mo_ProfSliceFlags || !mo_ProfStates) return;
  d->u32_Active = 1;
  Reinit();
}

u32 TRG::b_Profiler_SetStoredCounts(u32 points, u32 segments, u32 slices) {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr) return 0;
  // A kind's preset may have made working buffers of other counts.
  d->u32_Active = 0;
  // The counts are written before the limit is tested, so a refusal leaves them in the record with
  // the trail inactive. A result of 1 says only that the counts fit: a zero count still leaves no
  // buffers.
  d->u32_PointCount = points;
  d->u32_SegmentCount = segments;
  d->u32_SliceCount = slices;
  if (static_cast<u64>(points) * slices > TRG_kMaxProfileVertices) return 0;
  Profiler_AllocWorking();
  Profiler_Commit();
  return 1;
}

void TRG::Profiler_Commit() {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr || d->u32_Active == 0) return;
  // Besides copying the profile, a commit stamps the current slice. A zero new slice flag ends the
  // strip there and moves on, so what follows starts on a slice of its own.
  d->pu32_SliceFlags[d->u32_CurrentSlice] = d->u32_NewSliceFlag;
  if (d->u32_NewSliceFlag == 0) d->u32_CurrentSlice = (d->u32_CurrentSlice + 1) % d->u32_SliceCount;
  // The two sets of counts can differ, since scripts resize the working side alone. The smaller
  // one bounds the copy: 6 stored and 4 working points copy 4.
  const u32 points = d->u32_StoredPointCount < d->u32_PointCount ? d->u32_StoredPointCount : d->u32_PointCount;
  const u32 segments =
      d->u32_StoredSegmentCount < d->u32_SegmentCount ? d->u32_StoredSegmentCount : d->u32_SegmentCount;
  if (points != 0) std::memcpy(d->pst_Points, d->pst_StoredPoints, points * sizeof(TRG_tt_ProfilePoint));
  // Only segments joining working points are taken.
  for (u32 k = 0; k < segments; ++k) {
    const TRG_tt_ProfileSegment& s = d->pst_StoredSegments[k];
    // Emit indexes the slice states with these two numbers, so one outside the points would read
    // past the slice. A refused segment leaves its working entry as it was.
    if (s.u32_First < d->u32_PointCount && s.u32_Second < d->u32_PointCount) d->pst_Segments[k] = s;
  }
}

// ---- Kinds.

void TRG::Profiler_SetKind(u32 kind) {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr) return;
  // The spray state belongs to the previous kind, so it goes first and the raw pointer in the
  // record is cleared with it.
  mo_Spray.Reset();
  d->pst_Spray = nullptr;
  d->u32_PresetPending = 1;
  d->u32_Kind = kind;
  // The spray only gets a zeroed state here, and its preset waits for the next RunKind. The line
  // and circle kinds build their profile at once.
  if (kind == TRG_kProfileSpray) {
    d->pst_Spray = TRG_p_ZeroedArray(mo_Spray, 1);
  } else if (kind >= TRG_kProfileLine && kind <= TRG_kProfileCircleSplash) {
    Profiler_RunKind();
  }
}

void TRG::Profiler_RunKind() {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr) return;
  if (d->u32_Kind == TRG_kProfileSpray) {
    Profiler_KindSpray();
    return;
  }
  // Any other kind generates nothing: its profile is whatever was loaded or set through the
  // parameter operations.
  if (d->u32_Kind < TRG_kProfileLine || d->u32_Kind > TRG_kProfileCircleSplash) return;
  if (d->u32_PresetPending != 0) {
    d->u32_PresetPending = 0;
    const u32 k = d->u32_Kind;
    TRG_tt_ProfileTemplate& t = d->st_Template;
    // The template is rebuilt from defaults before the kind's own values, so nothing set for an
    // earlier kind leaks into this one.
    trgp_DefaultTemplate(&t);
    d->f32_Gravity = -95.0f;
    d->f32_MinSpacing = 1.0f;
    d->st_Damping = {0.2f, 0.2f, 0.0f};
    d->u32_RequestedPoints = 10;
    d->u32_PerSegmentVertices = k >= TRG_kProfileCircle ? 1 : 0;
    d->u32_FollowObject = k >= TRG_kProfileCircle ? 1 : 0;
    trgp_IdentityFrame(d);
    if (k == TRG_kProfileLine) d->u32_StoredSliceCount = 10;
    if (k == TRG_kProfileLineWake) {
      d->u32_StoredSliceCount = 8;
      t.st_Velocity = {-20.0f, 0.0f, 0.0f};
      t.st_PositionJitter = {0.0f, 1.0f, 0.0f};
      t.st_VelocityJitter = {5.0f, 5.0f, 5.0f};
      t.st_Acceleration = {-100.0f, 10.0f, 0.0f};
      t.f32_Floor = 0.0f;
      d->st_Damping = {0.06f, 0.0f, 0.0f};
    }
    if (k >= TRG_kProfileCircle) {
      d->f32_Radius = 1.0f;
      d->u32_Axis = 1;
      t.st_PositionJitter = {0.37f, 0.5f, 0.32f};
    }
    if (k == TRG_kProfileCircle) {
      d->u32_StoredSliceCount = 20;
      t.st_VelocityJitter = {0.24f, 0.16f, 0.14f};
      t.st_Acceleration = {0.0f, 226.0f, 20.0f};
    }
    if (k == TRG_kProfileCircleSplash) {
      d->u32_StoredSliceCount = 8;
      t.st_Velocity = {0.0f, 10.0f, 0.0f};
      t.st_VelocityJitter = {1.0f, 10.0f, 2.0f};
      t.st_Acceleration = {0.0f, 100.0f, 20.0f};
      t.u32_Color = t.u32_Extra = 0xFF00E9FF;
      d->f32_Gravity = 20.0f;
      d->f32_MinSpacing = 1.5f;
      d->st_Damping = {0.2f, 0.2f, 0.2f};
    }
    // The builders read the requested points, slice count, axis and follow flag, so these had to
    // be set above. A line with 10 points and 10 slices makes 9 segments and a ring of 100
    // vertices.
    if (k >= TRG_kProfileCircle)
      Profiler_BuildCircle();
    else
      Profiler_BuildLine();
    // The template comes after the build because AllocStored, called by the builder, resets
    // velocities, jitters, floors and colours.
    Profiler_ApplyTemplate(0);
  }
  // The rotation rows become the frame axes again on each call, so a frame set through IFVSetv
  // lasts only until the next frame while following. Without following, the frame stays as it was
  // last set.
  if (d->u32_FollowObject != 0)
    if (OBJ* owner = po_Owner())
      if (const MTH_tt_TrMatrix* m = owner->pt_GetMatrix(0, 1)) {
        const MTH_tt_Matrix44& r = m->t_Rotation;
        d->st_FrameX = {r.m00, r.m01, r.m02};
        d->st_FrameY = {r.m10, r.m11, r.m12};
        d->st_FrameZ = {r.m20, r.m21, r.m22};
        d->st_FrameOrigin = m->t_Translation;
      }
}

// The record must exist: it is not tested here, and both builders check it before calling.
MTH_tt_Vector3 TRG::v_ProfilerBase() const {
  const TRG_tt_ProfilerData* d = mo_Profiler.Get();
  MTH_tt_Vector3 base = d->st_CentreOffset;
  // The owner's position is baked into the stored points only when the frame does not follow. A
  // following frame brings it in through its origin at each emission, and adding it here too would
  // count it twice.
  if (d->u32_FollowObject == 0)
    if (OBJ* owner = po_Owner()) base = trgp_Add(base, *owner->pt_GetTranslation(1));
  return base;
}

const MTH_tt_Matrix44* TRG::pt_OwnerRotation() const {
  OBJ* owner = po_Owner();
  const MTH_tt_TrMatrix* m = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  return m != nullptr ? &m->t_Rotation : nullptr;
}

void TRG::Profiler_BuildLine() {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr) return;
  // A line needs two points, so requests of 0, 1 or 2 all give 2.
  const u32 n = d->u32_RequestedPoints < 3 ? 2 : d->u32_RequestedPoints;
  d->u32_StoredPointCount = n;
  d->u32_StoredSegmentCount = n - 1;
  Profiler_AllocStored();
  // AllocStored reports failure by zeroing the counts, and writing points then would go through
  // null arrays.
  if (d->u32_StoredPointCount != n) return;
  const MTH_tt_Vector3 base = v_ProfilerBase();
  // The axis number holds two choices: the remainder by 3 picks X, Y or Z, and values from 3 up
  // turn that axis with the owner. Axis 4 is the owner's Y axis.
  MTH_tt_Vector3 axis = {d->u32_Axis % 3 == 0 ? 1.0f : 0.0f, d->u32_Axis % 3 == 1 ? 1.0f : 0.0f,
                         d->u32_Axis % 3 == 2 ? 1.0f : 0.0f};
  if (d->u32_Axis >= 3)
    if (const MTH_tt_Matrix44* r = pt_OwnerRotation()) axis = trgp_Rotate(axis, *r);
  // Half the length of the line is taken off each point to centre it. With 5 points spaced by 2, c
  // is 4 and the points lie at -4, -2, 0, 2 and 4.
  const f32 c = d->u32_Centred != 0 ? static_cast<f32>(n - 1) * d->f32_Spacing * 0.5f : 0.0f;
  for (u32 i = 0; i < n; ++i)
    d->pst_StoredPoints[i].st_Position = trgp_Add(base, trgp_Scale(axis, static_cast<f32>(i) * d->f32_Spacing - c));
  // The texture coordinate runs from 0 to 1 over the line: with 5 points the segments go 0 to
  // 0.25, 0.25 to 0.5 and so on.
  for (u32 i = 0; i + 1 < n; ++i)
    d->pst_StoredSegments[i] = {i, i + 1, static_cast<f32>(i) / static_cast<f32>(n - 1),
                                static_cast<f32>(i + 1) / static_cast<f32>(n - 1)};
  // Axis 3 keeps the normal and rotation already in the record. Axis 0 takes +Y as its normal,
  // because +X would lie along the line, and the others take +X.
  if (d->u32_Axis != 3) {
    d->st_Normal = d->u32_Axis == 0 ? MTH_tt_Vector3{0.0f, 1.0f, 0.0f} : MTH_tt_Vector3{1.0f, 0.0f, 0.0f};
    d->af32_Rotation[0] = d->af32_Rotation[1] = d->af32_Rotation[3] = 0.0f;
    d->af32_Rotation[2] = -1.0f;
  }
  // Restart has to come first: Commit does nothing on an inactive trail, and it copies into the
  // buffers Restart makes.
  Profiler_Restart();
  Profiler_Commit();
}

void TRG::Profiler_BuildCircle() {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  if (d == nullptr) return;
  // A circle has at least 4 points and as many segments as points, since the last segment closes
  // the ring.
  const u32 n = d->u32_RequestedPoints < 5 ? 4 : d->u32_RequestedPoints;
  d->u32_StoredPointCount = n;
  d->u32_StoredSegmentCount = n;
  Profiler_AllocStored();
  if (d->u32_StoredPointCount != n) return;
  const MTH_tt_Vector3 base = v_ProfilerBase();
  const MTH_tt_Matrix44* rotation = d->u32_Axis >= 3 ? pt_OwnerRotation() : nullptr;
  const f32 r = d->f32_Radius;
  for (u32 i = 0; i < n; ++i) {
    f32 cs = 0.0f, sn = 0.0f;
    MTH_OptCosSin(6.2831855f * static_cast<f32>(i) / static_cast<f32>(n), &cs, &sn);
    MTH_tt_Vector3 p;
    // The axis is the one the circle turns around: 0 lies in the YZ plane, 1 in XZ and 2 in XY.
    switch (d->u32_Axis % 3) {
      case 0: p = {0.0f, r * sn, r * cs}; break;
      case 1: p = {r * sn, 0.0f, r * cs}; break;
      default: p = {r * cs, r * sn, 0.0f}; break;
    }
    if (rotation != nullptr) p = trgp_Rotate(p, *rotation);
    d->pst_StoredPoints[i].st_Position = trgp_Add(base, p);
    // The last segment returns to point 0: with 4 points it is 3 to 0, with u from 0.75 to 1.
    // Coordinates sit on the segments, so point 0 can be u 0 in the first one and u 1 in the last.
    d->pst_StoredSegments[i] = {i, (i + 1) % n, static_cast<f32>(i) / static_cast<f32>(n),
                                static_cast<f32>(i + 1) / static_cast<f32>(n)};
  }
  Profiler_Restart();
  Profiler_Commit();
}

// Once the preset has built six points in five segments, each call recomputes the working points
// from the speed, direction, surface height and owner matrix. It writes past the stored profile,
// so a commit shows stored values only until the next call.
void TRG::Profiler_KindSpray() {
  TRG_tt_ProfilerData* d = mo_Profiler.Get();
  TRG_tt_SprayState* w = mo_Spray.Get();
  if (d == nullptr || w == nullptr) return;
  if (d->u32_PresetPending != 0) {
    d->u32_PresetPending = 0;
    w->st_Direction = {0.0f, 1.0f, 0.0f};
    w->st_Side = {1.0f, 0.0f, 0.0f};
    w->af32_Words[0] = w->af32_Words[1] = 0.2f;
    w->f32_OuterSideSpeed = w->f32_InnerSideSpeed = 20.0f;
    w->f32_OuterLift = w->f32_InnerLift = 12.0f;
    w->f32_Speed = 1.0f;
    w->f32_Jitter = 0.15f;
    w->f32_OuterHalfWidth = 1.5f;
    w->f32_MiddleHalfWidth = 0.85f;
    w->f32_InnerHalfWidth = 0.5f;
    d->u32_StoredPointCount = 6;
    d->u32_StoredSegmentCount = 5;
    d->u32_StoredSliceCount = 30;
    Profiler_AllocStored();
    if (d->u32_StoredSegmentCount == 5) {
      // The coordinates mirror around the middle, so both halves of the spray use the same part of
      // the texture.
      const f32 u[6] = {1.0f, 0.75f, 0.5f, 0.5f, 0.75f, 1.0f};
      for (u32 i = 0; i < 5; ++i) d->pst_StoredSegments[i] = {i, i + 1, u[i], u[i + 1]};
    }
    d->u32_NewSliceFlag = 1;
    Profiler_Restart();
    Profiler_Commit();
    d->u16_VSteps = 8;
    d->st_Damping = {0.2f, 0.2f, 0.0f};
  }
  // Scripts can change the working counts, and the loop below writes six points whatever the count
  // is.
  if (d->u32_Active == 0 || d->u32_PointCount < 6) return;
  OBJ* owner = po_Owner();
  const MTH_tt_TrMatrix* om = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  const MTH_tt_Vector3 ownerX = om != nullptr ? MTH_tt_Vector3{om->t_Rotation.m00, om->t_Rotation.m01, om->t_Rotation.m02}
                                              : MTH_tt_Vector3{1.0f, 0.0f, 0.0f};
  const MTH_tt_Vector3 ownerY = om != nullptr ? MTH_tt_Vector3{om->t_Rotation.m10, om->t_Rotation.m11, om->t_Rotation.m12}
                                              : MTH_tt_Vector3{0.0f, 1.0f, 0.0f};
  const MTH_tt_Vector3 position = om != nullptr ? om->t_Translation : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
  // 1.
  d->f32_MinSpacing = trgp_Clamp(w->f32_Speed / 60.0f, 0.1f, 2.0f);
  // The speed ratio saturates at 120: a speed of 60 gives 0.5 and h0 = 2. Both h0 and the colour
  // factor t use it before it is raised to at least 0.4, so the order of these steps matters.
  f32 s = w->f32_Speed / 120.0f;
  if (s > 1.0f) s = 1.0f;
  const f32 h0 = 2.0f * s + 1.0f;
  // 2.
  const bool objectFrame = w->f32_UseObjectFrame != 0.0f;
  MTH_tt_Vector3 z = {0.0f, 0.0f, 1.0f}, x = {0.0f, -1.0f, 0.0f}, y = {1.0f, 0.0f, 0.0f};
  f32 g = 1.0f;
  if (objectFrame) {
    z = w->st_Direction, x = ownerX, y = ownerY;
  } else {
    // Gravity weakens as the direction tilts: z = 1 gives the full factor 1, and the factor never
    // drops below 0.3, so gravity stays between -28.65 and -95.5 for a unit direction.
    g = (w->st_Direction.z - kTrgpCos30) / (1.0f - kTrgpCos30);
    if (g < 0.3f) g = 0.3f;
  }
  d->f32_Gravity = -95.5f * g;
  // 3.
  const f32 t = trgp_Clamp(4.0f * s, 0.1f, 1.0f);
  if (s < 0.4f) s = 0.4f;
  // c measures how far the owner is from the surface: 0 at it, 1 at one unit away in the object
  // frame or two units in the world frame.
  const f32 c = trgp_Clamp(std::fabs(w->f32_SurfaceHeight - (position.z - 2.0f * TIM_gf_DT)) / (objectFrame ? 1.0f : 2.0f),
                           0.0f, 1.0f);
  // The exact comparison works because the clamp returns its upper bound itself. Clearing the
  // current flag makes Emit return at once, while slices already laid keep moving and fading.
  if (c == 1.0f || w->st_Direction.z < kTrgpCos10) {
    d->pu32_SliceFlags[d->u32_CurrentSlice] = 0;
    return;
  }
  // 4.
  const f32 s1 = w->st_Side.z < 0.0f ? s * (1.0f - c) : s;
  const f32 innerLift = w->f32_InnerLift * s1;
  const f32 s2 = (1.0f - (1.0f - c) / 2.0f) * s;
  const f32 outerSide = w->f32_OuterSideSpeed * s2, innerSide = w->f32_InnerSideSpeed * s2;
  // dd is the lean of the owner's X axis towards the frame's Y. Its sign chooses which side is
  // boosted: at -1 the left side speed is halved and the right one is 9 times its base plus a
  // third, and at +1 the two swap, with a third taken off.
  const f32 dd = trgp_Dot(ownerX, y);
  f32 a, b, e, f;
  if (dd <= 0.0f) {
    a = (dd / 2.0f + 1.0f) * outerSide;
    b = (dd / 2.0f + 1.0f) * w->f32_OuterLift * s1;
    e = innerSide * (1.0f - 8.0f * dd) + 1.0f / 3.0f;
    f = (1.0f - 2.0f * dd) * innerLift + 1.0f / 3.0f;
  } else {
    a = (8.0f * dd + 1.0f) * outerSide - 1.0f / 3.0f;
    b = (2.0f * dd + 1.0f) * w->f32_OuterLift * s1 - 1.0f / 3.0f;
    e = (1.0f - dd / 2.0f) * innerSide;
    f = (1.0f - dd / 2.0f) * innerLift;
  }
  // The fourth power keeps the colour almost full until the owner is far from the surface: c = 0.5
  // still gives 0.9375, while the width factor k below is then 0.75.
  const f32 c4 = 1.0f - c * c * c * c;
  const u32 base = COLOR_u32_Blend(d->st_Template.u32_Color, 0xFFFFFFFF, 0.75f);
  const u32 left = COLOR_u32_Blend(0, base, (dd / 4.0f + 1.0f) * c4 * t);
  const u32 right = COLOR_u32_Blend(0, base, (1.0f - dd / 4.0f) * c4 * t);
  const f32 k = 1.0f - c * c, ad = std::fabs(dd);
  const f32 o1 = k * (4.0f * ad + 1.0f) * w->f32_OuterHalfWidth;
  const f32 o2 = k * (2.0f * ad + 1.0f) * w->f32_MiddleHalfWidth;
  const f32 o3 = k * (ad + 1.0f) * w->f32_InnerHalfWidth;
  const f32 zs = trgp_Dot(z, w->st_Side);
  // At most one of q and r is above zero, so the tilt of the side vector raises either the left
  // three points or the right three.
  const f32 q = zs > 0.0f ? zs : 0.0f, r = -zs > 0.0f ? -zs : 0.0f;
  b += a * q;
  f += r * e;
  const f32 floor = w->af32_FloorParts[0] + w->af32_FloorParts[1];
  // 5.
  const f32 v = w->f32_Speed, j = w->f32_Jitter;
  struct Shape {
    MTH_tt_Vector3 position, velocity;
    f32 share;
    u32 colour;
  };
  const Shape shapes[6] = {
      {{-o1, h0, o1 * q}, {-1.5f * a, v, b}, 2.0f, left},     {{-o2, h0, o2 * q}, {-a, v, 1.5f * b}, 1.0f, left},
      {{-o3, h0, o3 * q}, {2.0f, v, 0.0f}, 1.0f, left},       {{o3, h0, r * o3}, {-2.0f, v, 0.0f}, 1.0f, right},
      {{o2, h0, r * o2}, {e, v, 1.5f * f}, 1.0f, right},      {{o1, h0, r * o1}, {1.5f * e, v, f}, 2.0f, right}};
  for (u32 i = 0; i < 6; ++i) {
    TRG_tt_ProfilePoint& p = d->pst_Points[i];
    p.st_Position = shapes[i].position;
    // The jitter share is taken off the base velocity, so the drawn speed stays between 1 - j and
    // 1 of the target. With j = 0.15, a speed of 60 and a share of 2, points leave at 102 to 120.
    p.st_Velocity = trgp_Scale(shapes[i].velocity, shapes[i].share * (1.0f - j));
    p.st_VelocityJitter = trgp_Scale(shapes[i].velocity, shapes[i].share * j);
    if (i == 2 || i == 3) p.st_PositionJitter = {0.0f, 0.0f, 0.0f};
    p.u32_Color = shapes[i].colour;
    p.f32_Floor = floor;
  }
  // 6.
  d->st_FrameX = x, d->st_FrameY = y, d->st_FrameZ = z;
  // The origin slides from the owner along the frame's Z towards the floor. With Z straight up, an
  // owner at height 5 and a floor at 2 give an origin at height 2.
  d->st_FrameOrigin = trgp_Sub(position, trgp_Scale(z, z.z * (position.z - floor)));
  d->pu32_SliceFlags[d->u32_CurrentSlice] = 1;
}

// ---- Every frame.

void TRG::Profiler_ApplyAlways() {
  // The order within a frame matters. RunKind sets the points and frame that Emit reads and may
  // build the buffers, so the active flag is tested after it. Move comes before Emit, so a new
  // slice is not moved in the frame it is laid. PrepareIndices needs the final flags.
  TRG_tt_ProfilerData* d = pt_Profiler();
  if (d == nullptr) return;
  Profiler_RunKind();
  if (d->u32_Active == 0) return;
  Profiler_Move();
  Profiler_Emit();
  Profiler_PrepareIndices();
}

void TRG::Profiler_Move() {
  TRG_tt_ProfilerData* d = pt_Profiler();
  if (d == nullptr || d->u32_Active == 0) return;
  const f32 dt = TIM_gf_DT;
  // Damping is given per sixtieth of a second and raised to the elapsed steps, so it does not
  // depend on the frame rate: 0.2 over a thirtieth of a second leaves 0.8 squared, or 0.64.
  const f32 steps = dt * 60.0f;
  const MTH_tt_Vector3 k = {std::pow(1.0f - d->st_Damping.x, steps), std::pow(1.0f - d->st_Damping.y, steps),
                            std::pow(1.0f - d->st_Damping.z, steps)};
  const MTH_tt_Matrix44* rotation = d->u32_FollowObject != 0 ? pt_OwnerRotation() : nullptr;
  const u32 points = d->u32_PointCount;
  for (u32 i = 0; i < d->u32_SliceCount; ++i) {
    if (d->pu32_SliceFlags[i] == 0) continue;
    for (u32 n = 0; n < points; ++n) {
      TRG_tt_ProfileState& s = d->pst_States[i * points + n];
      // The acceleration is read from the working profile rather than from the state, so changing
      // it also bends slices already laid.
      MTH_tt_Vector3 acceleration = d->pst_Points[n].st_Acceleration;
      if (rotation != nullptr) acceleration = trgp_Rotate(acceleration, *rotation);
      s.st_Velocity.z += d->f32_Gravity * dt;
      s.st_Velocity = trgp_Add(s.st_Velocity, trgp_Scale(acceleration, dt));
      s.st_Position = trgp_Add(s.st_Position, trgp_Scale(s.st_Velocity, dt));
      // Only the position is held at the floor. The downward velocity stays and is reduced by the
      // damping alone.
      if (s.st_Position.z < s.f32_Floor) s.st_Position.z = s.f32_Floor;
      s.st_Velocity = {s.st_Velocity.x * k.x, s.st_Velocity.y * k.y, s.st_Velocity.z * k.z};
      // The top byte drops by 2 per call, whatever the frame time, and stops below 4, so it cannot
      // borrow past zero. From the 0xE0 that an all-ones colour gets in Emit, it reaches 2 after
      // 111 calls.
      if ((s.u32_Color & 0xFC000000u) != 0) s.u32_Color -= 0x02000000u;
    }
  }
}

void TRG::Profiler_Emit() {
  TRG_tt_ProfilerData* d = pt_Profiler();
  if (d == nullptr || d->u32_Active == 0) return;
  const u32 slices = d->u32_SliceCount, points = d->u32_PointCount;
  u32* flags = d->pu32_SliceFlags;
  // A zero flag on the current slice is how the spray and the scripts pause emission.
  if (flags[d->u32_CurrentSlice] == 0) return;
  // 1.
  const u32 next = (d->u32_CurrentSlice + 1) % slices;
  // The flag moves on with the ring, so emission carries on by itself. With a hold, the step is
  // undone and the same slice is written again: from slice 3 the ring goes to 4 and back to 3, and
  // the flag left on 4 is cleared further down.
  flags[next] = flags[d->u32_CurrentSlice];
  d->u32_CurrentSlice = next;
  if (d->u32_Hold != 0) d->u32_CurrentSlice = (d->u32_CurrentSlice + slices - 1) % slices;
  const u32 cur = d->u32_CurrentSlice;
  // 2.
  TRG_tt_ProfileState* states = d->pst_States + cur * points;
  for (u32 n = 0; n < points; ++n) {
    const TRG_tt_ProfilePoint& p = d->pst_Points[n];
    TRG_tt_ProfileState& s = states[n];
    s.st_Position = trgp_InFrame(*d, p.st_Position, p.st_PositionJitter, d->st_FrameOrigin);
    s.st_Velocity = trgp_InFrame(*d, p.st_Velocity, p.st_VelocityJitter, {0.0f, 0.0f, 0.0f});
    if (d->u32_ComputeNormals == 0) {
      s.st_Normal = d->st_Normal;
      std::memcpy(s.af32_Rotation, d->af32_Rotation, sizeof s.af32_Rotation);
    }
    // Clearing the low five bits makes the top byte a multiple of 0x20, the step used for ageing
    // below.
    s.u32_Color = p.u32_Color & ~0x1F000000u;
    s.f32_Floor = p.f32_Floor;
  }
  // 3.
  d->u32_Hold = 0;
  const u32 previous = (cur + slices - 1) % slices;
  // Slice 0 skips the spacing test, so the ring always moves on from it. The same goes for the
  // first slice after a break.
  if (cur != 0 && flags[previous] != 0) {
    const TRG_tt_ProfileState* before = d->pst_States + previous * points;
    const MTH_tt_Vector3 a = trgp_Scale(trgp_Add(states[0].st_Position, states[points - 1].st_Position), 0.5f);
    const MTH_tt_Vector3 b = trgp_Scale(trgp_Add(before[0].st_Position, before[points - 1].st_Position), 0.5f);
    const MTH_tt_Vector3 gap = trgp_Sub(a, b);
    // A slice far enough from the previous one is kept, and the slices after it in the ring, which
    // are the oldest, each lose a step of 0x20. Up to nine are aged, so the tail fades out before
    // it is overwritten.
    if (std::sqrt(trgp_Dot(gap, gap)) >= d->f32_MinSpacing) {
      for (u32 i = 1; i <= 9 && i < slices; ++i) {
        TRG_tt_ProfileState* older = d->pst_States + ((cur + i) % slices) * points;
        for (u32 n = 0; n < points; ++n)
          if ((older[n].u32_Color & 0xE0000000u) != 0) older[n].u32_Color -= 0x20000000u;
      }
    } else {
      // Too close to the previous slice: the next frame rewrites this one, so the head follows the
      // owner without using up the ring.
      d->u32_Hold = 1;
    }
  }
  // 4.
  flags[(cur + 1) % slices] = 0;
  // 5.
  if (d->u32_ComputeNormals == 0) return;
  for (u32 i = 0; i < slices; ++i) {
    if (flags[i] == 0) continue;
    // The next slice is the neighbour while it is live; the newest one has an empty slice after it
    // and looks back instead.
    const u32 after = (i + 1) % slices, nb = flags[after] != 0 ? after : (i + slices - 1) % slices;
    TRG_tt_ProfileState* here = d->pst_States + i * points;
    const TRG_tt_ProfileState* there = d->pst_States + nb * points;
    for (u32 k = 0; k < d->u32_SegmentCount; ++k) {
      const TRG_tt_ProfileSegment& seg = d->pst_Segments[k];
      const MTH_tt_Vector3 a = trgp_Normalised(trgp_Sub(here[seg.u32_Second].st_Position, here[seg.u32_First].st_Position));
      for (const u32 end : {seg.u32_First, seg.u32_Second}) {
        const MTH_tt_Vector3 b = trgp_Normalised(trgp_Sub(there[end].st_Position, here[end].st_Position));
        // The new direction is averaged with the stored normal, which smooths it over frames. A
        // point shared by two segments takes a share from both in turn.
        here[end].st_Normal =
            trgp_Normalised(trgp_Scale(trgp_Add(here[end].st_Normal, trgp_Cross(a, b)), 0.5f));
      }
    }
  }
}

void TRG::Profiler_PrepareIndices() {
  TRG_tt_ProfilerData* d = pt_Profiler();
  if (d == nullptr || d->u32_Active == 0) return;
  u32* flags = d->pu32_SliceFlags;
  const u32 slices = d->u32_SliceCount;
  // Starting from the last flag lets a strip run across the end of the ring. The empty slice Emit
  // leaves after the current one keeps the newest slice from being joined to the oldest.
  u32 previous = flags[slices - 1], filled = 0, joined = 0;
  for (u32 i = 0; i < slices; ++i) {
    const u32 flag = flags[i];
    if (flag != 0) {
      if (previous != 0) ++joined;
      // The flag now also carries the slice's first vertex, shifted up by one, while the low bit
      // keeps it nonzero even for vertex 0. With 6 points, the third live slice gets 12 * 2 + 1 =
      // 25.
      flags[i] = (d->u32_PointCount * filled * 2) | 1;
      ++filled;
    }
    previous = flag;
  }
  // Each segment between two joined slices makes two triangles. Three live slices in a row with 6
  // points and 5 segments give 2 joins, 20 triangles and 18 vertices.
  d->u32_TriangleCount = d->u32_SegmentCount * joined * 2;
  d->u32_VertexCount = d->u32_PointCount * filled;
}

// ---- Duplication and parameters.

void TRG::Profiler_Duplicate(TRG* copy) const {
  // The copy must already hold a profiler record, otherwise nothing is done.
  const TRG_tt_ProfilerData* from = mo_Profiler.Get();
  TRG_tt_ProfilerData* to = copy->mo_Profiler.Get();
  if (from == nullptr || to == nullptr) return;
  *to = *from;
  // The record copy brought over pointers to the source's arrays. They are cleared before anything
  // allocates, so that the two trails never share a buffer.
  to->pst_Spray = nullptr;
  to->pst_Points = to->pst_StoredPoints = nullptr;
  to->pst_Segments = to->pst_StoredSegments = nullptr;
  to->pu32_SliceFlags = nullptr;
  to->pst_States = nullptr;
  to->u32_Active = 0;
  if (from->pst_Spray != nullptr) {
    copy->mo_Spray = MEM_Owned<TRG_tt_SprayState>::Alloc();
    if (copy->mo_Spray) *copy->mo_Spray = *from->pst_Spray;
    to->pst_Spray = copy->mo_Spray.Get();
  }
  copy->mu32_ProfStoredPointAlloc = copy->mu32_ProfStoredSegmentAlloc = 0;
  copy->Profiler_AllocStored();
  // AllocStored may have zeroed the counts and has reset most fields, so the contents are copied
  // after it and only when the counts still agree.
  if (to->u32_StoredPointCount == from->u32_StoredPointCount && from->u32_StoredPointCount != 0)
    std::memcpy(to->pst_StoredPoints, from->pst_StoredPoints, from->u32_StoredPointCount * sizeof(TRG_tt_ProfilePoint));
  if (to->u32_StoredSegmentCount == from->u32_StoredSegmentCount && from->u32_StoredSegmentCount != 0)
    std::memcpy(to->pst_StoredSegments, from->pst_StoredSegments,
                from->u32_StoredSegmentCount * sizeof(TRG_tt_ProfileSegment));
  // The copy gets an empty ring of the same size, filled from the stored profile. Slices already
  // laid and edits made only to the working points stay with the source.
  copy->Profiler_AllocWorking();
  copy->Profiler_Commit();
}

TRG_tt_ProfilePoint* TRG::pt_ProfilerSelectedPoint() const {
  const TRG_tt_ProfilerData* d = pt_Profiler();
  return d != nullptr && d->pst_Points != nullptr && d->u32_SelectedPoint < d->u32_PointCount
             ? &d->pst_Points[d->u32_SelectedPoint]
             : nullptr;
}

TRG_tt_ProfileSegment* TRG::pt_ProfilerSelectedSegment() const {
  const TRG_tt_ProfilerData* d = pt_Profiler();
  return d != nullptr && d->pst_Segments != nullptr && d->u32_SelectedSegment < d->u32_SegmentCount
             ? &d->pst_Segments[d->u32_SelectedSegment]
             : nullptr;
}

void TRG::Profiler_IFVSeti(i32 field, i32 value) {
  TRG_tt_ProfilerData* d = pt_Profiler();
  if (d == nullptr) return;
  // A negative value turns into a very large unsigned one, so the upper bound tests below refuse
  // it as well.
  const u32 v = static_cast<u32>(value);
  switch (field) {
    case 100:
    case 101:
    case 102: {
      u32& count = field == 100 ? d->u32_PointCount : field == 101 ? d->u32_SegmentCount : d->u32_SliceCount;
      // Setting the same count again keeps the running trail. A real change restarts it with
      // zeroed points and segments, so a script sets the counts first and fills the profile
      // afterwards.
      if (count == v && d->u32_Active != 0) return;
      count = v;
      // The working buffers always match the counts: a change makes them
      // again.
      d->u32_Active = 0;
      Profiler_AllocWorking();
      return;
    }
    case 103:
      if (d->u32_Active == 0) return;
      d->pu32_SliceFlags[d->u32_CurrentSlice] = v;
      // Writing 0 cuts the trail: the current slice becomes a gap and the next one is used when
      // emission resumes.
      if (v == 0) d->u32_CurrentSlice = (d->u32_CurrentSlice + 1) % d->u32_SliceCount;
      return;
    case 104:
      if (v < d->u32_PointCount) d->u32_SelectedPoint = v;
      return;
    case 105:
      if (v < d->u32_SegmentCount) d->u32_SelectedSegment = v;
      return;
    case 106:
    case 107:
      if (TRG_tt_ProfileSegment* s = pt_ProfilerSelectedSegment())
        if (v < d->u32_PointCount) (field == 106 ? s->u32_First : s->u32_Second) = v;
      return;
    case 109:
    case 110:
      if (TRG_tt_ProfilePoint* p = pt_ProfilerSelectedPoint()) (field == 109 ? p->u32_Color : p->u32_Extra) = v;
      return;
    case 111: d->u16_VSteps = static_cast<u16>(v); return;
    default: return;
  }
}

// The field numbers are separate for each value type: 100 is gravity here but the point count in
// IFVSeti.
void TRG::Profiler_IFVSetf(i32 field, f32 value) {
  TRG_tt_ProfilerData* d = pt_Profiler();
  if (d == nullptr) return;
  if (field == 100) d->f32_Gravity = value;
  if (field == 104) d->f32_MinSpacing = value;
  if (TRG_tt_ProfileSegment* s = pt_ProfilerSelectedSegment()) {
    if (field == 101) s->f32_U0 = value;
    if (field == 102) s->f32_U1 = value;
  }
  if (TRG_tt_ProfilePoint* p = pt_ProfilerSelectedPoint())
    if (field == 103) p->f32_Floor = value;
}

void TRG::Profiler_IFVSetv(i32 field, const MTH_tt_Vector3* value) {
  TRG_tt_ProfilerData* d = pt_Profiler();
  if (d == nullptr || value == nullptr) return;
  // These fields belong to the whole trail and work without a selected point. The others need one
  // and write the working profile, which a later commit overwrites from the stored one.
  switch (field) {
    case 102: d->st_Damping = *value; return;
    case 103: d->st_FrameX = *value; return;
    case 104: d->st_FrameY = *value; return;
    case 105: d->st_FrameZ = *value; return;
    case 106: d->st_FrameOrigin = *value; return;
    default: break;
  }
  TRG_tt_ProfilePoint* p = pt_ProfilerSelectedPoint();
  if (p == nullptr) return;
  if (field == 100) p->st_Position = *value;
  if (field == 101) p->st_Velocity = *value;
  if (field == 107) p->st_PositionJitter = *value;
  if (field == 108) p->st_VelocityJitter = *value;
}
