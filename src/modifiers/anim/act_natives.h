// The actions modifier's script functions. Each is an ordinary function on
// its ACT (the receiver) that compiled scripts call directly; the interpreter
// reaches them through the rows ACT::RegisterScript enters under
// (id << 16) | 15 once the scripts installed their registration
// (ACT::mpfn_RegisterScript).
//
// Cur functions work on layer 0, Mix functions on the layer given (0..5;
// some only on 0..4, as said below), Morph functions on layer 5 and the AI
// channel of the morph context. Arguments are checked: an action id that
// names no action of the kit, an item past the action's items, a layer out
// of range or a layer 0 without action, item or list answers 0, -1, 0.0 or
// (0, 0, 0) and changes nothing.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class ACT;
class MDF;
class OBJ;

// ---- Kits.
void ACT_KitMerge_C(ACT* a, MDF* other, i32 flags);
void ACT_KitMergeByRank_C(ACT* a, OBJ* object, i32 rank, i32 flags);
void ACT_ForceBlend_C(ACT* a, i32 n);
void ACT_BlendArrayFlash_C(ACT* a);
void ACT_FlashAnim_C(ACT* a);
void ACT_FlashMorph_C(ACT* a);
i32 ACT_HasKit_C(ACT* a);

// ---- Actions of the kit (action id, item index).
i32 ACT_ActionCustomBitGet_C(ACT* a, i32 action, i32 item);
i32 ACT_ActionCustomBitTest_C(ACT* a, i32 action, i32 item, i32 mask);
i32 ACT_ActionKeyGet_C(ACT* a, i32 action, i32 item);  // always 0
void ACT_DefaultTransitionSet_C(ACT* a, i32 blend, i32 mode);
f32 ACT_ActionFreqMultiplyGet_C(ACT* a, i32 action, i32 item);
i32 ACT_ActionFramesNbGet_C(ACT* a, i32 action, i32 item);
i32 ACT_ActionItemsNbGet_C(ACT* a, i32 action);
// Item -1: the whole action's duration.
f32 ACT_ActionDurationGet_C(ACT* a, i32 action, i32 item);
i32 ACT_LoopItemGet_C(ACT* a, i32 action);  // -1: no loop item
void ACT_PelvisOffsetGet_C(ACT* a, i32 action, i32 item, MTH_tt_Vector3* out);
// Moves the owner so that bone 1, posed at the start of the item's list,
// lands on the object's matrix: mode 0 takes the whole matrix, other modes
// keep the owner's axes and shift its position.
void ACT_MoveActorToFitBone_C(ACT* a, i32 action, i32 item, OBJ* object, i32 mode);
i32 ACT_IsBoneAnimated_C(ACT* a, i32 bone);
i32 ACT_ActionExists_C(ACT* a, i32 action);

// ---- The current action (layer 0; a morph action plays on layer 5).
// Sets the action, then tells the owner's replicated copies
// (ACT::mpfn_SendActionSet).
void ACT_CurSet_C(ACT* a, i32 action, i32 flags);
i32 ACT_CurGet_C(ACT* a);
i32 ACT_ItemCurGet_C(ACT* a);
// Held to 1..3.
void ACT_LODLevelSet_C(ACT* a, i32 level);
f32 ACT_CurDurationGet_C(ACT* a);
i32 ACT_CurIsBlended_C(ACT* a);
i32 ACT_CurIsFlashed_C(ACT* a);
i32 ACT_CurAnimIsFlashed_C(ACT* a);
i32 ACT_CurMorphIsFlashed_C(ACT* a);  // 2 when the morphs were flashed
i32 ACT_CurSignalGet_C(ACT* a, i32 track);
i32 ACT_CurSignalIntervalGet_C(ACT* a, i32 track, i32* previous, i32* next, f32* ratio);
i32 ACT_CurHasSignalIdOnRange_C(ACT* a, i32 track, i32 signal, i32 from, i32 to);
i32 ACT_CurHasSignalsOnRange_C(ACT* a, i32 track, i32 from, i32 to);
i32 ACT_CurTransDestGet_C(ACT* a);  // 0xFFFF: none
i32 ACT_CurBlendDurationGet_C(ACT* a);
i32 ACT_CurBlendFrameGet_C(ACT* a);
void ACT_CurPlaySpeedSet_C(ACT* a, f32 speed);
f32 ACT_CurPlaySpeedGet_C(ACT* a);
i32 ACT_CurFinished_C(ACT* a);
i32 ACT_CurIsTransition_C(ACT* a);
i32 ACT_CurHasSignal_C(ACT* a, i32 track, i32 signal);
f32 ACT_ItemCurDurationGet_C(ACT* a);
void ACT_ItemCurTimeSet_C(ACT* a, f32 time, i32 keep);
f32 ACT_ItemCurTimeGet_C(ACT* a);
void ACT_ItemCurTimeRatioSet_C(ACT* a, f32 ratio, i32 keep);
f32 ACT_ItemCurTimeRatioGet_C(ACT* a);
void ACT_ItemCurFrameSet_C(ACT* a, i32 frame, i32 keep);
i32 ACT_ItemCurFrameGet_C(ACT* a);
i32 ACT_ItemCurCustomBitGet_C(ACT* a);
i32 ACT_ItemCurFramesNbGet_C(ACT* a);
// The ids of the signals of a track crossed this frame (those meeting
// [from, to]) into the script array: at most max, and never past the
// array's room; the count written.
i32 ACT_CurSignalsGet_C(ACT* a, i32 track, i32* array, i32 max);
i32 ACT_CurSignalsOnRangeGet_C(ACT* a, i32 track, i32 from, i32 to, i32* array, i32 max);
i32 ACT_IsAnimationTicked_C(ACT* a);

// ---- The signal being run (class-wide).
i32 ACT_CBContextGet_C(ACT* a);
i32 ACT_CBStartFrameGet_C(ACT* a);
i32 ACT_CBEndFrameGet_C(ACT* a);
f32 ACT_CBStartTimeGet_C(ACT* a);
f32 ACT_CBEndTimeGet_C(ACT* a);
f32 ACT_CBElapsedDurationGet_C(ACT* a);
f32 ACT_CBTotalDurationGet_C(ACT* a);

// ---- Mix layers.
i32 ACT_MixAdd_C(ACT* a, i32 action, i32 flags, f32 value, i32 fadeIn, i32 fadeOut);
void ACT_MixOff_C(ACT* a, i32 layer);
void ACT_MixChannelAdd_C(ACT* a, i32 layer, i32 channel);
void ACT_MixChannelRemove_C(ACT* a, i32 layer, i32 channel);
i32 ACT_MixAddAtPlace_C(ACT* a, i32 action, i32 flags, f32 value, i32 fadeIn, i32 fadeOut, i32 layer);
i32 ACT_MixFinished_C(ACT* a, i32 layer);
i32 ACT_MixSet_C(ACT* a, i32 action, i32 flags, f32 value, i32 layer, i32 force);
void ACT_MixValueSet_C(ACT* a, i32 layer, f32 value);
f32 ACT_MixValueGet_C(ACT* a, i32 layer);
void ACT_MixPlaySpeedSet_C(ACT* a, i32 layer, f32 speed);
f32 ACT_MixPlaySpeedGet_C(ACT* a, i32 layer);
void ACT_ItemMixTimeSet_C(ACT* a, i32 layer, f32 time);
f32 ACT_ItemMixTimeGet_C(ACT* a, i32 layer);
void ACT_ItemMixTimeRatioSet_C(ACT* a, i32 layer, f32 ratio);
f32 ACT_ItemMixTimeRatioGet_C(ACT* a, i32 layer);
void ACT_ItemMixFrameSet_C(ACT* a, i32 layer, i32 frame);
i32 ACT_ItemMixFrameGet_C(ACT* a, i32 layer);
i32 ACT_ItemMixCustomBitGet_C(ACT* a, i32 layer);
i32 ACT_ItemMixCustomBitTest_C(ACT* a, i32 layer, i32 mask);
i32 ACT_MixGet_C(ACT* a, i32 layer);
i32 ACT_ItemMixGet_C(ACT* a, i32 layer);
void ACT_MixFlagsSet_C(ACT* a, i32 layer, i32 set, i32 clear);
i32 ACT_AllCustomBitGet_C(ACT* a);
i32 ACT_AllCustomBitTest_C(ACT* a, i32 mask);

// ---- Root motion (the magic box).
void ACT_MBMoveGet_C(ACT* a, MTH_tt_Vector3* out);
void ACT_MBRotGet_C(ACT* a, MTH_tt_Vector3* out);
void ACT_MBFinalPosGet_C(ACT* a, i32 action, i32 item, MTH_tt_Vector3* out);
f32 ACT_MBSpeedGet_C(ACT* a, i32 action, i32 item);
void ACT_MBHorizonGet_C(ACT* a, MTH_tt_Vector3* out);
void ACT_MBSightGet_C(ACT* a, MTH_tt_Vector3* out);
void ACT_MBBankingGet_C(ACT* a, MTH_tt_Vector3* out);

// ---- Morphs.
void ACT_MorphReset_C(ACT* a);
void ACT_MorphExpressionAdd_C(ACT* a, i32 expression, f32 factor);
void ACT_MorphExpressionBlendSet_C(ACT* a, i32 n);
i32 ACT_MorphFinished_C(ACT* a);
f32 ACT_MorphDurationGet_C(ACT* a, i32 which);
void ACT_MorphPlaySpeedSet_C(ACT* a, f32 speed);
f32 ACT_MorphPlaySpeedGet_C(ACT* a);
void ACT_MorphTimeRatioSet_C(ACT* a, f32 ratio, i32 keep);
void ACT_MorphForceBlend_C(ACT* a, i32 n);
f32 ACT_MorphAIExprFactorGet_C(ACT* a, i32 expression);
f32 ACT_MorphAnimExprFactorGet_C(ACT* a, i32 expression);
