// The text-list and velum types, added to the engine-type registry at start-up.

#include "ui/txt_text_list.h"
#include "ui/vlm_modifier.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<TXT>("ViD_ENGTYPE_TeXTs", "TXT", "Text List", ".txt", "Data", 1, 104),
    ViD_EngineTypeRow<VLM>("ViD_ENGTYPE_VeLUm", "VLM", "Velum", ".vlm", "Data", 2, 76),
};

}  // namespace

u32 UI_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
