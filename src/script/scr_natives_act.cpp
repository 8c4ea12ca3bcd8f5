// The rows of the actions modifier's script functions (engine type 15).

#include "script/scr_natives_act.h"

#include <iterator>

#include "modifiers/anim/act_actions.h"
#include "modifiers/anim/act_natives.h"
#include "script/scr_adapter.h"
#include "script/scr_exec.h"

namespace {

// Owner type carried by each row below; it fills the low half of the dispatch key, with the row's
// id in the high half. ACT_KitMerge_C has id 70 (0x46), so its key is 0x46 << 16 | 15 = 0x46000F.
// An id therefore has to be unique within this owner only. Ids rise down the table with gaps, so a
// row's position is not its id: ACT_HasKit_C is the seventh row but has id 104. After the native
// come its result and then its arguments, which have to agree with the function's own signature.
constexpr u16 kOwner = ACT::kEngineType;

// clang-format off
const SCR_tt_NodeRow kActionRows[] = {
    SCR_NATIVE(70, kOwner, Mdf, ACT_KitMerge_C,                None, Mdf, I32),
    SCR_NATIVE(71, kOwner, Mdf, ACT_KitMergeByRank_C,          None, Ref<OBJ>, I32, I32),
    SCR_NATIVE(72, kOwner, Mdf, ACT_ForceBlend_C,              None, I32),
    SCR_NATIVE(73, kOwner, Mdf, ACT_BlendArrayFlash_C,         None),
    SCR_NATIVE(74, kOwner, Mdf, ACT_FlashAnim_C,               None),
    SCR_NATIVE(75, kOwner, Mdf, ACT_FlashMorph_C,              None),
    SCR_NATIVE(104, kOwner, Mdf, ACT_HasKit_C,                  I32),
    SCR_NATIVE(105, kOwner, Mdf, ACT_ActionCustomBitGet_C,      I32,  I32, I32),
    SCR_NATIVE(106, kOwner, Mdf, ACT_ActionCustomBitTest_C,     I32,  I32, I32, I32),
    SCR_NATIVE(109, kOwner, Mdf, ACT_ActionKeyGet_C,            I32,  I32, I32),
    SCR_NATIVE(110, kOwner, Mdf, ACT_DefaultTransitionSet_C,    None, I32, I32),
    SCR_NATIVE(114, kOwner, Mdf, ACT_ActionFreqMultiplyGet_C,   F32,  I32, I32),
    SCR_NATIVE(120, kOwner, Mdf, ACT_ActionFramesNbGet_C,       I32,  I32, I32),
    SCR_NATIVE(121, kOwner, Mdf, ACT_ActionItemsNbGet_C,        I32,  I32),
    SCR_NATIVE(122, kOwner, Mdf, ACT_ActionDurationGet_C,       F32,  I32, I32),
    SCR_NATIVE(123, kOwner, Mdf, ACT_LoopItemGet_C,             I32,  I32),
    SCR_NATIVE(124, kOwner, Mdf, ACT_PelvisOffsetGet_C,         Vec,  I32, I32),
    SCR_NATIVE(125, kOwner, Mdf, ACT_MoveActorToFitBone_C,      None, I32, I32, Ref<OBJ>, I32),
    SCR_NATIVE(126, kOwner, Mdf, ACT_IsBoneAnimated_C,          I32,  I32),
    SCR_NATIVE(128, kOwner, Mdf, ACT_ActionExists_C,            I32,  I32),
    SCR_NATIVE(129, kOwner, Mdf, ACT_CurSet_C,                  None, I32, I32),
    SCR_NATIVE(130, kOwner, Mdf, ACT_CurGet_C,                  I32),
    SCR_NATIVE(131, kOwner, Mdf, ACT_ItemCurGet_C,              I32),
    SCR_NATIVE(132, kOwner, Mdf, ACT_LODLevelSet_C,             None, I32),
    SCR_NATIVE(200, kOwner, Mdf, ACT_CurDurationGet_C,          F32),
    SCR_NATIVE(201, kOwner, Mdf, ACT_CurIsBlended_C,            I32),
    SCR_NATIVE(202, kOwner, Mdf, ACT_CurIsFlashed_C,            I32),
    SCR_NATIVE(203, kOwner, Mdf, ACT_CurSignalGet_C,            I32,  I32),
    SCR_NATIVE(211, kOwner, Mdf, ACT_CurSignalIntervalGet_C,    I32,  I32, Out<i32>, Out<i32>, Out<f32>),
    SCR_NATIVE(212, kOwner, Mdf, ACT_CurHasSignalIdOnRange_C,   I32,  I32, I32, I32, I32),
    SCR_NATIVE(213, kOwner, Mdf, ACT_CurHasSignalsOnRange_C,    I32,  I32, I32, I32),
    SCR_NATIVE(214, kOwner, Mdf, ACT_CurTransDestGet_C,         I32),
    SCR_NATIVE(215, kOwner, Mdf, ACT_CurBlendDurationGet_C,     I32),
    SCR_NATIVE(216, kOwner, Mdf, ACT_CurBlendFrameGet_C,        I32),
    SCR_NATIVE(217, kOwner, Mdf, ACT_CurPlaySpeedSet_C,         None, F32),
    SCR_NATIVE(218, kOwner, Mdf, ACT_CurPlaySpeedGet_C,         F32),
    SCR_NATIVE(219, kOwner, Mdf, ACT_CurFinished_C,             I32),
    SCR_NATIVE(220, kOwner, Mdf, ACT_CurIsTransition_C,         I32),
    SCR_NATIVE(222, kOwner, Mdf, ACT_CurHasSignal_C,            I32,  I32, I32),
    SCR_NATIVE(223, kOwner, Mdf, ACT_ItemCurDurationGet_C,      F32),
    SCR_NATIVE(224, kOwner, Mdf, ACT_ItemCurTimeSet_C,          None, F32, I32),
    SCR_NATIVE(225, kOwner, Mdf, ACT_ItemCurTimeGet_C,          F32),
    SCR_NATIVE(226, kOwner, Mdf, ACT_ItemCurTimeRatioSet_C,     None, F32, I32),
    SCR_NATIVE(227, kOwner, Mdf, ACT_ItemCurTimeRatioGet_C,     F32),
    SCR_NATIVE(228, kOwner, Mdf, ACT_ItemCurFrameSet_C,         None, I32, I32),
    SCR_NATIVE(229, kOwner, Mdf, ACT_ItemCurFrameGet_C,         I32),
    SCR_NATIVE(230, kOwner, Mdf, ACT_ItemCurCustomBitGet_C,     I32),
    SCR_NATIVE(231, kOwner, Mdf, ACT_ItemCurFramesNbGet_C,      I32),
    SCR_NATIVE(232, kOwner, Mdf, ACT_CurSignalsGet_C,           I32,  I32, Arr<i32>, I32),
    SCR_NATIVE(233, kOwner, Mdf, ACT_CurAnimIsFlashed_C,        I32),
    SCR_NATIVE(234, kOwner, Mdf, ACT_CurMorphIsFlashed_C,       I32),
    SCR_NATIVE(237, kOwner, Mdf, ACT_CurSignalsOnRangeGet_C,    I32,  I32, I32, I32, Arr<i32>, I32),
    SCR_NATIVE(238, kOwner, Mdf, ACT_IsAnimationTicked_C,       I32),
    SCR_NATIVE(250, kOwner, Mdf, ACT_CBContextGet_C,            I32),
    SCR_NATIVE(251, kOwner, Mdf, ACT_CBStartFrameGet_C,         I32),
    SCR_NATIVE(252, kOwner, Mdf, ACT_CBEndFrameGet_C,           I32),
    SCR_NATIVE(253, kOwner, Mdf, ACT_CBStartTimeGet_C,          F32),
    SCR_NATIVE(254, kOwner, Mdf, ACT_CBEndTimeGet_C,            F32),
    SCR_NATIVE(255, kOwner, Mdf, ACT_CBElapsedDurationGet_C,    F32),
    SCR_NATIVE(256, kOwner, Mdf, ACT_CBTotalDurationGet_C,      F32),
    SCR_NATIVE(300, kOwner, Mdf, ACT_MixAdd_C,                  I32,  I32, I32, F32, I32, I32),
    SCR_NATIVE(301, kOwner, Mdf, ACT_MixOff_C,                  None, I32),
    SCR_NATIVE(302, kOwner, Mdf, ACT_MixChannelAdd_C,           None, I32, I32),
    SCR_NATIVE(303, kOwner, Mdf, ACT_MixChannelRemove_C,        None, I32, I32),
    SCR_NATIVE(304, kOwner, Mdf, ACT_MixAddAtPlace_C,           I32,  I32, I32, F32, I32, I32, I32),
    SCR_NATIVE(305, kOwner, Mdf, ACT_MixFinished_C,             I32,  I32),
    SCR_NATIVE(306, kOwner, Mdf, ACT_MixSet_C,                  I32,  I32, I32, F32, I32, I32),
    SCR_NATIVE(308, kOwner, Mdf, ACT_MixValueSet_C,             None, I32, F32),
    SCR_NATIVE(309, kOwner, Mdf, ACT_MixValueGet_C,             F32,  I32),
    SCR_NATIVE(318, kOwner, Mdf, ACT_MixPlaySpeedSet_C,         None, I32, F32),
    SCR_NATIVE(319, kOwner, Mdf, ACT_MixPlaySpeedGet_C,         F32,  I32),
    SCR_NATIVE(320, kOwner, Mdf, ACT_ItemMixTimeSet_C,          None, I32, F32),
    SCR_NATIVE(321, kOwner, Mdf, ACT_ItemMixTimeGet_C,          F32,  I32),
    SCR_NATIVE(322, kOwner, Mdf, ACT_ItemMixTimeRatioSet_C,     None, I32, F32),
    SCR_NATIVE(323, kOwner, Mdf, ACT_ItemMixTimeRatioGet_C,     F32,  I32),
    SCR_NATIVE(324, kOwner, Mdf, ACT_ItemMixFrameSet_C,         None, I32, I32),
    SCR_NATIVE(325, kOwner, Mdf, ACT_ItemMixFrameGet_C,         I32,  I32),
    SCR_NATIVE(326, kOwner, Mdf, ACT_ItemMixCustomBitGet_C,     I32,  I32),
    SCR_NATIVE(327, kOwner, Mdf, ACT_ItemMixCustomBitTest_C,    I32,  I32, I32),
    SCR_NATIVE(328, kOwner, Mdf, ACT_MixGet_C,                  I32,  I32),
    SCR_NATIVE(329, kOwner, Mdf, ACT_ItemMixGet_C,              I32,  I32),
    SCR_NATIVE(330, kOwner, Mdf, ACT_MixFlagsSet_C,             None, I32, I32, I32),
    SCR_NATIVE(400, kOwner, Mdf, ACT_AllCustomBitGet_C,         I32),
    SCR_NATIVE(401, kOwner, Mdf, ACT_AllCustomBitTest_C,        I32,  I32),
    SCR_NATIVE(500, kOwner, Mdf, ACT_MBMoveGet_C,               Vec),
    SCR_NATIVE(501, kOwner, Mdf, ACT_MBRotGet_C,                Vec),
    SCR_NATIVE(502, kOwner, Mdf, ACT_MBFinalPosGet_C,           Vec,  I32, I32),
    SCR_NATIVE(503, kOwner, Mdf, ACT_MBSpeedGet_C,              F32,  I32, I32),
    SCR_NATIVE(504, kOwner, Mdf, ACT_MBHorizonGet_C,            Vec),
    SCR_NATIVE(505, kOwner, Mdf, ACT_MBSightGet_C,              Vec),
    SCR_NATIVE(506, kOwner, Mdf, ACT_MBBankingGet_C,            Vec),
    SCR_NATIVE(600, kOwner, Mdf, ACT_MorphReset_C,              None),
    SCR_NATIVE(601, kOwner, Mdf, ACT_MorphExpressionAdd_C,      None, I32, F32),
    SCR_NATIVE(602, kOwner, Mdf, ACT_MorphExpressionBlendSet_C, None, I32),
    SCR_NATIVE(603, kOwner, Mdf, ACT_MorphFinished_C,           I32),
    SCR_NATIVE(604, kOwner, Mdf, ACT_MorphDurationGet_C,        F32,  I32),
    SCR_NATIVE(605, kOwner, Mdf, ACT_MorphPlaySpeedSet_C,       None, F32),
    SCR_NATIVE(606, kOwner, Mdf, ACT_MorphPlaySpeedGet_C,       F32),
    SCR_NATIVE(607, kOwner, Mdf, ACT_MorphTimeRatioSet_C,       None, F32, I32),
    SCR_NATIVE(608, kOwner, Mdf, ACT_MorphForceBlend_C,         None, I32),
    SCR_NATIVE(609, kOwner, Mdf, ACT_MorphAIExprFactorGet_C,    F32,  I32),
    SCR_NATIVE(610, kOwner, Mdf, ACT_MorphAnimExprFactorGet_C,  F32,  I32),
};
// clang-format on

void RegisterActionRows() { SCR_RegisterRows(kActionRows, static_cast<u32>(std::size(kActionRows))); }

}  // namespace

// Gives the table in the same form as the other row functions: the count goes out through the
// pointer and the first row is returned. SCR::RegisterFunctions does not list this function,
// because the action rows enter the dispatch table through the pointer set in ACT_InstallScript.
// The count is written without a test, so the caller must pass a valid pointer. It is taken from
// the array itself, so a row added to or removed from the table changes it with no other edit.
const SCR_tt_NodeRow* SCR_pst_ActionRows(u32* count) {
  *count = static_cast<u32>(std::size(kActionRows));
  // The rows are constant and last as long as the program, so the caller may keep the pointer but
  // must neither change nor free what it points to. The table itself is private to this source
  // file, which leaves this function as the way for other code to read it.
  return kActionRows;
}

// Connects the two libraries from above: the animation library cannot call the scripts that sit
// over it, so it holds function pointers and this function fills them in. Nothing is registered
// here. The rows are entered later, when ACT::RegisterScript goes through the first pointer, so
// this has to run before that call. It can run before SCR_b_Init, since it only stores two
// addresses and touches neither the dispatch table nor the stacks. Running it twice stores the
// same values again.
void ACT_InstallScript() {
  // RegisterActionRows is private to this source file, so the animation library reaches it through
  // this pointer. It takes no arguments because the table and its count are bound inside it, which
  // spares the library from knowing the row type. It passes the same array and the same count that
  // SCR_pst_ActionRows hands out, so both routes show the same rows.
  ACT::mpfn_RegisterScript = &RegisterActionRows;
  // Serves the natives that write into an array owned by a script. Two rows take such an array,
  // ACT_CurSignalsGet_C (232) and ACT_CurSignalsOnRangeGet_C (237), each followed by an integer
  // argument. How much room an array has is known on the script side, so the animation library has
  // to ask through this pointer.
  ACT::mpfn_ScriptArrayRoom = &SCR_u32_ArrayRoom;
}
