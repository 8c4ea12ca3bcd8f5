/*
 * Finds which axis-aligned boxes overlap by keeping their integer endpoints sorted on up to three
 * axes and noting each time two endpoints change order. A reference goes into a slot, its
 * endpoints start at the right end of each axis list, and a later sort re-keys them and slides
 * them into place. Each slide flips a pair bit in the space, and when a pair's bit count reaches
 * or leaves the number of axes, both overlap lists are updated. Sorting either covers a whole
 * space or only the references on its moved list. The manager sizes the three spaces from the
 * configuration, and the last functions turn spheres and radii into boxes to feed in.
 */
#include "modifiers/collision/snp_broadphase.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "math/bv/bv_box_geometry.h"
#include "math/math_transforms.h"

namespace {

SnP_Manager* gpo_SnPManager = nullptr;

// The growth SetBox gives every side: one key step.
constexpr f64 kBoxGrowth = 0.01;

f32& Coord(MTH_tt_Vector3& v, u32 axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
f32 Coord(const MTH_tt_Vector3& v, u32 axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

u32 b_OnList(const TOOvector<SnP_Reference*>& list, SnP_Reference* ref) {
  return list.x_Find(ref) != kTOO_BadIndex ? 1u : 0u;
}

// An entry that is not on the list is ignored. The ordered removal keeps the remaining entries in
// sequence, which the pending list relies on to recycle and free its oldest entry first.
void RemoveFromList(TOOvector<SnP_Reference*>* list, SnP_Reference* ref) {
  const u32 i = list->x_Find(ref);
  if (i != kTOO_BadIndex) list->RemoveAtOrdered(i);
}

constexpr u32 kBitCount3[8] = {0, 1, 1, 2, 1, 2, 2, 3};
u32 u32_BitCount3(u32 bits) { return kBitCount3[bits & 7u]; }

}  // namespace

// ---- Keys

i32 SnP_i32_Key(f32 v) {
  // For example 1.239 gives 123 and -1.239 gives -123. A coordinate of 30000000 scales to
  // 3000000000, fails the range check and ends up with the lowest key, -2147483647.
  const f32 scaled = static_cast<f32>(static_cast<f64>(v) * 100.0);
  i32 key;
  // The conversion is defined only inside the 32-bit range; NaN fails both
  // comparisons.
  if (static_cast<f64>(scaled) > -2147483649.0 && static_cast<f64>(scaled) < 2147483648.0)
    key = static_cast<i32>(scaled);
  else
    key = static_cast<i32>(0x80000000u);
  if (key == 0x7FFFFFFF) key = 0x7FFFFFFE;
  if (key == static_cast<i32>(0x80000000u)) key = static_cast<i32>(0x80000001u);
  return key;
}

// The tracked box is relative to the owner, so the position is added at the moment of keying: a
// box min of -0.5 at position 10 gives 9.5 and key 950. The position is read through a stored
// pointer, so it must stay valid for as long as it is set.
void SnP_Endpoint::UpdateKey() {
  f32 v = *pf32_Tracked;
  if ((u32_Flags & SnP_kEndpointPositioned) != 0 && po_Owner->pf32_Position != nullptr)
    v = static_cast<f32>(static_cast<f64>(po_Owner->pf32_Position[u32_Axis()]) + static_cast<f64>(v));
  i32_Key = SnP_i32_Key(v);
}

// ---- Axis

void SnP_Axis::Place(u32 index, const SnP_Endpoint& endpoint) {
  // Lists change only through this write, so that the owner's stored index stays in step. The slot
  // is axis times 2, plus 1 for a max: the z max is slot 5.
  mpst_Endpoints[index] = endpoint;
  const u32 slot = mu32_Axis * 2 + ((endpoint.u32_Flags & SnP_kEndpointMax) != 0 ? 1u : 0u);
  endpoint.po_Owner->au16_Endpoints[slot] = static_cast<u16>(index);
}

// The pair's bit of this axis is set (a pair may begin to overlap) or
// cleared (it may stop).
void SnP_Axis::SetPairBit(SnP_Reference* a, SnP_Reference* b) {
  // The pair joins the lists only when this bit completes the set. Comparing with the axis count
  // instead of 3 keeps the test right for a space built with fewer axes.
  u32 after;
  mpo_Space->ChangeAxisBit(a, b, mu32_Axis, 1, nullptr, &after);
  if (after == mpo_Space->mu16_AxisCount) {
    a->mo_Overlaps.x_Add(b);
    b->mo_Overlaps.x_Add(a);
  }
}

void SnP_Axis::ClearPairBit(SnP_Reference* a, SnP_Reference* b) {
  // The count before the change is the one that matters: only a pair that had a bit on each axis
  // in use was on the lists.
  u32 before;
  mpo_Space->ChangeAxisBit(a, b, mu32_Axis, 0, &before, nullptr);
  if (before == mpo_Space->mu16_AxisCount) {
    RemoveFromList(&a->mo_Overlaps, b);
    RemoveFromList(&b->mo_Overlaps, a);
  }
}

void SnP_Axis::PassLeft(const SnP_Endpoint& moving, const SnP_Endpoint& left) {
  // A min moving left past another's max means the two intervals now meet: with A at 500 to 600
  // and B at 100 to 200, moving A's min to 150 passes 200 and sets the bit. A max moving left past
  // a min separates them. Min past min and max past max change nothing.
  if ((moving.u32_Flags & SnP_kEndpointMin) != 0 && (left.u32_Flags & SnP_kEndpointMax) != 0)
    SetPairBit(moving.po_Owner, left.po_Owner);
  else if ((moving.u32_Flags & SnP_kEndpointMax) != 0 && (left.u32_Flags & SnP_kEndpointMin) != 0)
    ClearPairBit(moving.po_Owner, left.po_Owner);
}

// Mirror of PassLeft: going right, a max that passes a min starts an overlap on this axis, and a
// min that passes a max ends it.
void SnP_Axis::PassRight(const SnP_Endpoint& moving, const SnP_Endpoint& right) {
  if ((moving.u32_Flags & SnP_kEndpointMax) != 0 && (right.u32_Flags & SnP_kEndpointMin) != 0)
    SetPairBit(moving.po_Owner, right.po_Owner);
  else if ((moving.u32_Flags & SnP_kEndpointMin) != 0 && (right.u32_Flags & SnP_kEndpointMax) != 0)
    ClearPairBit(moving.po_Owner, right.po_Owner);
}

u32 SnP_Axis::SlideLeft(u32 index) {
  // A copy is needed because the first shift overwrites this slot. Neighbours move one place right
  // until the gap reaches the final position, where the copy is written.
  const SnP_Endpoint moving = mpst_Endpoints[index];
  u32 j = index;
  while (j > 0) {
    const SnP_Endpoint& left = mpst_Endpoints[j - 1];
    // Equal keys do not pass, so endpoints that merely touch keep their order and their pair bit.
    // An endpoint also stops at its own partner, so a reference's min stays to the left of its
    // max.
    if (!(moving.i32_Key < left.i32_Key) || left.po_Owner == moving.po_Owner) break;
    PassLeft(moving, left);
    Place(j, left);
    --j;
  }
  if (j != index) Place(j, moving);
  return j;
}

u32 SnP_Axis::SlideRight(u32 index) {
  const SnP_Endpoint moving = mpst_Endpoints[index];
  const u32 count = mpo_Space->mu16_EndpointCount;
  u32 j = index;
  while (j + 1 < count) {
    const SnP_Endpoint& right = mpst_Endpoints[j + 1];
    if (!(right.i32_Key < moving.i32_Key) || right.po_Owner == moving.po_Owner) break;
    PassRight(moving, right);
    Place(j, right);
    ++j;
  }
  if (j != index) Place(j, moving);
  return j;
}

// Insertion sort: everything left of i is already in order when endpoint i is re-keyed, so only a
// slide to the left is ever needed. Endpoints of marked references keep their old key but can
// still be shifted by others.
void SnP_Axis::Sort() {
  const u32 count = mpo_Space->mu16_EndpointCount;
  SnP_Endpoint* e = mpst_Endpoints.Get();
  for (u32 i = 0; i < count; ++i) {
    if ((e[i].po_Owner->mu32_Flags & SnP_kRefMarked) == 0) e[i].UpdateKey();
    if (i != 0 && e[i].i32_Key < e[i - 1].i32_Key) SlideLeft(i);
  }
}

// Relies on the rest of the list being in order by its stored keys, as only this reference's two
// endpoints are re-keyed.
void SnP_Axis::UpdateReference(SnP_Reference* ref) {
  const u32 count = mpo_Space->mu16_EndpointCount;
  SnP_Endpoint* e = mpst_Endpoints.Get();
  u32 minIndex = ref->au16_Endpoints[mu32_Axis * 2];
  // The leading endpoint has to go first, because a slide stops at the partner. Moving left, the
  // min leads and clears the way for the max.
  e[minIndex].UpdateKey();
  u32 minSlidLeft = 0;
  if (minIndex != 0 && e[minIndex].i32_Key < e[minIndex - 1].i32_Key) {
    SlideLeft(minIndex);
    minSlidLeft = 1;
  }
  const u32 maxIndex = ref->au16_Endpoints[mu32_Axis * 2 + 1];
  e[maxIndex].UpdateKey();
  if (maxIndex != 0 && e[maxIndex].i32_Key < e[maxIndex - 1].i32_Key)
    SlideLeft(maxIndex);
  else if (maxIndex + 1 < count && e[maxIndex + 1].i32_Key < e[maxIndex].i32_Key)
    SlideRight(maxIndex);
  // Moving right, the min waits until the max has gone. For a box going from 100..200 to 500..600
  // past one at 300..400, a min sent first would stop at its own max; sent last, it passes 400 and
  // clears the bit the max had set.
  minIndex = ref->au16_Endpoints[mu32_Axis * 2];
  if (!minSlidLeft && minIndex + 1 < count && e[minIndex + 1].i32_Key < e[minIndex].i32_Key) SlideRight(minIndex);
}

void SnP_Axis::AddEndpoints(SnP_Reference* ref) {
  const u32 at = mpo_Space->mu16_EndpointCount;
  const u32 axisBits = mu32_Axis << SnP_kEndpointAxisShift;
  // The endpoints point into the reference's own st_Box, so the reference must stay at its address
  // while it is listed. Starting at the right end matches pair bits that are all zero: sliding
  // left, the min sets bits and the max then clears those that do not hold.
  Place(at, {ref, &Coord(ref->st_Box.t_Min, mu32_Axis), SnP_kNewMinKey, axisBits | SnP_kEndpointMin});
  Place(at + 1, {ref, &Coord(ref->st_Box.t_Max, mu32_Axis), SnP_kNewMaxKey, axisBits | SnP_kEndpointMax});
}

void SnP_Axis::RemoveEndpoints(SnP_Reference* ref) {
  u32 count = mpo_Space->mu16_EndpointCount;
  for (u32 which = 0; which < 2; ++which) {
    // The index is read again for the max, since taking out the min moved it one place left. With
    // min at 2 and max at 5 of 8, the max is found at 4 of 7.
    const u32 index = ref->au16_Endpoints[mu32_Axis * 2 + which];
    // The last endpoint in use needs no shift.
    for (u32 k = index; k + 1 < count; ++k) Place(k, mpst_Endpoints[k + 1]);
    --count;
  }
}

// ---- Reference

void SnP_Reference::SetBox(const MTH_tt_Box* box) {
  st_Box = *box;
  for (u32 a = 0; a < 3; ++a) {
    Coord(st_Box.t_Min, a) = static_cast<f32>(static_cast<f64>(Coord(box->t_Min, a)) - kBoxGrowth);
    Coord(st_Box.t_Max, a) = static_cast<f32>(static_cast<f64>(Coord(box->t_Max, a)) + kBoxGrowth);
  }
}

// The pointer names a place in the list, not a fixed endpoint: after the next slide that place may
// hold another reference's endpoint.
SnP_Endpoint* SnP_Reference::pst_MinEndpoint(u32 axis) const {
  SnP_Axis* list = mpo_Space->mapo_Axes[axis].get();
  return list != nullptr ? &list->mpst_Endpoints[au16_Endpoints[axis * 2]] : nullptr;
}

SnP_Endpoint* SnP_Reference::pst_MaxEndpoint(u32 axis) const {
  SnP_Axis* list = mpo_Space->mapo_Axes[axis].get();
  return list != nullptr ? &list->mpst_Endpoints[au16_Endpoints[axis * 2 + 1]] : nullptr;
}

// The flag is stored in the endpoint records and travels with them as they slide. The pointer is
// kept, not the three values, so later sorts pick up the owner's new position by themselves.
void SnP_Reference::SetPosition(const f32* position) {
  pf32_Position = position;
  for (u32 a = 0; a < 3; ++a) {
    for (SnP_Endpoint* e : {pst_MinEndpoint(a), pst_MaxEndpoint(a)}) {
      if (e == nullptr) continue;
      if (position != nullptr)
        e->u32_Flags |= SnP_kEndpointPositioned;
      else
        e->u32_Flags &= ~SnP_kEndpointPositioned;
    }
  }
}

void SnP_Reference::SetPreviousPosition(const f32* position) {
  pf32_PreviousPosition = position;
  if (position != nullptr)
    mu32_Flags |= SnP_kRefSwept;
  else
    mu32_Flags &= ~SnP_kRefSwept;
}

// Example on one axis: box -1..1, now at 10 and previously at 4. The world extents are 9..11 and
// 3..5, joined 3..11, which relative to 10 is -7..1. The result is relative because UpdateKey adds
// the position again. A null position counts as the origin.
void SnP_Reference::ComputeSweptBox() {
  const f32 zero[3] = {0.0f, 0.0f, 0.0f};
  const f32* p = pf32_Position != nullptr ? pf32_Position : zero;
  const f32* q = pf32_PreviousPosition != nullptr ? pf32_PreviousPosition : zero;
  MTH_tt_Box swept = st_Box;
  for (u32 a = 0; a < 3; ++a) {
    const f64 nowMin = static_cast<f64>(Coord(st_Box.t_Min, a)) + p[a];
    const f64 thenMin = static_cast<f64>(Coord(st_SavedBox.t_Min, a)) + q[a];
    const f64 nowMax = static_cast<f64>(Coord(st_Box.t_Max, a)) + p[a];
    const f64 thenMax = static_cast<f64>(Coord(st_SavedBox.t_Max, a)) + q[a];
    Coord(swept.t_Min, a) = static_cast<f32>((nowMin < thenMin ? nowMin : thenMin) - p[a]);
    Coord(swept.t_Max, a) = static_cast<f32>((nowMax > thenMax ? nowMax : thenMax) - p[a]);
  }
  // The plain box must be saved before it is overwritten: it is restored after the sort and serves
  // as the previous box next time. A second call without that restore would save the widened box
  // instead.
  st_SavedBox = st_Box;
  st_Box = swept;
}

// Endpoints, pair bits and other references' lists are not touched here, so the caller must have
// detached the reference or be tearing down the whole space.
void SnP_Reference::Free() {
  mo_Overlaps.Destroy();
  delete this;
}

// ---- Space

SnP_Space::~SnP_Space() {
  Destroy();
  ReleaseLists();
}

u32 SnP_Space::Init(u16 index, u32 axisX, u32 axisY, u32 axisZ, u32 capacity, u32 onDemand) {
  mu16_Index = index;
  if (capacity <= 8) capacity = 8;
  if (capacity > 65535) capacity = 65535;
  mu16_Capacity = static_cast<u16>(capacity);
  mu32_OnDemand = onDemand;
  const u32 n = u32_SlotCount();
  if (!mpo_Slots) {
    mpo_Slots = MEM_Owned<SnP_Reference*>::Alloc(n);
    if (!mpo_Slots) return 0;
    // A null slot means free, so the table has to start zeroed.
    std::memset(static_cast<void*>(mpo_Slots.Get()), 0, sizeof(SnP_Reference*) * n);
    const u32 requested[3] = {axisX, axisY, axisZ};
    for (u32 a = 0; a < 3; ++a) {
      if (requested[a] == 0) continue;
      std::unique_ptr<SnP_Axis> axis(new SnP_Axis);
      if (axis == nullptr) return 0;
      axis->mpst_Endpoints = MEM_Owned<SnP_Endpoint>::Alloc(mu16_Capacity);
      if (!axis->mpst_Endpoints) return 0;
      std::memset(static_cast<void*>(axis->mpst_Endpoints.Get()), 0, sizeof(SnP_Endpoint) * mu16_Capacity);
      axis->mpo_Space = this;
      axis->mu32_Axis = a;
      mapo_Axes[a] = std::move(axis);
      // This count is the number of pair bits that makes an overlap, so it must match the axis
      // lists actually created.
      ++mu16_AxisCount;
    }
  }
  if (!mpu32_PairBits) {
    // Each pair's three bits are kept twice, in the row of each member (bit
    // 3 (s N + t) for slots s and t), so that a sliding endpoint reads the
    // row of its own reference; one word to spare at the end lets a pair's
    // bits be read from two words wherever they lie.
    const u64 words = (static_cast<u64>(n) * n * 3 + 31) / 32 + 1;
    // The byte size must fit in 32 bits. A capacity of 4096 endpoints gives 2048 slots, 12582912
    // bits and 393217 words with the spare one.
    if (words > 0xFFFFFFFFu / sizeof(u32)) return 0;
    mpu32_PairBits = MEM_Owned<u32>::Alloc(static_cast<u32>(words));
    if (!mpu32_PairBits) return 0;
    std::memset(mpu32_PairBits.Get(), 0, static_cast<std::size_t>(words) * sizeof(u32));
    mu32_PairWords = static_cast<u32>(words);
  }
  return 1;
}

u32 SnP_Space::u32_PairBit(const SnP_Reference* a, const SnP_Reference* b) const {
  // Fits in 32 bits even at the largest capacity: 32767 slots put the last pair's first bit at
  // 3221028864.
  return 3 * (static_cast<u32>(a->mu16_Slot) * u32_SlotCount() + b->mu16_Slot);
}

u32 SnP_Space::u32_PairBits(const SnP_Reference* a, const SnP_Reference* b) const {
  const u32 first = u32_PairBit(a, b);
  const u32* words = mpu32_PairBits.Get();
  // Three bits may straddle two words: starting at bit 30, they take bits 30 and 31 of one word
  // and bit 0 of the next. Joining both words in 64 bits handles either case with one shift.
  const u64 window = words[first >> 5] | static_cast<u64>(words[(first >> 5) + 1]) << 32;
  return static_cast<u32>(window >> (first & 31)) & 7u;
}

void SnP_Space::WritePairBit(const SnP_Reference* a, const SnP_Reference* b, u32 axis, u32 set) {
  u32* words = mpu32_PairBits.Get();
  // Both rows are written so that reading the pair from either member gives the same bits.
  for (const u32 bit : {u32_PairBit(a, b) + axis, u32_PairBit(b, a) + axis}) {
    if (set != 0)
      words[bit >> 5] |= 1u << (bit & 31);
    else
      words[bit >> 5] &= ~(1u << (bit & 31));
  }
}

// Changes bits only; the caller must use the counts to keep the overlap lists in step.
void SnP_Space::UpdatePairBits(SnP_Reference* a, SnP_Reference* b, u32 set, u32 x, u32 y, u32 z, u32* before,
                               u32* after) {
  u32 bits = u32_PairBits(a, b);
  if (before != nullptr) *before = u32_BitCount3(bits);
  const u32 axes[3] = {x, y, z};
  for (u32 k = 0; k < 3; ++k) {
    if (axes[k] == 0) continue;
    WritePairBit(a, b, k, set);
    bits = set != 0 ? bits | (1u << k) : bits & ~(1u << k);
  }
  if (after != nullptr) *after = u32_BitCount3(bits);
}

void SnP_Space::ChangeAxisBit(const SnP_Reference* a, const SnP_Reference* b, u32 axis, u32 set, u32* before,
                              u32* after) {
  const u32 bits = u32_PairBits(a, b);
  const u32 changed = set != 0 ? bits | (1u << axis) : bits & ~(1u << axis);
  if (before != nullptr) *before = u32_BitCount3(bits);
  if (after != nullptr) *after = u32_BitCount3(changed);
  // Skipping the write when nothing changes saves touching the other member's row, which lies
  // elsewhere in the table.
  if (changed != bits) WritePairBit(a, b, axis, set);
}

SnP_Reference* SnP_Space::AddReference() {
  if (!mo_PendingRemovals.b_IsEmpty()) {
    // A recycled reference keeps its slot, box, endpoints and pairs, so nothing is appended. Its
    // former owner's pointers are cleared, and the next sort corrects the pairs as its endpoints
    // slide.
    SnP_Reference* ref = mo_PendingRemovals[0];
    MarkForRemoval(ref, 0);
    ref->SetPosition(nullptr);
    ref->SetPreviousPosition(nullptr);
    ref->po_OwnerObject = nullptr;
    ref->po_OwnerModifier = nullptr;
    SetMoved(ref, 1);
    return ref;
  }
  const u32 n = u32_SlotCount();
  u32 slot = 0;
  while (slot < n && mpo_Slots[slot] != nullptr) ++slot;
  // Two records are appended per axis, so both must fit.
  if (slot == n || mu16_EndpointCount + 2u > mu16_Capacity) {
    CFG_Report("[SnP]ERR0001: Broad-phase space %u is full (%u references): the reference is not registered\n",
               static_cast<u32>(mu16_Index), n);
    return nullptr;
  }
  SnP_Reference* ref = new SnP_Reference;
  if (ref == nullptr) {
    CFG_Report("[SnP]ERR0002: No memory for a reference of broad-phase space %u\n", static_cast<u32>(mu16_Index));
    return nullptr;
  }
  ref->mpo_Space = this;
  ref->mu16_Slot = static_cast<u16>(slot);
  MTH_BoxInit(&ref->st_Box);
  MTH_BoxInit(&ref->st_SavedBox);
  mpo_Slots[slot] = ref;
  for (const std::unique_ptr<SnP_Axis>& axis : mapo_Axes)
    if (axis != nullptr) axis->AddEndpoints(ref);
  // Raised only after the loop, because each axis uses the old count as the index to append at.
  mu16_EndpointCount = static_cast<u16>(mu16_EndpointCount + 2);
  SetMoved(ref, 1);
  return ref;
}

void SnP_Space::SetMoved(SnP_Reference* ref, u32 on) {
  if (ref == nullptr) return;
  if (on != 0) {
    // The flag also guards against listing a reference twice.
    if ((ref->mu32_Flags & SnP_kRefMoved) != 0) return;
    ref->mu32_Flags |= SnP_kRefMoved;
    // A marked reference keeps the flag and goes back on the list when it is
    // recycled.
    if ((ref->mu32_Flags & SnP_kRefMarked) == 0) mo_Moved.x_Add(ref);
  } else {
    ref->mu32_Flags &= ~SnP_kRefMoved;
    RemoveFromList(&mo_Moved, ref);
  }
}

void SnP_Space::MarkForRemoval(SnP_Reference* ref, u32 on) {
  if (on != 0) {
    if ((ref->mu32_Flags & SnP_kRefMarked) != 0) return;
    // The reference leaves the moved list but keeps its moved flag, which is how unmarking knows
    // to put it back. Its endpoints and overlaps stay, so list walkers must check the mark.
    RemoveFromList(&mo_Moved, ref);
    ref->mu32_Flags |= SnP_kRefMarked;
    mo_PendingRemovals.x_Add(ref);
  } else {
    if ((ref->mu32_Flags & SnP_kRefMarked) == 0) return;
    ref->mu32_Flags &= ~SnP_kRefMarked;
    RemoveFromList(&mo_PendingRemovals, ref);
    if ((ref->mu32_Flags & SnP_kRefMoved) != 0 && !b_OnList(mo_Moved, ref)) mo_Moved.x_Add(ref);
  }
}

void SnP_Space::RemoveReference(SnP_Reference* ref, u32 free) {
  if (ref == nullptr) return;
  if (free == 0)
    MarkForRemoval(ref, 1);
  else
    FreeReference(ref);
}

// Needs the reference's slot number, so it must run before the slot is given up. It also leaves
// the bits zero for the slot's next user.
void SnP_Space::RemovePairs(SnP_Reference* ref) {
  const u32 n = u32_SlotCount();
  for (u32 s = 0; s < n; ++s) {
    SnP_Reference* other = mpo_Slots[s];
    if (other == nullptr || other == ref) continue;
    u32 before;
    UpdatePairBits(ref, other, 0, 1, 1, 1, &before, nullptr);
    if (before == mu16_AxisCount) {
      RemoveFromList(&ref->mo_Overlaps, other);
      RemoveFromList(&other->mo_Overlaps, ref);
    }
  }
}

void SnP_Space::FreeReference(SnP_Reference* ref) {
  // Unmarking can put the reference back on the moved list, so SetMoved has to come after it;
  // otherwise that list would keep a pointer to freed memory.
  MarkForRemoval(ref, 0);
  SetMoved(ref, 0);
  RemovePairs(ref);
  for (const std::unique_ptr<SnP_Axis>& axis : mapo_Axes)
    if (axis != nullptr) axis->RemoveEndpoints(ref);
  // Lowered once, after each axis has closed its gaps using the old count.
  mu16_EndpointCount = static_cast<u16>(mu16_EndpointCount - 2);
  mpo_Slots[ref->mu16_Slot] = nullptr;
  ref->mu16_Slot = SnP_kNoSlot;
  ref->mo_Overlaps.Clear();
  ref->Free();
}

void SnP_Space::FlushPendingRemovals(u32 n) {
  // Freeing takes the entry off the list, so index 0 is the next oldest each time round.
  for (u32 i = 0; i < n && !mo_PendingRemovals.b_IsEmpty(); ++i) FreeReference(mo_PendingRemovals[0]);
}

void SnP_Space::UpdateReference(SnP_Reference* ref) {
  const u32 swept = (ref->mu32_Flags & SnP_kRefSwept) != 0;
  if (swept) ref->ComputeSweptBox();
  for (const std::unique_ptr<SnP_Axis>& axis : mapo_Axes)
    if (axis != nullptr) axis->UpdateReference(ref);
  // The widened box is only for keying; the plain one comes back at once so the next sweep starts
  // from it.
  if (swept) ref->st_Box = ref->st_SavedBox;
}

void SnP_Space::FlushMoved() {
  // Sorting one reference never changes the list, so it is walked in order
  // and emptied at the end.
  for (u32 i = 0; i < mo_Moved.u32_GetCount(); ++i) {
    SnP_Reference* ref = mo_Moved[i];
    UpdateReference(ref);
    // Without this, a later SetMoved would return early and the reference would never be listed
    // again.
    ref->mu32_Flags &= ~SnP_kRefMoved;
  }
  mo_Moved.Clear();
}

void SnP_Space::RestoreSweptBoxes() {
  const u32 n = u32_SlotCount();
  for (u32 s = 0; s < n; ++s) {
    SnP_Reference* ref = mpo_Slots[s];
    if (ref != nullptr && (ref->mu32_Flags & SnP_kRefSwept) != 0) ref->st_Box = ref->st_SavedBox;
  }
}

// Swept boxes must be in place before the first axis is sorted and stay until the last one is
// done, since each axis reads its own coordinate from them.
void SnP_Space::Update() {
  const u32 n = u32_SlotCount();
  for (u32 s = 0; s < n; ++s) {
    SnP_Reference* ref = mpo_Slots[s];
    if (ref != nullptr && (ref->mu32_Flags & SnP_kRefSwept) != 0) ref->ComputeSweptBox();
  }
  for (const std::unique_ptr<SnP_Axis>& axis : mapo_Axes)
    if (axis != nullptr) axis->Sort();
  RestoreSweptBoxes();
}

void SnP_Space::Destroy() {
  if (!mpo_Slots) return;
  const u32 n = u32_SlotCount();
  for (u32 s = 0; s < n; ++s) {
    if (mpo_Slots[s] == nullptr) continue;
    // No unlinking one by one: the other references and their overlap lists go too, and the
    // endpoint count drops to zero below.
    mpo_Slots[s]->Free();
    mpo_Slots[s] = nullptr;
  }
  mu16_EndpointCount = 0;
  mo_PendingRemovals.Clear();
  mo_Moved.Clear();
}

void SnP_Space::ReleaseLists() {
  mo_PendingRemovals.Destroy();
  mo_Moved.Destroy();
}

// ---- Manager

SnP_Manager* SnP_Manager::po_Get() {
  if (gpo_SnPManager != nullptr) return gpo_SnPManager;
  SnP_Manager* manager = new SnP_Manager;
  if (manager == nullptr) return nullptr;
  if (manager->Init() == 0) {
    delete manager;
    return nullptr;
  }
  // Stored only once Init has succeeded, so after a failure the next call tries again.
  gpo_SnPManager = manager;
  return manager;
}

SnP_Manager* SnP_Manager::po_GetIfExists() { return gpo_SnPManager; }

void SnP_Manager::ResetSingleton() { gpo_SnPManager = nullptr; }

u32 SnP_Manager::Init() {
  static const char* const kKeys[kSpaceCount] = {"SNP_SizeColmapZDM", "SNP_SizeZDE", "SNP_SizeMisc"};
  static const u32 kDefaults[kSpaceCount] = {1024, 1024, 128};
  mu32_SpaceCount = kSpaceCount;
  for (u32 i = 0; i < kSpaceCount; ++i) {
    // On a failure part way, the spaces already built are freed by the manager's destructor when
    // po_Get deletes it.
    std::unique_ptr<SnP_Space> space(new SnP_Space);
    if (space == nullptr) return 0;
    u32 found = 0;
    u32 size = CFG_GetVal(kKeys[i], &found);
    if (found == 0) size = kDefaults[i];
    // Widened to 64 bits so that a huge configured size is capped rather than wrapping. The
    // default 1024 gives 4096 endpoints per axis and 2048 references; 128 gives 512 and 256.
    const u64 capacity = static_cast<u64>(size) * 4;
    if (!space->Init(static_cast<u16>(i), 1, 1, 1, capacity > 65535 ? 65535u : static_cast<u32>(capacity),
                     i == 0 ? 1u : 0u))
      return 0;
    mapo_Spaces[i] = std::move(space);
  }
  return 1;
}

void SnP_Manager::Destroy() {
  for (std::unique_ptr<SnP_Space>& space : mapo_Spaces) {
    if (space == nullptr) continue;
    space->Destroy();
    space->ReleaseLists();
    space.reset();
  }
  // With the count at zero, po_Space returns null for any index.
  mu32_SpaceCount = 0;
}

// ---- Box producers

namespace {

void BoxAroundTurnedCentre(MTH_tt_Box* out, const MTH_tt_Vector3* centre, f32 r, const MTH_tt_TrMatrix* matrix,
                           u32 scaled) {
  // A negative radius would put the min above the max.
  if (r < 0.0f) r = -r;
  if (scaled != 0) {
    MTH_tt_TrMatrix copy = *matrix;
    MTH_tt_Matrix44 scale;
    MTH_TrMatrixGetScale(&scale, &copy);
    // Using the largest of the three factors keeps the box big enough on each axis: radius 2 with
    // factors 1, 3 and 2 becomes 6.
    f32 largest = scale.m00;
    if (scale.m11 > largest) largest = scale.m11;
    if (scale.m22 > largest) largest = scale.m22;
    r = static_cast<f32>(static_cast<f64>(r) * largest);
  }
  MTH_tt_Vector3 c;
  MTH_TrMatrixVec3Transform(&c, matrix, centre);
  out->t_Min = {static_cast<f32>(static_cast<f64>(c.x) - r), static_cast<f32>(static_cast<f64>(c.y) - r),
                static_cast<f32>(static_cast<f64>(c.z) - r)};
  out->t_Max = {static_cast<f32>(static_cast<f64>(c.x) + r), static_cast<f32>(static_cast<f64>(c.y) + r),
                static_cast<f32>(static_cast<f64>(c.z) + r)};
}

}  // namespace

void SnP_BoxFromSphere(MTH_tt_Box* out, const MTH_tt_Sphere* sphere, const MTH_tt_TrMatrix* matrix, u32 scaled) {
  BoxAroundTurnedCentre(out, &sphere->t_Center, sphere->f32_Radius, matrix, scaled);
  out->t_Center = sphere->t_Center;
}

void SnP_BoxFromRadii(MTH_tt_Box* out, const MTH_tt_Vector3* centre, const MTH_tt_Vector3* radii,
                      const MTH_tt_TrMatrix* matrix, u32 scaled) {
  // One radius serves for all axes, so the box covers the shape however it is turned: radii 1, 4
  // and 2 give 4 on each side of the centre.
  f32 r = radii->x;
  if (radii->y > r) r = radii->y;
  if (radii->z > r) r = radii->z;
  BoxAroundTurnedCentre(out, centre, r, matrix, scaled);
}
