// On-screen text script functions (STR_): debug texts and line segments put
// on screen through the debug-string service (debug/str_debug_strings.h),
// with formatted numbers, vectors and object keys inserted into them. Byte
// strings are widened with their sign (0x80 to 0xFF become 0xFF80 to
// 0xFFFF). A string is named by its slot id; -1 is no string.
//
// The same block of ids holds the DBG_ natives, which pop their arguments
// and do nothing (their rows are in scr_natives_text.cpp).
// Main thread only.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class K3D_material;
class OBJ;

i32 STR_MaterialSet_C(K3D_material* material);
i32 STR_GroupOnOff_C(i32 on, i32 off);
i32 STR_GroupDebugOnOff_C(i32 on, i32 off);
// A new string shown for `time` seconds; its id or -1.
i32 STR_Display_C(const char* text, MTH_tt_Vector3* position, f32 time);
i32 STR_DisplayGroup_C(const char* text, MTH_tt_Vector3* position, f32 time, i32 group);
i32 STR_DisplayViewport_C(const char* text, MTH_tt_Vector3* position, f32 time, i32 viewport);
void STR_InsText_C(i32 id, i32 position, const char* text);
void STR_InsInt_C(i32 id, i32 position, i32 value);    // "%d"
void STR_InsHexa_C(i32 id, i32 position, i32 value);   // "%X"
// "%f" for decimals -1, else that many decimals (clamped to 0 to 20).
void STR_InsFloat_C(i32 id, i32 position, f32 value, i32 decimals);
void STR_InsVector_C(i32 id, i32 position, MTH_tt_Vector3* v);  // "(%.3f, %.3f, %.3f)"
// The object's key in "%X", or "<Invalid Key>" for a null object.
void STR_InsGaoKey_C(i32 id, i32 position, OBJ* object);
void STR_InsGaoName_C(i32 id, i32 position, OBJ* object);
void STR_Set3D_C(i32 id, OBJ* object, i32 flags);
void STR_SetView_C(i32 id, i32 view);
i32 STR_Show_C(i32 id, i32 status);
void STR_Del_C(i32 id);
void STR_InsStrID_C(i32 id, i32 position, i32 other);
void STR_SetOrder_C(i32 id, i32 order);
void STR_InsKeyName_C(i32 id, i32 position, i32 key);  // "<Not Engine Available>"
i32 STR_DisplaySegment_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 width, u32 colour, i32 font, i32 glyph, f32 time);
i32 STR_DisplaySegmentGroup_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 width, u32 colour, i32 font, i32 glyph,
                              f32 time, i32 group);
i32 STR_Display_W_C(const char16_t* text, MTH_tt_Vector3* position, f32 time);
i32 STR_DisplayGroup_W_C(const char16_t* text, MTH_tt_Vector3* position, f32 time, i32 group);
i32 STR_DisplayViewport_W_C(const char16_t* text, MTH_tt_Vector3* position, f32 time, i32 viewport);
void STR_InsText_W_C(i32 id, i32 position, const char16_t* text);
// The first count entries (string slots) become null.
void STR_InitArray_C(u32* array, i32 count);
char16_t* STR_StringGet_W_C(i32 id);

// The widened copy of a byte string (the conversion buffer, reused).
const char16_t* STR_pw_Widen(const char* text);
// Frees the conversion buffer.
void STR_FreeConversion();

const SCR_tt_NodeRow* SCR_pst_TextRows(u32* count);
