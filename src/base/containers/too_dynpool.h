// TOOdynpool: fixed-size items of one class carved out of arena blocks.
//
// Each block holds N items behind a PoolHeader. A free item keeps, in its
// first four bytes, the index of the next free item of its block (-1 at the
// end); each block's free list stays sorted by index, so the lowest free item
// is always handed out first and live items stay packed towards the front.
// A block is released as soon as its last item is freed. The arena is touched
// only when a block is added or released.
//
// The pool hands out raw storage: the caller constructs items (placement
// new) and destroys them before FreeItem. Clear and the destructor run T's
// destructor on every item still live; those destructors must not free other
// items of the same pool.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "base/containers/too_vector.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/checked.h"
#include "platform/sys/types.h"

template <class T>
class TOOdynpool {
  static_assert(sizeof(T) >= 4, "a free item holds a 4-byte link");

 public:
  struct PoolHeader {
    i32 i32_FirstFree;  // -1 when the block is full
    u32 u32_ItemCount;  // N
    i32 i32_InUse;
    T* p_Items;
  };

  // N items per block; items aligned to `alignment` (a power of two up to
  // 128; raised to the alignment of T or of the header when that is larger).
  explicit TOOdynpool(u32 itemsPerBlock, u32 alignment = 16)
      : mu32_ItemsPerBlock(itemsPerBlock), mu32_Alignment(alignment < kMinAlignment ? kMinAlignment : alignment) {}
  ~TOOdynpool() {
    Clear();
    mo_Blocks.Destroy();
  }
  TOOdynpool(const TOOdynpool&) = delete;
  TOOdynpool& operator=(const TOOdynpool&) = delete;

  // Storage for one item (not constructed), or null when the arena is
  // exhausted.
  T* po_AllocItem() {
    PoolHeader* block = nullptr;
    for (PoolHeader* h : mo_Blocks)
      if (h->i32_FirstFree != -1) {
        block = h;
        break;
      }
    if (block == nullptr && (block = AllocPool()) == nullptr) return nullptr;
    const i32 i = block->i32_FirstFree;
    block->i32_FirstFree = Link(block, i);
    ++block->i32_InUse;
    return block->p_Items + i;
  }

  // Returns an item (already destroyed by the caller) to its block; the block
  // is released when it becomes empty. A pointer that is not the start of an
  // item of some block, or an item that is already free, changes nothing.
  void FreeItem(T* item) {
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(item);
    for (u32 b = 0; b < mo_Blocks.u32_GetCount(); ++b) {
      PoolHeader* h = mo_Blocks[b];
      const std::uintptr_t offset = p - reinterpret_cast<std::uintptr_t>(h->p_Items);
      const std::uintptr_t index = offset / sizeof(T);
      if (index >= h->u32_ItemCount) continue;
      if (offset % sizeof(T) != 0 || !b_InsertFree(h, static_cast<i32>(index))) {
        sys::ReportFault("TOOdynpool::FreeItem: not a live item; ignored");
        return;
      }
      if (--h->i32_InUse == 0) FreePool(b);
      return;
    }
  }

  // Destroys every live item and releases every block (the block list keeps
  // its storage).
  void Clear() {
    while (mo_Blocks.u32_GetCount() != 0) FreePool(0);
  }

  u32 u32_GetBlockCount() const { return mo_Blocks.u32_GetCount(); }
  const PoolHeader* po_GetBlock(u32 index) const { return mo_Blocks[index]; }
  u32 u32_GetItemsPerBlock() const { return mu32_ItemsPerBlock; }
  u32 u32_GetAlignment() const { return mu32_Alignment; }

  // Bytes between the header and the first item, so that the item is aligned
  // when the block is.
  u32 u32_Filler() const {
    const u32 r = static_cast<u32>(sizeof(PoolHeader)) % mu32_Alignment;
    return r != 0 ? mu32_Alignment - r : 0;
  }

 private:
  static i32 Link(const PoolHeader* h, i32 i) {
    i32 next;
    std::memcpy(&next, static_cast<const void*>(h->p_Items + i), 4);
    return next;
  }
  static void SetLink(PoolHeader* h, i32 i, i32 next) {
    std::memcpy(static_cast<void*>(h->p_Items + i), &next, 4);
  }

  // Links index i into the sorted free list; 0 when it is already there.
  static bool b_InsertFree(PoolHeader* h, i32 i) {
    i32 cur = h->i32_FirstFree;
    if (cur == -1 || i < cur) {
      SetLink(h, i, cur);
      h->i32_FirstFree = i;
      return true;
    }
    if (i == cur) return false;
    for (i32 next = Link(h, cur); next != -1 && next <= i; next = Link(h, cur)) {
      if (next == i) return false;
      cur = next;
    }
    SetLink(h, i, Link(h, cur));
    SetLink(h, cur, i);
    return true;
  }

  // Adds one block of N free items; null when the arena is exhausted.
  PoolHeader* AllocPool() {
    const u32 n = mu32_ItemsPerBlock;
    const u64 bytes = static_cast<u64>(n) * sizeof(T) + u32_Filler() + sizeof(PoolHeader);
    if (n == 0 || n > 0x7FFFFFFFu || bytes > 0xFFFFFFFFu - 256u) return nullptr;
    void* raw = MEM_gpo_Main->p_AllocAlign(static_cast<u32>(bytes), mu32_Alignment);
    if (raw == nullptr) return nullptr;
    PoolHeader* h = static_cast<PoolHeader*>(raw);
    h->i32_FirstFree = 0;
    h->u32_ItemCount = n;
    h->i32_InUse = 0;
    h->p_Items = reinterpret_cast<T*>(static_cast<u8*>(raw) + sizeof(PoolHeader) + u32_Filler());
    for (u32 i = 0; i < n; ++i) SetLink(h, static_cast<i32>(i), i + 1 < n ? static_cast<i32>(i + 1) : -1);
    if (mo_Blocks.x_Add(h) == kTOO_BadIndex) {
      MEM_gpo_Main->FreeAlign(raw);
      return nullptr;
    }
    return h;
  }

  // Destroys the live items of block `index`, releases the block, and moves
  // the last block into its place.
  void FreePool(u32 index) {
    PoolHeader* h = mo_Blocks[index];
    if (h->i32_InUse > 0) {
      i32 nextFree = h->i32_FirstFree;
      for (u32 i = 0; i < h->u32_ItemCount; ++i) {
        if (static_cast<i32>(i) == nextFree) {
          nextFree = Link(h, nextFree);
          continue;
        }
        h->p_Items[i].~T();
      }
    }
    MEM_gpo_Main->FreeAlign(h);
    mo_Blocks.RemoveAt(index);
  }

  static constexpr u32 kMinAlignment =
      static_cast<u32>(alignof(T) > alignof(PoolHeader) ? alignof(T) : alignof(PoolHeader));

  TOOvector<PoolHeader*, u32, 16> mo_Blocks;
  u32 mu32_ItemsPerBlock;
  u32 mu32_Alignment;
};
