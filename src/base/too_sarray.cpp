/*
 * Keeps fixed-size elements, each a 4-byte key followed by its payload, in key order so that
 * lookups can bisect. b_Find serves the other methods: p_Add inserts at the position it reports on
 * a miss, while p_Find and Remove act on its hits. Fast mode appends without ordering, so searches
 * can be relied on only after Sort or SetFastMode(0).
 */
#include "base/too_sarray.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

u32 KeyOf(const void* element) {
  u32 k;
  std::memcpy(&k, element, 4);
  return k;
}

int CompareUnsigned(u32 a, u32 b) { return a < b ? -1 : a > b ? 1 : 0; }

// Unordered floats (NaN) compare equal to everything.
int CompareFloat(u32 a, u32 b) {
  // The bits are reinterpreted, not converted: key 0x3F800000 compares as 1.0.
  const f32 fa = std::bit_cast<f32>(a);
  const f32 fb = std::bit_cast<f32>(b);
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

int SortUnsigned(const void* a, const void* b) { return CompareUnsigned(KeyOf(a), KeyOf(b)); }
int SortFloat(const void* a, const void* b) { return CompareFloat(KeyOf(a), KeyOf(b)); }

}  // namespace

int TOOsarray::Compare(u32 a, u32 b) const { return mu32_FloatKeys ? CompareFloat(a, b) : CompareUnsigned(a, b); }

u32 TOOsarray::u32_GetKeyAt(u32 index) const { return KeyOf(TOOarray::p_GetValAt(index)); }

// On a miss, f ends at the place where the key belongs. With keys 10, 20, 30 and key 25, the
// middle 20 is too small, so f becomes 2; 30 is larger, so index 2 is reported.
u32 TOOsarray::b_Find(u32 key, void** position) const {
  // f and l are the first and last element still in range, n their number.
  i64 f = 0;
  i64 l = static_cast<i64>(mu32_Count) - 1;
  u32 n = mu32_Count;
  while (l >= f) {
    if (n == 0) break;
    if (n == 1) {
      const int c = Compare(u32_GetKeyAt(static_cast<u32>(f)), key);
      if (c == 0) {
        *position = TOOarray::p_GetValAt(static_cast<u32>(f));
        return 1;
      }
      if (c < 0) ++f;
      break;
    }
    const u32 h = n / 2;
    const bool odd = (n & 1) != 0;
    // An even range uses its lower middle: of 4 elements, index 1, leaving 1 on the left and 2 on
    // the right.
    const i64 mid = f + (odd ? h : h - 1);
    const int c = Compare(key, u32_GetKeyAt(static_cast<u32>(mid)));
    if (c == 0) {
      *position = TOOarray::p_GetValAt(static_cast<u32>(mid));
      return 1;
    }
    if (c < 0) {
      l = mid - 1;
      n = odd ? h : h - 1;
    } else {
      f = mid + 1;
      n = h;
    }
  }
  *position = TOOarray::p_GetValAt(static_cast<u32>(f));
  return 0;
}

void* TOOsarray::p_Find(u32 key, u32* index) const {
  void* at;
  if (!b_Find(key, &at)) {
    if (index != nullptr) *index = kTOO_BadIndex;
    return nullptr;
  }
  if (index != nullptr)
    *index = static_cast<u32>((static_cast<u8*>(at) - static_cast<u8*>(mp_Data)) / mu32_ElemSize);
  return static_cast<u8*>(at) + 4;
}

void* TOOsarray::p_Add(u32 key, const void* payload) {
  const u32 payloadSize = mu32_ElemSize - 4;
  if (mu32_FastMode) {
    const u32 i = x_Add(nullptr);
    if (i == kTOO_BadIndex) return nullptr;
    u8* e = static_cast<u8*>(TOOarray::p_GetValAt(i));
    std::memcpy(e, &key, 4);
    if (payload != nullptr) std::memcpy(e + 4, payload, payloadSize);
    return e + 4;
  }
  void* at;
  if (b_Find(key, &at)) {
    u8* e = static_cast<u8*>(at);
    // memmove allows a payload pointer into this same element, such as one p_Find returned.
    if (payload != nullptr) std::memmove(e + 4, payload, payloadSize);
    return e + 4;
  }
  // Work with the index: appending may move the storage.
  const u32 pos = static_cast<u32>((static_cast<u8*>(at) - static_cast<u8*>(mp_Data)) / mu32_ElemSize);
  if (x_Add(nullptr) == kTOO_BadIndex) return nullptr;
  u8* e = static_cast<u8*>(TOOarray::p_GetValAt(pos));
  // mu32_Count already includes the new element: inserting at 1 among 3 moves 4 - 1 - 1 = 2
  // elements up.
  std::memmove(e + mu32_ElemSize, e, static_cast<std::size_t>(mu32_Count - 1 - pos) * mu32_ElemSize);
  std::memcpy(e, &key, 4);
  if (payload != nullptr) std::memcpy(e + 4, payload, payloadSize);
  return e + 4;
}

void TOOsarray::Remove(u32 key) {
  u32 index;
  if (p_Find(key, &index) != nullptr) RemoveAtOrdered(index);
}

void TOOsarray::Sort() {
  if (mu32_Count > 1) std::qsort(mp_Data, mu32_Count, mu32_ElemSize, mu32_FloatKeys ? SortFloat : SortUnsigned);
}

void TOOsarray::SetFastMode(u32 on) {
  // Fast-mode appends skip the duplicate check, so equal keys survive the sort and b_Find may hit
  // any of them.
  if (!on) Sort();
  mu32_FastMode = on ? 1 : 0;
}
