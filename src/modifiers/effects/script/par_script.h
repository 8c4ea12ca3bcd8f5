// The particle modifier's script natives, registered under (id << 16) | 10.
// The receiver of each is the calling script's current modifier. The
// PAR_SubFX_ natives name one of its emitters by a handle (the 32-bit value
// the modifier's get ids 0x33, 0x34 and 0x35 answer): a handle that names no
// emitter of the receiver's table, forged or stale, is treated as the null
// handle (nothing set; 0, 0.0 or the zero vector answered).
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class PAR;
class OBJ;
class K3D_material;

K3D_material* PAR_MaterialGet_C(PAR* par);
i32 PAR_NumActiveGet_C(PAR* par);
void PAR_RayCastObjSet_C(PAR* par, OBJ* object);
void PAR_ResetOldMatrix_C(PAR* par);
void PAR_SubFX_Seti_C(PAR* par, u32 handle, i32 id, i32 sub, i32 value);
i32 PAR_SubFX_Geti_C(PAR* par, u32 handle, i32 id, i32 sub);
void PAR_SubFX_Setf_C(PAR* par, u32 handle, i32 id, i32 sub, f32 value);
f32 PAR_SubFX_Getf_C(PAR* par, u32 handle, i32 id, i32 sub);
void PAR_SubFX_Setv_C(PAR* par, u32 handle, i32 id, i32 sub, MTH_tt_Vector3* value);
void PAR_SubFX_Getv_C(PAR* par, u32 handle, i32 id, i32 sub, MTH_tt_Vector3* out);
void PAR_SubFX_Setmat_C(PAR* par, u32 handle, i32 id, K3D_material* material);

// Makes PAR::RegisterScript enter the rows (called by start-up).
void PAR_InstallScript();
