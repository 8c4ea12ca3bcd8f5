// TOOslist: a doubly linked list of untyped data pointers.
//
// Items come from the C++ heap (they never reach a 32-bit slot); the data
// they carry is the caller's and is never touched by the list. Operations
// that create an item return null when it cannot be allocated. The list owns
// its items: it cannot be copied.
#pragma once

#include "platform/sys/types.h"

class TOOslist {
 public:
  struct Item {
    void* mp_Data = nullptr;
    Item* mpo_Prev = nullptr;
    Item* mpo_Next = nullptr;

    // previous = p, and p's next = this item when p exists and does not
    // already point here.
    void SetPrev(Item* p);
    // next = p, and p's previous = this item (through SetPrev) when p exists
    // and does not already point here.
    void SetNext(Item* p);
    void* p_GetData() const { return mp_Data; }
    Item* po_GetPrev() const { return mpo_Prev; }
    Item* po_GetNext() const { return mpo_Next; }
  };

  TOOslist() = default;
  ~TOOslist() { RemoveList(); }
  TOOslist(const TOOslist&) = delete;
  TOOslist& operator=(const TOOslist&) = delete;

  Item* po_AddHead(void* data);
  Item* po_AddTail(void* data);
  // After item; a null item inserts at the head.
  Item* po_InsertAfter(Item* item, void* data);
  // Before item; a null item inserts at the tail.
  Item* po_InsertBefore(Item* item, void* data);
  // Unlinks and deletes the item and returns its data (null item: null).
  void* p_RemoveItem(Item* item);
  // Deletes every item (the data is not touched).
  void RemoveList();
  // The item at index, walking from the nearer end; null when index >= count.
  Item* po_GetAt(u32 index) const;
  // The first item carrying `data`, or null.
  Item* po_Find(const void* data) const;

  u32 u32_GetCount() const { return mu32_Count; }
  Item* po_GetHead() const { return mpo_Head; }
  Item* po_GetTail() const { return mpo_Tail; }

 private:
  // A new item carrying data between prev and next, which are adjacent (null
  // prev: the head; null next: the tail). Null when it cannot be allocated.
  Item* po_Link(void* data, Item* prev, Item* next);

  u32 mu32_Count = 0;
  Item* mpo_Head = nullptr;
  Item* mpo_Tail = nullptr;
};
