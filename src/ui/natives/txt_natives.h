// The text and dialogue script natives, registered under (number << 16) | 8
// by TXT::RegisterScript through the interpreter's adapters.
//
// Text and dialogue references are 8-byte values {id, key}; a context is the
// address of a dialogue context in a 32-bit value, checked against the
// context table by every DIAL_ native (a handle that names no live context,
// stale after a TXT::Reinit or forged, does nothing and answers 0 or a null
// reference). The natives marked "on a text modifier" take the calling
// script's current modifier as their receiver; they do nothing for another
// type. Counts taken from scripts are clamped: the text list to 4
// references, negative counts to 0.
#pragma once

#include "platform/sys/types.h"
#include "ui/text/txt_text.h"

class MDF;
class OBJ;

TXT_tt_TextEval_ TXT_GetByRank_C(u32 groupKey, i32 rank);
TXT_tt_TextEval_ TXT_Construct_C(u32 groupKey, u32 id);
i32 TXT_IsNull_C(TXT_tt_TextEval_ ref);
void TXT_LangSet_C(i32 index);
i32 TXT_LangGet_C();
i32 DIAL_GetTextList_C(TXT_tt_DialogId_* ref, TXT_tt_TextEval_* array);
u32 DIAL_CreateCtxt_C(MDF* modifier);
void DIAL_DestroyCtxt_C(u32 context);
i32 TXT_StrLenGet_C(TXT_tt_TextEval_ ref);
u32 DIAL_CreateCtxtFromDialogs_C(MDF* modifier, u32* keys, i32 count);
i32 DIAL_TextListGet_C(TXT* txt, TXT_tt_DialogId_* ref, TXT_tt_TextEval_* array, i32 count);
TXT_tt_DialogId_ DIAL_Construct_C(u32 descriptorKey, u32 id);
i32 DIAL_IsNull_C(TXT_tt_DialogId_ ref);
i32 DIAL_CategoryGet_C(TXT* txt, TXT_tt_DialogId_ ref);
i32 DIAL_User0Get_C(TXT* txt, TXT_tt_DialogId_ ref);
i32 DIAL_User1Get_C(TXT* txt, TXT_tt_DialogId_ ref);
// The three pairs share one body each (a dialogue reference has the text
// reference's layout): clear the key word, read the key word, read the id.
void TXT_SetNull_C(TXT_tt_TextEval_* ref);
i32 TXT_TxgKeyGet_C(TXT_tt_TextEval_ ref);
i32 TXT_ItemKeyGet_C(TXT_tt_TextEval_ ref);
void DIAL_SetNull_C(TXT_tt_DialogId_* ref);
i32 DIAL_TxdKeyGet_C(TXT_tt_DialogId_ ref);
i32 DIAL_ItemKeyGet_C(TXT_tt_DialogId_ ref);
void DIAL_RandomReset_C(u32 context, TXT_tt_DialogId_* ref);
// The text, "INVALID TEXT" when missing, the empty text for a line without.
const char16_t* TXT_cwstr_C(TXT_tt_TextEval_ ref);
i32 TXG_CountGet_C(TXT* txt);
i32 TXG_GetByRank_C(TXT* txt, i32 index);
i32 DIAL_GetValidableList_C(u32 context, i32 category, TXT_tt_DialogId_* array, i32 max);
void DIAL_Validate_C(u32 context, TXT_tt_DialogId_* ref);
TXT_tt_DialogId_ DIAL_GetHelper_C(TXT_tt_DialogId_* ref);
TXT_tt_DialogId_ DIAL_GetByRank_C(TXT* txt, i32 index);
TXT_tt_DialogId_ DIAL_EntryGetByRank_C(TXT* txt, i32 index, i32 row, i32 column);
i32 DIAL_DialogsCountGet_C(TXT* txt);
i32 DIAL_Level0ItemsCountGet_C(TXT_tt_DialogId_* ref);
i32 DIAL_VariantsContainerCountGet_C(TXT* txt, TXT_tt_DialogId_ ref);
void TXT_text2unichar_C(u32* array, TXT_tt_TextEval_ ref, i32 count);
OBJ* TXT_OwnerGet_C(TXT_tt_TextEval_ ref);
OBJ* TXT_TargetGet_C(TXT_tt_TextEval_ ref);
i32 TXT_PriorityGet_C(TXT_tt_TextEval_ ref);
i32 TXT_FacialGet_C(TXT_tt_TextEval_ ref);
i32 TXT_AnimGet_C(TXT_tt_TextEval_ ref);
i32 TXT_SoundGet_C(TXT_tt_TextEval_ ref);
f32 TXT_DelayGet_C(TXT_tt_TextEval_ ref);

// Points the text module at the scripts: the natives TXT::RegisterScript
// enters, the trigger resolution and calls, the script flags (start-up).
void TXT_InstallScript();
