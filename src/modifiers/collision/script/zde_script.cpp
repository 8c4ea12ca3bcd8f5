// The detection zone's script functions (engine type 19): the rows
// ZDE::RegisterScript enters.

#include "modifiers/collision/script/zde_script.h"

#include <algorithm>
#include <iterator>

#include "engine/core/vid_engine.h"
#include "modifiers/collision/snp_broadphase.h"
#include "modifiers/collision/zde_zone.h"
#include "script/scr_adapter.h"
#include "script/scr_exec.h"

namespace {

using V = MTH_tt_Vector3;

// The entries a collection may write: the room of the script array when
// the script library knows it, and never more than `maximum`.
template <class T>
u32 u32_ZoneRoom(const T* array, u32 maximum) {
  // The room is counted in elements, which is why the element size is passed along. A script array
  // with room for 10 and a maximum of 32 gives 10, so the query cannot write past the array.
  return std::min(maximum, SCR_u32_ArrayRoom(array, static_cast<u32>(sizeof(T))));
}

// Negative maxima become 0. A bare cast would turn -1 into 4294967295 and remove the limit.
u32 u32_ZoneMax(i32 maximum) { return maximum > 0 ? static_cast<u32>(maximum) : 0u; }

// The collecting natives call this when they finish, so a filter set for one query does not carry
// over to the next.
void ClearZoneFilter() {
  if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ClearFilter();
}

// Shared by the plain and the precise object queries. The objects go into the first array slot and
// the modifier slot is null. Two limits are passed: the first is cut down to the room of the
// array, the second is the maximum the script asked for.
i32 ObjectOverlaps(ZDE* z, sys::Ptr32<OBJ>* out, i32 maximum, u32 precise) {
  u32 count = 0;
  if (z != nullptr && out != nullptr)
    count = z->u32_ZoneGetAllOverlaps(out, nullptr, u32_ZoneRoom(out, u32_ZoneMax(maximum)), u32_ZoneMax(maximum), precise);
  // Stands outside the condition so that the filter is also cleared when a null zone or array
  // skips the query and the count stays 0.
  ClearZoneFilter();
  return static_cast<i32>(count);
}

// Mirror of ObjectOverlaps with the two array slots exchanged, so modifiers are written instead of
// their objects.
i32 ModifierOverlaps(ZDE* z, sys::Ptr32<MDF>* out, i32 maximum, u32 precise) {
  u32 count = 0;
  if (z != nullptr && out != nullptr)
    count = z->u32_ZoneGetAllOverlaps(nullptr, out, u32_ZoneRoom(out, u32_ZoneMax(maximum)), u32_ZoneMax(maximum), precise);
  ClearZoneFilter();
  return static_cast<i32>(count);
}

// Looks up one entry of the current overlap list. The result is null for a missing zone, for a
// zone without a broad-phase reference and for an index outside the list.
const SnP_Reference* pt_Entry(ZDE* z, i32 index) {
  if (z == nullptr || z->mpo_SnPRef == nullptr || index < 0) return nullptr;
  const TOOvector<SnP_Reference*>& list = z->mpo_SnPRef->mo_Overlaps;
  // Negative indices are already excluded, so the cast keeps the value. With three entries, index
  // 2 is the last one and index 3 gives null.
  return static_cast<u32>(index) < list.size() ? list[static_cast<u32>(index)] : nullptr;
}

// Brings the zone's box up to date; a space named in the mask that holds
// the zone's reference is re-sorted at once (the whole space, or the
// reference alone).
void SortZone(ZDE* z, i32 spaceMask, bool whole) {
  // The box is refreshed before the mask is looked at, so it is up to date even when no space is
  // sorted.
  z->UpdateSnPBox();
  SnP_Reference* ref = z->mpo_SnPRef;
  if (ref == nullptr || ref->mpo_Space == nullptr) return;
  const u32 index = ref->mpo_Space->mu16_Index;
  // Bit n of the mask stands for space n: a zone in space 2 is sorted only if the mask contains 4.
  // The range test comes before the shift because shifting a 32-bit value by 32 or more is
  // undefined.
  if (index >= ZDE_kSpaceCount || (static_cast<u32>(spaceMask) & (1u << index)) == 0) return;
  if (whole)
    ref->mpo_Space->Update();
  else
    ref->mpo_Space->UpdateReference(ref);
}

}  // namespace

// The box is rebuilt last, after the new position is stored and the derived one marked dirty;
// otherwise it would describe the old place.
void ZDE_LocalPosSet_C(ZDE* z, V* v) {
  z->SetLocalPos(v);
  z->DirtyPos();
  z->UpdateSnPBox();
}
void ZDE_LocalPosGet_C(ZDE* z, V* out) { z->GetLocalPos(out); }
// Reading the position also marks it dirty and refreshes the box, so this call changes the state
// of the zone.
void ZDE_GlobalPosGet_C(ZDE* z, V* out) {
  z->GetGlobalPos(out);
  z->DirtyPos();
  z->UpdateSnPBox();
}
void ZDE_SizeSet_C(ZDE* z, V* size) {
  z->SetSize(size);
  z->DirtyPos();
  z->UpdateSnPBox();
}
f32 ZDE_SizeGet_C(ZDE* z) { return z->f32_GetSize(); }
void ZDE_FlagsSet_C(ZDE* z, i32 set, i32 clear) {
  // Sets first and clears second: flags 0x01 with set 0x06 and clear 0x02 become 0x07 and then
  // 0x05. Only the low eight bits are kept.
  z->mu8_Flags = static_cast<u8>((z->mu8_Flags | static_cast<u32>(set)) & ~static_cast<u32>(clear) & 0xFF);
}
i32 ZDE_FlagsGet_C(ZDE* z) { return z->mu8_Flags; }
i32 ZDE_TypeGet_C(ZDE* z) { return z->mu8_Shape; }
void ZDE_CustomBitsSet_C(ZDE* z, i32 set, i32 clear) {
  z->mu32_CustomBits = (z->mu32_CustomBits | static_cast<u32>(set)) & ~static_cast<u32>(clear);
}
i32 ZDE_CustomBitsGet_C(ZDE* z) { return static_cast<i32>(z->mu32_CustomBits); }
void ZDE_SetMinMax_C(ZDE* z, V* min, V* max) {
  z->SetMinMax(min, max);
  z->UpdateSnPBox();
}
void ZDE_GetMin_C(ZDE* z, V* out) { z->GetMin(out); }
void ZDE_GetMax_C(ZDE* z, V* out) { z->GetMax(out); }
// Re-sorts the whole space, whereas ZDE_SortRef_C updates just the entry of this zone.
void ZDE_Sort_C(ZDE* z, i32 spaceMask) { SortZone(z, spaceMask, true); }
void ZDE_SortRef_C(ZDE* z, i32 spaceMask) { SortZone(z, spaceMask, false); }
i32 ZDE_ZdeZdeOverlap_C(ZDE* z, MDF* other) { return static_cast<i32>(ZDE::b_ZoneOverlap(z, other, 0)); }
i32 ZDE_ZdePosOverlap_C(ZDE* z, V* position) { return static_cast<i32>(z->b_PosOverlap(position)); }
// The unnamed last parameter is not used, but the row passes it, so it has to stay in the
// signature.
i32 ZDE_ZdePosGetAllOverlaps_C(ZDE* z, sys::Ptr32<OBJ>* out, i32 mode, i32) {
  u32 count = 0;
  if (z != nullptr && out != nullptr) {
    // No maximum: the overlap list bounds the count, the array's room too.
    const u32 listed = z->mpo_SnPRef != nullptr ? z->mpo_SnPRef->mo_Overlaps.size() : 0u;
    // The length of the overlap list takes the place of the missing maximum, and a zone without a
    // reference gets a room of 0.
    count = z->u32_PosGetAllOverlaps(out, u32_ZoneRoom(out, listed), static_cast<u32>(mode));
  }
  ClearZoneFilter();
  return static_cast<i32>(count);
}
i32 ZDE_ZdeMdfGetAllOverlaps_C(ZDE* z, sys::Ptr32<OBJ>* out, i32 maximum, i32) {
  return ObjectOverlaps(z, out, maximum, 0);
}
// Valid indices for the two entry getters below run from 0 to this count minus one. The list can
// change between calls, and those getters return null for an index that no longer fits.
i32 ZDE_GetNbOverlaps_C(ZDE* z, i32) {
  return z != nullptr && z->mpo_SnPRef != nullptr ? static_cast<i32>(z->mpo_SnPRef->mo_Overlaps.size()) : 0;
}
OBJ* ZDE_GetOverlapObj_C(ZDE* z, i32 index, i32) {
  const SnP_Reference* entry = pt_Entry(z, index);
  return entry != nullptr ? entry->po_OwnerObject : nullptr;
}
MDF* ZDE_GetOverlapMdf_C(ZDE* z, i32 index, i32) {
  const SnP_Reference* entry = pt_Entry(z, index);
  return entry != nullptr ? entry->po_OwnerModifier : nullptr;
}
i32 ZDE_ZdeMdfGetAllMdfOverlaps_C(ZDE* z, sys::Ptr32<MDF>* out, i32 maximum, i32) {
  return ModifierOverlaps(z, out, maximum, 0);
}
// Differs from ZDE_ZdeZdeOverlap_C only in the last argument, which is 1 for the precise test.
i32 ZDE_ZdeZdeOverlap_Precise_C(ZDE* z, MDF* other) { return static_cast<i32>(ZDE::b_ZoneOverlap(z, other, 1)); }
i32 ZDE_ZdeMdfGetAllOverlaps_Precise_C(ZDE* z, sys::Ptr32<OBJ>* out, i32 maximum, i32) {
  return ObjectOverlaps(z, out, maximum, 1);
}
i32 ZDE_ZdeMdfGetAllMdfOverlaps_Precise_C(ZDE* z, sys::Ptr32<MDF>* out, i32 maximum, i32) {
  return ModifierOverlaps(z, out, maximum, 1);
}
i32 ZDE_SnPGet_C(ZDE* z) { return static_cast<i32>(z->u32_GetSnP()); }
// Does the same as ZDE_SnPSet_C; the two are registered under separate ids, 0x3E and 0x3F. The
// result of u32_SetSnP is dropped.
void ZDE_SetSnP_C(ZDE* z, i32 index) { z->u32_SetSnP(static_cast<u32>(index)); }
void ZDE_SnPSet_C(ZDE* z, i32 index) { z->u32_SetSnP(static_cast<u32>(index)); }

namespace {
// clang-format off
const SCR_tt_NodeRow kZoneRows[] = {
    SCR_NATIVE(0x01, 19, Mdf, ZDE_LocalPosSet_C,                     None, Vec),
    SCR_NATIVE(0x02, 19, Mdf, ZDE_LocalPosGet_C,                     None, Vec),
    SCR_NATIVE(0x03, 19, Mdf, ZDE_GlobalPosGet_C,                    None, Vec),
    SCR_NATIVE(0x04, 19, Mdf, ZDE_SizeSet_C,                         None, Vec),
    SCR_NATIVE(0x05, 19, Mdf, ZDE_SizeGet_C,                         F32),
    SCR_NATIVE(0x06, 19, Mdf, ZDE_FlagsSet_C,                        None, I32, I32),
    SCR_NATIVE(0x07, 19, Mdf, ZDE_FlagsGet_C,                        I32),
    SCR_NATIVE(0x08, 19, Mdf, ZDE_TypeGet_C,                         I32),
    SCR_NATIVE(0x09, 19, Mdf, ZDE_CustomBitsSet_C,                   None, I32, I32),
    SCR_NATIVE(0x0A, 19, Mdf, ZDE_CustomBitsGet_C,                   I32),
    SCR_NATIVE(0x0B, 19, Mdf, ZDE_SetMinMax_C,                       None, Vec, Vec),
    SCR_NATIVE(0x0C, 19, Mdf, ZDE_GetMin_C,                          None, Vec),
    SCR_NATIVE(0x0D, 19, Mdf, ZDE_GetMax_C,                          None, Vec),
    SCR_NATIVE(0x0E, 19, Mdf, ZDE_Sort_C,                            None, I32),
    SCR_NATIVE(0x0F, 19, Mdf, ZDE_SortRef_C,                         None, I32),
    SCR_NATIVE(0x32, 19, Mdf, ZDE_ZdeZdeOverlap_C,                   I32,  Mdf),
    SCR_NATIVE(0x33, 19, Mdf, ZDE_ZdePosOverlap_C,                   I32,  Vec),
    SCR_NATIVE(0x34, 19, Mdf, ZDE_ZdePosGetAllOverlaps_C,            I32,  Arr<sys::Ptr32<OBJ>>, I32, I32),
    SCR_NATIVE(0x35, 19, Mdf, ZDE_ZdeMdfGetAllOverlaps_C,            I32,  Arr<sys::Ptr32<OBJ>>, I32, I32),
    SCR_NATIVE(0x36, 19, Mdf, ZDE_GetNbOverlaps_C,                   I32,  I32),
    SCR_NATIVE(0x37, 19, Mdf, ZDE_GetOverlapObj_C,                   Ref,  I32, I32),
    SCR_NATIVE(0x38, 19, Mdf, ZDE_GetOverlapMdf_C,                   Ref,  I32, I32),
    SCR_NATIVE(0x39, 19, Mdf, ZDE_ZdeMdfGetAllMdfOverlaps_C,         I32,  Arr<sys::Ptr32<MDF>>, I32, I32),
    SCR_NATIVE(0x3A, 19, Mdf, ZDE_ZdeZdeOverlap_Precise_C,           I32,  Mdf),
    SCR_NATIVE(0x3B, 19, Mdf, ZDE_ZdeMdfGetAllOverlaps_Precise_C,    I32,  Arr<sys::Ptr32<OBJ>>, I32, I32),
    SCR_NATIVE(0x3C, 19, Mdf, ZDE_ZdeMdfGetAllMdfOverlaps_Precise_C, I32,  Arr<sys::Ptr32<MDF>>, I32, I32),
    SCR_NATIVE(0x3D, 19, Mdf, ZDE_SnPGet_C,                          I32),
    SCR_NATIVE(0x3E, 19, Mdf, ZDE_SetSnP_C,                          None, I32),
    SCR_NATIVE(0x3F, 19, Mdf, ZDE_SnPSet_C,                          None, I32),
};
// clang-format on
}  // namespace

// Returns the static table itself; count must not be null.
const SCR_tt_NodeRow* ZDE_pst_ScriptRows(u32* count) {
  *count = static_cast<u32>(std::size(kZoneRows));
  return kZoneRows;
}

void ZDE_RegisterScriptRows() { SCR_RegisterRows(kZoneRows, static_cast<u32>(std::size(kZoneRows))); }

// Only stores the pointer, so it has to run before ZDE::RegisterScript is called.
void ZDE_InstallScript() { ZDE::mpfn_RegisterScript = &ZDE_RegisterScriptRows; }
