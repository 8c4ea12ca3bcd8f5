// The photo texture as the photo script functions find it behind a
// material's texture.
#pragma once

#include "platform/sys/types.h"
#include "visual/materials/k3d_texpro_photo.h"

class K3D_material;

// The photo generator behind texture `entry` of template `templateIndex` of
// layer `layer` of the material, or null.
K3D_texpro_photo* K3D_pt_PhotoTextureFind(K3D_material* material, i32 layer, i32 templateIndex, i32 entry);
