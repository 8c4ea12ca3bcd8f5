// The library's growable vector (`SacVector`) and the stack built on it.
//
// Record: heap, capacity (elements), count, data, tag. Storage comes from
// the memory manager (kind 1) under the tag, "Wisp::SacVectorItem" when the
// tag is null; the public constructors set "Wisp::WispVectorItem".
//
// Growth is by half the capacity (1, 2, 3, 4, 6, 9, 13, ...), or exact where
// the final size is known. Elements move as bytes: an element type must be
// trivially copyable or declare `kBitwiseRelocatable` (the library's string,
// whose reference-counted text moves with its pointer).
//
// `Grow` and `CloseGap` are the two primitives: they move elements and leave
// the count to the caller. Between a `Grow` and the caller's writes the gap
// holds no constructed elements. When no memory is left, growth fails: the
// vector stays as it was and the operation answers false (current error
// OutOfMemory).
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/sys/types.h"
#include "wisp/container/container_memory.h"

namespace Wisp {

template <class T>
inline constexpr bool kIsBitwiseRelocatable =
    std::is_trivially_copyable_v<T> || requires { requires T::kBitwiseRelocatable; };

template <class T>
class SacVector {
  static_assert(kIsBitwiseRelocatable<T>, "vector elements move as bytes");

 public:
  static constexpr const char* kDefaultTag = "Wisp::SacVectorItem";
  static constexpr const char* kPublicTag = "Wisp::WispVectorItem";

  explicit SacVector(Allocator* heap = nullptr, const char* tag = kPublicTag) : mp_Heap(heap), mpz_Tag(tag) {}
  // Copies the elements into storage of exactly their number (same heap and
  // tag); an empty vector when no memory is left.
  SacVector(const SacVector& other) : mp_Heap(other.mp_Heap), mpz_Tag(other.mpz_Tag) { CopyFrom(other); }
  SacVector(SacVector&& other) noexcept
      : mp_Heap(other.mp_Heap),
        mu32_Capacity(std::exchange(other.mu32_Capacity, 0)),
        mu32_Count(std::exchange(other.mu32_Count, 0)),
        mp_Data(std::exchange(other.mp_Data, nullptr)),
        mpz_Tag(other.mpz_Tag) {}
  SacVector& operator=(const SacVector& other) {
    if (this != &other) {
      Release();
      CopyFrom(other);
    }
    return *this;
  }
  SacVector& operator=(SacVector&& other) noexcept {
    if (this != &other) {
      Release();
      mu32_Capacity = std::exchange(other.mu32_Capacity, 0);
      mu32_Count = std::exchange(other.mu32_Count, 0);
      mp_Data = std::exchange(other.mp_Data, nullptr);
    }
    return *this;
  }
  ~SacVector() { Release(); }

  // Makes room for `newCount` elements with a gap of newCount - count
  // elements after the first `keep` ones:
  // 1. nothing when the capacity holds newCount and keep = count;
  // 2. below newCount, new storage of newCount elements (exact) or of
  //    capacity + capacity / 2 raised to newCount; otherwise the storage
  //    stays and the recorded capacity becomes newCount;
  // 3. elements 0 .. keep-1 are copied into new storage, then elements
  //    keep .. count-1, last first, so that the last lands at newCount - 1.
  // The count is unchanged. Refused (false) for newCount < count or keep >
  // count; false when no memory is left.
  bool Grow(u32 newCount, u32 keep, bool exact) {
    if (newCount < mu32_Count || keep > mu32_Count) {
      container_detail::ReportMisuse("Grow", "SacVector: gap outside the vector");
      return false;
    }
    if (mu32_Capacity >= newCount && keep == mu32_Count) return true;
    T* storage = mp_Data;
    u32 capacity = newCount;
    if (mu32_Capacity < newCount) {
      if (!exact) {
        const u64 grown = static_cast<u64>(mu32_Capacity) + mu32_Capacity / 2;
        capacity = grown > newCount ? static_cast<u32>(grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : grown) : newCount;
      }
      storage = container_detail::AllocateElements<T>(capacity, mp_Heap, Tag());
      if (storage == nullptr) return false;
    }
    if (mp_Data != nullptr) {
      if (storage != mp_Data) std::memcpy(static_cast<void*>(storage), static_cast<const void*>(mp_Data),
                                          static_cast<std::size_t>(keep) * sizeof(T));
      std::memmove(static_cast<void*>(storage + keep + (newCount - mu32_Count)),
                   static_cast<const void*>(mp_Data + keep),
                   static_cast<std::size_t>(mu32_Count - keep) * sizeof(T));
      if (storage != mp_Data) container_detail::FreeBlock(mp_Data);
    }
    mp_Data = storage;
    mu32_Capacity = capacity;
    return true;
  }

  // Removes count - newCount elements at `index` by moving the elements
  // that follow them down (bytes only: what was there is overwritten, the
  // tail keeps its old bytes). Nothing when newCount >= count. The caller
  // sets the count.
  void CloseGap(u32 newCount, u32 index) {
    if (newCount >= mu32_Count) return;
    const u32 removed = mu32_Count - newCount;
    if (index > newCount) return;  // the range would pass the end
    std::memmove(static_cast<void*>(mp_Data + index), static_cast<const void*>(mp_Data + index + removed),
                 static_cast<std::size_t>(newCount - index) * sizeof(T));
  }

  // Growing goes through Grow with exact sizing and value-initialises the
  // new elements (zero bytes); shrinking destroys the elements past the new
  // end. count := newCount.
  bool Resize(u32 newCount) {
    if (newCount > mu32_Count) {
      if (!Grow(newCount, mu32_Count, true)) return false;
      for (u32 i = mu32_Count; i < newCount; ++i) new (mp_Data + i) T();
    } else {
      for (u32 i = newCount; i < mu32_Count; ++i) mp_Data[i].~T();
      CloseGap(newCount, newCount);
    }
    mu32_Count = newCount;
    return true;
  }

  // Grow(count + 1, count, not exact), the value copied to the end (with
  // room left, Grow would do nothing: the value goes straight in).
  bool Append(const T& value) {
    if (mu32_Count < mu32_Capacity) {
      new (mp_Data + mu32_Count) T(value);
      ++mu32_Count;
      return true;
    }
    return Insert(mu32_Count, value);
  }
  bool Append(T&& value) {
    if (mu32_Count < mu32_Capacity) {
      new (mp_Data + mu32_Count) T(std::move(value));
      ++mu32_Count;
      return true;
    }
    return Emplace(mu32_Count, std::move(value));
  }
  bool Insert(u32 index, const T& value) {
    if (Aliases(value)) {
      T copy(value);
      return Emplace(index, std::move(copy));
    }
    return Emplace(index, value);
  }
  template <class... A>
  bool Emplace(u32 index, A&&... args) {
    if (index > mu32_Count) {
      container_detail::ReportMisuse("Insert", "SacVector: index past the end");
      return false;
    }
    if (!Grow(mu32_Count + 1, index, false)) return false;
    new (mp_Data + index) T(std::forward<A>(args)...);
    ++mu32_Count;
    return true;
  }
  // Destroys `n` elements at `index` and closes the gap.
  void Erase(u32 index, u32 n = 1) {
    if (index > mu32_Count || n > mu32_Count - index) return;
    for (u32 i = index; i < index + n; ++i) mp_Data[i].~T();
    CloseGap(mu32_Count - n, index);
    mu32_Count -= n;
  }
  void PopBack() {
    if (mu32_Count != 0) mp_Data[--mu32_Count].~T();
  }
  // Storage for at least `capacity` elements (exact).
  bool Reserve(u32 capacity) { return capacity <= mu32_Capacity || Grow(capacity, mu32_Count, true); }
  // Destroys the elements and frees the storage: capacity, count 0, no data.
  void Release() {
    for (u32 i = 0; i < mu32_Count; ++i) mp_Data[i].~T();
    if (mp_Data != nullptr) container_detail::FreeBlock(mp_Data);
    mp_Data = nullptr;
    mu32_Capacity = 0;
    mu32_Count = 0;
  }
  // Destroys the elements, keeps the storage.
  void Clear() {
    for (u32 i = 0; i < mu32_Count; ++i) mp_Data[i].~T();
    mu32_Count = 0;
  }

  // For callers of Grow and CloseGap, which write the elements themselves.
  void SetCount(u32 count) { mu32_Count = count; }
  u32 Count() const { return mu32_Count; }
  u32 Capacity() const { return mu32_Capacity; }
  bool IsEmpty() const { return mu32_Count == 0; }
  T* Data() { return mp_Data; }
  const T* Data() const { return mp_Data; }
  T& operator[](u32 i) { return mp_Data[i]; }
  const T& operator[](u32 i) const { return mp_Data[i]; }
  T& Back() { return mp_Data[mu32_Count - 1]; }
  T* begin() { return mp_Data; }
  T* end() { return mp_Data + mu32_Count; }
  const T* begin() const { return mp_Data; }
  const T* end() const { return mp_Data + mu32_Count; }
  Allocator* GetHeap() const { return mp_Heap; }
  const char* Tag() const { return mpz_Tag != nullptr ? mpz_Tag : kDefaultTag; }

 private:
  bool Aliases(const T& value) const {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    const auto* first = reinterpret_cast<const unsigned char*>(mp_Data);
    return mp_Data != nullptr && p >= first && p < first + static_cast<std::size_t>(mu32_Count) * sizeof(T);
  }
  void CopyFrom(const SacVector& other) {
    if (other.mu32_Count == 0) return;
    T* storage = container_detail::AllocateElements<T>(other.mu32_Count, mp_Heap, Tag());
    if (storage == nullptr) return;
    for (u32 i = 0; i < other.mu32_Count; ++i) new (storage + i) T(other.mp_Data[i]);
    mp_Data = storage;
    mu32_Capacity = other.mu32_Count;
    mu32_Count = other.mu32_Count;
  }

  Allocator* mp_Heap;
  u32 mu32_Capacity = 0;
  u32 mu32_Count = 0;
  T* mp_Data = nullptr;
  const char* mpz_Tag;
};

// A last-in first-out stack over a vector, tagged "Wisp::WispStackItem".
template <class T>
class SacStack {
 public:
  static constexpr const char* kPublicTag = "Wisp::WispStackItem";
  explicit SacStack(Allocator* heap = nullptr) : m_Items(heap, kPublicTag) {}

  bool Push(const T& value) { return m_Items.Append(value); }
  // The top element moved out; false when the stack is empty.
  bool Pop(T* value) {
    if (m_Items.IsEmpty()) return false;
    if (value != nullptr) *value = std::move(m_Items.Back());
    m_Items.PopBack();
    return true;
  }
  T& Top() { return m_Items.Back(); }
  u32 Count() const { return m_Items.Count(); }
  bool IsEmpty() const { return m_Items.IsEmpty(); }

 private:
  SacVector<T> m_Items;
};

// The 20-byte records some vectors hold: a kind and four 32-bit words,
// appended by (kind, record).
struct KindRecord {
  u32 u32_Kind;
  u32 a_Words[4];
};
inline bool AppendKindRecord(SacVector<KindRecord>& vector, u32 kind, const u32 (&words)[4]) {
  return vector.Append(KindRecord{kind, {words[0], words[1], words[2], words[3]}});
}

}  // namespace Wisp
