// The paint and brush natives of the visual modifier (ids 200 to 220 of
// type 3; vis_paint.cpp). `def` arguments are element, triangle, uv, s, t.
#pragma once

#include "math/math_records.h"
#include "script/scr_nodes.h"

// Declares the free functions that scripts call on a visual to paint and brush it, together with
// the table that registers them. Each takes the visual first and forwards to a method of VIS.
// Those returning i32 mostly answer 0 or an index on success and a negative code on failure, while
// the void ones give a script no sign of failure.
class VIS;

// element and triangle are inputs; uv, s and t are written, and all three pointers must be valid.
void PAINT_GetUV_C(VIS* vis, MTH_tt_Vector3* point, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32* s, f32* t);
i32 PAINT_AddItem_C(VIS* vis, u32 key, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32 s, f32 t,
                    MTH_tt_Vector3* size, f32 angle);
void PAINT_UpdateItem_C(VIS* vis, i32 index, u32 key, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32 s, f32 t,
                        MTH_tt_Vector3* size, f32 angle);
void PAINT_UpdateTile_C(VIS* vis, i32 index, i32 a, i32 b);
void PAINT_UpdateColor_C(VIS* vis, i32 index, u32 colour);
void PAINT_RemoveAllItems_C(VIS* vis);
void PAINT_RemoveItem_C(VIS* vis, i32 index);
// Answers -1 when no item lies within radius of the point.
i32 PAINT_GetClosestItem_C(VIS* vis, MTH_tt_Vector3* point, f32 radius);
i32 BRUSH_DrawItem_C(VIS* vis, i32 index);
i32 BRUSH_AddItem_C(VIS* vis, u32 key, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32 s, f32 t,
                    MTH_tt_Vector3* size, f32 angle, u32 colour);
i32 BRUSH_Reset_C(VIS* vis);
i32 BRUSH_GenerateMipMapLevels_C(VIS* vis);
i32 BRUSH_CreateBackups_C(VIS* vis, i32 count);
i32 BRUSH_DeleteBackups_C(VIS* vis);
i32 BRUSH_RestoreBackup_C(VIS* vis, i32 backup);
i32 BRUSH_BackupBaseTexture_C(VIS* vis, i32 backup);
i32 BRUSH_EraserSet_C(VIS* vis, u32 keyA, u32 keyB);
u32 BRUSH_GetLevelColor_C(VIS* vis, MTH_tt_Vector3* uv);
// Takes a backup index where BRUSH_AddItem_C takes a colour.
i32 BRUSH_EraseItem_C(VIS* vis, u32 key, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32 s, f32 t,
                      MTH_tt_Vector3* size, f32 angle, i32 backup);
i32 BRUSH_CopyBackup_C(VIS* vis, i32 from, i32 to);
i32 BRUSH_DrawFullItem_C(VIS* vis, u32 colour);

// The paint and brush rows, joined to the visual's registration.
const SCR_tt_NodeRow* SCR_pst_PaintRows(u32* count);
