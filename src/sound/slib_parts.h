// The parts of the library that its core creates, drives and destroys: the
// scene mix with its microphone slots, the auxiliary effect slots, the stream
// prefetcher, the EAX back end, the codec layer's shared state, and the
// locked queue that carries deferred EAX changes to the timer thread (the
// sound variable values are in slib_modulator.h). Each holds what the core
// needs of it today; their own code fills them in.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "math/math_records.h"
#include "sound/slib_aux_slot.h"
#include "sound/slib_codec.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_sound.h"

// ---- Deferred command queue (FIFO; pop answers 0 when empty).

class SLib_tt_DeferredQueue {
 public:
  SLib_tt_DeferredQueue() = default;
  ~SLib_tt_DeferredQueue() { Destroy(); }
  SLib_tt_DeferredQueue(const SLib_tt_DeferredQueue&) = delete;
  SLib_tt_DeferredQueue& operator=(const SLib_tt_DeferredQueue&) = delete;

  // With a lock or not, and with a fixed pool of nodes (0: none; a push that
  // finds the pool used up takes a node of its own).
  void Create(u32 withLock, u32 poolSize);
  // The payload is copied into the node.
  void Push(u32 id, u32 value1, u32 value2, const void* payload, u32 size);
  // 1 and the head's fields (payload copied out) when not empty; else 0 and
  // nothing changes.
  u32 u32_Pop(std::vector<u8>* payload, u32* value1, u32* value2, u32* id);
  void Clear();
  void Destroy();
  u32 u32_Count();

 private:
  struct Node {
    u32 u32_Id = 0xFFFFFFFFu;  // 0xFFFFFFFF: a free pool node
    u32 u32_Value1 = 0;
    u32 u32_Value2 = 0;
    std::vector<u8> a_Payload;
    Node* pt_Next = nullptr;
    u32 b_Pooled = 0;
  };
  void Unlink(Node* node);
  Node* mpt_Head = nullptr;
  Node* mpt_Tail = nullptr;
  std::unique_ptr<std::mutex> mpo_Lock;
  std::vector<Node> mat_Pool;
};

// ---- Scene mix: sound/slib_mix.h.

// ---- Auxiliary effect slots.

// The PC slot: the slot logic of slib_aux_slot.h, updated only while the
// library has an EAX back end. Its outputs are counted here; the back end's
// slot writes are not built yet.
class SLib_aux_slot_S : public SLib_aux_slot, public MEM_Allocator_S {
 public:
  // Initialises the slot once (its accumulators) with its index.
  void Bind(SLib* library, u32 index) {
    mpo_Lib = library;
    mu32_Index = index;
    if (mi32_Index < 0) b_Init(library, static_cast<i32>(index));
  }
  // Releases the effects; the next Bind initialises it again.
  void Reset() {
    mu32_Resets++;
    Release();
    mi32_Index = -1;
  }
  void Update(SLib* library) override;
  void SetVolume(i32 level) override { mi32_SentVolume = level; }
  void SetEffectType(i32 type) override { mi32_SentType = type; }
  void SetParameters(const SLib_aux&, const SLib_aux&, f32) override { mu32_ParameterWrites++; }

  SLib* mpo_Lib = nullptr;
  u32 mu32_Index = 0;
  u32 mu32_Resets = 0;
  i32 mi32_SentVolume = -10000;
  i32 mi32_SentType = -1;
  u32 mu32_ParameterWrites = 0;
};

// ---- Stream prefetcher.

class SLib_prefetch_S : public MEM_Allocator_S {
 public:
  // Timer task 4.
  void Service() { mu32_Services.fetch_add(1, std::memory_order_relaxed); }
  void OneFrame() { mu32_Frames++; }
  void Flush() {}
  void Reset() { mu32_Resets++; }
  // A stream file's data load: the prefetcher takes the file (here it only
  // counts it). 1 when taken.
  u32 b_StartFile(SLib_file*) {
    mu32_FilesStarted++;
    return 1;
  }
  // Prefetch streams now reading (counted by the stream usage).
  u32 u32_StreamsInUse() const { return mu32_StreamsInUse; }
  // A request of a stream file's head, by key (least form: no reads yet).
  struct Request {
    u32 u32_Key = 0;
    u32 u32_Priority = 0;
    u32 u32_Flags = 0;
  };
  // Finds or creates the key's request (nothing with a budget of 0); a
  // higher priority raises it and the flags become (flags | set) & ~clear.
  // The request, or null.
  const Request* pt_RequestKey(u32 key, u32 priority, u32 clear, u32 set);
  void RequestKey(u32 key, u32 priority, u32 clear, u32 set) { (void)pt_RequestKey(key, priority, clear, set); }
  const Request* pt_FindRequest(u32 key) const;
  // Forgets the file: a stream file's request goes; a set's or a sample
  // container's stream members are dropped in turn.
  void Drop(SLib_file* file);

  std::atomic<u32> mu32_Services{0};
  u32 mu32_Frames = 0;
  u32 mu32_Resets = 0;
  u32 mu32_StreamsInUse = 0;
  u32 mu32_FilesStarted = 0;
  // Budget and bytes in use of the prefetched heads.
  u32 mu32_Budget = 0;
  u32 mu32_Used = 0;
  std::vector<Request> mat_Requests;  // sorted by key
};

// ---- EAX back end: open on a property set of a 3D buffer when the device
// supports the effect extension; its changes wait in the deferred queue
// until timer task 3 commits them.

class SLib_eax_S : public MEM_Allocator_S {
 public:
  ~SLib_eax_S();
  // 1 when the context property is accepted (EAX level 6 and active).
  u32 b_Open(audio::Device* device, u32 slots);
  void Close();
  // Copies the value into the queue for the next commit.
  void QueueProperty(u32 set, u32 id, const void* data, u32 size);
  // Timer task 3: writes every queued change through the property set.
  static void CommitQueued(SLib* library);
  void Commit();
  u32 b_IsActive() const { return mu32_Active; }
  u32 u32_Level() const { return mu32_Level; }

  SLib_tt_DeferredQueue mo_Queue;
  std::atomic<u32> mu32_Commits{0};

 private:
  audio::Buffer* mpo_Buffer = nullptr;
  audio::Buffer3D* mpo_Buffer3D = nullptr;
  audio::PropertySet* mpo_Properties = nullptr;
  u32 mu32_Active = 0;
  u32 mu32_Level = 0;
};

// The property sets the back end writes: the context and the four effect
// slots (our own identifiers).
extern const audio::Guid SLib_kEaxContext;
extern const audio::Guid SLib_kEaxSlot[SLib_kAuxSlots];
constexpr u32 SLib_kEaxContextVersion = 8;

// ---- Sound variable values: sound/slib_modulator.h.

// ---- Codec layer's shared state: sound/slib_codec.h.
