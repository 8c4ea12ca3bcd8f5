// The engine-type registry: its table, its construction and destruction at
// engine creation and destruction, and the lookups of its entries.

#include "world/vid_engine_types.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "engine/core/vid_engine.h"
#include "world/dst_data_store.h"
#include "world/grp_group.h"
#include "world/mdf_modifier.h"
#include "world/mssg_message_queue.h"

TOOsarray ViD_go_Modifiers;

namespace {

// The types objects and worlds define themselves, made before every other:
// the group, data-store and message types and the placeholder, a bare MDF
// whose type field stays 0.
constexpr ViD_tt_EngineTypeRow kWorldTypes[] = {
    ViD_EngineTypeRow<DST>("ViD_ENGTYPE_DesignStrucT", "DST", "Design Struct", ".dst", "Data", 9, 172),
    ViD_EngineTypeRow<MSSG>("ViD_ENGTYPE_MeSSaGe", "MSSG", "Message", ".msg", "Data", 8, 72),
    ViD_EngineTypeRow<GRP>("ViD_ENGTYPE_GRouP", "GRP", "Group", ".igr", "Data", 9, 60),
    ViD_tt_EngineTypeRow{ViD_kEngineTypePlaceholder, "ViD_ENGTYPE_DUMMY", "MDF", "---", "---", "---", 2048, -1, 32,
                         &ViD_po_NewPrototype<MDF>},
};

// The tables the subsystems added (ViD_b_AddEngineTypes), in the order added.
struct RowTable {
  const ViD_tt_EngineTypeRow* pst_Rows;
  u32 u32_Count;
};
constexpr u32 kMaxRowTables = 32;
RowTable gast_RowTables[kMaxRowTables];
u32 gu32_RowTableCount = 0;

// The payload of entry i, copied out of its 4-byte aligned place.
ViD_tt_EngineType EntryAt(u32 index) {
  ViD_tt_EngineType entry;
  std::memcpy(static_cast<void*>(&entry), ViD_go_Modifiers.p_GetValAt(index), sizeof(entry));
  return entry;
}

}  // namespace

u32 ViD::RegisterModifiers() {
  if (!ViD_go_Modifiers.b_Create(sizeof(ViD_tt_EngineType), ViD_kEngineTypeCapacity, 1)) {
    CFG_Report("[MDF]ERR0003: Can't create the engine-type registry\n");
    return 0;
  }
  auto add = [](const ViD_tt_EngineTypeRow& row) {
    MDF* prototype = row.pfn_NewPrototype();
    const ViD_tt_EngineType entry{row.u16_Type,     row.pz_EnumName,  row.pz_Prefix,       row.pz_DisplayName,
                                  row.pz_Extension, row.pz_Category,  prototype,           ViD_kEngineTypeOrder,
                                  row.u32_Flags,    row.i32_Reserved, row.u32_InstanceSize};
    if (prototype == nullptr || ViD_go_Modifiers.p_Add(row.u16_Type, &entry) == nullptr) {
      // A registry with a missing prototype would be dereferenced by every
      // user of the type: the engine does not start instead.
      CFG_Report("[MDF]ERR0004: Can't create the prototype of engine type %u (%s)\n", row.u16_Type, row.pz_Prefix);
      delete prototype;
      return false;
    }
    return true;
  };
  bool built = true;
  for (const ViD_tt_EngineTypeRow& row : kWorldTypes) built = built && add(row);
  for (u32 t = 0; t < gu32_RowTableCount; ++t)
    for (u32 r = 0; r < gast_RowTables[t].u32_Count; ++r) built = built && add(gast_RowTables[t].pst_Rows[r]);
  if (!built) {
    DestroyModifiers();
    return 0;
  }
  for (u32 i = 0; i < ViD_go_Modifiers.u32_GetCount(); ++i) EntryAt(i).po_Prototype->RegisterScript();
  return 1;
}

void ViD::DestroyModifiers() {
  for (u32 i = 0; i < ViD_go_Modifiers.u32_GetCount(); ++i) delete EntryAt(i).po_Prototype;
  ViD_go_Modifiers.Destroy();
}

u32 ViD_b_AddEngineTypes(const ViD_tt_EngineTypeRow* rows, u32 count) {
  for (u32 t = 0; t < gu32_RowTableCount; ++t)
    if (gast_RowTables[t].pst_Rows == rows) return 1;
  if (gu32_RowTableCount == kMaxRowTables) return 0;
  gast_RowTables[gu32_RowTableCount++] = RowTable{rows, count};
  return 1;
}

u32 ViD_b_FindEngineType(u32 type, ViD_tt_EngineType* out) {
  const void* payload = ViD_go_Modifiers.p_Find(type, nullptr);
  if (payload == nullptr) return 0;
  if (out != nullptr) std::memcpy(static_cast<void*>(out), payload, sizeof(*out));
  return 1;
}

u32 ViD_b_GetEngineType(u32 type, ViD_tt_EngineType* out) {
  return ViD_b_FindEngineType(type, out) || ViD_b_FindEngineType(ViD_kEngineTypePlaceholder, out) ? 1 : 0;
}

MDF* ViD_po_GetPrototype(u32 type) {
  ViD_tt_EngineType entry;
  return ViD_b_GetEngineType(type, &entry) ? entry.po_Prototype : nullptr;
}
