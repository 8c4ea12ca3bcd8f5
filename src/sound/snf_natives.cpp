// The script natives of the sound-area modifier (see snf_natives.h).

#include "sound/snf_natives.h"

#include "sound/slib_files.h"
#include "sound/snf_modifier.h"

namespace {
namespace snfnat {

// These helpers answer script questions about one face of a sound-area modifier, and the exported
// functions below only forward to them with face 0, face 1 or a face the script names. The area
// and bind getters read the state the modifier already holds in its face, while the target getters
// go to the zone set and look the bind up by UID. The occlusion functions work on settings shared
// by the whole occlusion module and take no modifier. Arguments are checked here, before the face
// array is indexed.
bool b_Face(i32 face) { return face == 0 || face == 1; }

// State 1 is the one in which the face's UID names an area; in the other states the same field is
// not an area, so the answer is -1.
i32 AreaGet(SNF* snf, i32 face) {
  if (snf == nullptr || !snf->mpo_Zon || !b_Face(face)) return -1;
  const SNF_tt_Face& f = snf->mat_Faces[face];
  return f.u16_State == 1 ? f.u16_UID : -1;
}

// The counterpart of AreaGet: in states 2 and 3 the shared UID field names a bind. At most one of
// the two getters can therefore give a UID at a time.
i32 BindGet(SNF* snf, i32 face) {
  if (snf == nullptr || !snf->mpo_Zon || !b_Face(face)) return -1;
  const SNF_tt_Face& f = snf->mat_Faces[face];
  return f.u16_State == 2 || f.u16_State == 3 ? f.u16_UID : -1;
}

f32 ProgressionGet(SNF* snf, i32 face) {
  if (snf == nullptr || !b_Face(face)) return 0.0f;
  return snf->mat_Faces[face].f32_Progression;
}

const ZON_tt_Area* Bind(SNF* snf, i32 face, i32 bind) {
  if (snf == nullptr || !snf->mpo_Zon || !b_Face(face)) return nullptr;
  return snf->mpo_Zon->pt_GetBind(static_cast<u32>(bind), static_cast<u32>(face));
}

// The count is that of the bind's links, which binding may have lowered by dropping links to
// missing records.
i32 TargetNbGet(SNF* snf, i32 face, i32 bind) {
  const ZON_tt_Area* b = Bind(snf, face, bind);
  return b != nullptr ? static_cast<i32>(b->u32_LinkCount) : 0;
}

i32 TargetGet(SNF* snf, i32 face, i32 bind, i32 index) {
  const ZON_tt_Area* b = Bind(snf, face, bind);
  if (b == nullptr || b->pt_Links == nullptr || index < 0 || index >= static_cast<i32>(b->u32_LinkCount)) return -1;
  const ZON_tt_Link& link = b->pt_Links[index];
  // A bound link gives the UID of the record it points to; an unbound one has no record and gives
  // the UID it stored.
  return link.pt_Record != nullptr ? static_cast<i32>(link.pt_Record->u32_UID) : static_cast<i32>(link.u32_UID);
}

}  // namespace snfnat
}  // namespace

i32 SNF_AreaGet_C(SNF* snf) { return snfnat::AreaGet(snf, 0); }
i32 SNF_BindGet_C(SNF* snf) { return snfnat::BindGet(snf, 0); }
f32 SNF_ProgressionGet_C(SNF* snf) { return snfnat::ProgressionGet(snf, 0); }
i32 SNF_TargetNbGet_C(SNF* snf, i32 bind) { return snfnat::TargetNbGet(snf, 0, bind); }
i32 SNF_TargetGet_C(SNF* snf, i32 bind, i32 index) { return snfnat::TargetGet(snf, 0, bind, index); }
i32 SNF_AreaGet0_C(SNF* snf) { return SNF_AreaGet_C(snf); }
i32 SNF_BindGet0_C(SNF* snf) { return SNF_BindGet_C(snf); }
f32 SNF_ProgressionGet0_C(SNF* snf) { return SNF_ProgressionGet_C(snf); }
i32 SNF_TargetNbGet0_C(SNF* snf, i32 bind) { return SNF_TargetNbGet_C(snf, bind); }
i32 SNF_TargetGet0_C(SNF* snf, i32 bind, i32 index) { return SNF_TargetGet_C(snf, bind, index); }
i32 SNF_AreaGet1_C(SNF* snf) { return snfnat::AreaGet(snf, 1); }
i32 SNF_BindGet1_C(SNF* snf) { return snfnat::BindGet(snf, 1); }
f32 SNF_ProgressionGet1_C(SNF* snf) { return snfnat::ProgressionGet(snf, 1); }
i32 SNF_TargetNbGet1_C(SNF* snf, i32 bind) { return snfnat::TargetNbGet(snf, 1, bind); }
i32 SNF_TargetGet1_C(SNF* snf, i32 bind, i32 index) { return snfnat::TargetGet(snf, 1, bind, index); }
i32 SNF_AreaGetExt_C(SNF* snf, i32 face) { return snfnat::AreaGet(snf, face); }
i32 SNF_BindGetExt_C(SNF* snf, i32 face) { return snfnat::BindGet(snf, face); }
f32 SNF_ProgressionGetExt_C(SNF* snf, i32 face) { return snfnat::ProgressionGet(snf, face); }
i32 SNF_TargetNbGetExt_C(SNF* snf, i32 face, i32 bind) { return snfnat::TargetNbGet(snf, face, bind); }
i32 SNF_TargetGetExt_C(SNF* snf, i32 face, i32 bind, i32 index) {
  return snfnat::TargetGet(snf, face, bind, index);
}

// 2147483520 is the largest f32 below 2^31, so what reaches the cast fits an i32. NaN differs from
// itself and takes the minimum.
void SNF_OcclusionFreqSet_C(f32 frequency) {
  // Truncated toward zero, then clamped (values beyond the integers clamp
  // to the nearer end).
  i32 value = frequency >= 2147483520.0f ? SNF_kMaxCutOff
              : frequency <= -2147483648.0f || frequency != frequency ? SNF_kMinCutOff
                                                                      : static_cast<i32>(frequency);
  (void)SNF_OcclusionParams(0, &value);
}
f32 SNF_OcclusionFreqGet_C() { return static_cast<f32>(SNF_i32_OcclusionFrequency()); }
void SNF_OcclusionUpdatePeriodSet_C(i32 frames) { (void)SNF_OcclusionParams(2, &frames); }
i32 SNF_OcclusionUpdatePeriodGet_C() { return SNF_i32_OcclusionUpdatePeriod(); }

void SNF_BankUnmerge_C(SNF* snf, i32 face) {
  if (snf == nullptr || !snfnat::b_Face(face) || snf->mat_Faces[face].pt_SoundTable == nullptr) return;
  SLib_FileTable_Restore(snf->mat_Faces[face].pt_SoundTable);
}
