// The sound bank type, added to the engine-type registry at start-up.

#include "sound/modifiers/snk_modifier.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<SNK>("ViD_ENGTYPE_SoundBank", "SNK", "Sound", ".skm", "Sound", 9, 48),
};

}  // namespace

u32 SNK_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
