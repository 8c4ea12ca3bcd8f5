/*
 * Lends out buffer nodes from a free list and moves bytes through chains of them. Grow carves a
 * block into linked nodes, Pop and PopChain detach nodes from the head, and ReleaseChain hands
 * each one back through PushChain. The block list owns the memory, so nodes are never freed
 * singly. ReadChain and SkipChain take no lock and alter the nodes in place.
 */
#include "wisp/container/mbuf_pool.h"

#include <cstring>

namespace Wisp {

MBufPool::MBufPool(Allocator* heap, u32 initialCount) : mp_Heap(heap), m_Blocks(heap) {
  if (initialCount != 0) Grow(initialCount);
}

MBufPool::~MBufPool() { m_Lock.Destroy(); }

bool MBufPool::Grow(u32 n) {
  if (n == 0) return true;
  m_Lock.Enter();
  auto* nodes = static_cast<MBuf*>(AllocateListElement(sizeof(MBuf) * static_cast<std::size_t>(n), mp_Heap,
                                                       "Wisp::MBufPool"));
  bool done = nodes != nullptr && m_Blocks.PushBack(nodes);
  // A block that the list did not accept would have no owner, so it is freed here.
  if (nodes != nullptr && !done) FreeListElement(nodes);
  if (done) {
    // The last new node links to the old head: growing by 3 gives 0 -> 1 -> 2 -> earlier free
    // nodes.
    for (u32 i = 0; i < n; ++i) nodes[i] = MBuf{0, nullptr, this, nullptr, i + 1 < n ? &nodes[i + 1] : mp_FreeHead};
    mp_FreeHead = nodes;
    mu32_Total += n;
  }
  m_Lock.Leave();
  return done;
}

MBuf* MBufPool::Pop() {
  m_Lock.Enter();
  MBuf* node = mp_FreeHead;
  if (node != nullptr) {
    mp_FreeHead = node->p_Next;
    node->p_Next = nullptr;
  }
  m_Lock.Leave();
  return node;
}

MBuf* MBufPool::PopChain(u32 n) {
  if (n == 0) return nullptr;
  m_Lock.Enter();
  MBuf* last = mp_FreeHead;
  // Takes n - 1 steps to reach the n-th node; running into null means too few nodes, and nothing
  // has been changed yet.
  for (u32 i = 1; last != nullptr && i < n; ++i) last = last->p_Next;
  MBuf* first = nullptr;
  if (last != nullptr) {
    first = mp_FreeHead;
    mp_FreeHead = last->p_Next;
    last->p_Next = nullptr;
  }
  m_Lock.Leave();
  return first;
}

void MBufPool::PushChain(MBuf* first, MBuf* last) {
  if (first == nullptr || last == nullptr) return;
  m_Lock.Enter();
  // Only the last node's link is rewritten, so first must already lead to last.
  last->p_Next = mp_FreeHead;
  mp_FreeHead = first;
  m_Lock.Leave();
}

u32 MBufPool::CountFree() {
  m_Lock.Enter();
  u32 n = 0;
  for (MBuf* node = mp_FreeHead; node != nullptr; node = node->p_Next) ++n;
  m_Lock.Leave();
  return n;
}

void ReleaseChain(MBuf* first) {
  while (first != nullptr) {
    // Read before the node goes back, since clearing and PushChain both overwrite the link.
    MBuf* next = first->p_Next;
    if (first->p_Source != nullptr) first->p_Source->Release();
    MBufPool* pool = first->p_Pool;
    *first = MBuf{0, nullptr, pool, nullptr, nullptr};
    if (pool != nullptr) pool->PushChain(first, first);
    first = next;
  }
}

u32 ReadChain(MBuf* first, void* destination, u32 size) {
  auto* out = static_cast<u8*>(destination);
  u32 copied = 0;
  for (MBuf* node = first; node != nullptr && copied < size; node = node->p_Next) {
    const u32 n = node->u32_Length < size - copied ? node->u32_Length : size - copied;
    if (n == 0) continue;
    std::memcpy(out + copied, node->pu8_Data, n);
    node->pu8_Data += n;
    node->u32_Length -= n;
    copied += n;
  }
  return copied;
}

MBuf* SkipChain(MBuf* first, u32 count) {
  MBuf* usedUp = nullptr;
  for (MBuf* node = first; node != nullptr; node = node->p_Next) {
    // Strictly less, so a node that ends exactly at the count is used up too. With lengths 4 and
    // 6, a count of 4 returns the second node untouched and a count of 10 returns null.
    if (count < node->u32_Length) {
      node->pu8_Data += count;
      node->u32_Length -= count;
      if (usedUp != nullptr) usedUp->p_Next = nullptr;
      return node;
    }
    count -= node->u32_Length;
    node->pu8_Data += node->u32_Length;
    node->u32_Length = 0;
    usedUp = node;
  }
  return nullptr;
}

}  // namespace Wisp
