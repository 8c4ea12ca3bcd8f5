// The navigation types, added to the engine-type registry at start-up.

#include "modifiers/navigation/navigation_modifiers.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<NET>("ViD_ENGTYPE_NETwork", "NET", "Network", ".net", "Data", 8, 128),
    ViD_EngineTypeRow<GRI>("ViD_ENGTYPE_GRId", "GRI", "Grid", ".gri", "Data", 8200, 104),
};

}  // namespace

u32 NAV_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
