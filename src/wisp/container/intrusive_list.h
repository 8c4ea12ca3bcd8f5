// The library's intrusive lists: the nodes belong to the caller, and each
// list knows the link fields of its node type (member pointers).
//
// - IntrusiveList: doubly linked, with head and tail; push at the tail,
//   unlink anywhere.
// - IntrusiveQueue: singly linked first-in first-out queue with head and
//   tail; push at the front or the back, pop at the front.
// - IntrusiveFreeList: a stack of free nodes, filled from an array of nodes
//   in one call; it counts the nodes it was ever given.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

template <class T, T* T::*Previous, T* T::*Next>
class IntrusiveList {
 public:
  void PushBack(T* node) {
    node->*Next = nullptr;
    node->*Previous = mp_Tail;
    if (mp_Tail != nullptr) {
      mp_Tail->*Next = node;
    } else {
      mp_Head = node;
    }
    mp_Tail = node;
    ++mu32_Count;
  }
  void PushFront(T* node) {
    node->*Previous = nullptr;
    node->*Next = mp_Head;
    if (mp_Head != nullptr) {
      mp_Head->*Previous = node;
    } else {
      mp_Tail = node;
    }
    mp_Head = node;
    ++mu32_Count;
  }
  // The node must be in this list; its links are cleared.
  void Unlink(T* node) {
    T* previous = node->*Previous;
    T* next = node->*Next;
    if (previous != nullptr) {
      previous->*Next = next;
    } else {
      mp_Head = next;
    }
    if (next != nullptr) {
      next->*Previous = previous;
    } else {
      mp_Tail = previous;
    }
    node->*Previous = nullptr;
    node->*Next = nullptr;
    --mu32_Count;
  }
  T* PopFront() {
    T* node = mp_Head;
    if (node != nullptr) Unlink(node);
    return node;
  }
  T* Head() const { return mp_Head; }
  T* Tail() const { return mp_Tail; }
  static T* NextOf(const T* node) { return node->*Next; }
  u32 Count() const { return mu32_Count; }
  bool IsEmpty() const { return mp_Head == nullptr; }

 private:
  T* mp_Head = nullptr;
  T* mp_Tail = nullptr;
  u32 mu32_Count = 0;
};

template <class T, T* T::*Next>
class IntrusiveQueue {
 public:
  void PushFront(T* node) {
    node->*Next = mp_Head;
    mp_Head = node;
    if (mp_Tail == nullptr) mp_Tail = node;
  }
  void PushBack(T* node) {
    node->*Next = nullptr;
    if (mp_Tail != nullptr) {
      mp_Tail->*Next = node;
    } else {
      mp_Head = node;
    }
    mp_Tail = node;
  }
  // The head, unlinked (its link cleared), or null.
  T* PopFront() {
    T* node = mp_Head;
    if (node == nullptr) return nullptr;
    mp_Head = node->*Next;
    if (mp_Head == nullptr) mp_Tail = nullptr;
    node->*Next = nullptr;
    return node;
  }
  // Unlinks the node (its link cleared) when it is in the queue: whether it
  // was. Walks the queue from the head.
  bool Remove(T* node) {
    T* previous = nullptr;
    for (T* at = mp_Head; at != nullptr; previous = at, at = at->*Next) {
      if (at != node) continue;
      if (previous != nullptr) {
        previous->*Next = node->*Next;
      } else {
        mp_Head = node->*Next;
      }
      if (mp_Tail == node) mp_Tail = previous;
      node->*Next = nullptr;
      return true;
    }
    return false;
  }
  T* Head() const { return mp_Head; }
  T* Tail() const { return mp_Tail; }
  bool IsEmpty() const { return mp_Head == nullptr; }

 private:
  T* mp_Head = nullptr;
  T* mp_Tail = nullptr;
};

template <class T, T* T::*Next>
class IntrusiveFreeList {
 public:
  // Links the `count` nodes in array order in front of the list and adds
  // their number to the total.
  void Fill(T* nodes, u32 count) {
    if (count == 0) return;
    for (u32 i = 0; i + 1 < count; ++i) nodes[i].*Next = &nodes[i + 1];
    nodes[count - 1].*Next = mp_Head;
    mp_Head = &nodes[0];
    mu32_Total += count;
  }
  T* Pop() {
    T* node = mp_Head;
    if (node != nullptr) {
      mp_Head = node->*Next;
      node->*Next = nullptr;
    }
    return node;
  }
  void Push(T* node) {
    node->*Next = mp_Head;
    mp_Head = node;
  }
  T* Head() const { return mp_Head; }
  u32 Total() const { return mu32_Total; }

 private:
  T* mp_Head = nullptr;
  u32 mu32_Total = 0;
};

}  // namespace Wisp
