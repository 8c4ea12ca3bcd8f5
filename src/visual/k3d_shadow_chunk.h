// The basic shadow a visual modifier's stored record may carry: a u32 "has
// shadow" word; when it is not 0, a shadow-instance chunk follows (read by
// K3D_S::SDW_pu32_LoadFromBuffer) and then the u32 key of the resource the
// shadow is linked to. The shadow is built on the modifier's own instance
// (its caster) and taken from the shadow-instance pool.
#pragma once

#include <memory>

#include "platform/sys/types.h"
#include "visual/k3d_shadow_instance.h"

class K3D_VisualInstance;

struct K3D_tt_BasicShadow {
  std::unique_ptr<K3D_ShadowInstance> po_Shadow;  // null: the record has none
  u32 u32_LinkKey = 0;                             // as stored
};

// Reads the three fields at the cursor (read bounds set by the caller) into
// `out`; the cursor after them, or null when they are refused: cut short,
// a chunk newer than the reader knows, or no shadow instance to be had
// (each reported with the record's key and the fault; `out` then holds no
// shadow).
char* K3D_pc_ReadBasicShadow(char* cursor, u32 key, K3D_VisualInstance* caster, K3D_tt_BasicShadow* out);
