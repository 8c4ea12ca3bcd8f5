// The grids' script natives, registered under (id << 16) | 44. Object
// natives act on the calling script's current object, grid natives on its
// current grid (a modifier of type 44), the others on the best grid for
// their positions. A way or capacity array is written (and read) at most to
// the real length of the script array it names, as far as the scripts know
// it, and never past the count the script gives.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class GRI;
class OBJ;

i32 GRID_ShortWay_C(OBJ* object, MTH_tt_Vector3* way, MTH_tt_Vector3* from, MTH_tt_Vector3* to, i32 biasOff,
                    i32 ignored, f32 maxDistance, i32 reach, i32 maxPoints, f32 radius, i32 mode);
i32 GRID_SmoothWay_C(MTH_tt_Vector3* way, i32 count, i32 ignored);
// The zero vector without a grid for the target or a reachable cell.
void GRID_ComputeDest_C(OBJ* object, MTH_tt_Vector3* target, f32 maxDistance, MTH_tt_Vector3* out);
GRI* GRID_GetBestGrid_C(MTH_tt_Vector3* p);
void GRID_CenterSet_C(MTH_tt_Vector3* p);
void GRID_CapaSet_C(MTH_tt_Vector3* p, i32 value);
i32 GRID_CapaGet_C(MTH_tt_Vector3* p);
void GRID_CapaAdd_C(MTH_tt_Vector3* p, i32 value);
i32 GRID_GetCapaGroup_C(GRI* grid, f32 radius, MTH_tt_Vector3* p, MTH_tt_Vector3* offset, i32* out, i32 size);
i32 GRID_Tag_C(GRI* grid, MTH_tt_Vector3* p, i32 shape, i32 value);
i32 GRID_TagVec_C(GRI* grid, MTH_tt_Vector3* p, i32 shape, i32 value, MTH_tt_Vector3* direction);
// 0, nothing tagged, when the array is known to hold fewer than 4 vectors.
i32 GRID_TagDyn_C(GRI* grid, MTH_tt_Vector3* p, MTH_tt_Vector3* out4, f32 radius, i32 value);
i32 GRID_TagBox_C(GRI* grid, MTH_tt_Vector3* a, MTH_tt_Vector3* b, i32 value);
i32 GRID_IsIn_C(GRI* grid, MTH_tt_Vector3* p);
void GRID_PosGet_C(GRI* grid, MTH_tt_Vector3* p, MTH_tt_Vector3* out);
i32 GRID_Surround_C(OBJ* object);
void GRID_ValidatePosition_C(GRI* grid, f32 radius, i32 ignored, MTH_tt_Vector3* p, MTH_tt_Vector3* out);
void GRID_ResetCapacityFilters_C();
void GRID_AddCapacityFilter_C(i32 value);
i32 GRID_GridCapaGet_C(GRI* grid, MTH_tt_Vector3* p);

// The real length of a script array (SCR_u32_ArrayRoom; replaceable for
// tests).
extern u32 (*GRI_gpfn_ScriptArrayRoom)(const void* p, u32 elementSize);

// Makes GRI::RegisterScript enter the rows (called by start-up).
void GRI_InstallScript();
