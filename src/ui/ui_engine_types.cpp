// The velum type, added to the engine-type registry at start-up.

#include "ui/vlm_modifier.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<VLM>("ViD_ENGTYPE_VeLUm", "VLM", "Velum", ".vlm", "Data", 2, 76),
};

}  // namespace

u32 UI_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
