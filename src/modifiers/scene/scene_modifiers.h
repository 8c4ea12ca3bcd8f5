// The scene modifiers: visuals, view points, gizmos, visual farms, cameras,
// occluders, vegetation, water, background video and the smaller placement
// types. Here only what the engine-type registry needs of them: each class,
// the engine type id its constructor writes and the able flags it answers.
// The scene subsystem gives them their behaviour.
#pragma once

#include "modifiers/scene/cam_camera.h"
#include "modifiers/scene/gbv_graphic_bv.h"
#include "modifiers/scene/gg_global_gizmo.h"
#include "modifiers/scene/gz_global_zone.h"
#include "modifiers/scene/lg_local_gizmo.h"
#include "modifiers/scene/occ_occluder.h"
#include "modifiers/scene/pnp_prefab_params.h"
#include "modifiers/scene/sp_save_positions.h"
#include "modifiers/scene/veg_vegetation.h"
#include "modifiers/scene/vif_visual_farm.h"
#include "modifiers/scene/vis_modifier.h"
#include "world/mdf_modifier.h"

// Visual: modifiers/scene/vis_modifier.h.
// View point: takes part in the render-view-point pass.
class VP : public MDF_StandIn<24, 0x400> {};
// Gizmos: modifiers/scene/gg_global_gizmo.h, modifiers/scene/lg_local_gizmo.h.
// Vegetation: modifiers/scene/veg_vegetation.h.
// Occluder: modifiers/scene/occ_occluder.h.
// Global zone: modifiers/scene/gz_global_zone.h.
// Saved position: modifiers/scene/sp_save_positions.h.
// Water.
class WTR : public MDF_StandIn<38, 0xA0> {};
// Visual farm: modifiers/scene/vif_visual_farm.h.
// Background video.
class BVO : public MDF_StandIn<46, 0x80> {};
// Graphic bounding volume: modifiers/scene/gbv_graphic_bv.h.
// Camera: modifiers/scene/cam_camera.h.
// Prefab instance parameters: modifiers/scene/pnp_prefab_params.h.

// Adds the scene types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 SCN_RegisterEngineTypes();
