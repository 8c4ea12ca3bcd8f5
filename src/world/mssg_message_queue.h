// MSSG: the message-queue modifier. Scripts send small fixed-shape messages
// (MSSG_tt_Struct_, 156 bytes) to the queues of objects; an object may carry
// several queues, each named by its rank among the object's queues. A queue
// holds two lists: the current list, which every read, pop, search, write and
// delete works on, and the next-frame list, whose messages join the end of
// the current list at the end of the queue's next Apply. Apply also ages the
// current list: a message with a lifetime loses the frame time and goes when
// it reaches 0, and any message goes when its sender starts dying.
//
// The same record is what the online layer carries between stations; the
// script natives that send (script/scr_natives_message.h) convert its object
// references with MSSG_u32_NetRef (online/onl_messages.h), and the online layer appends arrived
// messages with b_AppendRemote, which caps what other stations may queue.
//
// A queue stores nothing beyond the common modifier header; messages are not
// part of saves, and a reinit or a duplicate starts from empty lists.
#pragma once

#include <cstddef>

#include "base/containers/too_array.h"
#include "math/math_records.h"
#include "platform/sys/address32.h"
#include "world/mdf_modifier.h"

class OBJ;
struct LOA_tt_Ref;

// A script message: 156 bytes, fields at fixed byte offsets (compiled scripts
// and message literals address them so). Object and modifier fields are
// 32-bit slots.
struct MSSG_tt_Struct_ {
  i32 Id;        // chosen by the sender; only its low 16 bits cross the network
  f32 Lifetime;  // seconds left; 0: never expires
  sys::Ptr32<OBJ> Sender;
  i32 IdStationSource;  // on an arrived message, the sending station
  i32 Int[5];
  f32 Float[5];
  sys::Ptr32<OBJ> Obj[5];
  sys::Ptr32<MDF> Mdf[5];  // never sent over the network
  MTH_tt_Vector3 Vec[5];
};
static_assert(sizeof(MSSG_tt_Struct_) == 156);
static_assert(offsetof(MSSG_tt_Struct_, Sender) == 8);
static_assert(offsetof(MSSG_tt_Struct_, Int) == 16);
static_assert(offsetof(MSSG_tt_Struct_, Float) == 36);
static_assert(offsetof(MSSG_tt_Struct_, Obj) == 56);
static_assert(offsetof(MSSG_tt_Struct_, Mdf) == 76);
static_assert(offsetof(MSSG_tt_Struct_, Vec) == 96);

class MSSG : public MDF {
 public:
  static constexpr u16 kEngineType = 2;
  // Both lists grow by this many records when full.
  static constexpr u32 kGrowStep = 10;
  // Most messages other stations may hold in one queue's current list; more
  // are dropped and counted. Local pushes are not limited.
  static constexpr u32 kRemoteCap = 4096;

  // Type 2, both lists empty without storage.
  MSSG();
  ~MSSG() override;
  MSSG(const MSSG&) = delete;
  MSSG& operator=(const MSSG&) = delete;

  // dying != 0: nothing. Otherwise one loader reference is dropped; only the
  // last one (or a queue the loader never knew) frees both lists, runs the
  // base Destroy and, with free, deletes the queue.
  void Destroy(u32 free, u32 dying) override;
  // The base reinit, then both lists emptied (storage kept).
  void Reinit() override;
  // Applied every frame.
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply; }
  // Its natives and message nodes (owner: engine type 2) are the script
  // library's (script/scr_natives_message.cpp), which registers them.
  // Ages the current list by the frame time, then hands the next-frame list
  // over (see ApplyStep).
  void Apply() override;
  // reuse (owned by owner) when given, else a new queue; both lists
  // recreated empty. Null without memory.
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  // A new, empty queue with the base fields of this one.
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  // Queues the record's load into slot and answers 1.
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  // Load callback of queue keys: a queue for the object the reference's
  // parameter names, after the common header; null for missing data or a
  // refused header.
  static void* p_Callback_LoadMSSG(LOA_tt_Ref* ref);

  // One frame of dt seconds: each message of the current list with a
  // lifetime loses dt and goes at 0 or less; a message whose sender is
  // dying goes too (order of the rest kept). Then the next-frame list is
  // appended to the current list and emptied: those messages age from the
  // next frame on.
  void ApplyStep(f32 dt);

  u32 u32_GetCount() const { return mst_Current.u32_GetCount(); }
  // No bound check: callers keep index < count.
  MSSG_tt_Struct_* pt_GetAt(u32 index) const { return static_cast<MSSG_tt_Struct_*>(mst_Current.p_GetValAt(index)); }
  // 1 when index, taken as unsigned, names a message of the current list.
  u32 b_IsValidIndex(i32 index) const { return static_cast<u32>(index) < u32_GetCount() ? 1 : 0; }
  // Appends a copy to the next-frame list when bit 0 of list is set, else
  // to the current list. A list that cannot grow drops the message.
  void Push(const MSSG_tt_Struct_* message, u32 list);
  // Appends a message another station sent to the current list, unless the
  // list already holds kRemoteCap messages: then the message is dropped,
  // counted in mu32_RemoteDropped, and the result is 0.
  u32 b_AppendRemote(const MSSG_tt_Struct_* message);
  // Both lists, or the current list only, emptied.
  void Clear();
  void ClearCurrent() { mst_Current.Clear(); }

  TOOarray mst_Current;  // MSSG_tt_Struct_ records the scripts see
  TOOarray mst_Next;     // pushed for the next frame
  u32 mu32_RemoteDropped = 0;

 private:
  void CreateLists();
};

// The queue of rank `rank` among the object's queues, or null.
MSSG* MSSG_po_FindQueue(const OBJ* object, i32 rank);
