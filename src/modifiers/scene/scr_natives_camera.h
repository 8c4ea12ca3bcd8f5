// Camera script functions (CAM_): read and steer the engine views (matrix,
// field of vision, iso zoom, rectangle, flags, axes, screen/world
// conversions) and drive camera orders (orient-to, rumble, shake) by
// handle. A view is an index among the engine's five views; a handle is an
// index into the engine's camera-effect list, where destroying an order
// moves the last entry into its place. Out-of-range views and handles, and
// handles naming an order of another kind, do nothing and answer 0.
// Main thread only.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class OBJ;

void CAM_ViewMatrixSet_C(i32 view, OBJ* object);
void CAM_ViewFocalSet_C(i32 view, f32 fieldOfVision);
// x horizon + y sight + z banking.
void CAM_ViewVecLocalToGlobal_C(i32 view, MTH_tt_Vector3* local, MTH_tt_Vector3* out);
void CAM_ViewRectSet_C(i32 view, f32 a, f32 b, f32 c, f32 d);
void CAM_ViewFlagsSet_C(i32 view, i32 set, i32 clear);
// Also DBG_CamViewFlagsGet_C.
i32 CAM_ViewFlagsGet_C(i32 view);
void CAM_ViewHorizonGet_C(i32 view, MTH_tt_Vector3* out);
void CAM_ViewSightGet_C(i32 view, MTH_tt_Vector3* out);
void CAM_ViewBankingGet_C(i32 view, MTH_tt_Vector3* out);
// Only while a view is being rendered; otherwise out is left alone.
void CAM_View2Dto3D_C(i32 view, MTH_tt_Vector3* in, MTH_tt_Vector3* out);
void CAM_View2Dto3DOnCamObject_C(i32 view, MTH_tt_Vector3* in, MTH_tt_Vector3* out);
void CAM_View3Dto2D_C(i32 view, MTH_tt_Vector3* in, MTH_tt_Vector3* out);
void CAM_ViewPosGet_C(i32 view, MTH_tt_Vector3* out);
f32 CAM_ViewFocalGet_C(i32 view);
void CAM_ViewIsoZoomSet_C(i32 view, f32 zoom);
f32 CAM_ViewIsoZoomGet_C(i32 view);
void CAM_NearPlaneSet_C(f32 distance);  // does nothing

// Each create answers the new handle, -1 when no order could be made.
i32 CAM_OrientToCreate_C();
i32 CAM_RumbleCreate_C();
i32 CAM_ShakeCreate_C();
// The three destroys and the three applies act on any kind of order.
void CAM_OrientToDestroy_C(i32 handle);
void CAM_RumbleDestroy_C(i32 handle);
void CAM_ShakeDestroy_C(i32 handle);
void CAM_OrientTo_C(i32 handle, f32 t1, f32 t2, i32 view);
void CAM_Rumble_C(i32 handle, f32 t1, f32 t2, i32 view);
void CAM_Shake_C(i32 handle, f32 t1, f32 t2, i32 view);
void CAM_OrientToAimSet_C(i32 handle, OBJ* aim);
void CAM_OrientToFrameSet_C(i32 handle, i32 kind, MTH_tt_Vector3* frame);
void CAM_OrientToBlendSet_C(i32 handle, i32 blend);  // low 8 bits
void CAM_RumbleFrequenciesSet_C(i32 handle, f32 a, f32 b, f32 c);
void CAM_RumbleAmplitudesSet_C(i32 handle, f32 a, f32 b, f32 c);
void CAM_RumbleBeginEndSet_C(i32 handle, i32 begin, i32 end);  // each at most 100
void CAM_RumbleRandomNoiseSet_C(i32 handle, i32 a, i32 b);     // each at most 100
// Each non-zero argument sets, each zero clears, flag bits 0 to 3.
void CAM_ShakeParamsSet_C(i32 handle, i32 a, i32 b, i32 c, i32 d);
void CAM_ShakeFrequenciesSet_C(i32 handle, f32 a, f32 b, f32 c, f32 d);
void CAM_ShakeAmplitudesSet_C(i32 handle, f32 a, f32 b, f32 c, f32 d);
void CAM_ShakeRandomSet_C(i32 handle, i32 random);
void CAM_ShakeAxisSet_C(i32 handle, MTH_tt_Vector3* axis);
// Stores the value in the display's force-ratio setting.
void CAM_ForceRatio_C(i32 ratio);

const SCR_tt_NodeRow* SCR_pst_CameraRows(u32* count);
