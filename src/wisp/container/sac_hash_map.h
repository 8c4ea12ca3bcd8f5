// The library's hash map (`SacHashMap`): unsigned integer keys in a fixed
// number of buckets (key mod bucket count), each a chain of entries with
// the newest first.
//
// Record: heap, count, bucket count (fixed at construction), bucket
// array (null until the first insertion), tag. The bucket array is always
// tagged "Wisp::SacHashMap"; entries (key, value, next) take the map's tag,
// "Wisp::HashMapItem" when it is null; the public constructors set
// "Wisp::WispHashMapItem". Keys are 32-bit numbers, or addresses (uintptr_t)
// where a table is keyed by object.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/sys/types.h"
#include "wisp/container/container_memory.h"

namespace Wisp {

template <class K, class V>
class SacHashMap {
  static_assert(std::is_unsigned_v<K>, "keys are unsigned numbers");

 public:
  static constexpr const char* kDefaultTag = "Wisp::HashMapItem";
  static constexpr const char* kPublicTag = "Wisp::WispHashMapItem";
  static constexpr const char* kBucketTag = "Wisp::SacHashMap";

  struct Entry {
    K key;
    V value;
    Entry* p_Next;
  };

  // A bucket count of 0 counts as 1.
  explicit SacHashMap(u32 bucketCount, Allocator* heap = nullptr, const char* tag = kPublicTag)
      : mp_Heap(heap), mu32_BucketCount(bucketCount != 0 ? bucketCount : 1), mpz_Tag(tag) {}
  SacHashMap(const SacHashMap&) = delete;
  SacHashMap& operator=(const SacHashMap&) = delete;
  ~SacHashMap() {
    Clear();
    if (mpp_Buckets != nullptr) container_detail::FreeBlock(mpp_Buckets);
  }

  // Inserts or overwrites; the address of the entry's value, or null when
  // no memory is left (the map unchanged).
  V* Set(K key, const V& value) {
    if (mpp_Buckets == nullptr) {
      mpp_Buckets = container_detail::AllocateElements<Entry*>(mu32_BucketCount, mp_Heap, kBucketTag);
      if (mpp_Buckets == nullptr) return nullptr;
      std::memset(static_cast<void*>(mpp_Buckets), 0, sizeof(Entry*) * mu32_BucketCount);
    }
    Entry*& head = mpp_Buckets[BucketOf(key)];
    for (Entry* e = head; e != nullptr; e = e->p_Next)
      if (e->key == key) {
        e->value = value;
        return &e->value;
      }
    void* block = container_detail::AllocateBlock(sizeof(Entry), alignof(Entry), mp_Heap, Tag());
    if (block == nullptr) return nullptr;
    head = new (block) Entry{key, value, head};
    ++mu32_Count;
    return &head->value;
  }

  // The value of the key, or null.
  V* Find(K key) const {
    if (mpp_Buckets == nullptr) return nullptr;
    for (Entry* e = mpp_Buckets[BucketOf(key)]; e != nullptr; e = e->p_Next)
      if (e->key == key) return &e->value;
    return nullptr;
  }

  // Unlinks and frees the key's entry; true when it was present.
  bool Erase(K key) {
    if (mpp_Buckets == nullptr) return false;
    for (Entry** link = &mpp_Buckets[BucketOf(key)]; *link != nullptr; link = &(*link)->p_Next) {
      Entry* e = *link;
      if (e->key != key) continue;
      *link = e->p_Next;
      Destroy(e);
      --mu32_Count;
      return true;
    }
    return false;
  }

  // Frees every entry of every bucket (the bucket array stays), count 0.
  void Clear() {
    if (mpp_Buckets == nullptr) return;
    for (u32 b = 0; b < mu32_BucketCount; ++b) {
      for (Entry* e = mpp_Buckets[b]; e != nullptr;) {
        Entry* next = e->p_Next;
        Destroy(e);
        e = next;
      }
      mpp_Buckets[b] = nullptr;
    }
    mu32_Count = 0;
  }

  // Calls f(key, value) for every entry, bucket by bucket, each chain from
  // its newest entry.
  template <class F>
  void ForEach(F&& f) const {
    if (mpp_Buckets == nullptr) return;
    for (u32 b = 0; b < mu32_BucketCount; ++b)
      for (Entry* e = mpp_Buckets[b]; e != nullptr; e = e->p_Next) f(e->key, e->value);
  }

  u32 BucketOf(K key) const { return static_cast<u32>(key % mu32_BucketCount); }
  // The newest entry of a bucket (null when empty or not yet allocated).
  const Entry* BucketHead(u32 bucket) const { return mpp_Buckets != nullptr ? mpp_Buckets[bucket] : nullptr; }
  u32 Count() const { return mu32_Count; }
  u32 BucketCount() const { return mu32_BucketCount; }
  const char* Tag() const { return mpz_Tag != nullptr ? mpz_Tag : kDefaultTag; }

 private:
  static void Destroy(Entry* e) {
    e->~Entry();
    container_detail::FreeBlock(e);
  }

  Allocator* mp_Heap;
  u32 mu32_Count = 0;
  u32 mu32_BucketCount;
  Entry** mpp_Buckets = nullptr;
  const char* mpz_Tag;
};

}  // namespace Wisp
