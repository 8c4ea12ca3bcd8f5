/*
 * Lets scripts call the look-at, bone-table and lips natives by entering their rows in the
 * dispatch table. Three owner types share one table, so ids repeat and the owner keeps the keys
 * apart: id 1 gives 0x10010 for type 16, 0x10007 for type 7 and 0x1001B for type 27.
 */
#include "script/scr_natives_animmods.h"

#include <iterator>

#include "modifiers/anim/anim_modifiers.h"
#include "script/scr_adapter.h"

namespace {
// clang-format off
const SCR_tt_NodeRow kAnimModifierRows[] = {
    SCR_NATIVE(0x01, 16,   Mdf,     LOO_SetLookAtTarget_C,        None,   Ref<OBJ>),
    SCR_NATIVE(0x02, 16,   Mdf,     LOO_SetLookAtTargetOffset_C,  None,   Vec),
    SCR_NATIVE(0x03, 16,   Mdf,     LOO_SetLookAtDeadZoneAngle_C, None,   F32),
    SCR_NATIVE(0x01, 7,    Mdf,     TBL_SetShape_C,               None,   I32),
    SCR_NATIVE(0x02, 7,    Mdf,     TBL_ResetShape_C,             None,   I32),
    SCR_NATIVE(0x03, 7,    Mdf,     TBL_SetShapeOneBone_C,        None,   I32, I32, I32),
    SCR_NATIVE(0x04, 7,    Mdf,     TBL_SetSkeleton_C,            None,   Mdf),
    SCR_NATIVE(0x05, 7,    Mdf,     TBL_SetShapeOneBoneByID_C,    None,   I32, I32, I32),
    SCR_NATIVE(0x01, 27,   Mdf,     LIP_ExpressionSet_C,          None,   U32, F32),
    SCR_NATIVE(0x02, 27,   Mdf,     LIP_LipsSet_C,                None,   U32, F32, I32),
    SCR_NATIVE(0x03, 27,   Mdf,     LIP_ExpressionFinished_C,     I32),
};
// clang-format on
}  // namespace

const SCR_tt_NodeRow* SCR_pst_AnimModifierRows(u32* count) {
  *count = static_cast<u32>(std::size(kAnimModifierRows));
  return kAnimModifierRows;
}

// Called at the end of SCR::RegisterFunctions. One call enters the rows of all three types, with
// the count taken from the array.
void ANIM_RegisterModifierScript() {
  SCR_RegisterRows(kAnimModifierRows, static_cast<u32>(std::size(kAnimModifierRows)));
}
