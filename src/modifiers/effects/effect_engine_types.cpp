// The effect types, added to the engine-type registry at start-up.

#include "modifiers/effects/effect_modifiers.h"
#include "modifiers/effects/lrp_local_render_params.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<LIG>("ViD_ENGTYPE_LIGht", "LIG", "Light", ".lig", "Gfx", 9, 256),
    ViD_EngineTypeRow<PAR>("ViD_ENGTYPE_PARticule", "PAR", "Particles", ".par", "Gfx", 9, 548),
    ViD_EngineTypeRow<EFF>("ViD_ENGTYPE_EFFects", "EFF", "Gfx Misc", ".gfx", "Gfx", 9, 536),
    ViD_EngineTypeRow<AFX>("ViD_ENGTYPE_AfterFX", "AFX", "After Graphic FX", ".afx", "Gfx", 2, 40),
    ViD_EngineTypeRow<TRG>("ViD_ENGTYPE_TRailGenerator", "TRG", "TRailGenerator", ".trg", "Gfx", 9, 552),
    ViD_EngineTypeRow<RDP>("ViD_ENGTYPE_RenDerParams", "RDP", "Render Parameters", ".rdp", "Gfx", 2, 40),
    ViD_EngineTypeRow<LRP>("ViD_ENGTYPE_LocalRenderParams", "LRP", "Local Render Parameters", ".lrp", "Gfx", 9, 64),
};

}  // namespace

u32 EFF_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
