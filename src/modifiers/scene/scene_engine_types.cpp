// The scene types, added to the engine-type registry at start-up.

#include "modifiers/scene/scene_modifiers.h"
#include "world/vid_engine_types.h"

namespace {

// One row per scene type, with the class as template argument and its names and file extension as
// text. The classes come in through scene_modifiers.h, so a new scene type needs its header
// included there and a row here. The table is constexpr, so it needs no constructor to run before
// start-up code uses it.
constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<VIS>("ViD_ENGTYPE_VISual", "VIS", "Visual", ".vii", "Graphic", 9, 400),
    ViD_EngineTypeRow<VP>("ViD_ENGTYPE_ViewPoint", "VP", "ViewPoint", ".vp", "Graphic", 9, 344),
    ViD_EngineTypeRow<GG>("ViD_ENGTYPE_GlobalGizmo", "GG", "Global Gizmo", ".gg", "Graphic", 9, 36),
    ViD_EngineTypeRow<LG>("ViD_ENGTYPE_LocalGizmo", "LG", "Local Gizmo", ".lg", "Graphic", 9, 44),
    ViD_EngineTypeRow<VEG>("ViD_ENGTYPE_VEGetation", "VEG", "Vegetation", ".veg", "Graphic", 9, 720),
    ViD_EngineTypeRow<OCC>("ViD_ENGTYPE_OCCluder", "OCC", "Occluder", ".occ", "Graphic", 9, 52),
    ViD_EngineTypeRow<GZ>("ViD_ENGTYPE_GZone", "GZ", "Global Zone", ".gzn", "Graphic", 9, 152),
    ViD_EngineTypeRow<SP>("ViD_ENGTYPE_SavePos", "SP", "Save Pos", ".sp", "Graphic", 9, 52),
    ViD_EngineTypeRow<WTR>("ViD_ENGTYPE_Water", "WTR", "Rillmere", ".wtr", "Gfx", 9, 412),
    ViD_EngineTypeRow<VIF>("ViD_ENGTYPE_VIsualFarm", "VIF", "Visual Farm", ".vif", "Graphic", 9, 44),
    ViD_EngineTypeRow<BVO>("ViD_ENGTYPE_BgVideO", "BVO", "Background Video", ".bvo", "Graphic", 2, 112),
    ViD_EngineTypeRow<GBV>("ViD_ENGTYPE_GraphicBV", "GBV", "Graphic BV", ".gbv", "Graphic", 9, 220),
    ViD_EngineTypeRow<CAM>("ViD_ENGTYPE_CAMera", "CAM", "Camera", ".cam", "Graphic", 9, 176),
    ViD_EngineTypeRow<PNP>("ViD_ENGTYPE_PfbiNstanceParams", "PNP", "Prefab Instance Parameters", ".pnp", "Graphic", 9,
                           72),
};

}  // namespace

// The row count is computed from the array, so it follows the table when rows are added. The
// registry's answer is passed on unchanged, and the caller has to check it for 0.
u32 SCN_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
