/*
 * Keeps a doubly linked list by reducing each insertion to one step: the public calls work out two
 * adjacent neighbours, and po_Link allocates the item and patches the links around it. A null
 * neighbour stands for an end of the list, so head and tail move in the same branches that patch
 * neighbours. Head, tail and count change together, and po_GetAt trusts the count when it walks
 * without null checks.
 */
#include "base/containers/too_slist.h"

#include <new>

void TOOslist::Item::SetPrev(Item* p) {
  mpo_Prev = p;
  // Only the two items are touched, not the owning list's head, tail or count, so relinking at
  // either end leaves those as they were.
  if (p != nullptr && p->mpo_Next != this) p->mpo_Next = this;
}

void TOOslist::Item::SetNext(Item* p) {
  mpo_Next = p;
  if (p != nullptr && p->mpo_Prev != this) p->SetPrev(this);
}

TOOslist::Item* TOOslist::po_AddHead(void* data) { return po_InsertAfter(nullptr, data); }

TOOslist::Item* TOOslist::po_AddTail(void* data) { return po_InsertBefore(nullptr, data); }

TOOslist::Item* TOOslist::po_InsertAfter(Item* item, void* data) {
  return po_Link(data, item, item != nullptr ? item->mpo_Next : mpo_Head);
}

TOOslist::Item* TOOslist::po_InsertBefore(Item* item, void* data) {
  return po_Link(data, item != nullptr ? item->mpo_Prev : mpo_Tail, item);
}

TOOslist::Item* TOOslist::po_Link(void* data, Item* prev, Item* next) {
  Item* n = new (std::nothrow) Item;
  if (n == nullptr) return nullptr;
  n->mp_Data = data;
  n->mpo_Prev = prev;
  n->mpo_Next = next;
  if (prev != nullptr)
    prev->mpo_Next = n;
  else
    mpo_Head = n;
  if (next != nullptr)
    next->mpo_Prev = n;
  else
    mpo_Tail = n;
  ++mu32_Count;
  return n;
}

void* TOOslist::p_RemoveItem(Item* item) {
  if (item == nullptr) return nullptr;
  if (item->mpo_Prev != nullptr)
    item->mpo_Prev->mpo_Next = item->mpo_Next;
  else
    mpo_Head = item->mpo_Next;
  if (item->mpo_Next != nullptr)
    item->mpo_Next->mpo_Prev = item->mpo_Prev;
  else
    mpo_Tail = item->mpo_Prev;
  void* data = item->mp_Data;
  delete item;
  --mu32_Count;
  return data;
}

void TOOslist::RemoveList() {
  Item* i = mpo_Head;
  while (i != nullptr) {
    Item* next = i->mpo_Next;
    delete i;
    i = next;
  }
  mpo_Head = mpo_Tail = nullptr;
  mu32_Count = 0;
}

TOOslist::Item* TOOslist::po_GetAt(u32 index) const {
  if (index >= mu32_Count) return nullptr;
  Item* i;
  if (index < mu32_Count / 2) {
    i = mpo_Head;
    for (u32 k = 0; k < index; ++k) i = i->mpo_Next;
  } else {
    i = mpo_Tail;
    // With 5 items and index 3, this takes 5 - 1 - 3 = 1 step back from the tail.
    for (u32 k = mu32_Count - 1 - index; k > 0; --k) i = i->mpo_Prev;
  }
  return i;
}

TOOslist::Item* TOOslist::po_Find(const void* data) const {
  for (Item* i = mpo_Head; i != nullptr; i = i->mpo_Next)
    if (i->mp_Data == data) return i;
  return nullptr;
}
