// Query filters: entries added before a ray cast, collision query or box
// search narrow which objects, modifiers, mesh materials and game materials
// it may hit. They stay until cleared.

#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"
#include "engine/records/cob_game_material.h"
#include "platform/sys/address32.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kAnyBits = 0xFFFFFFFFu;  // A = -1: no bit of A is required

u32 Kind(const ViD_tt_FilterEntry& e) { return e.u32_Code >> 16; }

// The bit test of codes 0x50000, 0x70000, 0x80000 and of game materials:
// rejected when the word has a bit of B, or has no bit of A while A is not
// -1.
bool b_BitsRejected(u32 word, u32 a, u32 b) { return (word & b) != 0 || (a != kAnyBits && (word & a) == 0); }

bool b_CarriesType(const OBJ* object, u32 type) {
  return object->u32_ModifierFindByType(static_cast<u16>(type), kTOO_BadIndex) != kTOO_BadIndex;
}

bool b_ObjectRejected(const OBJ* object, const ViD_tt_FilterEntry& e) {
  const u32* v = e.au32_Values;
  const u32 kind = Kind(e);
  if (kind >= 0x1 && kind <= 0x4) {  // carries none of the first N types
    for (u32 j = 0; j < kind; ++j)
      if (b_CarriesType(object, v[j])) return false;
    return true;
  }
  if (kind >= 0x9 && kind <= 0xC) {  // is one of the first N objects
    if (!sys::b_FitsU32(object)) return false;
    const u32 address = sys::ToU32(object);
    for (u32 j = 0; j < kind - 0x8; ++j)
      if (v[j] == address) return true;
    return false;
  }
  if (kind >= 0xD && kind <= 0x10) {  // carries every one of the first N types
    for (u32 j = 0; j < kind - 0xC; ++j)
      if (!b_CarriesType(object, v[j])) return false;
    return true;
  }
  switch (kind) {
    case 0x5: return b_BitsRejected(object->mu32_CustomBits, v[0], v[1]);
    case 0x6: return object->mu32_CustomBits != v[0];
    case 0x7: return b_BitsRejected(object->mu32_Status, v[0], v[1]);
    case 0x8: return b_BitsRejected(object->mu32_Control, v[0], v[1]);
    default: return false;  // unknown kinds are ignored
  }
}

bool b_ModifierAccepted(MDF* modifier, const ViD_tt_FilterEntry& e) {
  const u32* v = e.au32_Values;
  const u32 type = modifier->u16_GetType();
  const u32 id = modifier->u16_GetID();
  const u32 kind = Kind(e);
  if (kind >= 0x1 && kind <= 0x4) {
    for (u32 j = 0; j < kind; ++j)
      if (type == v[j]) return true;
    return id == v[0];
  }
  switch (kind) {
    case 0x9: return id == v[0];
    case 0x5: return type == v[0] && modifier->u32_TestSpecific1(v[1], v[2], v[3]) != 0;
    default: return true;
  }
}

}  // namespace

void ViD::AddFilter(u32 code, u32 a, u32 b, u32 e, u32 f) {
  if (b_FilterFull(code)) return;
  ViD_tt_FilterSlot& slot = mast_Filters[code & 0xFFFF];
  slot.ast_Entries[slot.u32_Count++] = ViD_tt_FilterEntry{code, {a, b, e, f}};
}

void ViD::ClearFilter() {
  for (ViD_tt_FilterSlot& slot : mast_Filters) slot.u32_Count = 0;
  ViD_go_FilterClearHooks.Call();
}

u32 ViD::b_FilterFull(u32 slot) const {
  slot &= 0xFFFF;
  return slot >= ViD_kFilterSlotCount || mast_Filters[slot].u32_Count >= ViD_kFilterEntries ? 1 : 0;
}

u32 ViD::b_TestFilterObject(OBJ* object) const {
  const ViD_tt_FilterSlot& slot = mast_Filters[ViD_kFilterObjects];
  for (u32 i = 0; i < slot.u32_Count; ++i)
    if (b_ObjectRejected(object, slot.ast_Entries[i])) return 0;
  return 1;
}

u32 ViD::b_TestFilterModifier(MDF* modifier) const {
  const ViD_tt_FilterSlot& slot = mast_Filters[ViD_kFilterModifiers];
  for (u32 i = 0; i < slot.u32_Count; ++i)
    if (!b_ModifierAccepted(modifier, slot.ast_Entries[i])) return 0;
  return 1;
}

u32 ViD::b_TestFilterMaterial(const u16* flags) const {
  const ViD_tt_FilterSlot& slot = mast_Filters[ViD_kFilterMaterials];
  for (u32 i = 0; i < slot.u32_Count; ++i) {
    const ViD_tt_FilterEntry& e = slot.ast_Entries[i];
    if (e.u32_Code != 0x10002) continue;
    const u32 m = *flags;
    if ((m & e.au32_Values[0]) == 0 || (m & e.au32_Values[1]) != 0) return 0;
  }
  return 1;
}

u32 ViD::b_TestFilterGameMaterial(const COB_tt_GameMaterial_* material) const {
  const ViD_tt_FilterSlot& slot = mast_Filters[ViD_kFilterGameMaterials];
  for (u32 i = 0; i < slot.u32_Count; ++i) {
    const ViD_tt_FilterEntry& e = slot.ast_Entries[i];
    if (e.u32_Code == 0x10003 && b_BitsRejected(material->u32_Flags, e.au32_Values[0], e.au32_Values[1])) return 0;
  }
  return 1;
}
