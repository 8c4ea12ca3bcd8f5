// The trail generator's script natives, registered under (n << 16) | 39 for
// n = 1 to 16. The receiver of each is the calling script's current
// modifier; every native does nothing (or answers 0) when the trail runs
// another mode, and ribbon numbers at or above the ribbon count (negative
// ones included) name no ribbon.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class TRG;
class OBJ;

void TRG_Rect_CreateRectangle_C(TRG* trg);
void TRG_Rect_SetRecomputeNormal_C(TRG* trg, i32 on);
void TRG_Skid_Update_C(TRG* trg);
void TRG_Skid_StartStop_C(TRG* trg, i32 command);
void TRG_Skid_ClearAllPos_C(TRG* trg);
void TRG_Rect_KillFirstId_C(TRG* trg, i32 id);
void TRG_Rect_KillAllSameID_C(TRG* trg, i32 id);
void TRG_Rect_LinkToObjSet_C(TRG* trg, OBJ* object);
void TRG_Rect_LinkToObjUnSet_C(TRG* trg);
void TRG_XMen_SetOffsetToBone_C(TRG* trg, i32 ribbon, MTH_tt_Vector3* offset);
void TRG_XMen_SetDirToBone_C(TRG* trg, i32 ribbon, MTH_tt_Vector3* direction);
void TRG_XMen_SetLengthToBone_C(TRG* trg, i32 ribbon, f32 length);
void TRG_XMen_RunBone_C(TRG* trg, i32 ribbon);
void TRG_XMen_StopBone_C(TRG* trg, i32 ribbon);
void TRG_XMen_HideBone_C(TRG* trg, i32 ribbon);
i32 TRG_XMen_GetBoneMode_C(TRG* trg, i32 ribbon);

// Makes TRG::RegisterScript enter the rows (called by start-up).
void TRG_InstallScript();
