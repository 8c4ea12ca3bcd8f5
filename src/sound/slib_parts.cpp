// The parts of the library that its core drives (slib_parts.h).

#include "sound/slib_parts.h"

#include "sound/slib_instance.h"

#include <cstring>

#include "world/obj_object.h"

// ---- Deferred command queue.

void SLib_tt_DeferredQueue::Create(u32 withLock, u32 poolSize) {
  // Empties the queue before the pool is resized, because resizing may move nodes that are still
  // linked by address.
  Destroy();
  if (withLock) mpo_Lock = std::make_unique<std::mutex>();
  mat_Pool.resize(poolSize);
  for (Node& node : mat_Pool) node.b_Pooled = 1;
}

void SLib_tt_DeferredQueue::Push(u32 id, u32 value1, u32 value2, const void* payload, u32 size) {
  std::unique_lock<std::mutex> hold;
  // Without a lock the guard stays empty, and the caller must keep the queue to one thread.
  if (mpo_Lock) hold = std::unique_lock<std::mutex>(*mpo_Lock);
  Node* node = nullptr;
  for (Node& candidate : mat_Pool) {
    // The id doubles as the free mark, so callers must not push 0xFFFFFFFF as a command id.
    if (candidate.u32_Id == 0xFFFFFFFFu) {
      node = &candidate;
      break;
    }
  }
  // With a pool of 2, a third waiting command gets a heap node, which Unlink deletes when it
  // leaves the queue.
  if (node == nullptr) node = new Node;
  node->u32_Id = id;
  node->u32_Value1 = value1;
  node->u32_Value2 = value2;
  const u8* bytes = static_cast<const u8*>(payload);
  // A null payload gives an empty vector whatever size says.
  node->a_Payload.assign(bytes, bytes + (payload != nullptr ? size : 0));
  node->pt_Next = nullptr;
  if (mpt_Tail != nullptr)
    mpt_Tail->pt_Next = node;
  else
    mpt_Head = node;
  mpt_Tail = node;
}

void SLib_tt_DeferredQueue::Unlink(Node* node) {
  // The node must be the head, as there is no search for a predecessor. Callers already hold the
  // lock, which is not recursive.
  mpt_Head = node->pt_Next;
  if (mpt_Head == nullptr) mpt_Tail = nullptr;
  if (node->b_Pooled) {
    node->u32_Id = 0xFFFFFFFFu;
    node->a_Payload.clear();
    node->pt_Next = nullptr;
  } else {
    delete node;
  }
}

u32 SLib_tt_DeferredQueue::u32_Pop(std::vector<u8>* payload, u32* value1, u32* value2, u32* id) {
  std::unique_lock<std::mutex> hold;
  if (mpo_Lock) hold = std::unique_lock<std::mutex>(*mpo_Lock);
  Node* node = mpt_Head;
  if (node == nullptr) return 0;
  if (payload != nullptr) *payload = node->a_Payload;
  if (value1 != nullptr) *value1 = node->u32_Value1;
  if (value2 != nullptr) *value2 = node->u32_Value2;
  if (id != nullptr) *id = node->u32_Id;
  // Comes after the copies, because unlinking wipes or deletes the node.
  Unlink(node);
  return 1;
}

void SLib_tt_DeferredQueue::Clear() {
  std::unique_lock<std::mutex> hold;
  if (mpo_Lock) hold = std::unique_lock<std::mutex>(*mpo_Lock);
  while (mpt_Head != nullptr) Unlink(mpt_Head);
}

void SLib_tt_DeferredQueue::Destroy() {
  // Clear locks through mpo_Lock and walks pool nodes, so both have to exist until it returns.
  Clear();
  mpo_Lock.reset();
  mat_Pool.clear();
}

u32 SLib_tt_DeferredQueue::u32_Count() {
  std::unique_lock<std::mutex> hold;
  if (mpo_Lock) hold = std::unique_lock<std::mutex>(*mpo_Lock);
  u32 count = 0;
  for (const Node* node = mpt_Head; node != nullptr; node = node->pt_Next) ++count;
  return count;
}
