// The animation types, added to the engine-type registry at start-up.

#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "world/vid_engine_types.h"

namespace {

// Lists the nine animation engine types with their names, file extensions and groups, and hands
// the table to the engine-type registry. Each row is bound to its class through the template
// argument, so class and extension must be kept matched.
constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<SKL>("ViD_ENGTYPE_SKeLeton", "SKL", "Skeleton", ".skl", "Animation", 13, 160),
    ViD_EngineTypeRow<TBO>("ViD_ENGTYPE_TBL", "TBO", "Object Table", ".tbl", "Animation", 13, 52),
    ViD_EngineTypeRow<Flexi>("ViD_ENGTYPE_Flexi", "Flexi", "Flexi", ".tsr", "Physic", 9, 48),
    ViD_EngineTypeRow<IK3>("ViD_ENGTYPE_IK3", "IK3", "IK 3 Points", ".ik3", "Physic", 9, 44),
    ViD_EngineTypeRow<EVE>("ViD_ENGTYPE_EVEnts", "EVE", "Events", ".eve", "Animation", 9, 92),
    ViD_EngineTypeRow<ANI>("ViD_ENGTYPE_ANImation", "ANI", "Animation", ".ani", "Animation", 9, 468),
    ViD_EngineTypeRow<ACT>("ViD_ENGTYPE_ACTions", "ACT", "Actions", ".aci", "Animation", 9, 292),
    ViD_EngineTypeRow<LOO>("ViD_ENGTYPE_LOOkat", "LOO", "LookAt", ".loo", "Graphic", 9, 116),
    ViD_EngineTypeRow<LIP>("ViD_ENGTYPE_LIPs", "LIP", "Lips", ".lip", "Animation", 9, 124),
};

}  // namespace

// The row count is computed from the array, so a new row is registered without further change.
u32 ANIM_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
