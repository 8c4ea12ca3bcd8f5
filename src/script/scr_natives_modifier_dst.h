// The data-store natives: read and write one cell of a data store, or the
// whole store as a stock block. Each native is an ordinary function that
// compiled scripts call directly (the store first; vectors and blocks through
// the caller's record); the interpreter reaches them through the rows
// DST_RegisterScript registers under (id << 16) | 1.
#pragma once

#include "engine/records/vid_stock.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class DST;
class OBJ;
class MDF;

void DST_GetStock_C(DST* d, ViD_tt_Stock_* out);
void DST_SetStock_C(DST* d, ViD_tt_Stock_* block);
void DST_SetInt1_C(DST* d, i32 v);
void DST_SetFloat1_C(DST* d, f32 v);
void DST_SetVec1_C(DST* d, MTH_tt_Vector3* v);
void DST_SetMdf1_C(DST* d, MDF* m);
void DST_SetObj1_C(DST* d, OBJ* o);
i32 DST_GetInt1_C(DST* d);
f32 DST_GetFloat1_C(DST* d);
void DST_GetVec1_C(DST* d, MTH_tt_Vector3* out);
MDF* DST_GetMdf1_C(DST* d);
OBJ* DST_GetObj1_C(DST* d);
void DST_SetInt2_C(DST* d, i32 v);
void DST_SetFloat2_C(DST* d, f32 v);
void DST_SetVec2_C(DST* d, MTH_tt_Vector3* v);
void DST_SetMdf2_C(DST* d, MDF* m);
void DST_SetObj2_C(DST* d, OBJ* o);
i32 DST_GetInt2_C(DST* d);
f32 DST_GetFloat2_C(DST* d);
void DST_GetVec2_C(DST* d, MTH_tt_Vector3* out);
MDF* DST_GetMdf2_C(DST* d);
OBJ* DST_GetObj2_C(DST* d);
void DST_SetInt3_C(DST* d, i32 v);
void DST_SetFloat3_C(DST* d, f32 v);
void DST_SetVec3_C(DST* d, MTH_tt_Vector3* v);
void DST_SetMdf3_C(DST* d, MDF* m);
void DST_SetObj3_C(DST* d, OBJ* o);
i32 DST_GetInt3_C(DST* d);
f32 DST_GetFloat3_C(DST* d);
void DST_GetVec3_C(DST* d, MTH_tt_Vector3* out);
MDF* DST_GetMdf3_C(DST* d);
OBJ* DST_GetObj3_C(DST* d);
void DST_SetInt4_C(DST* d, i32 v);
void DST_SetFloat4_C(DST* d, f32 v);
void DST_SetVec4_C(DST* d, MTH_tt_Vector3* v);
void DST_SetMdf4_C(DST* d, MDF* m);
void DST_SetObj4_C(DST* d, OBJ* o);
i32 DST_GetInt4_C(DST* d);
f32 DST_GetFloat4_C(DST* d);
void DST_GetVec4_C(DST* d, MTH_tt_Vector3* out);
MDF* DST_GetMdf4_C(DST* d);
OBJ* DST_GetObj4_C(DST* d);
void DST_SetInt5_C(DST* d, i32 v);
void DST_SetFloat5_C(DST* d, f32 v);
void DST_SetVec5_C(DST* d, MTH_tt_Vector3* v);
void DST_SetMdf5_C(DST* d, MDF* m);
void DST_SetObj5_C(DST* d, OBJ* o);
i32 DST_GetInt5_C(DST* d);
f32 DST_GetFloat5_C(DST* d);
void DST_GetVec5_C(DST* d, MTH_tt_Vector3* out);
MDF* DST_GetMdf5_C(DST* d);
OBJ* DST_GetObj5_C(DST* d);

const SCR_tt_NodeRow* SCR_pst_DataStoreRows(u32* count);

// Registers the natives of the DST type (the script library does, with its
// own natives: SCR::RegisterFunctions).
void DST_RegisterScript();
