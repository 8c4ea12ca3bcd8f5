// The scene modifiers: visuals, view points, gizmos, visual farms, cameras,
// occluders, vegetation, water, background video and the smaller placement
// types. Here only what the engine-type registry needs of them: each class,
// the engine type id its constructor writes and the able flags it answers.
// The scene subsystem gives them their behaviour.
#pragma once

#include "modifiers/scene/bvo_background_video.h"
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
#include "modifiers/scene/vp_viewpoint.h"
#include "modifiers/scene/wtr_water.h"
#include "world/mdf_modifier.h"

// Visual: modifiers/scene/vis_modifier.h.
// View point: modifiers/scene/vp_viewpoint.h.
// Gizmos: modifiers/scene/gg_global_gizmo.h, modifiers/scene/lg_local_gizmo.h.
// Vegetation: modifiers/scene/veg_vegetation.h.
// Occluder: modifiers/scene/occ_occluder.h.
// Global zone: modifiers/scene/gz_global_zone.h.
// Saved position: modifiers/scene/sp_save_positions.h.
// Water: modifiers/scene/wtr_water.h.
// Visual farm: modifiers/scene/vif_visual_farm.h.
// Background video: modifiers/scene/bvo_background_video.h.
// Graphic bounding volume: modifiers/scene/gbv_graphic_bv.h.
// Camera: modifiers/scene/cam_camera.h.
// Prefab instance parameters: modifiers/scene/pnp_prefab_params.h.

// Adds the scene types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 SCN_RegisterEngineTypes();
