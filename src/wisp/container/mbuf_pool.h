// Buffer nodes and their pool (`MBufPool`): a node describes a piece of
// memory handed from a producer to a consumer without copying it. Chains of
// nodes are linked through their next field.
//
// The pool keeps its nodes in blocks (one block per growth, tagged
// "Wisp::MBufPool", held by a locked list) and lends them from a free list
// under its lock.
#pragma once

#include "platform/sys/types.h"
#include "wisp/container/locked_list.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/thread/sync.h"

namespace Wisp {

class MBufPool;

struct MBuf {
  u32 u32_Length;       // bytes left to consume
  RefCounted* p_Source;  // the object that owns the memory (a cluster, ...), or null
  MBufPool* p_Pool;     // the pool the node goes back to
  u8* pu8_Data;         // the next byte to consume
  MBuf* p_Next;
};

class MBufPool {
 public:
  // Grows by `initialCount` nodes at once when it is not 0.
  explicit MBufPool(Allocator* heap = nullptr, u32 initialCount = 0);
  MBufPool(const MBufPool&) = delete;
  MBufPool& operator=(const MBufPool&) = delete;
  // The node blocks go with the block list.
  ~MBufPool();

  // Under the lock: one block of n nodes (all fields 0, owning pool set,
  // each linked to the following one) put in front of the free list; total
  // += n. False when no memory is left.
  bool Grow(u32 n);
  // The head of the free list with its link cleared, or null when empty.
  MBuf* Pop();
  // The first n nodes as one chain (the n-th node's link cleared), or null,
  // taking nothing, when the list holds fewer than n nodes (or n is 0).
  MBuf* PopChain(u32 n);
  // Puts the chain first .. last back in front of the free list.
  void PushChain(MBuf* first, MBuf* last);
  u32 GetTotalCount() const { return mu32_Total; }
  // Nodes on the free list (walks it under the lock).
  u32 CountFree();

 private:
  Allocator* mp_Heap;
  Lock m_Lock;
  LockedList m_Blocks;
  MBuf* mp_FreeHead = nullptr;
  u32 mu32_Total = 0;
};

// Returns each node of the chain to its owning pool: its source, when it
// has one, loses a reference, and its fields are cleared.
void ReleaseChain(MBuf* first);

// Copies at most `size` bytes from the chain into `destination`: each node
// gives min(its length, bytes still wanted), its data pointer advances and
// its length falls by that amount. Stops when size bytes are copied or the
// chain ends; the bytes copied.
u32 ReadChain(MBuf* first, void* destination, u32 size);

// Consumes `count` bytes from the front of the chain: every node used up
// gets length 0 and is passed, and the last used-up node is cut from the
// rest (its link cleared); the node where the count ends has its data
// pointer advanced and its length reduced, and is the result. Null when the
// chain ends first (or holds exactly count bytes), or for a null chain.
MBuf* SkipChain(MBuf* first, u32 count);

}  // namespace Wisp
