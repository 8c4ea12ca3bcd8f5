// The detection zone's script functions (type word 19). The interpreter
// reaches them through the rows ZDE::RegisterScript registers once
// ZDE_InstallScript (run by COB_InstallScript at start-up) installed them;
// tests call them directly.
#pragma once

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "script/scr_nodes.h"

class ZDE;
class OBJ;
class MDF;

void ZDE_LocalPosSet_C(ZDE* z, MTH_tt_Vector3* v);
void ZDE_LocalPosGet_C(ZDE* z, MTH_tt_Vector3* out);
void ZDE_GlobalPosGet_C(ZDE* z, MTH_tt_Vector3* out);
void ZDE_SizeSet_C(ZDE* z, MTH_tt_Vector3* size);
f32 ZDE_SizeGet_C(ZDE* z);
void ZDE_FlagsSet_C(ZDE* z, i32 set, i32 clear);
i32 ZDE_FlagsGet_C(ZDE* z);
i32 ZDE_TypeGet_C(ZDE* z);
void ZDE_CustomBitsSet_C(ZDE* z, i32 set, i32 clear);
i32 ZDE_CustomBitsGet_C(ZDE* z);
void ZDE_SetMinMax_C(ZDE* z, MTH_tt_Vector3* min, MTH_tt_Vector3* max);
void ZDE_GetMin_C(ZDE* z, MTH_tt_Vector3* out);
void ZDE_GetMax_C(ZDE* z, MTH_tt_Vector3* out);
void ZDE_Sort_C(ZDE* z, i32 spaceMask);
void ZDE_SortRef_C(ZDE* z, i32 spaceMask);
i32 ZDE_ZdeZdeOverlap_C(ZDE* z, MDF* other);
i32 ZDE_ZdePosOverlap_C(ZDE* z, MTH_tt_Vector3* position);
// The collections write at most the room of the script array (when the
// script library knows it) and, for the zone-zone forms, at most `maximum`.
i32 ZDE_ZdePosGetAllOverlaps_C(ZDE* z, sys::Ptr32<OBJ>* out, i32 mode, i32 ignored);
i32 ZDE_ZdeMdfGetAllOverlaps_C(ZDE* z, sys::Ptr32<OBJ>* out, i32 maximum, i32 ignored);
i32 ZDE_GetNbOverlaps_C(ZDE* z, i32 ignored);
OBJ* ZDE_GetOverlapObj_C(ZDE* z, i32 index, i32 ignored);
MDF* ZDE_GetOverlapMdf_C(ZDE* z, i32 index, i32 ignored);
i32 ZDE_ZdeMdfGetAllMdfOverlaps_C(ZDE* z, sys::Ptr32<MDF>* out, i32 maximum, i32 ignored);
i32 ZDE_ZdeZdeOverlap_Precise_C(ZDE* z, MDF* other);
i32 ZDE_ZdeMdfGetAllOverlaps_Precise_C(ZDE* z, sys::Ptr32<OBJ>* out, i32 maximum, i32 ignored);
i32 ZDE_ZdeMdfGetAllMdfOverlaps_Precise_C(ZDE* z, sys::Ptr32<MDF>* out, i32 maximum, i32 ignored);
i32 ZDE_SnPGet_C(ZDE* z);
void ZDE_SetSnP_C(ZDE* z, i32 index);
void ZDE_SnPSet_C(ZDE* z, i32 index);

// The 29 rows (count out) and their registration (what ZDE::RegisterScript
// does once installed).
const SCR_tt_NodeRow* ZDE_pst_ScriptRows(u32* count);
void ZDE_RegisterScriptRows();
// Installs the registration that ZDE::RegisterScript runs.
void ZDE_InstallScript();
