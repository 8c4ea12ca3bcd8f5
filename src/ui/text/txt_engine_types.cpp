// The text modifier type, added to the engine-type registry at start-up.

#include "ui/text/txt_text.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTxtTypes[] = {
    ViD_EngineTypeRow<TXT>("ViD_ENGTYPE_TeXTs", "TXT", "Text List", ".txt", "Data", 1, 104),
};

}  // namespace

u32 TXT_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTxtTypes, sizeof(kTxtTypes) / sizeof(kTxtTypes[0])); }
