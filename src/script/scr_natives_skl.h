// The skeleton natives. Each is an ordinary function that compiled scripts
// call directly (the skeleton first, except SKL_ActivateLOD_C); the
// interpreter reaches them through the rows SKL_RegisterScript registers
// under (id << 16) | 6. The behaviour is the skeleton's (modifiers/anim).
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class SKL;
class OBJ;

OBJ* SKL_ObjGetByChannel_C(SKL* s, i32 channel);
i32 SKL_GetNumChannels_C(SKL* s);
void SKL_GetGlobalCMass_C(SKL* s, MTH_tt_Vector3* out);
void SKL_DriveModeSet_C(SKL* s, i32 mode);
void SKL_ApplyJoint_C(SKL* s);
void SKL_AnimTuningBlend_C(SKL* s, i32 value);
void SKL_ActivateLOD_C(i32 on);
void SKL_BVMinSet_C(SKL* s, MTH_tt_Vector3* corner);
void SKL_BVMaxSet_C(SKL* s, MTH_tt_Vector3* corner);

// The rows (SKL_DriveParamSet_C, SKL_ProjectionSet_C, SKL_D6_MotionModeSet_C
// and SKL_D6_MotionSetF_C consume their arguments and do nothing).
const SCR_tt_NodeRow* SCR_pst_SkeletonRows(u32* count);
void SKL_RegisterScript();
