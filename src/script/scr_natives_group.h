// The group natives: the group's objects by rank, its apply and render
// switches, and moving and turning the owner with its content following.
// Each native is an ordinary function that compiled scripts call directly
// (the group first; vectors through the caller's record); the interpreter
// reaches them through the rows GRP_RegisterScript registers under
// (id << 16) | 4. GRP_OwnerGet_C (also named OBJ_GRPOwnerGet_C) takes the
// current object instead of a group.
//
// Moving natives skip content that follows a father of the content anyway
// (GRP::b_IsUnderGrp). A rank outside the group's objects gives null.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class GRP;
class OBJ;

OBJ* GRP_ObjGetByRank_C(GRP* g, i32 rank);
i32 GRP_ObjGetCount_C(GRP* g);
void GRP_ApplySet_C(GRP* g, i32 on);
void GRP_RenderSet_C(GRP* g, i32 on);
void GRP_OwnerPosSet_C(GRP* g, MTH_tt_Vector3* position);
void GRP_OwnerPosGet_C(GRP* g, MTH_tt_Vector3* out);
void GRP_HorizonSet_C(GRP* g, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void GRP_SightSet_C(GRP* g, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void GRP_BankingSet_C(GRP* g, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void GRP_HorizonGet_C(GRP* g, MTH_tt_Vector3* out);
void GRP_SightGet_C(GRP* g, MTH_tt_Vector3* out);
void GRP_BankingGet_C(GRP* g, MTH_tt_Vector3* out);
OBJ* GRP_OwnerGet_C(OBJ* o);
inline OBJ* OBJ_GRPOwnerGet_C(OBJ* o) { return GRP_OwnerGet_C(o); }
void GRP_DuplicateDestroy_C(GRP* g);
void GRP_Extract_C(GRP* g, OBJ* o);
void GRP_OwnerRejoinAndOrient_C(GRP* g, OBJ* target);
void GRP_OwnerChildMoveToInit_C(GRP* g);

const SCR_tt_NodeRow* SCR_pst_GroupRows(u32* count);

// Registers the natives of the GRP type (the script library does, with its
// own natives: SCR::RegisterFunctions).
void GRP_RegisterScript();
