// The sound-area natives' rows (keys (id << 16) | 23) and the bank merge,
// which reads a sound bank modifier's file table. They live with the sound
// bank's natives, above the scripts; the sound-area modifier reaches them
// through the hook SNF_InstallScript installs.

#include <iterator>

#include "script/scr_adapter.h"
#include "script/scr_nodes.h"
#include "sound/modifiers/snk_modifier.h"
#include "sound/slib_files.h"
#include "sound/snf_modifier.h"
#include "sound/snf_natives.h"

// Gives scripts access to the sound-area natives through a constant table of rows, and implements
// the one native that needs a sound bank's internals. A row ties a packed key, such as (34 << 16)
// | 23 = 0x220017, to a function and to the types the script passes. Nothing is registered while
// this code loads: SNF_InstallScript only stores a function pointer, and the rows are handed over
// when that hook is called. Two small wrappers bring script argument order into line with the
// natives they call.
void SNF_BankMerge_C(SNF* snf, MDF* bank, i32 face, i32 mode) {
  // The tests short-circuit, so the bank's type is read only after the null check. The type test
  // also has to precede the static_cast to SNK below.
  if (snf == nullptr || (face != 0 && face != 1) || bank == nullptr || bank->u16_GetType() != SNK::kEngineType)
    return;
  SLib_tt_FileTable* table = snf->mat_Faces[face].pt_SoundTable;
  const SLib_tt_FileTable* other = static_cast<SNK*>(bank)->mpt_FileTable;
  // Either side may lack a table, and the merge then changes nothing.
  if (table == nullptr || other == nullptr) return;
  (void)SLib_FileTable_b_Override(table, other, static_cast<u32>(mode));
}

namespace {
namespace snfscript {

// The extended target natives take the face first; scripts pass it last.
i32 TargetNbGetExt(SNF* snf, i32 bind, i32 face) { return SNF_TargetNbGetExt_C(snf, face, bind); }
// A script call with bind 2, index 5, face 1 arrives as SNF_TargetGetExt_C(snf, 1, 2, 5).
i32 TargetGetExt(SNF* snf, i32 bind, i32 index, i32 face) { return SNF_TargetGetExt_C(snf, face, bind, index); }

// clang-format off
const SCR_tt_NodeRow kAreaRows[] = {
    SCR_NATIVE(1,  23, Mdf,  SNF_AreaGet_C,                    I32),
    SCR_NATIVE(2,  23, Mdf,  SNF_BindGet_C,                    I32),
    SCR_NATIVE(3,  23, Mdf,  SNF_ProgressionGet_C,             F32),
    SCR_NATIVE(4,  23, Mdf,  SNF_TargetNbGet_C,                I32,  I32),
    SCR_NATIVE(5,  23, Mdf,  SNF_TargetGet_C,                  I32,  I32, I32),
    SCR_NATIVE_AS(6,  23, "SNF_AreaGet0_C",        Mdf, SNF_AreaGet_C,        I32),
    SCR_NATIVE_AS(7,  23, "SNF_BindGet0_C",        Mdf, SNF_BindGet_C,        I32),
    SCR_NATIVE_AS(8,  23, "SNF_ProgressionGet0_C", Mdf, SNF_ProgressionGet_C, F32),
    SCR_NATIVE_AS(9,  23, "SNF_TargetNbGet0_C",    Mdf, SNF_TargetNbGet_C,    I32, I32),
    SCR_NATIVE_AS(10, 23, "SNF_TargetGet0_C",      Mdf, SNF_TargetGet_C,      I32, I32, I32),
    SCR_NATIVE(11, 23, Mdf,  SNF_AreaGet1_C,                   I32),
    SCR_NATIVE(12, 23, Mdf,  SNF_BindGet1_C,                   I32),
    SCR_NATIVE(13, 23, Mdf,  SNF_ProgressionGet1_C,            F32),
    SCR_NATIVE(14, 23, Mdf,  SNF_TargetNbGet1_C,               I32,  I32),
    SCR_NATIVE(15, 23, Mdf,  SNF_TargetGet1_C,                 I32,  I32, I32),
    SCR_NATIVE(18, 23, Mdf,  SNF_AreaGetExt_C,                 I32,  I32),
    SCR_NATIVE(19, 23, Mdf,  SNF_BindGetExt_C,                 I32,  I32),
    SCR_NATIVE(20, 23, Mdf,  SNF_ProgressionGetExt_C,          F32,  I32),
    SCR_NATIVE_AS(21, 23, "SNF_TargetNbGetExt_C",  Mdf, TargetNbGetExt,       I32, I32, I32),
    SCR_NATIVE_AS(22, 23, "SNF_TargetGetExt_C",    Mdf, TargetGetExt,         I32, I32, I32, I32),
    SCR_NATIVE(30, 23, None, SNF_OcclusionFreqSet_C,           None, F32),
    SCR_NATIVE(31, 23, None, SNF_OcclusionFreqGet_C,           F32),
    SCR_NATIVE(32, 23, None, SNF_OcclusionUpdatePeriodSet_C,   None, I32),
    SCR_NATIVE(33, 23, None, SNF_OcclusionUpdatePeriodGet_C,   I32),
    SCR_NATIVE(34, 23, Mdf,  SNF_BankMerge_C,                  None, Mdf, I32, I32),
    SCR_NATIVE(35, 23, Mdf,  SNF_BankUnmerge_C,                None, I32),
};
// clang-format on

void RegisterRows() { SCR_RegisterRows(kAreaRows); }

}  // namespace snfscript
}  // namespace

// The count comes from the array itself, so added rows are included. The caller gets a pointer to
// static storage and must not free it.
const SCR_tt_NodeRow* SNF_pst_ScriptRows(u32* count) {
  *count = static_cast<u32>(std::size(snfscript::kAreaRows));
  return snfscript::kAreaRows;
}

// Must run before the hook is called, or these rows are not registered.
void SNF_InstallScript() { SNF_gpfn_RegisterScript = &snfscript::RegisterRows; }
