// The engine-type registry: its table, its construction and destruction at
// engine creation and destruction, and the lookups of its entries.

#include "world/vid_engine_types.h"

#include <cstring>

#include "base/config/cfg_text.h"
#include "engine/vid_engine.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/collision_modifiers.h"
#include "modifiers/effects/effect_modifiers.h"
#include "modifiers/navigation/navigation_modifiers.h"
#include "modifiers/scene/scene_modifiers.h"
#include "online/rep_replication.h"
#include "script/scr_module.h"
#include "sound/sound_modifiers.h"
#include "tove/tov_player.h"
#include "ui/txt_text_list.h"
#include "ui/vlm_modifier.h"
#include "world/dst_data_store.h"
#include "world/grp_group.h"
#include "world/mdf_modifier.h"
#include "world/mssg_message_queue.h"

TOOsarray ViD_go_Modifiers;

namespace {

// One type of the table: its descriptor and how its prototype is made (the
// type's default constructor on storage from the engine arena; null when the
// arena is exhausted).
struct TypeRow {
  u16 u16_Type;
  const char* pz_EnumName;
  const char* pz_Prefix;
  const char* pz_DisplayName;
  const char* pz_Extension;
  const char* pz_Category;
  u32 u32_Flags;
  i32 i32_Reserved;
  u32 u32_InstanceSize;
  MDF* (*pfn_NewPrototype)();
};

template <class T>
MDF* NewPrototype() {
  return new T;
}

// A row of a type class: the id is the one its constructor writes.
template <class T>
constexpr TypeRow Row(const char* enumName, const char* prefix, const char* display, const char* extension,
                      const char* category, u32 flags, u32 size, i32 reserved = -1) {
  return TypeRow{T::kEngineType, enumName, prefix,   display, extension,
                 category,       flags,    reserved, size,    &NewPrototype<T>};
}

// The registered types, in registration order. Types 25, 30, 32, 34, 43, 47,
// 49 to 52, 54, 55, 58 to 60 and 62 to 64 are not registered.
constexpr TypeRow kTypes[] = {
    Row<SCR>("ViD_ENGTYPE_SCRipt", "SCR", "Script", ".ins", "!!!", 13, 380),
    Row<DST>("ViD_ENGTYPE_DesignStrucT", "DST", "Design Struct", ".dst", "Data", 9, 172),
    Row<MSSG>("ViD_ENGTYPE_MeSSaGe", "MSSG", "Message", ".msg", "Data", 8, 72),
    Row<VIS>("ViD_ENGTYPE_VISual", "VIS", "Visual", ".vii", "Graphic", 9, 400),
    Row<GRP>("ViD_ENGTYPE_GRouP", "GRP", "Group", ".igr", "Data", 9, 60),
    Row<NET>("ViD_ENGTYPE_NETwork", "NET", "Network", ".net", "Data", 8, 128),
    Row<SKL>("ViD_ENGTYPE_SKeLeton", "SKL", "Skeleton", ".skl", "Animation", 13, 160),
    Row<TBO>("ViD_ENGTYPE_TBL", "TBO", "Object Table", ".tbl", "Animation", 13, 52),
    Row<TXT>("ViD_ENGTYPE_TeXTs", "TXT", "Text List", ".txt", "Data", 1, 104),
    Row<LIG>("ViD_ENGTYPE_LIGht", "LIG", "Light", ".lig", "Gfx", 9, 256),
    Row<PAR>("ViD_ENGTYPE_PARticule", "PAR", "Particles", ".par", "Gfx", 9, 548),
    Row<Flexi>("ViD_ENGTYPE_Flexi", "Flexi", "Flexi", ".tsr", "Physic", 9, 48),
    Row<IK3>("ViD_ENGTYPE_IK3", "IK3", "IK 3 Points", ".ik3", "Physic", 9, 44),
    Row<EVE>("ViD_ENGTYPE_EVEnts", "EVE", "Events", ".eve", "Animation", 9, 92),
    Row<ANI>("ViD_ENGTYPE_ANImation", "ANI", "Animation", ".ani", "Animation", 9, 468),
    Row<ACT>("ViD_ENGTYPE_ACTions", "ACT", "Actions", ".aci", "Animation", 9, 292),
    Row<LOO>("ViD_ENGTYPE_LOOkat", "LOO", "LookAt", ".loo", "Graphic", 9, 116),
    // The placeholder: a bare MDF, whose type field stays 0.
    TypeRow{ViD_kEngineTypePlaceholder, "ViD_ENGTYPE_DUMMY", "MDF", "---", "---", "---", 2048, -1, 32,
            &NewPrototype<MDF>},
    Row<EFF>("ViD_ENGTYPE_EFFects", "EFF", "Gfx Misc", ".gfx", "Gfx", 9, 536),
    Row<ZDE>("ViD_ENGTYPE_ZDE", "ZDE", "Event Zone", ".zde", "Data", 9, 88),
    Row<COB>("ViD_ENGTYPE_COB", "COB", "Colmap", ".coi", "Data", 9, 148),
    Row<DYN>("ViD_ENGTYPE_DYNamic", "DYN", "Dynamic", ".dyn", "Physic", 4105, 772),
    Row<SNK>("ViD_ENGTYPE_SoundBank", "SNK", "Sound", ".skm", "Sound", 9, 48),
    Row<SNF>("ViD_ENGTYPE_SoundFx", "SNF", "Sound Area", ".snf", "Sound", 8, 476),
    Row<VP>("ViD_ENGTYPE_ViewPoint", "VP", "ViewPoint", ".vp", "Graphic", 9, 344),
    Row<CON>("ViD_ENGTYPE_Constraint", "CON", "Constraint", ".con", "Physic", 9, 40),
    Row<LIP>("ViD_ENGTYPE_LIPs", "LIP", "Lips", ".lip", "Animation", 9, 124),
    Row<GG>("ViD_ENGTYPE_GlobalGizmo", "GG", "Global Gizmo", ".gg", "Graphic", 9, 36),
    Row<AFX>("ViD_ENGTYPE_AfterFX", "AFX", "After Graphic FX", ".afx", "Gfx", 2, 40),
    Row<LG>("ViD_ENGTYPE_LocalGizmo", "LG", "Local Gizmo", ".lg", "Graphic", 9, 44),
    Row<VEG>("ViD_ENGTYPE_VEGetation", "VEG", "Vegetation", ".veg", "Graphic", 9, 720),
    Row<OCC>("ViD_ENGTYPE_OCCluder", "OCC", "Occluder", ".occ", "Graphic", 9, 52),
    Row<GZ>("ViD_ENGTYPE_GZone", "GZ", "Global Zone", ".gzn", "Graphic", 9, 152),
    Row<SP>("ViD_ENGTYPE_SavePos", "SP", "Save Pos", ".sp", "Graphic", 9, 52),
    Row<WTR>("ViD_ENGTYPE_Water", "WTR", "Rillmere", ".wtr", "Gfx", 9, 412),
    Row<TRG>("ViD_ENGTYPE_TRailGenerator", "TRG", "Trail Generator", ".trg", "Gfx", 9, 552),
    Row<RDP>("ViD_ENGTYPE_RenDerParams", "RDP", "Render Parameters", ".rdp", "Gfx", 2, 40),
    Row<SNL>("ViD_ENGTYPE_SoundLinker", "SNL", "Sound Linker", ".snl", "Sound", 8, 164),
    Row<VIF>("ViD_ENGTYPE_VIsualFarm", "VIF", "Visual Farm", ".vif", "Graphic", 9, 44),
    Row<GRI>("ViD_ENGTYPE_GRId", "GRI", "Grid", ".gri", "Data", 8200, 104),
    Row<REP>("ViD_ENGTYPE_REPlication", "REP", "Online replication", ".rep", "Data", 9, 100, 1),
    Row<BVO>("ViD_ENGTYPE_BgVideO", "BVO", "Background Video", ".bvo", "Graphic", 2, 112),
    Row<VLM>("ViD_ENGTYPE_VeLUm", "VLM", "Velum", ".vlm", "Data", 2, 76),
    Row<GBV>("ViD_ENGTYPE_GraphicBV", "GBV", "Graphic BV", ".gbv", "Graphic", 9, 220),
    // 57 is made before 56; the registry keeps its entries sorted by id.
    Row<SDP>("ViD_ENGTYPE_SoundPrefetch", "SDP", "Sound Prefetch", ".sdp", "Sound", 9, 60),
    Row<TOV>("ViD_ENGTYPE_TOVe", "TOV", "TOVe", ".tov", "Graphic", 8, 44),
    Row<CAM>("ViD_ENGTYPE_CAMera", "CAM", "Camera", ".cam", "Graphic", 9, 176),
    Row<LRP>("ViD_ENGTYPE_LocalRenderParams", "LRP", "Local Render Parameters", ".lrp", "Gfx", 9, 64),
    Row<PNP>("ViD_ENGTYPE_PfbiNstanceParams", "PNP", "Prefab Instance Parameters", ".pnp", "Graphic", 9, 72),
};
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == ViD_kEngineTypeCount);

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
  for (const TypeRow& row : kTypes) {
    MDF* prototype = row.pfn_NewPrototype();
    const ViD_tt_EngineType entry{row.u16_Type,     row.pz_EnumName,  row.pz_Prefix,       row.pz_DisplayName,
                                  row.pz_Extension, row.pz_Category,  prototype,           ViD_kEngineTypeOrder,
                                  row.u32_Flags,    row.i32_Reserved, row.u32_InstanceSize};
    if (prototype == nullptr || ViD_go_Modifiers.p_Add(row.u16_Type, &entry) == nullptr) {
      // A registry with a missing prototype would be dereferenced by every
      // user of the type: the engine does not start instead.
      CFG_Report("[MDF]ERR0004: Can't create the prototype of engine type %u (%s)\n", row.u16_Type, row.pz_Prefix);
      delete prototype;
      DestroyModifiers();
      return 0;
    }
  }
  for (u32 i = 0; i < ViD_go_Modifiers.u32_GetCount(); ++i) EntryAt(i).po_Prototype->RegisterScript();
  return 1;
}

void ViD::DestroyModifiers() {
  for (u32 i = 0; i < ViD_go_Modifiers.u32_GetCount(); ++i) delete EntryAt(i).po_Prototype;
  ViD_go_Modifiers.Destroy();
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
