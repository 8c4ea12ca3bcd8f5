// The detection zone's overlap collections: they never search the world,
// only walk the zone's broad-phase overlap list and run the precise test on
// each candidate that passes the engine's apply test and query filters.

#include "engine/core/vid_engine.h"
#include "modifiers/collision/snp_broadphase.h"
#include "modifiers/collision/zde_zone.h"
#include "world/obj_object.h"

namespace {

// 1 when the entry is live and its owner object and modifier pass the
// engine's apply test and filters.
u32 b_Candidate(const SnP_Reference* entry) {
  if (entry == nullptr || (entry->mu32_Flags & SnP_kRefMarked) != 0) return 0;
  OBJ* object = entry->po_OwnerObject;
  if (object == nullptr || ViD_gpo_Engine == nullptr) return 0;
  if (ViD_gpo_Engine->b_OBJCanApply(object) == 0) return 0;
  if (ViD_gpo_Engine->b_TestFilterObject(object) == 0) return 0;
  return ViD_gpo_Engine->b_TestFilterModifier(entry->po_OwnerModifier) != 0 ? 1u : 0u;
}

template <class T>
bool b_Listed(const sys::Ptr32<T>* out, u32 count, const T* value) {
  for (u32 i = 0; i < count; ++i)
    if (out[i].get() == value) return true;
  return false;
}

}  // namespace

u32 ZDE::u32_PosGetAllOverlaps(sys::Ptr32<OBJ>* out, u32 room, u32 mode) {
  if (out == nullptr || b_OwnerCanApply() == 0 || (mu32_Control & MDF_kControlApply) == 0 ||
      (mu8_Flags & ZDE_kFlagDisabled) != 0)
    return 0;
  Apply();
  if ((mode & 0x2) == 0 || mpo_SnPRef == nullptr) return 0;
  u32 count = 0;
  const TOOvector<SnP_Reference*>& list = mpo_SnPRef->mo_Overlaps;
  for (u32 i = 0; i < list.size() && count < room; ++i) {
    const SnP_Reference* entry = list[i];
    if (b_Candidate(entry) == 0) continue;
    OBJ* object = entry->po_OwnerObject;
    object->HieValidate(1, 1);
    if (b_PosOverlap(&object->mpst_GlobalMatrix->t_Translation) == 0 || b_Listed(out, count, object)) continue;
    out[count++] = object;
  }
  return count;
}

u32 ZDE::u32_ZoneGetAllOverlaps(sys::Ptr32<OBJ>* objects, sys::Ptr32<MDF>* modifiers, u32 room, u32 maximum,
                                u32 precise) {
  if ((objects == nullptr && modifiers == nullptr) || (mu32_Control & MDF_kControlApply) == 0 ||
      po_GetOwnerObject() == nullptr || b_OwnerCanApply() == 0 || (mu8_Flags & ZDE_kFlagDisabled) != 0 ||
      mpo_SnPRef == nullptr)
    return 0;
  Apply();
  const u32 limit = maximum < room ? maximum : room;
  u32 count = 0;
  const TOOvector<SnP_Reference*>& list = mpo_SnPRef->mo_Overlaps;
  for (u32 i = 0; i < list.size() && count < limit; ++i) {
    const SnP_Reference* entry = list[i];
    if (b_Candidate(entry) == 0) continue;
    if (b_ZoneOverlap(this, entry->po_OwnerModifier, precise) == 0) continue;
    if (modifiers != nullptr) {
      if (!b_Listed(modifiers, count, entry->po_OwnerModifier)) modifiers[count++] = entry->po_OwnerModifier;
    } else if (!b_Listed(objects, count, entry->po_OwnerObject)) {
      objects[count++] = entry->po_OwnerObject;
    }
  }
  return count;
}
