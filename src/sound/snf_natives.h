// The script natives of the sound-area modifier SNF (keys (id << 16) | 23):
// where the listener stands on a face, the targets of a face's binds, and
// the occlusion's frequency and update period. The bank merge natives,
// which need the sound bank modifier, and the rows that register them all
// live with the sound bank's natives (sound/modifiers/snf_script.cpp).
//
// Failure values: -1 for the area, bind and target getters, 0 for the
// target count and the progression. A face other than 0 and 1 and a
// negative target index give them too.
#pragma once

#include "platform/sys/types.h"

class SNF;

i32 SNF_AreaGet_C(SNF* snf);
i32 SNF_BindGet_C(SNF* snf);
f32 SNF_ProgressionGet_C(SNF* snf);
i32 SNF_TargetNbGet_C(SNF* snf, i32 bind);
i32 SNF_TargetGet_C(SNF* snf, i32 bind, i32 index);
// The same bodies under the face-0 names.
i32 SNF_AreaGet0_C(SNF* snf);
i32 SNF_BindGet0_C(SNF* snf);
f32 SNF_ProgressionGet0_C(SNF* snf);
i32 SNF_TargetNbGet0_C(SNF* snf, i32 bind);
i32 SNF_TargetGet0_C(SNF* snf, i32 bind, i32 index);
i32 SNF_AreaGet1_C(SNF* snf);
i32 SNF_BindGet1_C(SNF* snf);
f32 SNF_ProgressionGet1_C(SNF* snf);
i32 SNF_TargetNbGet1_C(SNF* snf, i32 bind);
i32 SNF_TargetGet1_C(SNF* snf, i32 bind, i32 index);
i32 SNF_AreaGetExt_C(SNF* snf, i32 face);
i32 SNF_BindGetExt_C(SNF* snf, i32 face);
f32 SNF_ProgressionGetExt_C(SNF* snf, i32 face);
// The face comes first here; scripts pass it last.
i32 SNF_TargetNbGetExt_C(SNF* snf, i32 face, i32 bind);
i32 SNF_TargetGetExt_C(SNF* snf, i32 face, i32 bind, i32 index);
void SNF_OcclusionFreqSet_C(f32 frequency);
f32 SNF_OcclusionFreqGet_C();
void SNF_OcclusionUpdatePeriodSet_C(i32 frames);
i32 SNF_OcclusionUpdatePeriodGet_C();
// The face's sound table gets its own sounds back (nothing without one).
void SNF_BankUnmerge_C(SNF* snf, i32 face);
