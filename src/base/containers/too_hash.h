// TOOhash: an open-addressing hash table with linear probing.
//
// K is the key type, V the value type and N the key size the hash reads:
// - N = 4: integer keys (up to 32 bits) and pointer keys. The key's 32-bit
//   value k goes through h = k * 0x7FFF - 1; h ^= h >> 12; h *= 5;
//   h ^= h >> 4; h *= 2057; h ^= h >> 16. A pointer key contributes its low
//   32 bits xor its high 32 bits, which is the address itself for every
//   engine (arena or static) address.
// - any other N: the one-at-a-time hash over the first N bytes of the key.
// The home slot is hash & mask; probing steps to the next slot.
//
// The slots live in a TOOvector (engine arena); their count is a power of
// two, at least 8, and a slot is free when its key equals the empty key given
// to Create. The table grows to twice its slots before an insertion that
// finds more than three quarters of them used, so at least one slot is always
// free. Removal shifts the following entries of a probe run back, leaving no
// tombstones.
//
// Keys and values are copied bitwise (they must be trivially copyable).
// Keys compare with == when K has it, else byte by byte. A table cannot be
// copied; swap exchanges two tables (that share an empty key).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/containers/too_array.h"
#include "base/containers/too_vector.h"
#include "platform/sys/checked.h"
#include "platform/sys/types.h"

// The hash of a key's 32-bit value, used by tables with N = 4.
inline u32 TOO_u32_HashWord(u32 k) {
  u32 h = k * 0x7FFFu - 1u;
  h ^= h >> 12;
  h *= 5u;
  h ^= h >> 4;
  h *= 2057u;
  h ^= h >> 16;
  return h;
}

// The one-at-a-time hash of n bytes.
inline u32 TOO_u32_HashBytes(const void* p, u32 n) {
  const u8* b = static_cast<const u8*>(p);
  u32 h = 0;
  for (u32 i = 0; i < n; ++i) {
    h += b[i];
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

template <class K, class V, u32 N>
class TOOhash {
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                "hash-table keys and values are copied bitwise");
  static_assert(N == 4 ? std::is_pointer_v<K> || ((std::is_integral_v<K> || std::is_enum_v<K>) && sizeof(K) <= 4)
                       : N <= sizeof(K),
                "N = 4 takes integer and pointer keys; other sizes hash the key's first N bytes");

 public:
  struct Element {
    V value;
    K key;
  };

  TOOhash() = default;
  TOOhash(const TOOhash&) = delete;
  TOOhash& operator=(const TOOhash&) = delete;

  static u32 u32_Hash(const K& key) {
    if constexpr (N == 4) {
      if constexpr (std::is_pointer_v<K>) {
        const u64 v = reinterpret_cast<std::uintptr_t>(key);
        return TOO_u32_HashWord(static_cast<u32>(v) ^ static_cast<u32>(v >> 32));
      } else {
        return TOO_u32_HashWord(static_cast<u32>(key));
      }
    } else {
      return TOO_u32_HashBytes(&key, N);
    }
  }

  // 2^bits slots (bits below 3 become 3), all free. Returns 0 when the slots
  // cannot be had; the table then has no slots (lookups find nothing and
  // insertions are refused) until a later Create succeeds.
  u32 Create(u32 bits, K emptyKey) {
    if (bits < 3) bits = 3;
    if (bits > 31) bits = 31;
    const u32 slots = 1u << bits;
    m_EmptyKey = emptyKey;
    if (mo_Slots.u32_GetCount() >= slots) {
      mo_Slots.PrivateSetSize(slots);
    } else if (!mo_Slots.SetSize(slots)) {
      mo_Slots.Destroy();
      mu32_Used = mu32_Log2 = mu32_Mask = 0;
      return 0;
    }
    mu32_Log2 = bits;
    mu32_Mask = slots - 1;
    Empty();
    return 1;
  }
  void Empty() {
    for (Element& e : mo_Slots) e.key = m_EmptyKey;
    mu32_Used = 0;
  }
  void Clear() { Empty(); }

  // 1 when the key is new, 0 when it was present (its value is replaced).
  // Refused with 0 (nothing stored): the empty key, a table without slots,
  // and a new key that would take the last free slot of a table that cannot
  // grow.
  u32 bAddValue(K key, V value) {
    if (mo_Slots.u32_GetCount() == 0 || Same(key, m_EmptyKey)) {
      sys::ReportFault("TOOhash::bAddValue: no slots, or the empty key");
      return 0;
    }
    if (u32_GetSlotCount() * 3ull < mu32_Used * 4ull && !Grow() && mu32_Used + 1 >= u32_GetSlotCount()) {
      if (V* p = getPtrValue(key)) *p = value;
      return 0;
    }
    if (!bInsert(key, value, nullptr)) return 0;
    ++mu32_Used;
    return 1;
  }
  // Probes from the home slot: at the key the value is replaced (0), at a
  // free slot key and value are stored (1); the slot is reported either way.
  // The used count is the caller's.
  u32 bInsert(K key, V value, u32* slot) {
    for (u32 i = u32_Hash(key) & mu32_Mask;; i = (i + 1) & mu32_Mask) {
      Element& e = mo_Slots[i];
      if (Same(e.key, m_EmptyKey)) {
        e.key = key;
        e.value = value;
        if (slot != nullptr) *slot = i;
        return 1;
      }
      if (Same(e.key, key)) {
        e.value = value;
        if (slot != nullptr) *slot = i;
        return 0;
      }
    }
  }
  u32 bGetValue(K key, V* out) const {
    const u32 i = u32_FindSlot(key);
    if (i == kTOO_BadIndex) return 0;
    *out = mo_Slots[i].value;
    return 1;
  }
  V* getPtrValue(K key) const {
    const u32 i = u32_FindSlot(key);
    return i == kTOO_BadIndex ? nullptr : &mo_Slots[i].value;
  }
  u32 bFind(K key) const { return u32_FindSlot(key) != kTOO_BadIndex; }
  u32 bRemoveValue(K key) {
    const u32 i = u32_FindSlot(key);
    if (i == kTOO_BadIndex) return 0;
    RemoveWithoutCheck(i);
    return 1;
  }
  // Frees slot i and shifts back every later entry of the probe run whose
  // home slot allows it, so that no lookup stops early at the new gap.
  void RemoveWithoutCheck(u32 i) {
    mo_Slots[i].key = m_EmptyKey;
    u32 gap = i;
    for (u32 j = (i + 1) & mu32_Mask; !Same(mo_Slots[j].key, m_EmptyKey); j = (j + 1) & mu32_Mask) {
      const u32 h = u32_Hash(mo_Slots[j].key) & mu32_Mask;
      const bool gapInRun = h <= j ? (h <= gap && gap <= j) : (gap >= h || gap <= j);
      if (j != h && gapInRun) {
        mo_Slots[gap] = mo_Slots[j];
        mo_Slots[j].key = m_EmptyKey;
        gap = j;
      }
    }
    --mu32_Used;
  }

  // The first slot holding a key, or kTOO_BadIndex.
  u32 GetFirstIterator() const { return GetNextFrom(0); }
  // The next slot after `slot` holding a key, or kTOO_BadIndex.
  u32 GetNextIterator(u32 slot) const { return GetNextFrom(slot + 1); }
  const K& GetKey(u32 slot) const { return mo_Slots[slot].key; }
  V& GetValue(u32 slot) const { return mo_Slots[slot].value; }

  // Exchanges slots, used count, log2 and mask (the empty keys stay: the two
  // tables must use the same one).
  void swap(TOOhash& other) {
    std::swap(mo_Slots, other.mo_Slots);
    std::swap(mu32_Used, other.mu32_Used);
    std::swap(mu32_Log2, other.mu32_Log2);
    std::swap(mu32_Mask, other.mu32_Mask);
  }

  // Rebuilds the table with twice the slots, re-inserting the entries in
  // slot order. Returns 0 (table unchanged) when the slots cannot be had.
  u32 Grow() {
    if (mu32_Log2 >= 31) return 0;
    TOOhash bigger;
    if (!bigger.Create(mu32_Log2 + 1, m_EmptyKey)) return 0;
    for (const Element& e : mo_Slots)
      if (!Same(e.key, m_EmptyKey)) bigger.bInsert(e.key, e.value, nullptr);
    bigger.mu32_Used = mu32_Used;
    swap(bigger);
    return 1;  // the old slots go with `bigger`
  }

  u32 u32_GetCount() const { return mu32_Used; }
  u32 u32_GetSlotCount() const { return mo_Slots.u32_GetCount(); }
  const K& GetEmptyKey() const { return m_EmptyKey; }

 private:
  static bool Same(const K& a, const K& b) {
    if constexpr (requires { a == b; })
      return a == b;
    else
      return std::memcmp(&a, &b, sizeof(K)) == 0;
  }
  u32 u32_FindSlot(const K& key) const {
    if (mo_Slots.u32_GetCount() == 0) return kTOO_BadIndex;
    for (u32 i = u32_Hash(key) & mu32_Mask;; i = (i + 1) & mu32_Mask) {
      // A free slot ends the run first, so the empty key is never found.
      const K& k = mo_Slots[i].key;
      if (Same(k, m_EmptyKey)) return kTOO_BadIndex;
      if (Same(k, key)) return i;
    }
  }
  u32 GetNextFrom(u32 slot) const {
    for (u32 n = mo_Slots.u32_GetCount(); slot < n; ++slot)
      if (!Same(mo_Slots[slot].key, m_EmptyKey)) return slot;
    return kTOO_BadIndex;
  }

  K m_EmptyKey{};
  TOOvector<Element> mo_Slots;
  u32 mu32_Used = 0;
  u32 mu32_Log2 = 0;
  u32 mu32_Mask = 0;
};
