// The library's locked list: a list of element pointers (SacList) behind a
// lock, tagged "Wisp::WispListItem". The list owns its elements: each is an
// allocation whose start lies a stored number of bytes before the element
// (the 32-bit word just before the element holds that offset), made with
// AllocateListElement; destroying the list frees every element from its
// start, then the node.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"
#include "wisp/container/sac_list.h"
#include "wisp/thread/sync.h"

namespace Wisp {

// A block of `size` bytes preceded by its offset word; the element (8-byte
// aligned), or null when no memory is left.
void* AllocateListElement(std::size_t size, Allocator* heap, const char* tag);
// Frees an element from its stored start; null does nothing.
void FreeListElement(void* element);

class LockedList {
 public:
  using Node = SacList<void*>::Node;

  explicit LockedList(Allocator* heap = nullptr) : m_List(heap, SacList<void*>::kPublicTag) {}
  LockedList(const LockedList&) = delete;
  LockedList& operator=(const LockedList&) = delete;
  // For every node: frees its element from the element's stored start,
  // unlinks the node and frees it through the heap that owns its page.
  ~LockedList();

  // Under the lock; false when no memory is left.
  bool PushBack(void* element);
  bool PushFront(void* element);
  // The first element, unlinked (not freed), or null.
  void* PopFront();
  // Unlinks the element's node (the element stays); false when absent.
  bool Remove(void* element);
  u32 Count();

  // For callers that walk the list: hold the lock meanwhile.
  void Enter() { m_Lock.Enter(); }
  void Leave() { m_Lock.Leave(); }
  SacList<void*>& Items() { return m_List; }

 private:
  Lock m_Lock;
  SacList<void*> m_List;
};

}  // namespace Wisp
