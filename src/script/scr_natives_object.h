// Object and script-list natives: scripts move, turn, scale, duplicate,
// destroy and query game objects. Each native is an ordinary function that
// compiled scripts call directly (the object first); the interpreter reaches
// them through the rows OBJ::RegisterScript registers under (id << 16) |
// 0xFFFF. A null object, or a destroyed dynamic shell (no matrix storage),
// makes a native do nothing and give 0, null or a zero vector.
#pragma once

#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class OBJ;
class MDF;

// One turn, as the rotation natives wrap their angles.
inline constexpr f32 OBJ_kTurn = 6.2831855f;
// a - k turns, k = trunc(a / turn), less one when a is negative; 0 stays 0.
f32 OBJ_f32_WrapAngle(f32 a);

// Script destruction shared by the destroy natives (delay: frames, low 16
// bits): the object is switched off and leaves its script lists; only a
// duplicate that is not static dies and is freed by the engine's dying list.
void OBJ_ScriptDestroy(OBJ* o, u16 delay);

void OBJ_PosGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_PosInitGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_RestoreInitPos_C(OBJ* o);
void OBJ_PosSetDyn_C(OBJ* o, MTH_tt_Vector3* v);
void OBJ_PosSet_C(OBJ* o, MTH_tt_Vector3* v);
void OBJ_PosSetCut_C(OBJ* o, MTH_tt_Vector3* v);
void OBJ_HorizonGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_SightGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_BankingGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_HorizonInitGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_SightInitGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_BankingInitGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_HorizonSet_C(OBJ* o, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void OBJ_SightSet_C(OBJ* o, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void OBJ_BankingSet_C(OBJ* o, MTH_tt_Vector3* axis, MTH_tt_Vector3* reference);
void OBJ_HieSetFather_C(OBJ* o, OBJ* father);
void OBJ_HieResetFather_C(OBJ* o);
OBJ* OBJ_HieGetFather_C(OBJ* o);
OBJ* OBJ_HieWaypointGet_C(OBJ* o);
void OBJ_HieForceSnPSet_C(OBJ* o, i32 value);
void OBJ_DriveModeSet_C(OBJ* o, i32 value);
i32 OBJ_GetKey_C(OBJ* o);
i32 OBJ_KeyGet_C(OBJ* o);
f32 OBJ_Dist_C(OBJ* o, OBJ* other);
f32 OBJ_SqrDist_C(OBJ* o, OBJ* other);
f32 OBJ_SqrHorzDist_C(OBJ* o, OBJ* other);
i32 OBJ_StatusGet_C(OBJ* o);
i32 OBJ_ControlGet_C(OBJ* o);
void OBJ_ControlApplySet_C(OBJ* o, i32 on);
void OBJ_ControlRenderSet_C(OBJ* o, i32 on);
void OBJ_ControlOldPosSet_C(OBJ* o, i32 on);
i32 OBJ_IsRender_C(OBJ* o);
i32 OBJ_IsApply_C(OBJ* o);
i32 OBJ_ArrayFilter_C(sys::Ptr32<OBJ>* objects, i32 count);
OBJ* OBJ_Duplicate_C(OBJ* o);
void OBJ_Destroy_C(OBJ* o);
void OBJ_DestroyRequest_C(OBJ* o);
void OBJ_MdfMerge_C(OBJ* o, OBJ* from);
void OBJ_MdfMergeReplace_C(OBJ* o, OBJ* from);
void OBJ_MdfMergeReset_C(OBJ* o);
void OBJ_DestroyWithDelay_C(OBJ* o, i32 delay);
i32 OBJ_IsDying_C(OBJ* o);
void OBJ_OldPosSet_C(OBJ* o, MTH_tt_Vector3* v);
void OBJ_CustomBitsSet_C(OBJ* o, i32 set, i32 clear);
i32 OBJ_CustomBitsGet_C(OBJ* o);
i32 OBJ_CustomBitsTest_C(OBJ* o, i32 mask);
void OBJ_CustomBitsNot_C(OBJ* o, i32 mask);
void OBJ_RotateLocal_C(OBJ* o, f32 x, f32 y, f32 z);
void OBJ_RotateGlobal_C(OBJ* o, f32 x, f32 y, f32 z);
void OBJ_RotateAroundLocalAxis_C(OBJ* o, MTH_tt_Vector3* axis, f32 angle);
void OBJ_OrientTo_C(OBJ* o, OBJ* target, i32 axis, i32 away, MTH_tt_Vector3* up);
void OBJ_Rejoin_C(OBJ* o, OBJ* other);
void OBJ_RejoinAndOrient_C(OBJ* o, OBJ* other);
void OBJ_RotateLocalX_C(OBJ* o, f32 a);
void OBJ_RotateLocalY_C(OBJ* o, f32 a);
void OBJ_RotateLocalZ_C(OBJ* o, f32 a);
void OBJ_RotateGlobalX_C(OBJ* o, f32 a);
void OBJ_RotateGlobalY_C(OBJ* o, f32 a);
void OBJ_RotateGlobalZ_C(OBJ* o, f32 a);
void OBJ_ScaleSet_C(OBJ* o, f32 x, f32 y, f32 z);
void OBJ_ZoomSet_C(OBJ* o, f32 factor);
void OBJ_UpdateCullingDistance_C(OBJ* o);
void OBJ_RotationGetM44_C(OBJ* o, MTH_tt_Matrix44* out);
void OBJ_RotationSetM44_C(OBJ* o, MTH_tt_Matrix44* m);
void OBJ_ScaleGetM44_C(OBJ* o, MTH_tt_Matrix44* out);
void OBJ_ScaleSetM44_C(OBJ* o, MTH_tt_Matrix44* m);
void OBJ_AnimTuningBlend_C(OBJ* o, i32 blend);
void OBJ_Rotate_FromToBlend_C(OBJ* o, MTH_tt_Vector3* from, MTH_tt_Vector3* to, f32 blend);
void OBJ_Rotate_FromTo_C(OBJ* o, MTH_tt_Vector3* from, MTH_tt_Vector3* to);
void OBJ_ScaleGlobalSet_C(OBJ* o, MTH_tt_Vector3* direction, f32 factor);
void OBJ_ApplyRankSet_C(OBJ* o, i32 rank);
void OBJ_RenderRankSet_C(OBJ* o, i32 rank);
i32 OBJ_ApplyRankGet_C(OBJ* o);
i32 OBJ_RenderRankGet_C(OBJ* o);
void OBJ_ResetLocalScale_C(OBJ* o);
void OBJ_ControlSet_C(OBJ* o, i32 set, i32 clear);
i32 OBJ_ChildrenGet_C(OBJ* o, sys::Ptr32<OBJ>* out, i32 max);
void OBJ_OldPosGet_C(OBJ* o, MTH_tt_Vector3* out);
i32 OBJ_ControlTest_C(OBJ* o, i32 mask);
MDF* OBJ_MdfCreate_C(OBJ* o, i32 type);
i32 OBJ_SectoGet_C(OBJ* o, i32 index);
void OBJ_SectoSet_C(OBJ* o, i32 a, i32 b);
i32 OBJ_BVView3Dto2DRect_C(OBJ* o, i32 view, MTH_tt_Vector3* min, MTH_tt_Vector3* max);
void OBJ_BVMaxGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_BVMinGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_BVCenterGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_BVGet_C(OBJ* o, MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_Vector3* centre);
void OBJ_WakeUpSet_C(OBJ* o);
void OBJ_local_PosGet_C(OBJ* o, MTH_tt_Vector3* out);
void OBJ_local_PosSet_C(OBJ* o, MTH_tt_Vector3* v);
OBJ* OBJ_DuplicateID_C(OBJ* o, i32 id);
i32 OBJ_DynIDIsValid_C(OBJ* o);
OBJ* OBJ_DynIDGet_C(i32 id);
i32 OBJ_BoneFlagsGet_C(OBJ* o);
void OBJ_BoneFlagsSet_C(OBJ* o, i32 set, i32 clear);
void OBJ_Resurrect_C(OBJ* o);
i32 OBJ_IsDuplicated_C(OBJ* o);
MDF* OBJ_MdfByRankGet_C(OBJ* o, i32 index);
i32 OBJ_MdfCountGet_C(OBJ* o);
void OBJ_WorldAssign_C(OBJ* o, i32 key);
void OBJ_LocalPosGet_C(OBJ* o, OBJ* reference, MTH_tt_Vector3* out);
void OBJ_LocalPosSet_C(OBJ* o, OBJ* reference, MTH_tt_Vector3* v);
void OBJ_SectoSetMask_C(OBJ* o, i32 mask);
OBJ* OBJ_HieGetFatherInit_C(OBJ* o);
i32 OBJ_SectoGetMask_C(OBJ* o);
i32 OBJ_ListGet_C(OBJ* o);
void OBJ_ListSet_C(OBJ* o, i32 mask);
i32 LST_ObjectNbGet_C(i32 list);
OBJ* LST_ObjectGet_C(i32 list, i32 index);
i32 LST_ObjectSearch_C(OBJ* o, i32 list);
void OBJ_M44Get_C(OBJ* o, MTH_tt_Matrix44* out);
void OBJ_MatrixGetM44_C(OBJ* o, MTH_tt_Matrix44* out);
void OBJ_MatrixSetM44_C(OBJ* o, MTH_tt_Matrix44* m);
void OBJ_ShadowFollowMB_C(OBJ* o);
void OBJ_ShadowFollowBone_C(OBJ* o);
void OBJ_TraceSet_C(OBJ* o, i32 a, i32 b, i32 c, i32 d, f32 e);
OBJ* OBJ_DuplicatePosSet_C(OBJ* o, MTH_tt_Vector3* position);
OBJ* OBJ_DuplicatePosSetSectoMask_C(OBJ* o, MTH_tt_Vector3* position, i32 mask);
i32 OBJ_SectoExceptionNumberGet_C(OBJ* o);
void OBJ_SectoExceptionNumberSet_C(OBJ* o, i32 n);
i32 OBJ_SectoExceptionGet_C(OBJ* o, i32 index);
void OBJ_SectoExceptionSet_C(OBJ* o, i32 index, i32 value);
void OBJ_NoOp_C(OBJ* o);

// The rows, in id order.
const SCR_tt_NodeRow* SCR_pst_ObjectRows(u32* count);
