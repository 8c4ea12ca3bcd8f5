// The message-queue natives: push, pop, read, overwrite, search and delete
// messages of a queue, read single fields, and send messages to other
// stations through the online layer (with a local fallback while no session
// exists). Each native is an ordinary function that compiled scripts call
// directly (the queue first; records and vectors through a trailing pointer);
// the interpreter reaches them through the rows MSSG_RegisterScript
// registers under (id << 16) | 2, beside two kinds of nodes: the message
// literal (id 1: 156 bytes of record inline in the stream) and the five
// field selectors (ids 0xC8 to 0xCC: one byte offset operand, added to the
// address on top of the address stack).
//
// Index natives answer a zero result and change nothing for an index outside
// the current list. A message whose Sender is 0 is sent or queued with the
// current object as sender, and the current object is then reset to the
// default.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "script/scr_nodes.h"

class MSSG;
class MDF;
class OBJ;
struct MSSG_tt_Struct_;

i32 MSSG_GetCount_C(MSSG* q);
void MSSG_Clear_C(MSSG* q);
void MSSG_CurFrameClear_C(MSSG* q);
// list bit 0: the next-frame list; else the current list.
void MSSG_Push_C(MSSG* q, MSSG_tt_Struct_* message, i32 list);
// The last (Pop) or first (PopFirst) message, removed; all zero when empty.
void MSSG_Pop_C(MSSG* q, MSSG_tt_Struct_* out);
void MSSG_PopFirst_C(MSSG* q, MSSG_tt_Struct_* out);
// Also MSSG_ReadTo_C: a copy of the message at index, all zero outside.
void MSSG_Read_C(MSSG* q, i32 index, MSSG_tt_Struct_* out);
i32 MSSG_SearchId_C(MSSG* q, i32 id);
void MSSG_SetNull_C(MSSG_tt_Struct_* message);
// The last message takes the place of the deleted one.
void MSSG_Delete_C(MSSG* q, i32 index);
void MSSG_Write_C(MSSG* q, i32 index, MSSG_tt_Struct_* message);
// To the queue of rank `rank` on the object loaded under key, on station.
void MSSG_NetPushStatic_C(i32 station, u32 key, i32 rank, MSSG_tt_Struct_* message, i32 flag);
// To the queue of rank `rank` on the replicated object of the handle.
void MSSG_NetPushTo_C(i32 station, i32 handle, i32 rank, MSSG_tt_Struct_* message, i32 flag);
// To the queue of rank `rank` on the object (the current object).
void MSSG_NetPush_C(OBJ* object, i32 station, i32 rank, MSSG_tt_Struct_* message, i32 flag);
void MSSG_ReadVec1_C(MSSG* q, i32 index, MTH_tt_Vector3* out);
void MSSG_ReadVec2_C(MSSG* q, i32 index, MTH_tt_Vector3* out);
void MSSG_ReadVec3_C(MSSG* q, i32 index, MTH_tt_Vector3* out);
void MSSG_ReadVec4_C(MSSG* q, i32 index, MTH_tt_Vector3* out);
void MSSG_ReadVec5_C(MSSG* q, i32 index, MTH_tt_Vector3* out);
f32 MSSG_ReadFloat1_C(MSSG* q, i32 index);
f32 MSSG_ReadFloat2_C(MSSG* q, i32 index);
f32 MSSG_ReadFloat3_C(MSSG* q, i32 index);
f32 MSSG_ReadFloat4_C(MSSG* q, i32 index);
f32 MSSG_ReadFloat5_C(MSSG* q, i32 index);
i32 MSSG_ReadInt1_C(MSSG* q, i32 index);
i32 MSSG_ReadInt2_C(MSSG* q, i32 index);
i32 MSSG_ReadInt3_C(MSSG* q, i32 index);
i32 MSSG_ReadInt4_C(MSSG* q, i32 index);
i32 MSSG_ReadInt5_C(MSSG* q, i32 index);
OBJ* MSSG_ReadObj1_C(MSSG* q, i32 index);
OBJ* MSSG_ReadObj2_C(MSSG* q, i32 index);
OBJ* MSSG_ReadObj3_C(MSSG* q, i32 index);
OBJ* MSSG_ReadObj4_C(MSSG* q, i32 index);
OBJ* MSSG_ReadObj5_C(MSSG* q, i32 index);
MDF* MSSG_ReadMdf1_C(MSSG* q, i32 index);
MDF* MSSG_ReadMdf2_C(MSSG* q, i32 index);
MDF* MSSG_ReadMdf3_C(MSSG* q, i32 index);
MDF* MSSG_ReadMdf4_C(MSSG* q, i32 index);
MDF* MSSG_ReadMdf5_C(MSSG* q, i32 index);
OBJ* MSSG_ReadSender_C(MSSG* q, i32 index);
i32 MSSG_ReadId_C(MSSG* q, i32 index);
i32 MSSG_ReadIdStationSource_C(MSSG* q, i32 index);

const SCR_tt_NodeRow* SCR_pst_MessageRows(u32* count);

// Registers the natives of the MSSG type (the script library does, with its
// own natives: SCR::RegisterFunctions).
void MSSG_RegisterScript();
