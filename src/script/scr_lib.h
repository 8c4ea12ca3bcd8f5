// The base script library: what every script needs of its own instance and
// of the engine. Tracks, the own object and modifier, the main actors,
// script callbacks on modifiers and on the engine, the instance's global
// variables, rule pausing, model and library queries, triggers and signals,
// reference handles and a few process switches; then text in integer arrays
// (narrow and wide), string identifiers and the data sets of the model chain.
//
// Every native is an ordinary function that compiled scripts call directly;
// the interpreter reaches them through the rows of SCR_pst_LibRows and
// SCR_pst_LibTextRows, registered under key (id << 16) | 0.
//
// Bounds: track indices 0 to 4 and global-variable and main-actor indices 0
// to 3 are checked (outside them a native does nothing and answers 0). Every
// text a native writes stays inside its array and is terminated. Format
// texts that scripts give are checked before use: literal text, "%%" and
// exactly one conversion of the argument's kind (d i u x X c o for
// integers, f e g E G for floats) with flags, width and precision; any
// other format writes an empty text.
#pragma once

#include "engine/records/vid_stock.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"

class MDF;
class OBJ;
class SCR;
struct SCR_tt_DataSet_;
struct SCR_tt_Function_;

// ---- Tracks (of the running frame's instance).
void SCR_TrackChange_C(i32 track, SCR_tt_Function_* function);
void SCR_TrackCurChange_C(SCR_tt_Function_* function);
// The function and resume point of the current track, timer and label kept;
// its row restarts the track at once (control code 5).
void SCR_TrackCurChangeNow_C(SCR_tt_Function_* function);
void SCR_TrackStop_C(i32 track);
void SCR_TrackCurStop_C();
i32 SCR_TrackCurIdxGet_C();
SCR_tt_Function_* SCR_TrackCurGet_C();
SCR_tt_Function_* SCR_TrackGet_C(i32 track);
i32 SCR_TrackTestTransition_C(i32 mask);

// ---- Own object and modifier, main actors.
OBJ* SCR_ObjMe_C();
OBJ* SCR_go_GetInitObject();
MDF* SCR_MdfMe_C();
void SCR_MainActorSet_C(i32 index, OBJ* object);
void SCR_MainActorClear_C(i32 index);
OBJ* SCR_MainActorGet_C(i32 index);

// ---- Callbacks. The signal is copied into a block the callback owns.
// SCR_CBAdd_C: declared with the script modifier (script/scr_modifier.h).
void SCR_CBDel_C(MDF* receiver, i32 handle);
void SCR_CBCall_C(MDF* modifier, i32 type, ViD_tt_Stock_* stock);
// On engine list `list` (0 to 63) with the receiver as owner.
i32 SCR_CBGlobalAdd_C(MDF* receiver, i32 list, i32 type, SCR_tt_Signal_* signal);
void SCR_CBGlobalDel_C(i32 handle);
void SCR_CBGlobalCall_C(i32 type, ViD_tt_Stock_* stock);
i32 SCR_CBTypeGet_C();
// The plug-in's answer; -2 without plug-in model, -3 without plug-in record.
i32 SCR_CBDllCall_C(SCR* receiver, i32 type, ViD_tt_Stock_* stock);

// ---- Global variables of an instance (indices 0 to 3).
void SCR_GlobalIntSet_C(SCR* receiver, i32 index, i32 value);
void SCR_GlobalFloatSet_C(SCR* receiver, i32 index, f32 value);
void SCR_GlobalVectorSet_C(SCR* receiver, i32 index, MTH_tt_Vector3* value);
i32 SCR_GlobalIntGet_C(SCR* receiver, i32 index);
f32 SCR_GlobalFloatGet_C(SCR* receiver, i32 index);
void SCR_GlobalVectorGet_C(SCR* receiver, i32 index, MTH_tt_Vector3* out);

// ---- Filters, rules, models and libraries.
void SCR_AddFilter_C(u32 filter, u32 a, u32 b, u32 c, u32 d);
void SCR_RuleUnPause_C(SCR* receiver, SCR_tt_TypeRule_* rule);
void SCR_RulePause_C(SCR* receiver, SCR_tt_TypeRule_* rule);
// Pauses the running rule; its row ends the rule's piece (control code 4).
void SCR_RulePauseMe_C();
i32 SCR_IsModel_C(SCR* receiver, u32 key);
u32 SCR_ModelKeyGet_C(SCR* receiver);
i32 SCR_HasLib_C(SCR* receiver, u32 key);
void SCR_ReinitByFlag_C(SCR* receiver);

// ---- Triggers, signals and stocks. SCR_CallTrigger_C and SCR_CallSignal_C
// run the signal as a call made from the calling node (their rows do the
// call); the functions run it as an engine trigger and give its result.
u32 SCR_CallTrigger_C(SCR_tt_Trigger_* trigger);
u32 SCR_CallSignal_C(SCR_tt_Signal_* signal, ViD_tt_Stock_* stock);
OBJ* SCR_GetObjFromTrigger_C(SCR_tt_Trigger_* trigger);
i32 SCR_IsValidTrigger_C(SCR_tt_Trigger_* trigger);
i32 SCR_IsValidSignal_C(SCR_tt_Signal_* signal);
void SCR_SignalInvalidSet_C(SCR_tt_Signal_* signal);
void SCR_TriggerSetSignal_C(SCR_tt_Trigger_* trigger, SCR_tt_Signal_* signal);
void SCR_TriggerSetStock_C(SCR_tt_Trigger_* trigger, ViD_tt_Stock_* stock);
void SCR_TriggerGetStock_C(SCR_tt_Trigger_* trigger, ViD_tt_Stock_* out);
void SCR_ResetStock_C(ViD_tt_Stock_* stock);

// ---- Objects, modifiers and references.
OBJ* SCR_ObjByKeyGet_C(u32 key);
OBJ* SCR_ObjRefResolve_C(u32 handle);
MDF* SCR_MdfRefResolve_C(u32 handle);
u32 OBJ_ObjRefGet_C(OBJ* object);
// The receiver takes the current values of another instance of its model.
void SCR_MdfSetValuesFrom_C(SCR* receiver, MDF* modifier);

// ---- Conversions and process switches. The array-to-string forms give
// their argument's address as a text; the value forms give their argument.
char* SCR_ArrayToString_C(i32* array);
char* SCR_unichar2string_C(i32* array);
char* SCR_IntToString_C(i32* array);
char16_t* SCR_widechar2wstring_C(i32* array);
char16_t* SCR_IntToWString_C(i32* array);
u32 SCR_IntToPortal_C(u32 value);
u32 SCR_int2string_C(u32 value);
u32 SCR_int2wstring_C(u32 value);
u32 SCR_string2int_C(u32 value);
u32 SCR_wstring2int_C(u32 value);
i32 SCR_IsUnivActive_C();
void SCR_BypassNodesLimit_C(i32 value);
// Posts a close message to the main window (the display's window).
void SCR_ExitGame_C();
i32 SCR_WindowHasFocus_C();
// The 2D shader-instance pass switch (0 = off) the renderer reads.
void SCR_Render2DShaderPassSet_C(i32 value);

// ---- Narrow text in arrays of n 32-bit elements (4n characters).
void SCR_strcpy_C(i32* dst, i32* src, i32 n);
void SCR_string2unichar_C(i32* dst, const char* src, i32 n);
void SCR_strcat_C(i32* dst, i32* src, i32 n);
i32 SCR_strlen_C(i32* array);
void SCR_strformat_i_C(i32* dst, i32* format, i32 n, i32 value);
void SCR_strformat_f_C(i32* dst, i32* format, i32 n, f32 value);
void SCR_strappend_i_C(i32* dst, i32 n, i32 value);
void SCR_strappend_f_C(i32* dst, i32 n, f32 value);
void SCR_strappend_s_C(i32* dst, i32 n, const char* text);
// Up to four lower-case letters from the first len characters, letter i in
// byte i; the first other character ends it; unfilled bytes are 0.
i32 SCR_StringToInt_C(const char* text, i32 len);

// ---- Wide text (16-bit characters, 2n per array).
void SCR_wcscpy_C(i32* dst, i32* src, i32 n);
void SCR_wstring2widechar_C(i32* dst, const char16_t* src, i32 n);
void SCR_wcscat_C(i32* dst, i32* src, i32 n);
i32 SCR_wcslen_C(i32* array);
void SCR_wcsformat_i_C(i32* dst, i32* format, i32 n, i32 value);
void SCR_wcsformat_f_C(i32* dst, i32* format, i32 n, f32 value);
void SCR_wcsappend_i_C(i32* dst, i32 n, i32 value);
void SCR_wcsappend_f_C(i32* dst, i32 n, f32 value);
void SCR_wcsappend_ws_C(i32* dst, i32 n, const char16_t* text);
i32 SCR_WStringToInt_C(const char16_t* text, i32 len);

// ---- Conversions between narrow and wide text (buffers reused by the next
// conversion of the same kind).
char16_t* SCR_string2wstring_C(const char* text);
char* SCR_wstring2string_C(const char16_t* text);
char* SCR_stringdbg2string_C(MDF* receiver, u32 id);
char16_t* SCR_stringdbg2wstring_C(MDF* receiver, u32 id);

// ---- String identifiers.
void SCR_vector2stringID_C(MTH_tt_Vector3* v, SCR_tt_StringID_* id);
i32 SCR_StringIDIsEqual_C(SCR_tt_StringID_* a, SCR_tt_StringID_* b);
i32 SCR_StringIDIsValid_C(SCR_tt_StringID_* id);

// ---- Data sets of the receiver's model chain. A data set without the
// field continues with the data set its second name names.
inline constexpr u32 SCR_kTypeDataInt = 0x140000;
inline constexpr u32 SCR_kTypeDataFloat = 0x150000;
inline constexpr u32 SCR_kTypeDataVector = 0x160000;
inline constexpr u32 SCR_kTypeDataCurve = 0x210000;
// A data-set reference: the data set's name (64 bytes), empty for none.
struct SCR_tt_DataSetRef_ {
  char az_Name[64];
};
SCR_tt_DataSet_* SCR_DataSetIdGet_C(SCR* receiver, const char* name);
i32 SCR_DataSetIntGet_C(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error);
f32 SCR_DataSetFloatGet_C(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error);
void SCR_DataSetVectorGet_C(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error,
                            MTH_tt_Vector3* out);
MTH_tt_Curve* SCR_DataSetCurveGet_C(SCR* receiver, SCR_tt_DataSet_* set, const char* field, i32 index, i32* error);
const char* SCR_DataSetNameGet_C(SCR_tt_DataSetRef_* ref);
i32 SCR_DataSetIsValid_C(SCR_tt_DataSetRef_* ref);

// ---- Rows (id order).
const SCR_tt_NodeRow* SCR_pst_LibRows(u32* count);
const SCR_tt_NodeRow* SCR_pst_LibTextRows(u32* count);
