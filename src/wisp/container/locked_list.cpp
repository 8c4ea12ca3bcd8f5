/*
 * Allocates elements behind a small prefix and keeps pointers to them in a list guarded by one
 * lock. The prefix lets FreeListElement find the block's start from the element pointer alone, so
 * the destructor can free elements of unknown type. An element handed out by PopFront or unlinked
 * by Remove is the caller's to free.
 */
#include "wisp/container/locked_list.h"

#include <cstring>

namespace Wisp {
namespace {

constexpr u32 kElementOffset = 8;  // keeps the element 8-byte aligned

}  // namespace

void* AllocateListElement(std::size_t size, Allocator* heap, const char* tag) {
  // Checked before the addition below, which would otherwise wrap round to a tiny block.
  if (size > SIZE_MAX - kElementOffset) {
    SetError(Error::OutOfMemory);
    return nullptr;
  }
  auto* start = static_cast<unsigned char*>(container_detail::AllocateBlock(size + kElementOffset, 8, heap, tag));
  if (start == nullptr) return nullptr;
  unsigned char* element = start + kElementOffset;
  // With an offset of 8, the word fills bytes 4 to 7 of the block.
  std::memcpy(element - 4, &kElementOffset, 4);
  return element;
}

void FreeListElement(void* element) {
  if (element == nullptr) return;
  auto* p = static_cast<unsigned char*>(element);
  u32 offset;
  std::memcpy(&offset, p - 4, 4);
  container_detail::FreeBlock(p - offset);
}

LockedList::~LockedList() {
  m_Lock.Enter();
  while (Node* node = m_List.First()) {
    FreeListElement(node->value);
    m_List.Erase(node);
  }
  m_Lock.Leave();
  m_Lock.Destroy();
}

bool LockedList::PushBack(void* element) {
  m_Lock.Enter();
  // On failure the list has not taken the element, so the caller still has to free it.
  const bool done = m_List.PushBack(element) != nullptr;
  m_Lock.Leave();
  return done;
}

bool LockedList::PushFront(void* element) {
  m_Lock.Enter();
  const bool done = m_List.PushFront(element) != nullptr;
  m_Lock.Leave();
  return done;
}

void* LockedList::PopFront() {
  m_Lock.Enter();
  void* element = nullptr;
  if (Node* node = m_List.First()) {
    element = node->value;
    m_List.Erase(node);
  }
  m_Lock.Leave();
  return element;
}

bool LockedList::Remove(void* element) {
  m_Lock.Enter();
  bool found = false;
  for (Node* node = m_List.First(); node != nullptr; node = m_List.Next(node)) {
    if (node->value != element) continue;
    m_List.Erase(node);
    found = true;
    // Stops here because the node is gone and cannot lead to the next one; a second entry for the
    // same element would stay.
    break;
  }
  m_Lock.Leave();
  return found;
}

u32 LockedList::Count() {
  m_Lock.Enter();
  const u32 count = m_List.Count();
  m_Lock.Leave();
  return count;
}

}  // namespace Wisp
