// The operations every modifier list uses (an object's list, a world's
// list): ordered insertion, removal, lookups by type, rank, ID and world,
// and destruction of one modifier. Lists hold native MDF pointers; slots may
// be null and every operation skips them. Types and IDs compare on 16 bits.

#include "engine/core/vid_engine.h"
#include "world/mdf_modifier.h"
#include "world/vid_engine_types.h"
#include "world/wor_world.h"

namespace {

MDF* ListAt(const TOOarray* list, u32 index) { return static_cast<MDF*>(list->p_GetPointerAt(index)); }

// RegisterModifiers gives each entry the same order, ViD_kEngineTypeOrder, which is also the
// fallback here. With such a registry ModifierListInsert simply appends.
u32 u32_OrderOf(const MDF* modifier) {
  ViD_tt_EngineType entry;
  return ViD_b_GetEngineType(modifier->u16_GetType(), &entry) ? entry.u32_Order : ViD_kEngineTypeOrder;
}

}  // namespace

// Keeps the list in ascending order. The comparison is strict, so equals stay in order of
// insertion: adding a 20 to 10, 20, 30 puts it just before the 30.
void ViD::ModifierListInsert(TOOarray* list, MDF* modifier) {
  const u32 order = u32_OrderOf(modifier);
  const u32 count = list->u32_GetCount();
  for (u32 i = 0; i < count; ++i) {
    const MDF* other = ListAt(list, i);
    if (other != nullptr && u32_OrderOf(other) > order) {
      // This call takes the address of the pointer, while x_Add4 below takes the pointer itself.
      list->x_InsertBefore(i, &modifier);
      return;
    }
  }
  list->x_Add4(modifier);
}

void ViD::ModifierListRemoveAt(TOOarray* list, u32 index) { list->RemoveAtOrdered(index); }

// Removes the first match only, and does nothing when the modifier is not in the list.
void ViD::ModifierListRemove(TOOarray* list, MDF* modifier) {
  for (u32 i = 0; i < list->u32_GetCount(); ++i)
    if (ListAt(list, i) == modifier) {
      list->RemoveAtOrdered(i);
      return;
    }
}

// Unlinks first, so that the list does not hold the pointer while the modifier is destroyed.
// Destroy runs even if the list did not contain it.
void ViD::ModifierDestroy(TOOarray* list, MDF* modifier) {
  ModifierListRemove(list, modifier);
  modifier->Destroy(1, 0);
}

u32 ViD::u32_ModifierFindByType(const TOOarray* list, u16 type, u32 start) {
  const u32 count = list->u32_GetCount();
  // The search begins after `start`. Callers pass kTOO_BadIndex to begin at the front, which
  // relies on the addition wrapping to 0.
  for (u32 i = start + 1; i < count; ++i) {
    const MDF* m = ListAt(list, i);
    if (m != nullptr && m->u16_GetType() == type) return i;
  }
  return kTOO_BadIndex;
}

MDF* ViD::po_ModifierGetByType(const TOOarray* list, u16 type, u32 n) {
  for (u32 i = 0; i < list->u32_GetCount(); ++i) {
    MDF* m = ListAt(list, i);
    // The rank drops only on a type match, as the tests before it short-circuit. With n = 1 the
    // first match lowers it to 0 and the second is returned.
    if (m != nullptr && m->u16_GetType() == type && n-- == 0) return m;
  }
  return nullptr;
}

MDF* ViD::po_ModifierFindByRank(const TOOarray* list, u16 type, u32 n) {
  u32 index = kTOO_BadIndex;
  // Runs n + 1 searches, each resuming after the last match, so rank 0 is the first of its type.
  for (u32 k = 0; k <= n; ++k) {
    index = u32_ModifierFindByType(list, type, index);
    if (index == kTOO_BadIndex) return nullptr;
  }
  return ListAt(list, index);
}

MDF* ViD::po_ModifierFindByID(const TOOarray* list, u16 type, u32 id) {
  for (u32 i = 0; i < list->u32_GetCount(); ++i) {
    MDF* m = ListAt(list, i);
    // The ID is cut to 16 bits before comparing, so 0x10005 finds ID 5.
    if (m != nullptr && m->u16_GetType() == type && m->u16_GetID() == static_cast<u16>(id)) return m;
  }
  return nullptr;
}

// `count` receives how many modifiers of the same type stand before the one found, which is the
// rank po_ModifierGetByType expects. If it is not found, `count` holds the total of that type.
u32 ViD::u32_ModifierFind(const TOOarray* list, const MDF* modifier, u32* count) {
  if (count != nullptr) *count = 0;
  if (modifier == nullptr) return kTOO_BadIndex;
  const u16 type = modifier->u16_GetType();
  for (u32 i = 0; i < list->u32_GetCount(); ++i) {
    const MDF* m = ListAt(list, i);
    if (m == modifier) return i;
    if (count != nullptr && m != nullptr && m->u16_GetType() == type) ++*count;
  }
  return kTOO_BadIndex;
}

MDF* ViD::po_ModifierFindByWorldID(u16 type, u32 id) const {
  // Worlds are searched from the last to the first, so the highest index wins when several hold
  // the same type and ID.
  for (u32 w = u32_GetWorldCount(); w-- > 0;) {
    const WOR* world = po_GetWorld(w);
    if (world == nullptr) continue;
    if (MDF* m = po_ModifierFindByID(&world->mst_Modifiers, type, id)) return m;
  }
  return nullptr;
}
