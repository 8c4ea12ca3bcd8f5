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
#include "sound/slib_eax.h"
#include "sound/slib_mix.h"
#include "sound/slib_modulator.h"
#include "sound/slib_prefetch.h"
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

// ---- Auxiliary effect slots (SLib_aux_slot_S) and the EAX back end
// (SLib_eax_S): sound/slib_eax.h.

// ---- Stream prefetcher: sound/slib_prefetch.h.

// ---- Sound variable values: sound/slib_modulator.h.

// ---- Codec layer's shared state: sound/slib_codec.h.
