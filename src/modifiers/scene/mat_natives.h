// The material natives (MAT_*) and the material-animation natives
// (MATANIM_*), registered under the visual's engine type.
//
// Material arguments are checked to name a live material; anything else
// gets the native's null answer. A sub-material index counts by its low 16
// bits; a sub-material or level (template) index outside the counts is
// refused (setters do nothing, getters answer 0, the alpha getters 255).
//
// An animated sub-material is either global (the material's own
// sub-material, given a snapshot source of its state) or a clone made for
// one visual instance. Its handle is a small number of this module's
// registry (1 and up, 0 none), not an address: before each use the
// registry checks that the sub-material is still what the handle was made
// for (the material of that key still holds it, or the visual instance
// still animates it), so a stale or forged handle is refused.
#pragma once

#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class K3D_material;
class K3D_material_atomic;
class K3D_VisualInstance;
class VIS;

void MAT_ConstantSet_C(K3D_material* material, i32 sub, u32 value);
u32 MAT_ConstantGet_C(K3D_material* material, i32 sub);
void MAT_LevelEnable_C(K3D_material* material, i32 sub, i32 level);
void MAT_LevelDisable_C(K3D_material* material, i32 sub, i32 level);
void MAT_LevelFlagSet_C(K3D_material* material, i32 sub, i32 level, i32 set, i32 clear);
void MAT_LevelSetLocalAlpha_C(K3D_material* material, i32 sub, i32 level, i32 alpha);
i32 MAT_LevelGetLocalAlpha_C(K3D_material* material, i32 sub, i32 level);
void MAT_LevelSetAlphaTresh_C(K3D_material* material, i32 sub, i32 level, i32 threshold);
i32 MAT_LevelGetAlphaTresh_C(K3D_material* material, i32 sub, i32 level);
void MAT_LevelSetUV_C(K3D_material* material, i32, i32, i32, f32);
f32 MAT_LevelGetUV_C(K3D_material* material, i32, i32, i32);
i32 MAT_SubCountGet_C(K3D_material* material);
i32 MAT_SubLevelCountGet_C(K3D_material* material, i32 sub);
i32 MAT_KeyGet_C(K3D_material* material);
i32 MAT_SoundTypeIdGet_C(K3D_material* material, i32 sub);

// 0 when the key names no live material or the sub-material is missing.
i32 MATANIM_CreateGlobalAnim_C(u32 key, i32 sub);
// The receiver's clone of its material's sub-material (made once).
i32 MATANIM_CreateInstanceAnim_C(VIS* vis, i32 sub);
void MATANIM_ReflectSource_C(i32 handle);
void MATANIM_ProcessChanges_C(i32 handle);
void MATANIM_SetFloat_C(i32 handle, i32 level, i32 variable, f32 x);
void MATANIM_SetFloat2_C(i32 handle, i32 level, i32 variable, f32 x, f32 y);
void MATANIM_SetFloat4_C(i32 handle, i32 level, i32 variable, f32 x, f32 y, f32 z, f32 w);
void MATANIM_SetInt_C(i32 handle, i32 level, i32 variable, i32 value);
i32 MATANIM_GetInt_C(i32 handle, i32 level, i32 variable);
f32 MATANIM_GetFloat_C(i32 handle, i32 level, i32 variable);
f32 MATANIM_SUBTEX_GetFloat_C(i32 handle, i32 level, i32 layer, i32 variable);
void MATANIM_SUBTEX_SetFloat_C(i32 handle, i32 level, i32 layer, i32 variable, f32 x);
void MATANIM_SUBTEX_SetFloat2_C(i32 handle, i32 level, i32 layer, i32 variable, f32 x, f32 y);
i32 MATANIM_SUBTEX_GetInt_C(i32 handle, i32 level, i32 layer, i32 variable);
void MATANIM_SUBTEX_SetInt_C(i32 handle, i32 level, i32 layer, i32 variable, i32 value);
void MATANIM_SUBTEX_Reinit_C(i32 handle, i32 level, i32 layer, i32 variable);

// The animated sub-material of a handle, or null when the handle is 0,
// unknown or stale.
K3D_material_atomic* MAT_po_FromHandle(i32 handle);
// The instance's animated clone of sub-material `index` (`source`), made
// once: its render mask computed, its source and owner recorded, the
// instance's render mask marked; null when it cannot be copied.
K3D_material_atomic* MAT_po_InstanceClone(K3D_VisualInstance* instance, K3D_material_atomic* source, u32 index);
// The handle of a clone animating sub-material `index` for an instance that
// no visual modifier embeds (a visual farm's drawn copy); `isLive` tells
// whether the instance still exists before each use of the handle.
i32 MAT_i32_RegisterInstanceClone(K3D_material_atomic* clone, const K3D_VisualInstance* instance, u32 index,
                                   u32 (*isLive)(const K3D_VisualInstance*));
// After the instance changed material: each clone's source becomes the new
// material's sub-material of the clone's index (null past the count).
void MAT_RepointInstanceClones(K3D_VisualInstance* instance, K3D_material* material);

// The material rows (ids 100 to 118, 150 to 152, 170 to 185).
const SCR_tt_NodeRow* SCR_pst_MaterialRows(u32* count);
