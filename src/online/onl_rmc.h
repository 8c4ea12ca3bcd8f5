// Script messages between stations: the packed form of a message's payload
// (a presence mask and the 32-bit words of the fields that are not zero),
// the record a received message fills, and the call context every remote
// call of the program is made through.
#pragma once

#include <vector>

#include "online/onl_messages.h"
#include "platform/netkit/netkit.h"
#include "platform/sys/types.h"
#include "world/mssg_message_queue.h"

// Mask bits 0-4 i1..i5, 5-9 f1..f5, 10-24 vec1..vec5 (X, Y, Z each),
// 25-29 obj1..obj5; 30 and 31 are never set.
inline constexpr u32 ONL_kPackedFields = 30;
// Most words a packed message carries.
inline constexpr u32 ONL_kMaxPackedWords = 30;

void ONL_PackMessageValues(const ONL_tt_MessageValues& values, u32* mask, std::vector<u32>* words);
// Walks bits 0 to 29 taking the next word for each set bit; a field whose
// bit is clear, or for which no word is left, is 0.
void ONL_UnpackMessageValues(u32 mask, const std::vector<u32>& words, ONL_tt_MessageValues* values);
// A zeroed record with the id (16 bits), integers, floats and vectors; the
// object references travel beside it until they are resolved.
void ONL_FillMessage(u16 msgId, const ONL_tt_MessageValues& values, MSSG_tt_Struct_* message);

// A call context counted by reference; when its call is sent, the call's
// bytes go to one of the program's two bandwidth samplers (flag 0x8: the
// unreliable one).
class CountedRMCContext : public netkit::RMCContext {
 public:
  CountedRMCContext() { SetFlag(0x4 | 0x2); ClearFlag(0x20); }
  // Sets the delivery flags of a message's target: -1 every station and
  // this one, -2 every other station, -3 the object's master, -4 the
  // object's duplicas, else a station handle (0: none).
  void SetMessageTarget(i32 target);
  // Reliability argument 1: reliable (0x8 clear); any other value 0x8 set.
  void SetReliability(i32 reliable);
};

// The bytes of the program's calls over the last 2000 ms of the kit clock:
// reliable and unreliable (flag 0x8). Reset when the session layer shuts
// down.
extern netkit::BandwidthSampler ONL_go_ReliableCallBytes;
extern netkit::BandwidthSampler ONL_go_UnreliableCallBytes;

// Makes the call and, when it went, counts its bytes. False when it could
// not be made.
bool ONL_b_SendCounted(netkit::Facade* facade, CountedRMCContext* context, netkit::RMCCall* call);

// `Values` on the wire: a byte 1 (whole vector), a u32 count, the words.
void ONL_WriteValues(netkit::RMCCall* call, const std::vector<u32>& words);
// The part of a message call after its sender (and destination key):
// MdfIdx, MsgId, CtrlFlags, then the payload packed as Mask and Values.
void ONL_WritePackedMessage(netkit::RMCCall* call, i8 mdfIdx, u16 msgId, u8 ctrlFlags,
                            const ONL_tt_MessageValues& values);
// False when the form is not 1, the count above ONL_kMaxPackedWords or the
// words cut short.
bool ONL_b_ReadValues(netkit::ServedCall& call, std::vector<u32>* words);

// The remote methods of ReplicatedOBJ, in the order of their method ids.
inline constexpr u32 ONL_kRepActionSet = 0;
inline constexpr u32 ONL_kRepApplySet = 1;
inline constexpr u32 ONL_kRepAskMigration = 2;
inline constexpr u32 ONL_kRepMsg = 3;
inline constexpr u32 ONL_kRepMsgBw = 4;

// The parameters of one served call of ReplicatedOBJ.
struct ONL_tt_ReplicatedCall {
  u16 u16_MdfId = 0;  // ProcessActionSet
  u16 u16_Action = 0;
  i32 i32_Flags = 0;
  u8 b_Apply = 0;  // ProcessApplySet
  u32 u32_Sender = 0;  // the message methods
  i8 i8_MdfIdx = 0;
  u16 u16_MsgId = 0;
  u8 u8_CtrlFlags = 0;
  ONL_tt_MessageValues st_Values{};
};
// Decodes the fields of method `index` (ONL_kRep...). False, with *fault
// saying why, when the call does not decode to its last byte, a message
// names a negative queue rank, or its packed values are not a whole vector
// of at most 30 words. Mask bits 30 and 31 are ignored.
bool ONL_b_DecodeReplicatedCall(u32 index, netkit::ServedCall& call, ONL_tt_ReplicatedCall* out, const char** fault);
