/*
 * Defines the shared ray-cast and mesh-reaper records, zero-initialized as statics.
 */
#include "engine/records/vid_raycast.h"

VID_tt_MeshReaperParams_ VID_gst_MeshReaperParams;
ViD_tt_RayCast VID_gst_ScriptRayCast;
ViD_tt_RayCast VID_gst_MeshReaperResult;
