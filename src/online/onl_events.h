// The network event queue: the only road from the networking kit's threads
// to game objects. A kit thread wraps each happening (a replicated object
// to create, its apply state, a script message, a removal) in an ONLEvents
// and pushes it; the main thread processes the queue in ONL_OneFrame and
// applies each event once it is ready.
//
// The lock covers the links only: b_IsReady, Apply and the deletion run
// outside it, so an Apply may push further events (appended at the tail,
// reachable in the same pass).
//
// An event waits as long as it must: a creation until its object is loaded
// (or its replicated object leaves the store, when it is deleted unapplied
// with a report), a message until the objects it names exist. Creations,
// apply states and removals are never dropped. Peers decide what messages
// are queued, so waiting messages are bounded per sending station: past
// the bound, that station's oldest waiting message is dropped, and the
// drops are reported once per frame.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/sys/types.h"
#include "world/mssg_message_queue.h"

class MDF;
class OBJ;

// Kinds, one bit per subclass.
inline constexpr u32 ONL_kEventInitDo = 2;
inline constexpr u32 ONL_kEventApply = 4;
inline constexpr u32 ONL_kEventMSG = 8;
inline constexpr u32 ONL_kEventDestroy = 16;
// Every kind but InitDo and Destroy.
inline constexpr u32 ONL_kEventAllButInitDoAndDestroy = 0xFFFFFFEDu;

// Waiting messages kept per sending station unless the configuration says
// otherwise (ONL_MaxWaitingMessages): room for what a station sends while
// another loads a level.
inline constexpr u32 ONL_kDefaultMaxWaitingMessages = 4096;

// What the replicated object (ReplicatedOBJ) gives the events and the
// per-frame relevance pass. Until it fills them, no handle names a
// replicated object: its events are ready at once and apply nothing.
struct ONL_tt_ReplicaRelevance {
  u32 b_Dynamic = 0;
  i32 i32_Sector = -1;
  i64 i64_CreationTime = 0;  // kit clock, ms
  u32 b_HasLocalObject = 0;
  u32 u32_InitDoState = 0;
};
struct ONL_tt_ReplicaHooks {
  u32 (*pfn_IsValid)(u32 handle) = nullptr;  // a live ReplicatedOBJ of that handle
  u32 (*pfn_IsInitDoReady)(u32 handle) = nullptr;
  void (*pfn_ApplyInitDo)(u32 handle) = nullptr;
  OBJ* (*pfn_LocalObject)(u32 handle) = nullptr;  // its bound game object, or null
  void (*pfn_SetApply)(u32 handle, u8 state) = nullptr;
  void (*pfn_ApplyDestroy)(u32 handle, u32 flag) = nullptr;
  void (*pfn_ForceVarsRefresh)(u32 handle) = nullptr;
  u32 (*pfn_GetRelevance)(u32 handle, ONL_tt_ReplicaRelevance* out) = nullptr;
};
extern ONL_tt_ReplicaHooks ONL_gst_ReplicaHooks;
u32 ONL_b_ReplicaValid(u32 handle);

class ONLEvents {
 public:
  explicit ONLEvents(u32 kind = 0) : mu32_Kind(kind) {}
  virtual ~ONLEvents() = default;
  ONLEvents(const ONLEvents&) = delete;
  ONLEvents& operator=(const ONLEvents&) = delete;
  virtual bool b_IsReady() { return true; }
  virtual void Apply() {}
  // What a report says of the event.
  virtual std::string Describe() const;
  // The station that sent a message (0: none known).
  virtual u32 u32_Station() const { return 0; }

  u32 mu32_Kind;
  ONLEvents* mpo_Prev = nullptr;
  ONLEvents* mpo_Next = nullptr;
};

class ONLEvents_InitDo : public ONLEvents {
 public:
  explicit ONLEvents_InitDo(u32 handle) : ONLEvents(ONL_kEventInitDo), mu32_Handle(handle) {}
  bool b_IsReady() override;
  void Apply() override;
  std::string Describe() const override;
  u32 mu32_Handle;
};

class ONLEvents_Apply : public ONLEvents {
 public:
  ONLEvents_Apply(u32 handle, u8 state) : ONLEvents(ONL_kEventApply), mu32_Handle(handle), mu8_State(state) {}
  bool b_IsReady() override;
  void Apply() override;
  std::string Describe() const override;
  u32 mu32_Handle;
  u8 mu8_State;
};

// A script message from another station. The references (sender and the
// five objects) travel as 32-bit words: a kit handle when the CtrlFlags bit
// is set (bit 0 the sender, bits 1 to 5 obj1 to obj5), else a bigfile key.
// The destination is either a modifier found on arrival, a replicated
// object's local object with the queue rank, or an object key (0: the
// universe world) with the queue rank; the last is looked up on the main
// thread when the event is processed.
class ONLEvents_MSG : public ONLEvents {
 public:
  ONLEvents_MSG() : ONLEvents(ONL_kEventMSG) {}
  bool b_IsReady() override;
  void Apply() override;
  std::string Describe() const override;
  u32 u32_Station() const override { return static_cast<u32>(mst_Message.IdStationSource); }

  MSSG_tt_Struct_ mst_Message{};
  u32 mu32_Sender = 0;
  u32 mau32_Obj[5] = {};
  u8 mu8_CtrlFlags = 0;
  MDF* mpo_Target = nullptr;
  u32 mu32_Carrier = 0;  // handle of the replicated object carrying it, or 0
  u32 b_HasDstKey = 0;   // a world message: mu32_DstKey names the destination
  u32 mu32_DstKey = 0;
  i8 mi8_MdfIdx = 0;
  u32 b_Dropped = 0;  // its destination does not exist: applied as nothing
};

class ONLEvents_Destroy : public ONLEvents {
 public:
  ONLEvents_Destroy(u32 handle, u32 flag) : ONLEvents(ONL_kEventDestroy), mu32_Handle(handle), mu32_Flag(flag) {}
  void Apply() override;
  std::string Describe() const override;
  u32 mu32_Handle;
  u32 mu32_Flag;
};

// Turns the six references of a message into objects; 0 while one of them
// cannot be resolved yet (a replicated object without its local object, a
// key that is not loaded). A handle that names no replicated object leaves
// its field null.
u32 ONL_b_ResolveMessageRefs(MSSG_tt_Struct_* message, u32 sender, const u32* objects, u8 ctrlFlags);
// The object loaded under a key, when it is an object of a loaded world.
OBJ* ONL_po_LoadedObject(u32 key);
// The message-queue modifier of that rank on the object of a key (0: the
// universe world), or null.
MDF* ONL_po_FindMessageQueue(u32 key, i32 rank);

class ONLEventQueue {
 public:
  ONLEventQueue() = default;
  ~ONLEventQueue() { Clear(); }
  ONLEventQueue(const ONLEventQueue&) = delete;
  ONLEventQueue& operator=(const ONLEventQueue&) = delete;

  // Any thread; takes ownership. In flush mode the event is applied and
  // deleted at once. A message beyond its station's bound drops that
  // station's oldest waiting message.
  void Push(ONLEvents* event);
  // Main thread: applies, in order, every ready event whose kind is in mask.
  void Process(u32 mask);
  // Deletes every event without applying it; answers how many there were.
  u32 Clear();
  // Main thread, once per frame: one report per station whose messages were
  // dropped since the last call.
  void ReportDrops();

  u32 u32_Count() const;
  u32 u32_WaitingMessages(u32 station) const;
  u64 u64_Dropped() const;

  // 1 during the kit's termination (read by the kit's thread as it pushes).
  std::atomic<u32> mu32_Flush{0};
  // Waiting messages kept per sending station (at least 1).
  std::atomic<u32> mu32_MaxWaitingMessages{ONL_kDefaultMaxWaitingMessages};
  // Where drops are reported.
  std::function<void(const std::string&)> mpfn_Report;

 private:
  void Unlink(ONLEvents* event);
  ONLEvents* po_OldestMessageOf(u32 station) const;

  mutable std::mutex m_Lock;
  ONLEvents* mpo_Head = nullptr;
  ONLEvents* mpo_Tail = nullptr;
  // The event Process is looking at (outside the lock): never dropped.
  ONLEvents* mpo_Current = nullptr;
  u32 mu32_Count = 0;
  u64 mu64_Dropped = 0;
  std::map<u32, u32> mo_WaitingMessages;  // per station (0: none known); no zero counts
  std::map<u32, u32> mo_DroppedMessages;  // per station, since ReportDrops
};

extern ONLEventQueue ONL_go_EventQueue;
