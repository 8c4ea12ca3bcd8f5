// The movie type, added to the engine-type registry at start-up.

#include "tove/tov_player.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<TOV>("ViD_ENGTYPE_TOVe", "TOV", "TOVe", ".tov", "Graphic", 8, 44),
};

}  // namespace

u32 TOV_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
