// The process-wide flag set and its natives.

#include "script/scr_adapter.h"
#include "script/scr_module.h"
#include "script/scr_natives.h"

TOObitfield SF_go_Flags;

namespace {
// Valid flags run from 0 to SF_kCount - 1. The sign is tested before the cast, so the bit set
// never receives a wrapped negative index.
bool b_InRange(i32 flag) { return flag >= 0 && static_cast<u32>(flag) < SF_kCount; }
}  // namespace

// Must run before flags are used, since it gives the bit set its SF_kCount bits.
void SF_Create() { SF_go_Flags.Create(SF_kCount); }
void SF_Destroy() { SF_go_Flags.Destroy(); }
void SF_ClearAll() { SF_go_Flags.ClearAll(); }

void SF_Set_C(i32 flag) {
  if (b_InRange(flag)) SF_go_Flags.SetBit(static_cast<u32>(flag));
}
void SF_Reset_C(i32 flag) {
  if (b_InRange(flag)) SF_go_Flags.ClearBit(static_cast<u32>(flag));
}
void SF_Swap_C(i32 flag) {
  if (!b_InRange(flag)) return;
  // Reads the bit and writes its opposite, so two swaps restore the flag.
  if (SF_go_Flags.b_IsBitSet(static_cast<u32>(flag)) != 0)
    SF_go_Flags.ClearBit(static_cast<u32>(flag));
  else
    SF_go_Flags.SetBit(static_cast<u32>(flag));
}
i32 SF_Test_C(i32 flag) {
  // An index out of range reads as a cleared flag.
  return b_InRange(flag) ? static_cast<i32>(SF_go_Flags.b_IsBitSet(static_cast<u32>(flag))) : 0;
}
// Tests the flag number, not its state: 0 and -1 both count as no flag, although SF_Set_C accepts
// 0 like other numbers in range.
i32 SF_IsNull_C(i32 flag) { return flag == 0 || flag == -1 ? 1 : 0; }

namespace {
// clang-format off
const SCR_tt_NodeRow kFlagRows[] = {
    //         id      owner receiver native        result  arguments
    SCR_NATIVE(0x17d4, 0,    None,    SF_Set_C,     None,   I32),
    SCR_NATIVE(0x17d5, 0,    None,    SF_Reset_C,   None,   I32),
    SCR_NATIVE(0x17d6, 0,    None,    SF_Swap_C,    None,   I32),
    SCR_NATIVE(0x17d7, 0,    None,    SF_Test_C,    I32,    I32),
    SCR_NATIVE(0x17d8, 0,    None,    SF_IsNull_C,  I32,    I32),
};
// clang-format on
}  // namespace

const SCR_tt_NodeRow* SCR_pst_FlagRows(u32* count) {
  *count = static_cast<u32>(std::size(kFlagRows));
  return kFlagRows;
}
