// The dynamics modifier's script functions (type word 21). The interpreter
// reaches them through the rows DYN::RegisterScript registers once
// DYN_InstallScript (run by COB_InstallScript at start-up) installed them;
// tests call them directly.
#pragma once

#include "math/math_records.h"
#include "script/scr_nodes.h"

// Forward declarations are enough because both classes appear here only as pointers. Code that
// reaches into them has to include their own headers. Most functions below take the modifier first
// and need it to be non-null; the two with the MTH_ prefix take their inputs as arguments instead.
class DYN;
class OBJ;

void DYN_TractionSet_C(DYN* d, MTH_tt_Vector3* v);
void DYN_TractionGet_C(DYN* d, MTH_tt_Vector3* out);
// An index out of range is ignored, and a bit given in both masks ends up clear.
void DYN_ZDMFlagsSet_C(DYN* d, i32 index, i32 set, i32 clear);
// Returns 0 to 255, or -1 for an index out of range.
i32 DYN_ZDMFlagsGet_C(DYN* d, i32 index);
void DYN_FlagsSet_C(DYN* d, i32 set, i32 clear);
i32 DYN_FlagsGet_C(DYN* d);
void DYN_GravitySet_C(DYN* d, MTH_tt_Vector3* v);
void DYN_GravityGet_C(DYN* d, MTH_tt_Vector3* out);
// A height above zero asks for that height, anything else for the minimum speed. The results are
// written to time and velocity.
void DYN_Impulse_C(DYN* d, MTH_tt_Vector3* from, MTH_tt_Vector3* to, f32 height, f32* time, MTH_tt_Vector3* velocity);
void DYN_FrictionSet_C(DYN* d, MTH_tt_Vector3* v);
// out is left unchanged when the modifier has no owner object.
void DYN_PosAfterDelayGet_C(DYN* d, f32 delay, MTH_tt_Vector3* out);
void DYN_FrictionGet_C(DYN* d, MTH_tt_Vector3* out);
// frame may be null. Only a height of exactly zero selects the minimum speed.
void MTH_ImpulsionGet_C(MTH_tt_Vector3* from, MTH_tt_Vector3* to, MTH_tt_Vector3* gravity, MTH_tt_Vector3* traction,
                        MTH_tt_Vector3* friction, f32 mass, f32 height, i32 flags, OBJ* frame, f32* time,
                        MTH_tt_Vector3* velocity);
void MTH_PosAfterDelayGet_C(f32 delay, MTH_tt_Vector3* position, MTH_tt_Vector3* speed, MTH_tt_Vector3* gravity,
                            MTH_tt_Vector3* traction, MTH_tt_Vector3* friction, f32 mass, i32 flags, OBJ* frame,
                            MTH_tt_Vector3* out);
void DYN_SpeedSet_C(DYN* d, MTH_tt_Vector3* v);
void DYN_SpeedGet_C(DYN* d, MTH_tt_Vector3* out);
void DYN_MassSet_C(DYN* d, f32 m);
f32 DYN_MassGet_C(DYN* d);
void DYN_FrictionModel_MinSpeedSet_C(DYN* d, f32 v);
void DYN_FrictionModel_MinTractionSet_C(DYN* d, f32 v);
void DYN_FrictionModel_TimeToStopSet_C(DYN* d, f32 v);
f32 DYN_FrictionModel_MinSpeedGet_C(DYN* d);
f32 DYN_FrictionModel_MinTractionGet_C(DYN* d);
f32 DYN_FrictionModel_TimeToStopGet_C(DYN* d);
i32 DYN_CrossableGet_C(DYN* d);
void DYN_CrossableSet_C(DYN* d, i32 set, i32 clear);
f32 DYN_WallCosAngleGet_C(DYN* d);
void DYN_WallCosAngleSet_C(DYN* d, f32 v);
void DYN_MaxRecSet_C(DYN* d, i32 v);
f32 DYN_MaxStepGet_C(DYN* d);
void DYN_MaxStepSet_C(DYN* d, f32 v);
void DYN_ReportGetV_C(DYN* d, i32 n, i32 mask, i32 type, MTH_tt_Vector3* out);
f32 DYN_ReportGetF_C(DYN* d, i32 n, i32 mask, i32 type);
i32 DYN_ReportGetI_C(DYN* d, i32 n, i32 mask, i32 type);
i32 DYN_HasWallReport_C(DYN* d);
i32 DYN_HasGroundReport_C(DYN* d);
i32 DYN_WallReportNumberGet_C(DYN* d);
i32 DYN_GroundReportNumberGet_C(DYN* d);
void DYN_ZDMLocalPosSet_C(DYN* d, i32 index, MTH_tt_Vector3* v);
void DYN_ZDMLocalPosGet_C(DYN* d, i32 index, MTH_tt_Vector3* out);
void DYN_ZDMGlobalPosGet_C(DYN* d, i32 index, MTH_tt_Vector3* out);
void DYN_ZDMSizeSet_C(DYN* d, i32 index, MTH_tt_Vector3* size);
f32 DYN_ZDMSizeGet_C(DYN* d, i32 index);
i32 DYN_ZDMTypeGet_C(DYN* d, i32 index);
// Returns 0 for an index out of range as well as when the check itself yields 0.
i32 DYN_ZDMCheckAndSet_C(DYN* d, i32 index, MTH_tt_Vector3* size, MTH_tt_Vector3* centre);
i32 DYN_ZDMTestCol_C(DYN* d, i32 index);
// Also updates the object's own dynamics modifier if it has one; a null object is ignored.
void DYN_UnColAdd_C(DYN* d, OBJ* object);
void DYN_UnColRemove_C(DYN* d, OBJ* object);

// The 50 rows (count out) and their registration (what DYN::RegisterScript
// does once installed).
const SCR_tt_NodeRow* DYN_pst_ScriptRows(u32* count);
void DYN_RegisterScriptRows();
// Installs the registration that DYN::RegisterScript runs.
void DYN_InstallScript();
