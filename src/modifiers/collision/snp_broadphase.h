// The sweep-and-prune broad phase: for every registered reference an
// axis-aligned box in world space and the list of the references of the same
// space whose boxes overlap it.
//
// Boxes are kept as integer endpoints (hundredths of a world unit) sorted on
// the three world axes. When a box moves its endpoints slide along the sorted
// lists, and every endpoint of another reference they pass toggles that
// pair's bit for the axis; a pair whose three bits are set overlaps and each
// member is on the other's overlap list. Narrow phases walk their
// reference's overlap list, skipping references marked for removal.
//
// One manager holds three spaces:
//   0  collision maps and dynamics volumes ("SNP_SizeColmapZDM", 1024),
//      sorted on demand (SnP_Space::FlushMoved, by the dynamics);
//   1  detection zones ("SNP_SizeZDE", 1024), sorted every frame;
//   2  detection zones placed there ("SNP_SizeMisc", 128), sorted every frame.
// A space of configured size S holds 4 S endpoints per axis (at least 8, at
// most 65535), hence 2 S references.
//
// Registering modifiers: AddReference; SetPosition with the owner's global
// translation and SetPreviousPosition with its previous one; the owner
// fields; then, whenever the shape or rotation changes, SetBox and SetMoved.
// RemoveReference with free = 0 when the owner stops applying (the reference
// stays sorted and may be recycled by the next registration), with free = 1
// when the modifier goes for good.
//
// Endpoints are kept by index in their axis list: a reference records the
// index of each of its six endpoints, and every move of an endpoint updates
// it.
#pragma once

#include <memory>

#include "base/containers/too_vector.h"
#include "base/memory/mem_owned.h"
#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class OBJ;
class MDF;
class SnP_Reference;
class SnP_Space;

// Endpoint flags.
inline constexpr u32 SnP_kEndpointMin = 0x1;
inline constexpr u32 SnP_kEndpointMax = 0x2;
inline constexpr u32 SnP_kEndpointPositioned = 0x8;  // the owner's position is added
inline constexpr u32 SnP_kEndpointAxisShift = 30;

// Reference flags.
inline constexpr u32 SnP_kRefMoved = 0x2;
inline constexpr u32 SnP_kRefMarked = 0x4;
inline constexpr u32 SnP_kRefSwept = 0x10;

// Keys of a new reference's endpoints (the largest: they start at the right
// end of each list and slide into place at the next sort).
inline constexpr i32 SnP_kNewMinKey = 0x7FFFFFFD;
inline constexpr i32 SnP_kNewMaxKey = 0x7FFFFFFE;

inline constexpr u16 SnP_kNoSlot = 0xFFFF;

// The sort key of a coordinate: v x 100 in double precision rounded to f32,
// truncated toward zero; outside the 32-bit range (or not a number) it is
// 0x80000000 by an explicit range check. 0x7FFFFFFF becomes 0x7FFFFFFE and
// 0x80000000 becomes 0x80000001.
i32 SnP_i32_Key(f32 v);

struct SnP_Endpoint {
  SnP_Reference* po_Owner;
  f32* pf32_Tracked;  // the owner's box min or max on this axis
  i32 i32_Key;
  u32 u32_Flags;

  u32 u32_Axis() const { return u32_Flags >> SnP_kEndpointAxisShift; }
  // Recomputes the key from the tracked coordinate (plus the owner's
  // position with flag 0x8).
  void UpdateKey();
};

class SnP_Axis : public MEM_Allocator_S {
 public:
  // Re-keys every endpoint (unless its owner is marked for removal) and
  // insertion-sorts the list, passing endpoints by the passing rules.
  void Sort();
  // Re-keys and re-places the two endpoints of one reference.
  void UpdateReference(SnP_Reference* ref);
  // Appends ref's min and max endpoints at the end of the list (keys
  // 0x7FFFFFFD and 0x7FFFFFFE); the caller raises the space's count.
  void AddEndpoints(SnP_Reference* ref);
  // Takes ref's two endpoints out of the list, shifting the rest left; the
  // caller lowers the space's count.
  void RemoveEndpoints(SnP_Reference* ref);

  // The endpoint passes its left (right) neighbour: pair bits and overlap
  // lists change as the passing rules say.
  void PassLeft(const SnP_Endpoint& moving, const SnP_Endpoint& left);
  void PassRight(const SnP_Endpoint& moving, const SnP_Endpoint& right);
  // Slides the endpoint at index left (right) while the passing rules allow;
  // its new index.
  u32 SlideLeft(u32 index);
  u32 SlideRight(u32 index);

  MEM_Owned<SnP_Endpoint> mpst_Endpoints;  // E records, the first `count` in use
  SnP_Space* mpo_Space = nullptr;
  u32 mu32_Axis = 0;

 private:
  void Place(u32 index, const SnP_Endpoint& endpoint);
  void SetPairBit(SnP_Reference* a, SnP_Reference* b);
  void ClearPairBit(SnP_Reference* a, SnP_Reference* b);
};

class SnP_Reference : public MEM_Allocator_S {
 public:
  // Copies the box and grows it by 0.01 on every side.
  void SetBox(const MTH_tt_Box* box);
  // The owner's current translation (three floats), or null; sets or clears
  // endpoint flag 0x8 on all six endpoints.
  void SetPosition(const f32* position);
  // The owner's previous translation, or null; sets or clears flag 0x10.
  void SetPreviousPosition(const f32* position);
  // The box widened to cover the previous placement (saved box at the
  // previous position) and the current one, relative to the position; the
  // current box is kept as the saved box.
  void ComputeSweptBox();
  // The endpoint of an axis (0 x, 1 y, 2 z) as it sits in its list.
  SnP_Endpoint* pst_MinEndpoint(u32 axis) const;
  SnP_Endpoint* pst_MaxEndpoint(u32 axis) const;
  // Empties the overlap list and frees the reference.
  void Free();

  OBJ* po_OwnerObject = nullptr;
  MDF* po_OwnerModifier = nullptr;
  MTH_tt_Box st_Box{};
  // Indices of the min and max endpoint on x, then y, then z.
  u16 au16_Endpoints[6] = {};
  MTH_tt_Box st_SavedBox{};
  u32 mu32_Flags = 0;
  TOOvector<SnP_Reference*> mo_Overlaps;
  u16 mu16_Slot = SnP_kNoSlot;
  const f32* pf32_Position = nullptr;
  const f32* pf32_PreviousPosition = nullptr;
  SnP_Space* mpo_Space = nullptr;
};

class SnP_Space : public MEM_Allocator_S {
 public:
  ~SnP_Space();
  // Sizes the space: capacity = endpoints per axis (raised to 8, lowered to
  // 65535); one axis list per requested axis. 0 when the storage cannot be
  // had (the space is left empty).
  u32 Init(u16 index, u32 axisX, u32 axisY, u32 axisZ, u32 capacity, u32 onDemand);
  // Registers a reference: recycles the oldest one marked for removal, else
  // takes the first free slot. Null when no slot is free (one error is
  // reported; the caller stays unregistered).
  SnP_Reference* AddReference();
  // free = 0: marks ref for removal (deferred, recyclable); else takes it
  // out at once and frees it. Null does nothing.
  void RemoveReference(SnP_Reference* ref, u32 free);
  void MarkForRemoval(SnP_Reference* ref, u32 on);
  // Puts ref on the moved list (on != 0) or takes it off.
  void SetMoved(SnP_Reference* ref, u32 on);
  // Re-sorts every reference of the moved list and empties it.
  void FlushMoved();
  // Re-sorts one reference (swept box included).
  void UpdateReference(SnP_Reference* ref);
  // Full re-sort: swept boxes, the x, y and z lists, boxes restored.
  void Update();
  void RestoreSweptBoxes();
  // Frees up to n references marked for removal, oldest first.
  void FlushPendingRemovals(u32 n);
  // Sets (set != 0) or clears the pair's bits of the axes whose argument is
  // non-zero; before and after (each may be null) receive the number of the
  // pair's three bits set before and after.
  void UpdatePairBits(SnP_Reference* a, SnP_Reference* b, u32 set, u32 x, u32 y, u32 z, u32* before, u32* after);
  // Clears every pair of ref, taking overlapping pairs off both lists.
  void RemovePairs(SnP_Reference* ref);
  // The sorts' form of UpdatePairBits: one axis's bit (a is the reference
  // whose endpoint moves: its row is read).
  void ChangeAxisBit(const SnP_Reference* a, const SnP_Reference* b, u32 axis, u32 set, u32* before, u32* after);
  // Frees every reference.
  void Destroy();
  // Frees the pending and moved lists.
  void ReleaseLists();

  u32 u32_SlotCount() const { return mu16_Capacity / 2u; }
  SnP_Reference* po_Slot(u32 slot) const { return mpo_Slots[slot]; }
  // The first of the pair's three bits in the row of a, and the three bits.
  u32 u32_PairBit(const SnP_Reference* a, const SnP_Reference* b) const;
  u32 u32_PairBits(const SnP_Reference* a, const SnP_Reference* b) const;

  TOOvector<SnP_Reference*> mo_PendingRemovals;
  TOOvector<SnP_Reference*> mo_Moved;
  u16 mu16_EndpointCount = 0;
  u16 mu16_Index = 0;
  u16 mu16_Capacity = 0;
  u16 mu16_AxisCount = 0;
  MEM_Owned<SnP_Reference*> mpo_Slots;
  MEM_Owned<u32> mpu32_PairBits;
  u32 mu32_PairWords = 0;
  std::unique_ptr<SnP_Axis> mapo_Axes[3];
  u32 mu32_OnDemand = 0;

 private:
  void FreeReference(SnP_Reference* ref);
  // Sets or clears the axis's bit of the pair in both rows.
  void WritePairBit(const SnP_Reference* a, const SnP_Reference* b, u32 axis, u32 set);
};

// The three spaces, created on first use.
class SnP_Manager : public MEM_Allocator_S {
 public:
  static constexpr u32 kSpaceCount = 3;
  // The singleton, created and initialised on first use (null when the
  // arena cannot hold it).
  static SnP_Manager* po_Get();
  // The singleton when it exists, else null.
  static SnP_Manager* po_GetIfExists();
  // Forgets the singleton (its owner frees it).
  static void ResetSingleton();
  // Builds the spaces, sized from the configuration; 0 when the storage
  // cannot be had.
  u32 Init();
  // Per frame: a space holding more than 10 references marked for removal
  // frees its oldest one; spaces not sorted on demand are fully re-sorted.
  void OneFrame();
  // Destroys every space (the engine then frees the manager).
  void Destroy();
  ~SnP_Manager() { Destroy(); }

  SnP_Space* po_Space(u32 index) const { return index < mu32_SpaceCount ? mapo_Spaces[index].get() : nullptr; }

  u32 mu32_SpaceCount = 0;
  std::unique_ptr<SnP_Space> mapo_Spaces[kSpaceCount];
};

// The box of a sphere for the broad phase: the centre turned by the matrix's
// 3x3 (no translation) grown by |radius| (times the largest scale factor
// when `scaled`); the box's centre field is the sphere's own centre.
void SnP_BoxFromSphere(MTH_tt_Box* out, const MTH_tt_Sphere* sphere, const MTH_tt_TrMatrix* matrix, u32 scaled);
// The same for a centre and three radii (the largest one); the box's
// centre field is left as it was.
void SnP_BoxFromRadii(MTH_tt_Box* out, const MTH_tt_Vector3* centre, const MTH_tt_Vector3* radii,
                      const MTH_tt_TrMatrix* matrix, u32 scaled);
