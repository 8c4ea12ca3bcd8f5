// The events-modifier natives. Each is an ordinary function that compiled
// scripts call directly (the events modifier first, where it has one); the
// interpreter reaches them through the rows EVE_RegisterScript registers
// under (id << 16) | 13. Track and label indexes out of range do nothing and
// answer 0. The behaviour is the events modifier's (modifiers/anim).
#pragma once

#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class EVE;
class OBJ;
struct EVE_tt_ListTracks;

void EVE_PlayAll_C(EVE* e);
void EVE_StopAll_C(EVE* e);
void EVE_ReinitAll_C(EVE* e);
void EVE_PlayTrack_C(EVE* e, i32 track);
void EVE_StopTrack_C(EVE* e, i32 track);
void EVE_ReinitTrack_C(EVE* e, i32 track);
i32 EVE_IsTrackRunning_C(EVE* e, i32 track);
void EVE_SetBegTrack_C(EVE* e, i32 track);
void EVE_SetEndTrack_C(EVE* e, i32 track);
void EVE_SetTimeTrack_C(EVE* e, i32 track, f32 time);
void EVE_SetBegAll_C(EVE* e, i32 onlyRunning);
void EVE_SetEndAll_C(EVE* e, i32 onlyRunning);
void EVE_SetTimeAll_C(EVE* e, f32 time, i32 onlyRunning);
void EVE_SetTimeAllToLabel_C(EVE* e, i32 label, i32 onlyRunning);
u32 EVE_EffectAdd_C(OBJ* owner, EVE_tt_ListTracks* list);
void EVE_EffectObjSet_C(i32 slot, i32 track, OBJ* object);
i32 EVE_IsRecording_C(EVE* e);
i32 EVE_LabelNumberGet_C(EVE* e);
i32 EVE_LabelIDGet_C(EVE* e, i32 index);
f32 EVE_LabelTimeGet_C(EVE* e, i32 index);

const SCR_tt_NodeRow* SCR_pst_EventRows(u32* count);
void EVE_RegisterScript();
