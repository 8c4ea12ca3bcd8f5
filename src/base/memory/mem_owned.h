#pragma once

// Holders of engine arena memory: a block owned by one holder and freed when
// the holder goes (MEM_Owned), and a scope whose temporary records are all
// released when it ends (MEM_TmpScope). New code takes arena memory through
// these instead of pairing p_Alloc with Free by hand.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/memory/memory_arena.h"

// A block of `count` T of the main arena (MEM_gpo_Main), or none. The bytes
// are raw, as p_Alloc gives them: T is a plain record (no destructor runs).
// Moves, never copies.
template <class T>
class MEM_Owned {
  static_assert(std::is_trivially_destructible_v<T>, "MEM_Owned holds plain records only");

 public:
  MEM_Owned() = default;
  // Takes a block of p_Alloc or p_Realloc (or null).
  explicit MEM_Owned(T* p) : mp_Block(p) {}
  MEM_Owned(MEM_Owned&& other) noexcept : mp_Block(other.p_Release()) {}
  MEM_Owned& operator=(MEM_Owned&& other) noexcept {
    if (this != &other) Reset(other.p_Release());
    return *this;
  }
  MEM_Owned(const MEM_Owned&) = delete;
  MEM_Owned& operator=(const MEM_Owned&) = delete;
  ~MEM_Owned() { Reset(); }

  // A new block of `count` T; empty when count is 0 or the arena is full.
  static MEM_Owned Alloc(u32 count = 1) {
    const u64 bytes = static_cast<u64>(count) * sizeof(T);
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return MEM_Owned();
    return MEM_Owned(static_cast<T*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(bytes))));
  }

  // Resizes to `count` T, keeping the contents up to the smaller size. On
  // failure returns false and the block stays as it was.
  [[nodiscard]] bool b_Resize(u32 count) {
    const u64 bytes = static_cast<u64>(count) * sizeof(T);
    if (bytes > 0xFFFFFFFFu) return false;
    if (bytes == 0) {
      Reset();
      return true;
    }
    T* p = static_cast<T*>(MEM_gpo_Main->p_Realloc(mp_Block, static_cast<u32>(bytes)));
    if (p == nullptr) return false;
    mp_Block = p;
    return true;
  }

  // Frees the block held and takes p (null: holds nothing).
  void Reset(T* p = nullptr) {
    T* old = std::exchange(mp_Block, p);
    if (old != nullptr) MEM_gpo_Main->Free(old);
  }
  // Hands the block to the caller, who frees it.
  [[nodiscard]] T* p_Release() { return std::exchange(mp_Block, nullptr); }

  T* Get() const { return mp_Block; }
  T* operator->() const { return mp_Block; }
  T& operator*() const { return *mp_Block; }
  T& operator[](std::size_t i) const { return mp_Block[i]; }
  explicit operator bool() const { return mp_Block != nullptr; }

 private:
  T* mp_Block = nullptr;
};

// Temporary records of the arena's stack (p_AllocTmp) taken inside one scope
// and released together when the scope ends, whatever way it is left.
class MEM_TmpScope {
 public:
  static constexpr u32 kMaxRecords = 8;

  MEM_TmpScope() = default;
  MEM_TmpScope(const MEM_TmpScope&) = delete;
  MEM_TmpScope& operator=(const MEM_TmpScope&) = delete;
  ~MEM_TmpScope() {
    while (mu32_Count != 0) MEM_gpo_Main->FreeTmp(map_Records[--mu32_Count]);
  }

  // A temporary record of n bytes, or null (n = 0, the stack full, or the
  // scope holding kMaxRecords records already).
  void* p_Alloc(u32 n) {
    if (mu32_Count == kMaxRecords) return nullptr;
    void* p = MEM_gpo_Main->p_AllocTmp(n);
    if (p != nullptr) map_Records[mu32_Count++] = p;
    return p;
  }
  // The records taken so far outlive the scope: their new owner frees them
  // (FreeTmp).
  void Keep() { mu32_Count = 0; }
  template <class T>
  T* p_Alloc(u32 count) {
    static_assert(std::is_trivially_destructible_v<T>, "temporary records hold plain records only");
    const u64 bytes = static_cast<u64>(count) * sizeof(T);
    return bytes > 0xFFFFFFFFu ? nullptr : static_cast<T*>(p_Alloc(static_cast<u32>(bytes)));
  }

 private:
  void* map_Records[kMaxRecords] = {};
  u32 mu32_Count = 0;
};
