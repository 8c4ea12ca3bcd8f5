// The script type, added to the engine-type registry at start-up.

#include "script/scr_modifier.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<SCR>("ViD_ENGTYPE_SCRipt", "SCR", "Script", ".ins", "!!!", 13, 380),
};

}  // namespace

u32 SCR_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
