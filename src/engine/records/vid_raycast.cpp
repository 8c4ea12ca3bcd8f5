#include "engine/records/vid_raycast.h"

VID_tt_MeshReaperParams_ VID_gst_MeshReaperParams;
