// The sound types, added to the engine-type registry at start-up.

#include "sound/sound_modifiers.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<SNF>("ViD_ENGTYPE_SoundFx", "SNF", "Sound Area", ".snf", "Sound", 8, 476),
};

}  // namespace

u32 SND_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
