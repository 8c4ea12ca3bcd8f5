// TOOvector: the typed growable array of the engine.
//
// T is the element type, C the count type (u32, or u16 for a few compact
// vectors) and A the storage alignment (0 for the arena's usual 16 bytes,
// else 16 or 32). Storage comes from the engine arena and grows about 1.5
// times (doubling while small): capacities run 4, 8, 16, 28, 46, 73, ...
//
// Elements are raw bytes to the vector: it never constructs or destroys them;
// it copies them with memcpy and moves them when the storage is reallocated.
// T must therefore be trivially relocatable (plain records, pointers, and
// containers like TOOarray). No index is checked; operations that return an
// index return kTOO_BadIndex on failure.
//
// The vector owns its storage: it cannot be copied implicitly (CopyFrom makes
// an independent copy) and moving hands the storage over, leaving the source
// empty.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "base/containers/too_array.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

template <class T, class C = u32, u32 A = 0>
class TOOvector {
  static_assert(std::numeric_limits<C>::is_integer && !std::numeric_limits<C>::is_signed && sizeof(C) <= 4);
  static_assert(A == 0 || (A & (A - 1)) == 0, "the alignment is a power of two");
  static_assert(alignof(T) <= (A == 0 ? 16 : A), "the storage alignment must suit the elements");

 public:
  static constexpr u32 TOO_ResizeMul = 3;
  static constexpr u32 TOO_ResizeDiv = 2;
  static constexpr u32 TOO_ResizeConst = 4;
  static constexpr u32 TOO_ResizeMin = 4;
  static constexpr u32 kMaxCount = std::numeric_limits<C>::max();

  TOOvector() = default;
  ~TOOvector() { Destroy(); }
  TOOvector(const TOOvector&) = delete;
  TOOvector& operator=(const TOOvector&) = delete;
  TOOvector(TOOvector&& other) noexcept
      : mp_Items(other.mp_Items), m_Count(other.m_Count), m_Capacity(other.m_Capacity) {
    other.mp_Items = nullptr;
    other.m_Count = other.m_Capacity = 0;
  }
  TOOvector& operator=(TOOvector&& other) noexcept {
    if (this != &other) {
      Destroy();
      mp_Items = other.mp_Items;
      m_Count = other.m_Count;
      m_Capacity = other.m_Capacity;
      other.mp_Items = nullptr;
      other.m_Count = other.m_Capacity = 0;
    }
    return *this;
  }

  // Makes room for one more element. Returns 0 when the storage cannot grow.
  u32 b_CheckSize() {
    if (mp_Items != nullptr && m_Count != m_Capacity) return 1;
    const u64 cap = m_Capacity;
    u64 n = cap * TOO_ResizeMul / TOO_ResizeDiv + TOO_ResizeConst;
    if (2 * cap < n) n = 2 * cap;
    if (n < TOO_ResizeMin) n = TOO_ResizeMin;
    if (n > kMaxCount) n = kMaxCount;
    if (n <= cap) return 0;
    return SetMaxSize(static_cast<u32>(n));
  }

  // Reallocates the storage to exactly n elements (n = 0 frees it); a count
  // above n is cut to n. Returns 0, with items and capacity unchanged, when
  // the storage cannot be had.
  u32 SetMaxSize(u32 n) {
    if (n == m_Capacity) return 1;
    if (n > kMaxCount) return 0;
    if (m_Count > n) m_Count = static_cast<C>(n);
    if (n == 0) {
      Release(mp_Items);
      mp_Items = nullptr;
      m_Capacity = 0;
      return 1;
    }
    const u64 bytes = static_cast<u64>(n) * sizeof(T);
    if (bytes > 0xFFFFFFFFu) return 0;
    T* p = Realloc(mp_Items, static_cast<u32>(bytes));
    if (p == nullptr) return 0;
    mp_Items = p;
    m_Capacity = static_cast<C>(n);
    return 1;
  }
  void reserve(u32 n) { SetMaxSize(n); }
  // Count = n, raising the capacity to exactly n when it is smaller. Returns
  // 0 (nothing changed) when the storage cannot grow.
  u32 SetSize(u32 n) {
    if (m_Capacity < n && !SetMaxSize(n)) return 0;
    m_Count = static_cast<C>(n);
    return 1;
  }

  u32 x_Add(const T& element) {
    const T* src = std::addressof(element);
    if (mp_Items == nullptr || m_Count == m_Capacity) {
      const u32 inside = IndexOf(src);
      if (!b_CheckSize()) return kTOO_BadIndex;
      if (inside != kTOO_BadIndex) src = mp_Items + inside;
    }
    std::memcpy(static_cast<void*>(mp_Items + m_Count), static_cast<const void*>(src), sizeof(T));
    return m_Count++;
  }
  void push_back(const T& element) { x_Add(element); }
  // Appends one element left as the storage holds it; null when the storage
  // cannot grow.
  T* push_empty() {
    if (!b_CheckSize()) return nullptr;
    return mp_Items + m_Count++;
  }
  T* x_AllocElem() { return push_empty(); }
  u32 x_AddUnique(const T& element) {
    const u32 i = x_Find(element);
    return i != kTOO_BadIndex ? i : x_Add(element);
  }
  // Index of the first element with the same bytes, or kTOO_BadIndex (padding
  // bytes take part: elements compared this way should have none).
  u32 x_Find(const T& element) const {
    for (u32 i = 0; i < m_Count; ++i)
      if (std::memcmp(static_cast<const void*>(mp_Items + i), static_cast<const void*>(std::addressof(element)),
                      sizeof(T)) == 0)
        return i;
    return kTOO_BadIndex;
  }
  // Removes the first equal element as RemoveAt does (order not kept).
  u32 bFindRemove(const T& element) {
    const u32 i = x_Find(element);
    if (i == kTOO_BadIndex) return 0;
    RemoveAt(i);
    return 1;
  }
  u32 x_InsertBefore(u32 index, const T& element) {
    if (m_Count == 0) return x_Add(element);
    const T* src = std::addressof(element);
    u32 inside = IndexOf(src);
    if (m_Count == m_Capacity && !b_CheckSize()) return kTOO_BadIndex;
    if (inside != kTOO_BadIndex) src = mp_Items + (inside >= index ? inside + 1 : inside);
    std::memmove(static_cast<void*>(mp_Items + index + 1), static_cast<const void*>(mp_Items + index),
                 static_cast<std::size_t>(m_Count - index) * sizeof(T));
    std::memcpy(static_cast<void*>(mp_Items + index), static_cast<const void*>(src), sizeof(T));
    ++m_Count;
    return index;
  }
  // Opens n slots at index for the caller to fill (the elements from index
  // on move up by n; the capacity is raised to exactly the new count when
  // smaller). Returns 0 (nothing changed) when the storage cannot grow.
  u32 ShiftAt(u32 index, u32 n) {
    const u64 newCount = static_cast<u64>(m_Count) + n;
    if (newCount > kMaxCount) return 0;
    if (m_Capacity < newCount && !SetMaxSize(static_cast<u32>(newCount))) return 0;
    std::memmove(static_cast<void*>(mp_Items + index + n), static_cast<const void*>(mp_Items + index),
                 static_cast<std::size_t>(m_Count - index) * sizeof(T));
    m_Count = static_cast<C>(newCount);
    return 1;
  }
  // The last element moves into slot index (order not kept).
  void RemoveAt(u32 index) {
    const u32 last = m_Count - 1u;
    if (index != last)
      std::memcpy(static_cast<void*>(mp_Items + index), static_cast<const void*>(mp_Items + last), sizeof(T));
    m_Count = static_cast<C>(last);
  }
  void RemoveAtOrdered(u32 index) {
    if (index >= m_Count) return;
    std::memmove(static_cast<void*>(mp_Items + index), static_cast<const void*>(mp_Items + index + 1),
                 static_cast<std::size_t>(m_Count - 1u - index) * sizeof(T));
    m_Count = static_cast<C>(m_Count - 1u);
  }
  void ReplaceAt(u32 index, const T* element) {
    std::memmove(static_cast<void*>(mp_Items + index), static_cast<const void*>(element), sizeof(T));
  }
  // The run-time quick sort (not stable) of the count elements.
  void Sort(int (*compare)(const void*, const void*)) {
    if (m_Count > 1) std::qsort(static_cast<void*>(mp_Items), m_Count, sizeof(T), compare);
  }
  // An independent copy of other's count and elements, with other's capacity.
  // When the storage cannot be had the vector is left empty.
  void CopyFrom(const TOOvector* other) {
    if (other == this) return;
    Destroy();
    if (other->m_Capacity == 0 || !SetMaxSize(other->m_Capacity)) return;
    std::memcpy(static_cast<void*>(mp_Items), static_cast<const void*>(other->mp_Items),
                static_cast<std::size_t>(other->m_Count) * sizeof(T));
    m_Count = other->m_Count;
  }

  T& operator[](u32 index) const { return mp_Items[index]; }
  T* p_GetValAt(u32 index) const { return mp_Items + index; }
  T* GetValAt(u32 index) const { return mp_Items + index; }
  T* p_GetArray() const { return mp_Items; }
  T* Last() const { return mp_Items + (m_Count - 1u); }
  u32 size() const { return m_Count; }
  u32 u32_GetCount() const { return m_Count; }
  u32 u32_GetSize() const { return m_Count; }
  u32 u32_GetMaxSize() const { return m_Capacity; }
  u32 b_IsEmpty() const { return m_Count == 0; }
  void Clear() { m_Count = 0; }
  void PrivateSetSize(u32 n) { m_Count = static_cast<C>(n); }
  void MemSetZero() {
    if (m_Count != 0) std::memset(static_cast<void*>(mp_Items), 0, static_cast<std::size_t>(m_Count) * sizeof(T));
  }
  T* begin() const { return mp_Items; }
  T* end() const { return mp_Items + m_Count; }

  void Destroy() {
    if (mp_Items != nullptr) {
      m_Count = 0;
      Release(mp_Items);
      m_Capacity = 0;
    }
    mp_Items = nullptr;
  }

 private:
  static T* Realloc(T* p, u32 bytes) {
    if constexpr (A == 0)
      return static_cast<T*>(MEM_gpo_Main->p_Realloc(p, bytes));
    else
      return static_cast<T*>(MEM_gpo_Main->p_ReallocAlign(p, bytes, A));
  }
  static void Release(T* p) {
    if constexpr (A == 0)
      MEM_gpo_Main->Free(p);
    else
      MEM_gpo_Main->FreeAlign(p);
  }
  // Index of the element at p when p points into the live elements (an
  // element passed by reference from this very vector), else kTOO_BadIndex.
  u32 IndexOf(const T* p) const {
    if (mp_Items == nullptr) return kTOO_BadIndex;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const auto b = reinterpret_cast<std::uintptr_t>(mp_Items);
    if (a < b || a >= b + static_cast<std::uintptr_t>(m_Count) * sizeof(T)) return kTOO_BadIndex;
    return static_cast<u32>((a - b) / sizeof(T));
  }

  T* mp_Items = nullptr;
  C m_Count = 0;
  C m_Capacity = 0;
};
