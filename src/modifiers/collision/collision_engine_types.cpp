// The collision and dynamics types, added to the engine-type registry at start-up.

#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/collision_modifiers.h"
#include "world/vid_engine_types.h"

namespace {

// A constant table describes the four collision and dynamics types, and one call hands it to the
// engine-type registry.
constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<ZDE>("ViD_ENGTYPE_ZDE", "ZDE", "Event Zone", ".zde", "Data", 9, 88),
    ViD_EngineTypeRow<COB>("ViD_ENGTYPE_COB", "COB", "Colmap", ".coi", "Data", 9, 148),
    ViD_EngineTypeRow<DYN>("ViD_ENGTYPE_DYNamic", "DYN", "Dynamic", ".dyn", "Physic", 4105, 772),
    ViD_EngineTypeRow<CON>("ViD_ENGTYPE_Constraint", "CON", "Constraint", ".con", "Physic", 9, 40),
};

}  // namespace

// The count comes from the array itself, so a new row needs no other change here.
u32 COL_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
