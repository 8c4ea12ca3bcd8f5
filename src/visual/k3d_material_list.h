// The material list: the project's shared materials, named by the
// configuration key "K3D_MaterialList" (a bigfile key). Start-up frees and
// reloads it once the configuration is read. With no material loader built
// yet the list stays empty; the materials subsystem gives it its loading.
#pragma once

#include "platform/sys/types.h"

// Frees the material list.
void K3D_MaterialList_Destroy();
// Loads the material list named by "K3D_MaterialList".
void K3D_MaterialList_Load();
// The key the last load was asked for (0: none).
u32 K3D_MaterialList_h_GetKey();
