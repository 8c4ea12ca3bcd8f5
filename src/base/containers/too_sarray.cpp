#include "base/containers/too_sarray.h"

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

u32 KeyOf(const void* element) {
  u32 k;
  std::memcpy(&k, element, 4);
  return k;
}

bool LessUnsigned(u32 a, u32 b) { return a < b; }
// Unordered floats (NaN) are neither below nor above anything: they compare
// equal to every key.
bool LessFloat(u32 a, u32 b) { return std::bit_cast<f32>(a) < std::bit_cast<f32>(b); }

template <bool (*Less)(u32, u32)>
int SortCompare(const void* a, const void* b) {
  const u32 ka = KeyOf(a), kb = KeyOf(b);
  return Less(ka, kb) ? -1 : Less(kb, ka) ? 1 : 0;
}

// The bisection of b_Find over n elements of `size` bytes at `data`, with the
// key order fixed at compile time. Returns 1 with the element's index when
// found, else 0 with the insertion index.
//
// The range is the n elements from f. The middle element is f + n / 2 when n
// is odd and f + n / 2 - 1 when n is even; a key below it keeps the elements
// before it, a key above it the n / 2 elements after it.
template <bool (*Less)(u32, u32)>
u32 Bisect(const u8* data, u32 size, u32 n, u32 key, u32* at) {
  u32 f = 0;
  while (n > 1) {
    const u32 h = n / 2;
    const u32 before = (n & 1) != 0 ? h : h - 1;  // elements before the middle
    const u32 mid = f + before;
    const u32 k = KeyOf(data + static_cast<std::size_t>(mid) * size);
    const bool below = Less(key, k);
    if (!below && !Less(k, key)) {
      *at = mid;
      return 1;
    }
    f = below ? f : mid + 1;
    n = below ? before : h;
  }
  if (n == 1) {
    const u32 k = KeyOf(data + static_cast<std::size_t>(f) * size);
    if (Less(k, key)) {
      ++f;
    } else if (!Less(key, k)) {
      *at = f;
      return 1;
    }
  }
  *at = f;
  return 0;
}

}  // namespace

u32 TOOsarray::u32_GetKeyAt(u32 index) const { return KeyOf(TOOarray::p_GetValAt(index)); }

u32 TOOsarray::b_Find(u32 key, void** position) const {
  const u8* data = static_cast<const u8*>(mp_Data);
  u32 at;
  const u32 found = mu32_FloatKeys ? Bisect<LessFloat>(data, mu32_ElemSize, mu32_Count, key, &at)
                                   : Bisect<LessUnsigned>(data, mu32_ElemSize, mu32_Count, key, &at);
  *position = TOOarray::p_GetValAt(at);
  return found;
}

u32 TOOsarray::u32_IndexOf(const void* element) const {
  return static_cast<u32>((static_cast<const u8*>(element) - static_cast<const u8*>(mp_Data)) / mu32_ElemSize);
}

void* TOOsarray::p_Find(u32 key, u32* index) const {
  void* at;
  if (!b_Find(key, &at)) {
    if (index != nullptr) *index = kTOO_BadIndex;
    return nullptr;
  }
  if (index != nullptr) *index = u32_IndexOf(at);
  return static_cast<u8*>(at) + 4;
}

void* TOOsarray::p_Add(u32 key, const void* payload) {
  const u32 payloadSize = mu32_ElemSize - 4;
  u32 index;
  if (mu32_FastMode) {
    index = x_Add(nullptr);
  } else {
    void* at;
    if (b_Find(key, &at)) {
      u8* e = static_cast<u8*>(at);
      if (payload != nullptr) std::memmove(e + 4, payload, payloadSize);
      return e + 4;
    }
    index = x_InsertBefore(u32_IndexOf(at), nullptr);
  }
  if (index == kTOO_BadIndex) return nullptr;
  u8* e = static_cast<u8*>(TOOarray::p_GetValAt(index));
  std::memcpy(e, &key, 4);
  if (payload != nullptr) std::memcpy(e + 4, payload, payloadSize);
  return e + 4;
}

void TOOsarray::Remove(u32 key) {
  u32 index;
  if (p_Find(key, &index) != nullptr) RemoveAtOrdered(index);
}

void TOOsarray::Sort() {
  if (mu32_Count > 1)
    std::qsort(mp_Data, mu32_Count, mu32_ElemSize, mu32_FloatKeys ? SortCompare<LessFloat> : SortCompare<LessUnsigned>);
}

void TOOsarray::SetFastMode(u32 on) {
  if (!on) Sort();
  mu32_FastMode = on ? 1 : 0;
}
