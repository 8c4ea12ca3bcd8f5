// The library's double-ended queue (`SacDeque`): a ring buffer.
//
// Record: heap, head index, tail index, buffer, capacity, tag. The size is
// tail - head, plus the capacity when tail < head; one slot always stays
// free, so a full ring is never mistaken for an empty one. Buffers come from
// the memory manager (kind 1) under the tag, "Wisp::SacDequeItem" when the
// tag is null; the public constructors set "Wisp::WispDequeItem". Elements
// move as bytes (see sac_vector.h).
#pragma once

#include <cstring>
#include <new>
#include <utility>

#include "platform/sys/types.h"
#include "wisp/container/container_memory.h"
#include "wisp/container/sac_vector.h"

namespace Wisp {

template <class T>
class SacDeque {
  static_assert(kIsBitwiseRelocatable<T>, "deque elements move as bytes");

 public:
  static constexpr const char* kDefaultTag = "Wisp::SacDequeItem";
  static constexpr const char* kPublicTag = "Wisp::WispDequeItem";

  explicit SacDeque(Allocator* heap = nullptr, const char* tag = kPublicTag) : mp_Heap(heap), mpz_Tag(tag) {}
  SacDeque(const SacDeque&) = delete;
  SacDeque& operator=(const SacDeque&) = delete;
  ~SacDeque() { Release(); }

  // Room for `size` elements: nothing when the capacity is at least size +
  // 1; else a buffer of (size + 1) * 1.5 elements, into which the element at
  // logical index i (head to head + size - 1) moves to index i mod the new
  // capacity; the head stays, the tail becomes (head + size) mod the new
  // capacity. False (nothing changed) when no memory is left.
  bool Reserve(u32 size) {
    if (mu32_Capacity >= static_cast<u64>(size) + 1) return true;
    const u64 wanted = (static_cast<u64>(size) + 1) * 3 / 2;
    if (wanted > 0xFFFFFFFFu) {
      SetError(Error::OutOfMemory);
      return false;
    }
    const u32 capacity = static_cast<u32>(wanted);
    T* buffer = container_detail::AllocateElements<T>(capacity, mp_Heap, Tag());
    if (buffer == nullptr) return false;
    const u32 count = Size();
    for (u64 i = mu32_Head; i < static_cast<u64>(mu32_Head) + count; ++i)
      std::memcpy(static_cast<void*>(buffer + i % capacity), static_cast<const void*>(mp_Buffer + i % mu32_Capacity),
                  sizeof(T));
    if (mp_Buffer != nullptr) container_detail::FreeBlock(mp_Buffer);
    mp_Buffer = buffer;
    mu32_Tail = static_cast<u32>((static_cast<u64>(mu32_Head) + count) % capacity);
    mu32_Capacity = capacity;
    return true;
  }

  // Reserve(size + 1), the value stored at the tail, tail := (tail + 1) mod
  // capacity.
  bool PushBack(const T& value) {
    T copy(value);  // the value may lie in the buffer that Reserve replaces
    if (!Reserve(Size() + 1)) return false;
    new (mp_Buffer + mu32_Tail) T(std::move(copy));
    mu32_Tail = (mu32_Tail + 1) % mu32_Capacity;
    return true;
  }
  // Takes the element at the head; false when the deque is empty.
  bool PopFront(T* value) {
    if (IsEmpty()) return false;
    if (value != nullptr) *value = std::move(mp_Buffer[mu32_Head]);
    mp_Buffer[mu32_Head].~T();
    mu32_Head = (mu32_Head + 1) % mu32_Capacity;
    return true;
  }
  T& Front() { return mp_Buffer[mu32_Head]; }
  // The element at logical index i (0 = the head).
  T& operator[](u32 i) { return mp_Buffer[(static_cast<u64>(mu32_Head) + i) % mu32_Capacity]; }

  u32 Size() const { return mu32_Tail >= mu32_Head ? mu32_Tail - mu32_Head : mu32_Tail + mu32_Capacity - mu32_Head; }
  bool IsEmpty() const { return mu32_Tail == mu32_Head; }
  u32 Capacity() const { return mu32_Capacity; }
  u32 Head() const { return mu32_Head; }
  u32 Tail() const { return mu32_Tail; }
  const char* Tag() const { return mpz_Tag != nullptr ? mpz_Tag : kDefaultTag; }

  // Destroys the elements and frees the buffer.
  void Release() {
    while (PopFront(nullptr)) {
    }
    if (mp_Buffer != nullptr) container_detail::FreeBlock(mp_Buffer);
    mp_Buffer = nullptr;
    mu32_Capacity = mu32_Head = mu32_Tail = 0;
  }

 private:
  Allocator* mp_Heap;
  u32 mu32_Head = 0;
  u32 mu32_Tail = 0;
  T* mp_Buffer = nullptr;
  u32 mu32_Capacity = 0;
  const char* mpz_Tag;
};

}  // namespace Wisp
