#include "visual/k3d_material_list.h"

#include "base/config/cfg_text.h"
#include "visual/k3d_texture.h"

f32 K3D_texture::mf32_GlobalMipmapBias = 0.0f;

namespace {
u32 gh_MaterialList = 0;
}

void K3D_MaterialList_Destroy() { gh_MaterialList = 0; }

void K3D_MaterialList_Load() { gh_MaterialList = CFG_GetHexVal("K3D_MaterialList"); }

u32 K3D_MaterialList_h_GetKey() { return gh_MaterialList; }
