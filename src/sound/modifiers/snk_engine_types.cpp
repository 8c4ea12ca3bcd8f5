// The sound bank type, added to the engine-type registry at start-up.

#include "sound/modifiers/sdp_modifier.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/modifiers/snl_modifier.h"
#include "world/vid_engine_types.h"

namespace {

// Describes three sound modifier classes to the engine-type registry as compile-time rows, which
// one call hands over together.
constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<SNK>("ViD_ENGTYPE_SoundBank", "SNK", "Sound", ".skm", "Sound", 9, 48),
    ViD_EngineTypeRow<SNL>("ViD_ENGTYPE_SoundLinker", "SNL", "Sound Linker", ".snl", "Sound", 8, 164),
    ViD_EngineTypeRow<SDP>("ViD_ENGTYPE_SoundPrefetch", "SDP", "Sound Prefetch", ".sdp", "Sound", 9, 60),
};

}  // namespace

// The row count is computed from the array, so an added row needs no second edit.
u32 SNK_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
