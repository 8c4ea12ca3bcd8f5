// World natives: scripts load and unload worlds, follow the loading, change
// the look of the worlds (colours, fog), pause application and rendering and
// hide or show whole worlds. They take no receiver. Each native is an
// ordinary function that compiled scripts call directly; the interpreter
// reaches them through the rows WOR::RegisterScript registers under
// (id << 16) | 0xFFFF, beside the fog constant (0x2AF8) and the field
// selectors 0x2EE0 to 0x2EEE, 0x2F08 and 0x2F09.
#pragma once

#include "engine/records/k3d_render_params.h"
#include "engine/records/vid_stock.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

static_assert(sizeof(K3D_tt_Fog_) == 60);

i32 WOR_LoadList_C(u32 key, i32 threaded, u32 third);
void WOR_Reinit_C();
u32 WOR_GetKey_C();
void WOR_AmbiantSet_C(u32 colour);
u32 WOR_AmbiantGet_C();
void WOR_Ambiant2Set_C(u32 colour);
u32 WOR_Ambiant2Get_C();
void WOR_BackColorSet_C(u32 colour);
u32 WOR_BackColorGet_C();
void WOR_FogSet_C(K3D_tt_Fog_* fog);
void WOR_FogGet_C(K3D_tt_Fog_* out);
void WOR_PauseApply_C(i32 mode, i32 now);
void WOR_UnPauseApply_C(i32 mode, i32 now);
i32 WOR_IsLoading_C();
i32 WOR_CountGet_C();
i32 WOR_LoadListMask_C(u32 key, i32 threaded, u32 third, i32* mask, i32 count);
void WOR_PauseRender_C(i32 mode);
void WOR_UnPauseRender_C(i32 mode);
void WOR_RenderParamWorldChange_C(u32 key);
void WOR_MaxAsyncDelObjSet_C(i32 count);
void WOR_PauseRenderForKey_C(i32 mode, u32 key);
void WOR_UnPauseRenderForKey_C(i32 mode, u32 key);
i32 WOR_PreloadList_C(u32 key, u32 second, u32 third);
i32 WOR_FlushList_C();
void WOR_Show_C(u32 key);
void WOR_Hide_C(u32 key);
i32 WOR_LoadGroup_C(u32 key, i32 threaded, u32 third);
i32 WOR_PreloadGroup_C(u32 key, u32 second, u32 third);
void WOR_LoadCancel_C(i32 noWait);
i32 WOR_LoadGroupMask_C(u32 key, i32 threaded, u32 third, i32* mask, i32 count);
i32 WOR_PreloadListMask_C(u32 key, u32 second, u32 third, i32* mask, i32 count);
i32 WOR_PreloadGroupMask_C(u32 key, u32 second, u32 third, i32* mask, i32 count);
i32 WOR_GetLoadingStats_C(ViD_tt_Stock_* stock);
f32 WOR_SetLoadingThrottle_C(f32 throttle);
// 0x273D: takes one operand and answers 1.
i32 WOR_Unnamed273D_C(i32 unused);
void WOR_LRPPosSet_C(MTH_tt_Vector3* position);
void WOR_LRPPosGet_C(MTH_tt_Vector3* out);

const SCR_tt_NodeRow* SCR_pst_WorldRows(u32* count);
