// Bone-ribbon trails (mode 4): ribbon records, rings of point pairs sampled
// at a fixed period, stop, freeze and hide, width modes.

#include <cmath>
#include <cstring>

#include "base/timer/tim_frame_timer.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/effects/trg_modifier.h"
#include "visual/k3d_display.h"
#include "world/obj_object.h"

namespace {

// Lower bound for the sampling period: the starting value in XMen_Init, and enforced again on
// every apply because the field can change in between.
constexpr f32 kTrgxMinPeriod = 0.0005f;
// Far above any usable period, so the next apply finds the timer expired, takes a fresh slot and
// sets the timer back to zero.
constexpr f32 kTrgxTimerRestart = 1e13f;

MTH_tt_Vector3 trgx_Add(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MTH_tt_Vector3 trgx_Sub(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MTH_tt_Vector3 trgx_Scale(const MTH_tt_Vector3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
MTH_tt_Vector3 trgx_Normalised(MTH_tt_Vector3 v) {
  const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector comes back unchanged instead of being divided by zero, so a ribbon that has not
  // moved gets a zero axis.
  return length > 0.0f ? trgx_Scale(v, 1.0f / length) : v;
}
MTH_tt_Vector3 trgx_Cross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  MTH_tt_Vector3 out;
  MTH_Vec3CrossProduct(&out, &a, &b);
  return out;
}
MTH_tt_Vector3 trgx_Row(const MTH_tt_Matrix44& m, u32 row) {
  if (row == 0) return {m.m00, m.m01, m.m02};
  if (row == 1) return {m.m10, m.m11, m.m12};
  return {m.m20, m.m21, m.m22};
}
MTH_tt_Vector3 trgx_Mid(const TRG_tt_PointPair& p) {
  return {(p.st_A.x + p.st_B.x) * 0.5f, (p.st_A.y + p.st_B.y) * 0.5f, (p.st_A.z + p.st_B.z) * 0.5f};
}

}  // namespace

// Sets up the mode record and one ribbon with default settings. Exponent 3 means 8 samples per
// ribbon, but the ring itself is only allocated by XMen_Reinit.
void TRG::XMen_Init() {
  if (TRG_p_ZeroedArray(mo_XMen, 1) == nullptr) return;
  TRG_tt_XMenData& d = *mo_XMen;
  d.f32_Period = kTrgxMinPeriod;
  d.u32_Exponent = 3;
  d.u32_Color = 0xFFFFFFFF;
  b_XMen_AllocRibbons(1);
}

// Replaces the ribbons with `count` default ones and returns 0 when nothing was changed. Existing
// offsets, lengths and directions are lost, so callers that need them must set them again.
u32 TRG::b_XMen_AllocRibbons(u32 count) {
  TRG_tt_XMenData* d = mo_XMen.Get();
  // Every ribbon draws at least 16 vertices of the 16-bit range.
  if (d == nullptr || count == 0 || count > TRG_kMaxRibbonVertices / 16) return 0;
  // Allocated into a local first: if this fails, the old ribbons and ring stay in place and
  // usable.
  MEM_Owned<TRG_tt_XMenBone> ribbons;
  if (TRG_p_ZeroedArray(ribbons, count) == nullptr) return 0;
  for (u32 r = 0; r < count; ++r) {
    ribbons[r].f32_Length = 1.0f;
    ribbons[r].st_Direction = {1.0f, 0.0f, 0.0f};
    ribbons[r].u32_State = TRG_kBoneRunning;
  }
  mo_XMenRibbons = std::move(ribbons);
  d->pst_Ribbons = mo_XMenRibbons.Get();
  d->u32_RibbonCount = count;
  mu32_XMenRibbonAlloc = count;
  // The ring belongs to the old ribbons: none until the next Reinit.
  mo_XMenRing.Reset();
  mo_XMenScratch.Reset();
  d->pst_Ring = d->pst_Scratch = nullptr;
  d->u32_RingLength = 0;
  return 1;
}

// Brings ribbon count, exponent and buffers back into agreement after settings changed, then
// restarts every ribbon. If the new ribbon count cannot be allocated, it falls back to the
// previous count, or to one.
void TRG::XMen_Reinit() {
  TRG_tt_XMenData* d = mo_XMen.Get();
  if (d == nullptr) return;
  if (d->u32_RibbonCount == 0) d->u32_RibbonCount = 1;
  if (d->u32_RibbonCount != mu32_XMenRibbonAlloc && b_XMen_AllocRibbons(d->u32_RibbonCount) == 0)
    b_XMen_AllocRibbons(mu32_XMenRibbonAlloc != 0 ? mu32_XMenRibbonAlloc : 1);
  if (d->u32_Exponent < 1) d->u32_Exponent = 1;
  if (d->u32_Exponent > TRG_kMaxRingExponent) d->u32_Exponent = TRG_kMaxRingExponent;
  // Ribbons x 8 x 2^exponent vertices stay within 16-bit indices.
  const auto fits = [d] { return static_cast<u64>(d->u32_RibbonCount) * 8 * (1u << d->u32_Exponent) <= TRG_kMaxRibbonVertices; };
  // A large exponent drops straight to 8 before the single steps, so 10 becomes 8 even where 9
  // would fit. Exponent 1 needs 16 vertices per ribbon, which the limit in b_XMen_AllocRibbons
  // already guarantees.
  if (!fits() && d->u32_Exponent > 8) d->u32_Exponent = 8;
  while (!fits() && d->u32_Exponent > 1) --d->u32_Exponent;
  const u32 length = 1u << d->u32_Exponent;
  // One block holds all rings: ribbon r owns the pairs from r * length up to (r + 1) * length.
  d->pst_Ring = TRG_p_ZeroedArray(mo_XMenRing, d->u32_RibbonCount * length);
  d->pst_Scratch = TRG_p_ZeroedArray(mo_XMenScratch, 4 * length);
  // Both buffers or neither. The zero length makes XMen_ApplyAlways return early, and the reinit
  // flag stays set because it is cleared only at the end.
  if (!mo_XMenRing || !mo_XMenScratch) {
    mo_XMenRing.Reset();
    mo_XMenScratch.Reset();
    d->pst_Ring = d->pst_Scratch = nullptr;
    d->u32_RingLength = 0;
    return;
  }
  d->u32_RingLength = length;
  // Keeps the write position inside a ring that may have shrunk: head 12 with length 8 becomes 4.
  d->u32_Head %= length;
  for (u32 r = 0; r < d->u32_RibbonCount; ++r) {
    TRG_tt_XMenBone& b = d->pst_Ribbons[r];
    b.u32_FrozenSlot = 0;
    b.u32_State = TRG_kBoneRunning;
    std::memset(&b.st_Frozen, 0, sizeof b.st_Frozen);
  }
  mb_XMenNeedsReinit = 0;
}

void TRG::XMen_Destroy() {
  mo_XMenRibbons.Reset();
  mo_XMenRing.Reset();
  mo_XMenScratch.Reset();
  mo_XMen.Reset();
  mu32_XMenRibbonAlloc = 0;
}

// Returns null for an index outside the ribbons. A negative index turns into a huge unsigned value
// and fails the same test; the allocated count is checked too, because the requested count may run
// ahead of it until XMen_Reinit.
TRG_tt_XMenBone* TRG::pt_XMenRibbon(i32 ribbon) const {
  const TRG_tt_XMenData* d = pt_XMen();
  if (d == nullptr || d->pst_Ribbons == nullptr || static_cast<u32>(ribbon) >= d->u32_RibbonCount ||
      static_cast<u32>(ribbon) >= mu32_XMenRibbonAlloc)
    return nullptr;
  return &d->pst_Ribbons[ribbon];
}

// Computes the ribbon's current point from its offset and the owner's matrix, and the direction in
// which its width extends. An unknown width mode leaves `axis` untouched, so the caller must
// initialise it.
void TRG::XMen_ComputeBonePoint(TRG_tt_XMenBone& ribbon, const MTH_tt_Vector3& previous, u32 widthMode,
                                MTH_tt_Vector3* point, MTH_tt_Vector3* axis) const {
  OBJ* owner = po_Owner();
  const MTH_tt_TrMatrix* m = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  MTH_tt_TrMatrix identity{};
  if (m == nullptr) {
    MTH_TrMatrixSetIdentity(&identity);
    m = &identity;
  }
  MTH_TrMatrixVertex3Transform(point, m, &ribbon.st_Offset);
  const MTH_tt_Matrix44& s = m->t_Scaled;
  switch (widthMode) {
    case 0: *axis = trgx_Row(s, 2); break;
    case 1: *axis = trgx_Row(s, 1); break;
    case 2: *axis = trgx_Row(s, 0); break;
    case 3:
      if (K3D_gpo_Display != nullptr) {
        const K3D_Camera& c = K3D_gpo_Display->mo_Camera;
        *axis = {c.pt_GetXAxis()->z, c.pt_GetYAxis()->z, c.pt_GetZAxis()->z};
      }
      break;
    case 4: *axis = trgx_Row(s, 0); break;
    case 5: *axis = trgx_Row(s, 1); break;
    case 6: *axis = trgx_Row(s, 2); break;
    case 7: {
      // Normalised in place, so this changes the stored ribbon although the method is const.
      ribbon.st_Direction = trgx_Normalised(ribbon.st_Direction);
      MTH_TrMatrixVec3Transform(axis, m, &ribbon.st_Direction);
      break;
    }
    default: break;
  }
  // These modes turn the width perpendicular to both the chosen axis and the movement since the
  // previous sample. Without movement the result is zero and both ends of the pair coincide.
  if (widthMode >= 3 && widthMode <= 6) *axis = trgx_Normalised(trgx_Cross(*axis, trgx_Sub(*point, previous)));
}

void TRG::XMen_ApplyAlways() {
  TRG_tt_XMenData* d = pt_XMen();
  if (d == nullptr || d->u32_RibbonCount == 0 || d->pst_Ring == nullptr || d->u32_RingLength == 0) return;
  const u32 length = d->u32_RingLength;
  const u32 ribbons = d->u32_RibbonCount < mu32_XMenRibbonAlloc ? d->u32_RibbonCount : mu32_XMenRibbonAlloc;
  // 1. The display's frame number tells frames without an apply; without a
  // display every apply is the next frame.
  d->u32_FrameCounter = K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetFrameCounter() : d->u32_FrameCounter + 1;
  const bool gap = d->u32_LastFrame != d->u32_FrameCounter - 1;
  if (gap) {
    d->u32_Head = 0;
    d->f32_Timer = kTrgxTimerRestart;
  }
  // 2.
  if (d->f32_Period < kTrgxMinPeriod) d->f32_Period = kTrgxMinPeriod;
  d->f32_Timer += TIM_gf_DT;
  // Until the period has passed, the head steps back and the newest sample is rewritten, so the
  // ribbon's tip follows the owner every frame. With period 0.1 and steps of 0.04, the timer reads
  // 0.04 and 0.08 (rewrite), then 0.12 (new slot, timer back to 0).
  if (d->f32_Timer < d->f32_Period)
    d->u32_Head = (d->u32_Head + length - 1) % length;
  else
    d->f32_Timer = 0.0f;
  // 3.
  const u32 head = d->u32_Head, before = (head + length - 1) % length;
  const bool centred = (d->u32_Flags & TRG_kXMenCentred) != 0;
  for (u32 r = ribbons; r-- > 0;) {
    TRG_tt_XMenBone& b = d->pst_Ribbons[r];
    TRG_tt_PointPair* ring = d->pst_Ring + r * length;
    TRG_tt_PointPair& e = ring[head];
    const TRG_tt_PointPair& q = ring[before];
    // A stopped ribbon feeds its frozen pair into the ring, so the tail catches up with the end.
    // The slot just before the freezing one is overwritten last; once it holds the frozen point,
    // the ribbon is hidden.
    if (b.u32_State == TRG_kBoneStopped) {
      const MTH_tt_Vector3& at = ring[b.u32_FrozenSlot % length].st_A;
      if (at.x == b.st_Frozen.st_A.x && at.y == b.st_Frozen.st_A.y && at.z == b.st_Frozen.st_A.z)
        b.u32_State = TRG_kBoneHidden;
      e = b.st_Frozen;
      continue;
    }
    // With centred ribbons neither end lies on the path, so the midpoint gives the previous
    // position; otherwise end A is that position.
    const MTH_tt_Vector3 p0 = d->u32_WidthMode == 3 || centred ? trgx_Mid(q) : q.st_A;
    MTH_tt_Vector3 p = {0, 0, 0}, axis = {0, 0, 0};
    XMen_ComputeBonePoint(b, p0, d->u32_WidthMode, &p, &axis);
    if (d->u32_WidthMode == 3) {
      e.st_A = e.st_B = p;
    } else if (centred) {
      e.st_A = trgx_Sub(p, trgx_Scale(axis, b.f32_Length * 0.5f));
      e.st_B = trgx_Add(p, trgx_Scale(axis, b.f32_Length * 0.5f));
    } else {
      e.st_A = p;
      e.st_B = trgx_Add(p, trgx_Scale(axis, b.f32_Length));
    }
    if (b.u32_State == TRG_kBoneStopping) {
      b.st_Frozen = e;
      b.u32_FrozenSlot = before;
      b.u32_State = TRG_kBoneStopped;
    }
  }
  // 4.
  d->u32_Head = (d->u32_Head + 1) % length;
  // 5.
  if (gap) {
    // After a gap the old samples are stale: filling the ring with the newest pair prevents a
    // streak from the former position.
    for (u32 r = 0; r < ribbons; ++r) {
      TRG_tt_PointPair* ring = d->pst_Ring + r * length;
      const TRG_tt_PointPair newest = ring[head];
      for (u32 i = 0; i < length; ++i) ring[i] = newest;
    }
    d->u32_Head = 0;
    d->f32_Timer = kTrgxTimerRestart;
  }
  // 6.
  d->u32_LastFrame = d->u32_FrameCounter;
  // 7.
  if (d->u32_WidthMode != 3 || d->pst_Scratch == nullptr || K3D_gpo_Display == nullptr) return;
  const MTH_tt_Vector3 cz = *K3D_gpo_Display->mo_Camera.pt_GetZAxis();
  for (u32 r = 0; r < ribbons; ++r) {
    TRG_tt_PointPair* ring = d->pst_Ring + r * length;
    const f32 width = d->pst_Ribbons[r].f32_Length;
    if (centred)
      for (u32 i = 0; i < length; ++i) ring[i].st_A = trgx_Mid(ring[i]);
    // The axes first (into the scratch), from the points before any moves.
    for (u32 i = 0; i < length; ++i) {
      // The head now marks the oldest slot, which has no predecessor, so it looks forward. With
      // length 8 and head 3, slot 2 is the newest, and a backward step from slot 3 would span the
      // whole ribbon.
      const MTH_tt_Vector3 step = i == d->u32_Head ? trgx_Sub(ring[(i + 1) % length].st_A, ring[i].st_A)
                                                  : trgx_Sub(ring[i].st_A, ring[(i + length - 1) % length].st_A);
      d->pst_Scratch[i].st_A = trgx_Normalised(trgx_Cross(cz, step));
    }
    for (u32 i = 0; i < length; ++i) {
      const MTH_tt_Vector3 a = ring[i].st_A, axis = d->pst_Scratch[i].st_A;
      if (centred) {
        ring[i].st_A = trgx_Sub(a, trgx_Scale(axis, width * 0.5f));
        ring[i].st_B = trgx_Add(a, trgx_Scale(axis, width * 0.5f));
      } else {
        ring[i].st_B = trgx_Add(a, trgx_Scale(axis, width));
      }
    }
  }
}

// Copies settings, not the trail's history: the copy needs its own mode record beforehand and gets
// its ring from its next XMen_Reinit.
void TRG::XMen_Duplicate(TRG* copy) const {
  const TRG_tt_XMenData* from = mo_XMen.Get();
  TRG_tt_XMenData* to = copy->mo_XMen.Get();
  if (from == nullptr || to == nullptr) return;
  *to = *from;
  // The record copy also took over pointers into the source's memory; they are cleared before the
  // copy allocates its own.
  to->pst_Ribbons = nullptr;
  to->pst_Ring = to->pst_Scratch = nullptr;
  to->u32_RingLength = 0;
  copy->mu32_XMenRibbonAlloc = 0;
  const u32 count = from->u32_RibbonCount < mu32_XMenRibbonAlloc ? from->u32_RibbonCount : mu32_XMenRibbonAlloc;
  if (count != 0 && copy->b_XMen_AllocRibbons(count) != 0) {
    for (u32 r = 0; r < count; ++r) {
      TRG_tt_XMenBone& b = to->pst_Ribbons[r];
      const TRG_tt_XMenBone& s = from->pst_Ribbons[r];
      b.u32_Bone = s.u32_Bone;
      b.f32_Length = s.f32_Length;
      b.st_Offset = s.st_Offset;
      b.st_Direction = s.st_Direction;
    }
  }
  copy->mb_XMenNeedsReinit = 1;
}
