// What the message natives use of the online layer: the session query, the
// references on replica handles, the two sends and the arrival of messages
// from other stations. No networking is built yet: this layer records what
// it is given (ONL_gst_MessageLog) and answers from what a test or a future
// session sets there.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class OBJ;

// The values a message carries between stations besides its header:
// integers, floats, vectors and the five object references (each a replica
// handle, a key or 0, by the reference mask).
struct ONL_tt_MessageValues {
  i32 ai32_Int[5];
  f32 af32_Float[5];
  MTH_tt_Vector3 ast_Vec[5];
  u32 au32_Obj[5];
};

// One send as the layer was given it.
struct ONL_tt_SentMessage {
  u32 u32_Kind;  // ONL_kSentWorld or ONL_kSentReplicated
  i32 i32_Station;
  u32 b_FlagIsOne;
  u32 u32_Sender;  // reference, by bit 0 of the mask
  u32 u32_Target;  // object key (world sends) or replica handle
  i32 i32_Rank;
  i32 i32_Id;  // 16 bits in world sends
  u8 u8_Mask;  // bit 0 sender, bits 1-5 Obj1-Obj5: set for a replica handle
  ONL_tt_MessageValues st_Values;
};
inline constexpr u32 ONL_kSentWorld = 1;
inline constexpr u32 ONL_kSentReplicated = 2;

// A message arrived from another station, before its references resolve.
struct ONL_tt_ArrivedMessage {
  i32 i32_StationSource;
  u32 u32_TargetKey;  // the target object's key
  i8 i8_Rank;         // the target queue's rank
  u16 u16_Id;
  u8 u8_Mask;
  u32 u32_Sender;
  ONL_tt_MessageValues st_Values;
};

inline constexpr u32 ONL_kMessageLogSize = 16;
inline constexpr u32 ONL_kReplicaSlots = 8;

// The layer's record and what it answers.
struct ONL_tt_MessageLog {
  void* pv_Session;  // what the session query answers (null: no session)
  // Replicated objects the layer knows: a handle and its local object.
  u32 au32_ReplicaHandles[ONL_kReplicaSlots];
  OBJ* apo_ReplicaObjects[ONL_kReplicaSlots];
  u32 u32_Released;   // references released on replica handles
  u32 u32_SentCount;  // every send; the last ONL_kMessageLogSize are kept
  ONL_tt_SentMessage ast_Sent[ONL_kMessageLogSize];
};
extern ONL_tt_MessageLog ONL_gst_MessageLog;

// The networking kit's current session, or null when none exists.
void* ONL_pv_GetSession();
// 1 when a reference taken on the handle names a live replicated object of
// the current session (or one a test set in the record's table); the
// reference is released with KitDORef_Release.
u32 KitDORef_b_IsValid(u32 handle);
void KitDORef_Release(u32 handle);
// The local object of a replica handle (the replicated object's bound
// object, else the record's table), or null.
OBJ* ONL_po_ReplicaObject(u32 handle);

// Sends a message to a station's queue of rank `rank` on the object loaded
// under `key` (station -1 to -4 are the layer's station sets).
void ONL_SendWorldMessage(i32 station, u32 flagIsOne, u32 sender, u32 key, i32 rank, u16 id, u8 mask,
                          const ONL_tt_MessageValues* values);

// Records a send to the copies of the replicated object of a handle
// (ReplicatedOBJ::SendMsg of online/onl_replicated.h sends it).
void ONL_RecordReplicatedSend(u32 handle, u32 sender, i32 station, u32 flagIsOne, i32 rank, i32 id, u8 mask,
                              const ONL_tt_MessageValues* values);

// Arrival, on the main thread: every reference is resolved (a set mask bit
// names a replica handle, a clear bit a key; 0 stays null) and the message
// is appended to the target queue's current list, with Id zero-extended,
// IdStationSource the sender's station and no lifetime or modifiers. 0 when
// a reference or the target does not resolve, or the queue is full.
u32 ONL_b_ApplyMessageEvent(const ONL_tt_ArrivedMessage* arrived);

// How an object reference of a message travels to another station: the
// replica handle of its replication modifier (mask bit set), 0 for a
// duplicate without one and for null, else its key (mask bit clear). The
// mask bit is `bit` of *mask.
u32 MSSG_u32_NetRef(const OBJ* object, u8* mask, u32 bit);
