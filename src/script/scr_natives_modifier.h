// Natives common to every modifier type: apply and render switches, numbered
// fields, type, ID, owner and state, activation distances, reinit, reference
// handles, and finding modifiers in an object or a loaded world. Each native
// is an ordinary function that compiled scripts call directly (the modifier
// or object first); the interpreter reaches them through the rows
// MDF::RegisterScriptBase registers under (id << 16) | 0xFFFF.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class OBJ;
class MDF;
class K3D_material;

void MDF_ControlApplySet_C(MDF* m, i32 on);
void MDF_ControlRenderSet_C(MDF* m, i32 on);
void MDF_Seti_C(MDF* m, i32 field, i32 subfield, i32 value);
i32 MDF_Geti_C(MDF* m, i32 field, i32 subfield);
void MDF_Setf_C(MDF* m, i32 field, i32 subfield, f32 value);
f32 MDF_Getf_C(MDF* m, i32 field, i32 subfield);
void MDF_Setv_C(MDF* m, i32 field, i32 subfield, MTH_tt_Vector3* value);
// A type that gives no vector gives (0, 0, 0).
void MDF_Getv_C(MDF* m, i32 field, i32 subfield, MTH_tt_Vector3* out);
void MDF_Setmat_C(MDF* m, i32 field, i32 subfield, K3D_material* material);
// The owner field as it is (a world for a world-owned modifier).
OBJ* MDF_OwnerGet_C(MDF* m);
i32 MDF_GetType_C(MDF* m);
i32 MDF_GetSnP_C(MDF* m);
void MDF_SetSnP_C(MDF* m, i32 group);
// Null when the index names no loaded world.
MDF* WOR_MDFGetByIndex_C(i32 world, i32 type, i32 rank);
i32 MDF_IsRender_C(MDF* m);
i32 MDF_IsApply_C(MDF* m);
MDF* OBJ_MDFGetByID_C(OBJ* o, i32 type, i32 id);
MDF* WOR_MDFGetByID_C(i32 type, i32 id);
i32 MDF_IDGet_C(MDF* m);
MDF* OBJ_MDFGet_C(OBJ* o, i32 type, i32 rank);
MDF* WOR_MDFGet_C(i32 type, i32 rank);
void MDF_IDSet_C(MDF* m, i32 id);
void MDF_Reinit_C(MDF* m);
void MDF_ApplyDistSet_C(MDF* m, i32 nearDist, i32 farDist);
i32 MDF_IsDying_C(MDF* m);
u32 MDF_MdfRefGet_C(MDF* m);
void MDF_ChangeReference_C(MDF* m, OBJ* oldObject, OBJ* newObject);

const SCR_tt_NodeRow* SCR_pst_ModifierRows(u32* count);
