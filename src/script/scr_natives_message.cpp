// The message-queue natives and their rows.

#include "script/scr_natives_message.h"

#include <cstring>
#include <iterator>

#include "base/loader/loa_loader.h"
#include "online/onl_messages.h"
#include "online/onl_replicated.h"
#include "online/rep_replication.h"
#include "script/scr_adapter.h"
#include "world/mssg_message_queue.h"
#include "world/obj_object.h"

namespace {

// The message at index, or null outside the current list.
MSSG_tt_Struct_* At(MSSG* q, i32 index) {
  // The signed index is checked before the cast, because -1 would otherwise become a huge unsigned
  // position.
  return q->b_IsValidIndex(index) != 0 ? q->pt_GetAt(static_cast<u32>(index)) : nullptr;
}

// A Sender of 0 becomes the current object, which is reset to the default.
void SenderDefault(MSSG_tt_Struct_* m) {
  // A sender that is already set is kept, and in that case the script's current object is not
  // reset either.
  if (m->Sender.u32_Raw() != 0) return;
  // The sender must be taken before the next line resets the current object, or the message would
  // name the default object.
  m->Sender = SCR_gst_Context.po_CurObject;
  SCR_gst_Context.po_CurObject = SCR_gst_Context.po_DefaultObject;
}

// The values of a message as they travel, references converted.
ONL_tt_MessageValues NetValues(const MSSG_tt_Struct_& m, u32* sender, u8* mask) {
  ONL_tt_MessageValues v;
  *mask = 0;
  *sender = MSSG_u32_NetRef(m.Sender.get(), mask, 0);
  // Slot 0 of the reference conversion belongs to the sender, so Obj[0] to Obj[4] use slots 1 to
  // 5, all sharing the one mask byte. The Mdf references of the record are not among the values
  // filled here.
  for (u32 i = 0; i < 5; ++i) {
    v.ai32_Int[i] = m.Int[i];
    v.af32_Float[i] = m.Float[i];
    v.ast_Vec[i] = m.Vec[i];
    v.au32_Obj[i] = MSSG_u32_NetRef(m.Obj[i].get(), mask, i + 1);
  }
  return v;
}

// Sends a copy to the replicated object of the handle, when it names one.
void SendReplicated(u32 handle, i32 station, i32 rank, const MSSG_tt_Struct_& m, i32 flag) {
  // sender and mask are filled by NetValues, so that call has to come before the send. Only a flag
  // of exactly 1 is passed on as 1; any other value counts as 0.
  u32 sender = 0;
  u8 mask = 0;
  const ONL_tt_MessageValues values = NetValues(m, &sender, &mask);
  ReplicatedOBJ::SendMsg(handle, sender, station, flag == 1 ? 1u : 0u, rank, m.Id, mask, &values);
}

}  // namespace

i32 MSSG_GetCount_C(MSSG* q) { return static_cast<i32>(q->u32_GetCount()); }
void MSSG_Clear_C(MSSG* q) { q->Clear(); }
void MSSG_CurFrameClear_C(MSSG* q) { q->ClearCurrent(); }

void MSSG_Push_C(MSSG* q, MSSG_tt_Struct_* message, i32 list) {
  // This works on the caller's own record, so a Sender of 0 is filled in there too, and pushing
  // the same record again keeps that sender.
  SenderDefault(message);
  q->Push(message, static_cast<u32>(list));
}

void MSSG_Pop_C(MSSG* q, MSSG_tt_Struct_* out) {
  // Clearing first means that an empty queue yields an all-zero record instead of whatever out
  // held before.
  std::memset(out, 0, sizeof *out);
  if (q->u32_GetCount() == 0) return;
  *out = *q->pt_GetAt(q->u32_GetCount() - 1);
  // The removal comes after the copy, because the copied record is read in place from the queue.
  // Both must refer to the same list, or the message returned would not be the one removed.
  q->mst_Current.RemoveLast();
}

// Takes the message at index 0 where MSSG_Pop_C takes the last one, with the same zero record for
// an empty queue.
void MSSG_PopFirst_C(MSSG* q, MSSG_tt_Struct_* out) {
  std::memset(out, 0, sizeof *out);
  if (q->u32_GetCount() == 0) return;
  *out = *q->pt_GetAt(0);
  // This calls the ordered removal, while MSSG_Delete_C calls RemoveAt; check what each does to
  // the remaining messages before swapping one for the other.
  q->mst_Current.RemoveAtOrdered(0);
}

// An index outside the list gives a zeroed record, which a script cannot tell from a stored
// message that is all zero. The message stays in the queue.
void MSSG_Read_C(MSSG* q, i32 index, MSSG_tt_Struct_* out) {
  if (const MSSG_tt_Struct_* m = At(q, index))
    *out = *m;
  else
    std::memset(out, 0, sizeof *out);
}

// Searches from index 0, so among messages with the same id the lowest index wins; -1 means none
// was found.
i32 MSSG_SearchId_C(MSSG* q, i32 id) {
  for (u32 i = 0; i < q->u32_GetCount(); ++i)
    if (q->pt_GetAt(i)->Id == id) return static_cast<i32>(i);
  return -1;
}

void MSSG_SetNull_C(MSSG_tt_Struct_* message) { std::memset(message, 0, sizeof *message); }

void MSSG_Delete_C(MSSG* q, i32 index) {
  // An invalid index is ignored, so the -1 of a failed MSSG_SearchId_C can be passed straight in.
  if (q->b_IsValidIndex(index) != 0) q->mst_Current.RemoveAt(static_cast<u32>(index));
}

void MSSG_Write_C(MSSG* q, i32 index, MSSG_tt_Struct_* message) {
  // The whole record is replaced, Sender included. Unlike a push, a Sender of 0 is stored as it
  // is, and an invalid index changes nothing.
  if (MSSG_tt_Struct_* m = At(q, index)) *m = *message;
}

// Addresses the receiver by key. In a session the message goes out through ONL_SendWorldMessage
// and is not pushed here; without one it is pushed locally, but only for station -1.
void MSSG_NetPushStatic_C(i32 station, u32 key, i32 rank, MSSG_tt_Struct_* message, i32 flag) {
  if (ONL_pv_GetSession() != nullptr) {
    // The copy keeps the script's record unchanged when the sender is filled in; the current
    // object of the script context is still reset by SenderDefault.
    MSSG_tt_Struct_ copy = *message;
    SenderDefault(&copy);
    u32 sender = 0;
    u8 mask = 0;
    const ONL_tt_MessageValues values = NetValues(copy, &sender, &mask);
    // The id is cut to 16 bits on this path: 0x12345 would travel as 0x2345. Ids sent this way
    // should therefore fit in a u16.
    ONL_SendWorldMessage(station, flag == 1 ? 1u : 0u, sender, key, rank, static_cast<u16>(copy.Id), mask, &values);
    return;
  }
  // Without a session no other station can be reached, so a specific station, or a key of 0, drops
  // the message.
  if (station != -1 || key == 0) return;
  MSSG* queue = MSSG_po_FindQueue(static_cast<const OBJ*>(LOA_pt_KeySearchRealAddress(key, 0)), rank);
  // Returning before SenderDefault leaves both the record and the script's current object as they
  // were when no queue is found.
  if (queue == nullptr) return;
  SenderDefault(message);
  queue->Push(message, 0);
}

// Addresses the receiver by its replication handle. There is no local fallback: without a session
// the message is dropped and the current object is not reset.
void MSSG_NetPushTo_C(i32 station, i32 handle, i32 rank, MSSG_tt_Struct_* message, i32 flag) {
  if (ONL_pv_GetSession() == nullptr) return;
  MSSG_tt_Struct_ copy = *message;
  SenderDefault(&copy);
  SendReplicated(static_cast<u32>(handle), station, rank, copy, flag);
}

// Addresses the receiver by object. A session sends through the object's replication handle;
// otherwise the message goes into the object's local queue of the given rank, and only when
// station is -1.
void MSSG_NetPush_C(OBJ* object, i32 station, i32 rank, MSSG_tt_Struct_* message, i32 flag) {
  MSSG_tt_Struct_ copy = *message;
  // The default sender here is the object itself, not the script's current object, so
  // SenderDefault is not used and the script context stays untouched.
  if (copy.Sender.u32_Raw() == 0) copy.Sender = object;
  if (ONL_pv_GetSession() != nullptr) {
    const auto* replication = static_cast<const REP*>(object->po_ModifierFindByRank(REP::kEngineType, 0));
    // In a session, an object without a REP modifier or with a handle of 0 cannot be addressed,
    // and the message is dropped instead of being pushed locally.
    if (replication != nullptr && replication->mu32_ReplicaHandle != 0)
      SendReplicated(replication->mu32_ReplicaHandle, station, rank, copy, flag);
    return;
  }
  if (station != -1) return;
  // The pushed record is a local variable, so this relies on Push storing the contents and not the
  // pointer.
  if (MSSG* queue = MSSG_po_FindQueue(object, rank)) queue->Push(&copy, 0);
}
// The script-side numbers start at 1 and the array at 0, so ReadVec1 reads Vec[0] and ReadVec5
// reads Vec[4]. An invalid index gives a zero vector. The float, integer, object and modifier
// readers below number their fields the same way.
void MSSG_ReadVec1_C(MSSG* q, i32 index, MTH_tt_Vector3* out) {
  const MSSG_tt_Struct_* m = At(q, index);
  *out = m != nullptr ? m->Vec[0] : MTH_tt_Vector3{};
}
void MSSG_ReadVec2_C(MSSG* q, i32 index, MTH_tt_Vector3* out) {
  const MSSG_tt_Struct_* m = At(q, index);
  *out = m != nullptr ? m->Vec[1] : MTH_tt_Vector3{};
}
void MSSG_ReadVec3_C(MSSG* q, i32 index, MTH_tt_Vector3* out) {
  const MSSG_tt_Struct_* m = At(q, index);
  *out = m != nullptr ? m->Vec[2] : MTH_tt_Vector3{};
}
void MSSG_ReadVec4_C(MSSG* q, i32 index, MTH_tt_Vector3* out) {
  const MSSG_tt_Struct_* m = At(q, index);
  *out = m != nullptr ? m->Vec[3] : MTH_tt_Vector3{};
}
void MSSG_ReadVec5_C(MSSG* q, i32 index, MTH_tt_Vector3* out) {
  const MSSG_tt_Struct_* m = At(q, index);
  *out = m != nullptr ? m->Vec[4] : MTH_tt_Vector3{};
}
// A result of 0 may be a stored value or an invalid index; a script that must tell them apart has
// to compare the index with MSSG_GetCount_C first.
f32 MSSG_ReadFloat1_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Float[0] : 0.0f; }
f32 MSSG_ReadFloat2_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Float[1] : 0.0f; }
f32 MSSG_ReadFloat3_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Float[2] : 0.0f; }
f32 MSSG_ReadFloat4_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Float[3] : 0.0f; }
f32 MSSG_ReadFloat5_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Float[4] : 0.0f; }
i32 MSSG_ReadInt1_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Int[0] : 0; }
i32 MSSG_ReadInt2_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Int[1] : 0; }
i32 MSSG_ReadInt3_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Int[2] : 0; }
i32 MSSG_ReadInt4_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Int[3] : 0; }
i32 MSSG_ReadInt5_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Int[4] : 0; }
// Null comes back both for an invalid index and for a reference that resolves to nothing, so
// callers need one null test for the two cases.
OBJ* MSSG_ReadObj1_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Obj[0].get() : nullptr; }
OBJ* MSSG_ReadObj2_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Obj[1].get() : nullptr; }
OBJ* MSSG_ReadObj3_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Obj[2].get() : nullptr; }
OBJ* MSSG_ReadObj4_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Obj[3].get() : nullptr; }
OBJ* MSSG_ReadObj5_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Obj[4].get() : nullptr; }
MDF* MSSG_ReadMdf1_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Mdf[0].get() : nullptr; }
MDF* MSSG_ReadMdf2_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Mdf[1].get() : nullptr; }
MDF* MSSG_ReadMdf3_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Mdf[2].get() : nullptr; }
MDF* MSSG_ReadMdf4_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Mdf[3].get() : nullptr; }
MDF* MSSG_ReadMdf5_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Mdf[4].get() : nullptr; }
// Reads the sender as stored, which for a pushed message may have been filled in by SenderDefault.
OBJ* MSSG_ReadSender_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Sender.get() : nullptr; }
// An invalid index gives 0, unlike MSSG_SearchId_C, which reports failure as -1.
i32 MSSG_ReadId_C(MSSG* q, i32 index) { return At(q, index) != nullptr ? At(q, index)->Id : 0; }
i32 MSSG_ReadIdStationSource_C(MSSG* q, i32 index) {
  return At(q, index) != nullptr ? At(q, index)->IdStationSource : 0;
}

namespace {

// A message argument other than Push's: a 4-byte reference to the record.
using MsgRef = SCR_Kinds::ByAddress<MSSG_tt_Struct_, 4>;

// 156 bytes make 39 words. The division is exact only while the record's size is a multiple of 4;
// a remainder would make Literal resume inside the record.
constexpr u32 kRecordWords = sizeof(MSSG_tt_Struct_) / 4;

// The message literal: the record follows the node word; its address is
// pushed and 156 bytes of value stack reserved, without a copy.
u32* Literal(u32* node) {
  // The value space is reserved before the address is pushed, and if either push fails, execution
  // continues at the SCR_kCodeEnd node. The pushed address points into the script code itself, so
  // writing through it changes the literal there.
  if (SCR_PushValue(sizeof(MSSG_tt_Struct_)) == nullptr || SCR_PushRef(node + 1) == 0)
    return SCR_pu32_Code(SCR_kCodeEnd);
  // Skips the node word and the 39 record words, so the next node is read at node + 40.
  return node + 1 + kRecordWords;
}

// A field selector: the operand, a byte offset, is added to the address on
// top of the address stack.
u32* FieldSelector(u32* node) {
  // The address is popped and pushed back with the offset added, so the depth of the stack stays
  // the same and selectors can follow one another.
  u8* top = SCR_PopRef(0);
  // top is a byte pointer, so an operand of 12 moves the address by 12 bytes, not 12 words.
  if (top == nullptr || SCR_PushRef(top + node[1]) == 0) return SCR_pu32_Code(SCR_kCodeEnd);
  return node + 2;
}

// MSSG_SetNull_C: the record under the top entry is zeroed; the operand
// stays as the result and the receivers are left alone.
u32* SetNull(u32* node) {
  // The entry is only looked at, not popped, which is why its row declares kNoEffect; with no top
  // entry nothing is cleared.
  if (u8* top = SCR_TopRef()) MSSG_SetNull_C(reinterpret_cast<MSSG_tt_Struct_*>(top));
  return node + 1;
}

constexpr u8 kLiteralInfo = 0x10;
// Stands for handlers that leave both stacks as deep as they found them. The literal's row instead
// declares 156 value bytes and one address, matching its two pushes; a handler and its declared
// effect have to be changed together.
constexpr SCR_tt_Effect kNoEffect = {0, 0, 0, 0};
// Builds a row for the handlers written by hand above, which read their own operands from the
// node. The key combines the id with the engine type of MSSG, so ids need to be distinct only
// within this type.
constexpr SCR_tt_NodeRow Node(u32 id, const char* name, SCR_tdpfn_Handler handler, u32 info, SCR_tt_Shape shape,
                              SCR_tt_Effect effect, SCR_tt_Role role = {}) {
  return {SCR_u32_Key(id, MSSG::kEngineType), handler, info, name, shape, {role}, effect};
}

// clang-format off
const SCR_tt_NodeRow kMessageRows[] = {
    // The literal: four header words, then the rest in the shape of a stock
    // (its object and modifier cells fall on Obj1-Obj5 and Mdf1-Mdf5).
    Node(0x01, "msg.node", Literal, kLiteralInfo, SCR_Fixed(kRecordWords), {0, 0, sizeof(MSSG_tt_Struct_), 1},
         {5, SCR_RoleKind::Stock, 0}),
    //         id    owner receiver native                  result  arguments
    SCR_NATIVE(0x64, 2,    Mdf,     MSSG_GetCount_C,        I32),
    SCR_NATIVE(0x65, 2,    Mdf,     MSSG_Clear_C,           None),
    SCR_NATIVE(0x66, 2,    Mdf,     MSSG_Push_C,            None,   Msg, I32),
    SCR_NATIVE(0x67, 2,    Mdf,     MSSG_Pop_C,             Msg),
    SCR_NATIVE(0x68, 2,    Mdf,     MSSG_Read_C,            Msg,    I32),
    SCR_NATIVE(0x69, 2,    Mdf,     MSSG_SearchId_C,        I32,    I32),
    SCR_NATIVE_CUSTOM(0x6a, 2, "MSSG_SetNull_C", SetNull, kNoEffect),
    SCR_NATIVE(0x6b, 2,    Mdf,     MSSG_Delete_C,          None,   I32),
    SCR_NATIVE(0x6c, 2,    Mdf,     MSSG_Write_C,           None,   I32, MsgRef),
    SCR_NATIVE_AS(0x6d, 2, "MSSG_ReadTo_C", Mdf, MSSG_Read_C, None, I32, MsgRef),
    SCR_NATIVE(0x6e, 2,    None,    MSSG_NetPushStatic_C,   None,   I32, U32, I32, MsgRef, I32),
    SCR_NATIVE(0x6f, 2,    None,    MSSG_NetPushTo_C,       None,   I32, I32, I32, MsgRef, I32),
    SCR_NATIVE(0x70, 2,    Obj,     MSSG_NetPush_C,         None,   I32, I32, MsgRef, I32),
    SCR_NATIVE(0x71, 2,    Mdf,     MSSG_CurFrameClear_C,   None),
    SCR_NATIVE(0x72, 2,    Mdf,     MSSG_PopFirst_C,        Msg),
    SCR_NATIVE(0x78, 2,    Mdf,     MSSG_ReadVec1_C,     Vec,    I32),
    SCR_NATIVE(0x79, 2,    Mdf,     MSSG_ReadVec2_C,     Vec,    I32),
    SCR_NATIVE(0x7a, 2,    Mdf,     MSSG_ReadVec3_C,     Vec,    I32),
    SCR_NATIVE(0x7b, 2,    Mdf,     MSSG_ReadVec4_C,     Vec,    I32),
    SCR_NATIVE(0x7c, 2,    Mdf,     MSSG_ReadVec5_C,     Vec,    I32),
    SCR_NATIVE(0x7d, 2,    Mdf,     MSSG_ReadFloat1_C,   F32,    I32),
    SCR_NATIVE(0x7e, 2,    Mdf,     MSSG_ReadFloat2_C,   F32,    I32),
    SCR_NATIVE(0x7f, 2,    Mdf,     MSSG_ReadFloat3_C,   F32,    I32),
    SCR_NATIVE(0x80, 2,    Mdf,     MSSG_ReadFloat4_C,   F32,    I32),
    SCR_NATIVE(0x81, 2,    Mdf,     MSSG_ReadFloat5_C,   F32,    I32),
    SCR_NATIVE(0x82, 2,    Mdf,     MSSG_ReadInt1_C,     I32,    I32),
    SCR_NATIVE(0x83, 2,    Mdf,     MSSG_ReadInt2_C,     I32,    I32),
    SCR_NATIVE(0x84, 2,    Mdf,     MSSG_ReadInt3_C,     I32,    I32),
    SCR_NATIVE(0x85, 2,    Mdf,     MSSG_ReadInt4_C,     I32,    I32),
    SCR_NATIVE(0x86, 2,    Mdf,     MSSG_ReadInt5_C,     I32,    I32),
    SCR_NATIVE(0x87, 2,    Mdf,     MSSG_ReadObj1_C,     Ref,    I32),
    SCR_NATIVE(0x88, 2,    Mdf,     MSSG_ReadObj2_C,     Ref,    I32),
    SCR_NATIVE(0x89, 2,    Mdf,     MSSG_ReadObj3_C,     Ref,    I32),
    SCR_NATIVE(0x8a, 2,    Mdf,     MSSG_ReadObj4_C,     Ref,    I32),
    SCR_NATIVE(0x8b, 2,    Mdf,     MSSG_ReadObj5_C,     Ref,    I32),
    SCR_NATIVE(0x8c, 2,    Mdf,     MSSG_ReadMdf1_C,     Ref,    I32),
    SCR_NATIVE(0x8d, 2,    Mdf,     MSSG_ReadMdf2_C,     Ref,    I32),
    SCR_NATIVE(0x8e, 2,    Mdf,     MSSG_ReadMdf3_C,     Ref,    I32),
    SCR_NATIVE(0x8f, 2,    Mdf,     MSSG_ReadMdf4_C,     Ref,    I32),
    SCR_NATIVE(0x90, 2,    Mdf,     MSSG_ReadMdf5_C,     Ref,    I32),
    SCR_NATIVE(0x91, 2,    Mdf,     MSSG_ReadSender_C,      Ref,    I32),
    SCR_NATIVE(0x92, 2,    Mdf,     MSSG_ReadId_C,          I32,    I32),
    SCR_NATIVE(0x93, 2,    Mdf,     MSSG_ReadIdStationSource_C, I32, I32),
    Node(0xc8, "msg.sel1", FieldSelector, 0, SCR_Fixed(1), kNoEffect),
    Node(0xc9, "msg.sel2", FieldSelector, 0, SCR_Fixed(1), kNoEffect),
    Node(0xca, "msg.sel3", FieldSelector, 0, SCR_Fixed(1), kNoEffect),
    Node(0xcb, "msg.sel4", FieldSelector, 0, SCR_Fixed(1), kNoEffect),
    Node(0xcc, "msg.sel5", FieldSelector, 0, SCR_Fixed(1), kNoEffect),
};
// clang-format on

}  // namespace

// Gives read access to the same static table that MSSG_RegisterScript registers, so a row added to
// the table reaches both without further changes.
const SCR_tt_NodeRow* SCR_pst_MessageRows(u32* count) {
  *count = static_cast<u32>(std::size(kMessageRows));
  return kMessageRows;
}

// The count is taken from the array itself, so it cannot fall out of step with the rows.
void MSSG_RegisterScript() { SCR_RegisterRows(kMessageRows, static_cast<u32>(std::size(kMessageRows))); }
