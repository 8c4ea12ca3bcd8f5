// MEM_PoolAllocator_S: routes a class's new and delete to its TOOdynpool.
//
// A pooled class T derives from MEM_PoolAllocator_S<T>. Its pool is created
// once (InitPool, or by the owner with the same effect) and reached through
// the static spst_Pool. new gives null, constructing nothing, when the pool
// is missing or exhausted, and when the object asked for is larger than T (a
// derived class of another size cannot use T's pool).
#pragma once

#include <cstddef>
#include <new>

#include "base/containers/too_dynpool.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

template <class T>
class MEM_PoolAllocator_S {
 public:
  static inline TOOdynpool<T>* spst_Pool = nullptr;

  // Creates the pool with `itemsPerBlock` items per block, alignment 16;
  // spst_Pool stays null when the arena is exhausted.
  static void InitPool(u32 itemsPerBlock) {
    void* p = MEM_gpo_Main->p_Alloc(sizeof(TOOdynpool<T>));
    spst_Pool = p != nullptr ? new (p) TOOdynpool<T>(itemsPerBlock, 16) : nullptr;
  }
  // Destroys every live item, frees the pool and clears spst_Pool; nothing
  // when there is no pool.
  static void ReleasePool() {
    if (spst_Pool == nullptr) return;
    spst_Pool->~TOOdynpool<T>();
    MEM_gpo_Main->Free(spst_Pool);
    spst_Pool = nullptr;
  }

  static void* operator new(std::size_t size) noexcept {
    if (spst_Pool == nullptr || size > sizeof(T)) return nullptr;
    return spst_Pool->po_AllocItem();
  }
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void* p) noexcept {
    if (p != nullptr && spst_Pool != nullptr) spst_Pool->FreeItem(static_cast<T*>(p));
  }
  static void operator delete(void*, void*) noexcept {}
};
