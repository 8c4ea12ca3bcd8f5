// The library's doubly linked list (`SacList`): a circular chain of nodes
// through a sentinel held in the list record.
//
// Record: heap, sentinel (previous, next), count, tag. Each node (previous,
// next, value) is one block from the memory manager (kind 1) under the tag,
// "Wisp::SacListItem" when the tag is null; the public constructors set
// "Wisp::WispListItem". Nodes are freed by address (kind 4).
#pragma once

#include <new>
#include <utility>

#include "platform/sys/types.h"
#include "wisp/container/container_memory.h"

namespace Wisp {

struct SacListLink {
  SacListLink* p_Previous;
  SacListLink* p_Next;
};

template <class T>
class SacList {
 public:
  static constexpr const char* kDefaultTag = "Wisp::SacListItem";
  static constexpr const char* kPublicTag = "Wisp::WispListItem";

  struct Node : SacListLink {
    T value;
  };

  explicit SacList(Allocator* heap = nullptr, const char* tag = kPublicTag) : mp_Heap(heap), mpz_Tag(tag) {
    m_Sentinel.p_Previous = m_Sentinel.p_Next = &m_Sentinel;
  }
  SacList(const SacList&) = delete;
  SacList& operator=(const SacList&) = delete;
  ~SacList() { Clear(); }

  // Allocates a node (kind 1, the tag), links it before `position` (a node
  // of this list or the sentinel), count + 1; the node, or null when no
  // memory is left.
  Node* InsertBefore(SacListLink* position, const T& value) {
    void* block = container_detail::AllocateBlock(sizeof(Node), alignof(Node), mp_Heap, Tag());
    if (block == nullptr) return nullptr;
    Node* node = new (block) Node{{position->p_Previous, position}, value};
    position->p_Previous->p_Next = node;
    position->p_Previous = node;
    ++mu32_Count;
    return node;
  }
  Node* PushBack(const T& value) { return InsertBefore(&m_Sentinel, value); }
  Node* PushFront(const T& value) { return InsertBefore(m_Sentinel.p_Next, value); }

  // Unlinks and frees the node; the node that followed it (or the sentinel).
  SacListLink* Erase(Node* node) {
    SacListLink* next = node->p_Next;
    node->p_Previous->p_Next = next;
    next->p_Previous = node->p_Previous;
    --mu32_Count;
    Destroy(node);
    return next;
  }

  // Frees every node from the first to the sentinel, then the sentinel
  // points to itself and the count is 0.
  void Clear() {
    SacListLink* link = m_Sentinel.p_Next;
    while (link != &m_Sentinel) {
      SacListLink* next = link->p_Next;
      Destroy(static_cast<Node*>(link));
      link = next;
    }
    m_Sentinel.p_Previous = m_Sentinel.p_Next = &m_Sentinel;
    mu32_Count = 0;
  }

  // The first node, or null when the list is empty; the next node, or null
  // at the end.
  Node* First() { return mu32_Count != 0 ? static_cast<Node*>(m_Sentinel.p_Next) : nullptr; }
  Node* Last() { return mu32_Count != 0 ? static_cast<Node*>(m_Sentinel.p_Previous) : nullptr; }
  Node* Next(Node* node) { return node->p_Next != &m_Sentinel ? static_cast<Node*>(node->p_Next) : nullptr; }
  SacListLink* Sentinel() { return &m_Sentinel; }
  u32 Count() const { return mu32_Count; }
  bool IsEmpty() const { return mu32_Count == 0; }
  Allocator* GetHeap() const { return mp_Heap; }
  const char* Tag() const { return mpz_Tag != nullptr ? mpz_Tag : kDefaultTag; }

 private:
  static void Destroy(Node* node) {
    node->~Node();
    container_detail::FreeBlock(node);
  }

  Allocator* mp_Heap;
  SacListLink m_Sentinel;
  u32 mu32_Count = 0;
  const char* mpz_Tag;
};

}  // namespace Wisp
