/*
 * Lets scripts start, stop, rewind and seek the tracks of an events modifier, read its labels and
 * add effects. A track index goes through pt_TrackParam, which yields the track's parameter or
 * null, and seeks meet in SetOne or SetAll, which hand the time to EVE::SetCurTimeTrackTrl.
 * Whether a track runs is one bit in its parameter's flags, so playing and stopping leave the
 * current time alone. The table at the end ties the natives to script ids, and EVE_RegisterScript
 * has to run before the interpreter can reach them.
 */
#include "script/scr_natives_eve.h"

#include <iterator>

#include "modifiers/anim/eve_event_tracks.h"
#include "script/scr_adapter.h"

namespace {

// The parameter of a track index, or null when out of range.
EVE_tt_Param* pt_TrackParam(EVE* e, i32 track) {
  // The track list and the parameter array carry separate counts, so an index must lie below both:
  // with 5 tracks and 3 parameters, index 3 gives null. The null test on the list comes first
  // because its count is read next.
  if (e->mpst_ListTracks == nullptr || track < 0 || static_cast<u32>(track) >= e->mpst_ListTracks->u32_TrackCount ||
      static_cast<u32>(track) >= e->mst_Params.u32_Count)
    return nullptr;
  return &e->mst_Params.pst_Params[track];
}

void SetRunning(EVE_tt_Param* p, bool on) {
  if (on)
    p->u16_Flags |= EVE_kParamRunning;
  else
    p->u16_Flags &= static_cast<u16>(~EVE_kParamRunning);
}

// Every (running) track to a time: the total time with `toEnd`; the
// time-changed flag when `mark`.
void SetAll(EVE* e, f32 time, bool toEnd, i32 onlyRunning, bool mark) {
  if (e->mpst_ListTracks == nullptr) return;
  // Stops at the smaller of the two counts, so neither array is read past its end.
  for (u32 i = 0; i < e->mpst_ListTracks->u32_TrackCount && i < e->mst_Params.u32_Count; ++i) {
    EVE_tt_Param* p = &e->mst_Params.pst_Params[i];
    if (onlyRunning != 0 && (p->u16_Flags & EVE_kParamRunning) == 0) continue;
    // The begin and end natives for all tracks pass false here and leave the flag as it was.
    if (mark) p->u16_Flags |= EVE_kParamTimeChanged;
    // Total times differ per track, so with `toEnd` the time is looked up inside the loop and the
    // `time` argument is ignored.
    const f32 t = toEnd ? EVE::f32_GetTotalTimeTrackTrl(e->mpst_ListTracks, i) : time;
    EVE::SetCurTimeTrackTrl(e->mpst_ListTracks, &e->mst_Params, i, t, 1, 0);
  }
}

void SetOne(EVE* e, i32 track, f32 time, bool toEnd) {
  EVE_tt_Param* p = pt_TrackParam(e, track);
  if (p == nullptr) return;
  // Unlike SetAll, a seek on a single track raises the time-changed flag for a jump to the
  // beginning or end too.
  p->u16_Flags |= EVE_kParamTimeChanged;
  const u32 i = static_cast<u32>(track);
  EVE::SetCurTimeTrackTrl(e->mpst_ListTracks, &e->mst_Params, i,
                          toEnd ? EVE::f32_GetTotalTimeTrackTrl(e->mpst_ListTracks, i) : time, 1, 0);
}

}  // namespace

void EVE_PlayAll_C(EVE* e) {
  // Needs the parameters alone, so it also works while no track list is set.
  for (u32 i = 0; i < e->mst_Params.u32_Count; ++i) SetRunning(&e->mst_Params.pst_Params[i], true);
}
void EVE_StopAll_C(EVE* e) {
  for (u32 i = 0; i < e->mst_Params.u32_Count; ++i) SetRunning(&e->mst_Params.pst_Params[i], false);
}
void EVE_ReinitAll_C(EVE* e) {
  if (e->mpst_ListTracks != nullptr)
    EVE::ReinitParamsTrl(e->po_GetOwnerObject(), &e->mst_Params, e->mpst_ListTracks, 1);
}
void EVE_PlayTrack_C(EVE* e, i32 track) {
  if (EVE_tt_Param* p = pt_TrackParam(e, track)) SetRunning(p, true);
}
void EVE_StopTrack_C(EVE* e, i32 track) {
  if (EVE_tt_Param* p = pt_TrackParam(e, track)) SetRunning(p, false);
}
void EVE_ReinitTrack_C(EVE* e, i32 track) {
  // A non-null parameter also proves that the track list exists and that the index is inside it,
  // so pst_Tracks can be indexed without another test.
  if (EVE_tt_Param* p = pt_TrackParam(e, track))
    EVE::ReinitOneTrackTrl(e->mpst_ListTracks, &e->mpst_ListTracks->pst_Tracks[track], p);
}
i32 EVE_IsTrackRunning_C(EVE* e, i32 track) {
  const EVE_tt_Param* p = pt_TrackParam(e, track);
  // 0 means either a stopped track or an index without a track.
  return p != nullptr && (p->u16_Flags & EVE_kParamRunning) != 0 ? 1 : 0;
}
void EVE_SetBegTrack_C(EVE* e, i32 track) { SetOne(e, track, 0.0f, false); }
// The 0.0f is not used: with toEnd set, SetOne takes the track's total time.
void EVE_SetEndTrack_C(EVE* e, i32 track) { SetOne(e, track, 0.0f, true); }
void EVE_SetTimeTrack_C(EVE* e, i32 track, f32 time) { SetOne(e, track, time, false); }
void EVE_SetBegAll_C(EVE* e, i32 onlyRunning) { SetAll(e, 0.0f, false, onlyRunning, false); }
void EVE_SetEndAll_C(EVE* e, i32 onlyRunning) { SetAll(e, 0.0f, true, onlyRunning, false); }
void EVE_SetTimeAll_C(EVE* e, f32 time, i32 onlyRunning) { SetAll(e, time, false, onlyRunning, true); }
void EVE_SetTimeAllToLabel_C(EVE* e, i32 label, i32 onlyRunning) {
  // Tracks go to the label's time as in EVE_SetTimeAll_C; when the search finds no label, nothing
  // changes.
  if (const EVE_tt_Label* l = e->pt_SearchLabel(static_cast<u32>(label))) SetAll(e, l->f32_Time, false, onlyRunning, true);
}
u32 EVE_EffectAdd_C(OBJ* owner, EVE_tt_ListTracks* list) { return EVE::AddEffect(owner, list); }
void EVE_EffectObjSet_C(i32 slot, i32 track, OBJ* object) {
  // Negative numbers must be dropped before the casts, which would turn -1 into 4294967295.
  if (slot < 0 || track < 0) return;
  EVE::EffectSetObj(static_cast<u32>(slot), static_cast<u32>(track), object);
}
i32 EVE_IsRecording_C(EVE*) { return 0; }
i32 EVE_LabelNumberGet_C(EVE* e) { return static_cast<i32>(e->mu32_LabelCount); }
i32 EVE_LabelIDGet_C(EVE* e, i32 index) {
  // With 3 labels the valid indexes are 0 to 2; the sign is tested first so that the cast sees no
  // negative value.
  if (index < 0 || static_cast<u32>(index) >= e->mu32_LabelCount) return 0;
  return static_cast<i32>(e->mpst_Labels[index].h_Key);
}
f32 EVE_LabelTimeGet_C(EVE* e, i32 index) {
  if (index < 0 || static_cast<u32>(index) >= e->mu32_LabelCount) return 0.0f;
  return e->mpst_Labels[index].f32_Time;
}

namespace {
// clang-format off
const SCR_tt_NodeRow kEventRows[] = {
    SCR_NATIVE(0x01, 13, Mdf,  EVE_PlayAll_C,           None),
    SCR_NATIVE(0x02, 13, Mdf,  EVE_StopAll_C,           None),
    SCR_NATIVE(0x03, 13, Mdf,  EVE_ReinitAll_C,         None),
    SCR_NATIVE(0x04, 13, Mdf,  EVE_PlayTrack_C,         None, I32),
    SCR_NATIVE(0x05, 13, Mdf,  EVE_StopTrack_C,         None, I32),
    SCR_NATIVE(0x06, 13, Mdf,  EVE_ReinitTrack_C,       None, I32),
    SCR_NATIVE(0x07, 13, Mdf,  EVE_IsTrackRunning_C,    I32,  I32),
    SCR_NATIVE(0x08, 13, Mdf,  EVE_SetBegTrack_C,       None, I32),
    SCR_NATIVE(0x09, 13, Mdf,  EVE_SetEndTrack_C,       None, I32),
    SCR_NATIVE(0x0A, 13, Mdf,  EVE_SetTimeTrack_C,      None, I32, F32),
    SCR_NATIVE(0x0B, 13, Mdf,  EVE_SetBegAll_C,         None, I32),
    SCR_NATIVE(0x0C, 13, Mdf,  EVE_SetEndAll_C,         None, I32),
    SCR_NATIVE(0x0D, 13, Mdf,  EVE_SetTimeAll_C,        None, F32, I32),
    SCR_NATIVE(0x0E, 13, Mdf,  EVE_SetTimeAllToLabel_C, None, I32, I32),
    SCR_NATIVE(0x0F, 13, Obj,  EVE_EffectAdd_C,         U32,  Ref<EVE_tt_ListTracks>),
    SCR_NATIVE(0x10, 13, None, EVE_EffectObjSet_C,      None, I32, I32, Ref<OBJ>),
    SCR_NATIVE(0x11, 13, Mdf,  EVE_IsRecording_C,       I32),
    SCR_NATIVE(0x12, 13, Mdf,  EVE_LabelNumberGet_C,    I32),
    SCR_NATIVE(0x13, 13, Mdf,  EVE_LabelIDGet_C,        I32,  I32),
    SCR_NATIVE(0x14, 13, Mdf,  EVE_LabelTimeGet_C,      F32,  I32),
};
// clang-format on
}  // namespace

// The table is static, so the caller must not free it; `count` must not be null.
const SCR_tt_NodeRow* SCR_pst_EventRows(u32* count) {
  *count = static_cast<u32>(std::size(kEventRows));
  return kEventRows;
}

// The row id 0x0A with owner 13, for example, is reached under (0x0A << 16) | 13 = 0xA000D.
void EVE_RegisterScript() { SCR_RegisterRows(kEventRows, static_cast<u32>(std::size(kEventRows))); }
