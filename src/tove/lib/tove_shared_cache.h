// The shared-resource set: caches that let players share textures,
// gradients, file buffers and font descriptors. Each cache is a map of 37
// chained buckets (the bucket array taken from the stub at the first
// insertion) under a mutex of its own; entries are counted atomically, so a
// handle may be released on any thread. The set exists between the
// library's first successful start and its last stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/sys/types.h"
#include "tove/lib/tove_containers.h"
#include "tove/lib/tove_gradient.h"
#include "tove/lib/tove_interfaces.h"
#include "tove/lib/tove_memory.h"
#include "tove/lib/wisp_clock.h"

namespace tove {

// Hash rules: an 8-bit string key as h = h * 33 + c over its characters
// taken as signed bytes; a gradient description by GradientInfo::u32_Hash;
// an address by its value. The bucket is the hash modulo 37.
u32 u32_HashKey(const String& key);
inline u32 u32_HashKey(const GradientInfo& key) { return key.u32_Hash(); }
inline u32 u32_HashKey(uintptr_t key) { return static_cast<u32>(key); }

constexpr u32 kCacheBuckets = 37;

// A map of 37 chained buckets; nodes and the bucket array come from the
// stub. Not locked: its owner holds the lock.
template <class Key, class Value>
class BucketMap {
 public:
  BucketMap() = default;
  ~BucketMap() {
    if (mp_Buckets == nullptr) return;
    for (u32 b = 0; b < kCacheBuckets; ++b) {
      while (mp_Buckets[b] != nullptr) RemoveNode(&mp_Buckets[b]);
    }
    DefaultContainerInterface::Free(mp_Buckets);
  }
  BucketMap(const BucketMap&) = delete;
  BucketMap& operator=(const BucketMap&) = delete;

  Value* p_Find(const Key& key) {
    Node** link = pp_Link(key);
    return link != nullptr && *link != nullptr ? &(*link)->value : nullptr;
  }
  // False when the stub gave no memory.
  bool b_Insert(const Key& key, Value value) {
    if (mp_Buckets == nullptr) {
      void* memory = DefaultContainerInterface().Allocate(kCacheBuckets * sizeof(Node*), TOVE_SOURCE_LOCATION);
      if (memory == nullptr) return false;
      mp_Buckets = static_cast<Node**>(memory);
      for (u32 b = 0; b < kCacheBuckets; ++b) mp_Buckets[b] = nullptr;
    }
    StubPtr<Node> node = MakeStub<Node>(nullptr, TOVE_SOURCE_LOCATION, Node{key, std::move(value), nullptr});
    if (!node) return false;
    Node*& head = mp_Buckets[u32_HashKey(key) % kCacheBuckets];
    node->next = head;
    head = node.release();
    return true;
  }
  // Removes the key's node when its value is `value`.
  bool b_Remove(const Key& key, const Value& value) {
    Node** link = pp_Link(key);
    if (link == nullptr || *link == nullptr || !((*link)->value == value)) return false;
    RemoveNode(link);
    return true;
  }

 private:
  struct Node {
    Key key;
    Value value;
    Node* next;
  };
  Node** pp_Link(const Key& key) {
    if (mp_Buckets == nullptr) return nullptr;
    Node** link = &mp_Buckets[u32_HashKey(key) % kCacheBuckets];
    while (*link != nullptr && !((*link)->key == key)) link = &(*link)->next;
    return link;
  }
  static void RemoveNode(Node** link) {
    StubPtr<Node> node(*link);
    *link = node->next;
  }

  Node** mp_Buckets = nullptr;
};

template <class Key, class Payload>
class SharedCache;

// A shared entry: the handle count, the key and what was loaded for it.
template <class Key, class Payload>
struct SharedEntry {
  SharedEntry(SharedCache<Key, Payload>* cache, const Key& key) : mp_Cache(cache), m_Key(key) {}
  std::atomic<i32> mi32_Count{0};
  SharedCache<Key, Payload>* mp_Cache;
  Key m_Key;
  Payload m_Payload;
};

// Holds one count on an entry; releases it when it goes or takes another.
template <class Key, class Payload>
class SharedHandle {
 public:
  using Entry = SharedEntry<Key, Payload>;
  SharedHandle() = default;
  ~SharedHandle() { Reset(nullptr); }
  SharedHandle(const SharedHandle&) = delete;
  SharedHandle& operator=(const SharedHandle&) = delete;

  Entry* p_Get() const { return mp_Entry; }
  Payload* operator->() const { return &mp_Entry->m_Payload; }
  explicit operator bool() const { return mp_Entry != nullptr; }
  // Takes a count on `entry` (null: none) and releases the previous one.
  void Reset(Entry* entry) {
    if (entry == mp_Entry) return;
    if (entry != nullptr) entry->mi32_Count.fetch_add(1);
    Adopt(entry);
  }
  // Takes over a count already taken on `entry` and releases the previous
  // one.
  void Adopt(Entry* entry) {
    Entry* previous = std::exchange(mp_Entry, entry);
    if (previous != nullptr) previous->mp_Cache->Release(previous);
  }

 private:
  Entry* mp_Entry = nullptr;
};

template <class Key, class Payload>
class SharedCache {
 public:
  using Entry = SharedEntry<Key, Payload>;
  using Handle = SharedHandle<Key, Payload>;

  // Looks the key up; a missing entry is made and loaded by
  // `load(Entry&) -> Result`, which fills its payload. A failed load gives the
  // loader's result and leaves the handle empty; otherwise the handle holds
  // the entry and the result is 0. An entry whose count has fallen to 0 is
  // on its way out: it leaves the map and a fresh one is loaded.
  template <class Loader>
  Result Acquire(const Key& key, Handle& handle, Loader&& load) {
    Entry* entry = nullptr;
    {
      ToveWisp::MutexScope lock(m_Mutex);
      Entry** found = m_Map.p_Find(key);
      if (found != nullptr) {
        // A count is taken only while another is held: an entry whose count
        // reached 0 is being destroyed by the thread that released it.
        entry = *found;
        i32 count = entry->mi32_Count.load();
        while (count > 0 && !entry->mi32_Count.compare_exchange_weak(count, count + 1)) {
        }
        if (count > 0) {
          handle.Adopt(entry);
          return 0;
        }
        m_Map.b_Remove(key, entry);
      }
      StubPtr<Entry> fresh = MakeStub<Entry>(nullptr, TOVE_SOURCE_LOCATION, this, key);
      if (!fresh) {
        handle.Adopt(nullptr);
        return -2;
      }
      const Result loaded = load(*fresh);
      if (!loaded.IsSuccess()) {
        handle.Adopt(nullptr);
        return loaded;
      }
      if (!m_Map.b_Insert(key, fresh.get())) {
        handle.Adopt(nullptr);
        return -2;
      }
      fresh->mi32_Count.store(1);
      handle.Adopt(fresh.release());
    }
    return 0;
  }

  // Drops one count; the last removes the entry from the map and destroys
  // it (its payload gives back what it holds).
  void Release(Entry* entry) {
    if (entry->mi32_Count.fetch_sub(1) != 1) return;
    {
      ToveWisp::MutexScope lock(m_Mutex);
      m_Map.b_Remove(entry->m_Key, entry);
    }
    StubPtr<Entry> dying(entry);
  }

 private:
  ToveWisp::Mutex m_Mutex;
  BucketMap<Key, Entry*> m_Map;
};

// What the caches hold: a host object, released through the factory that
// made it.
template <class T, void (Factory::*Release)(T*)>
struct FactoryPayload {
  FactoryPayload() = default;
  ~FactoryPayload() {
    if (p_Factory != nullptr && p_Object != nullptr) (p_Factory->*Release)(p_Object);
  }
  FactoryPayload(const FactoryPayload&) = delete;
  FactoryPayload& operator=(const FactoryPayload&) = delete;
  Factory* p_Factory = nullptr;
  T* p_Object = nullptr;
};
using TexturePayload = FactoryPayload<Texture, &Factory::ReleaseTexture>;
using GradientPayload = FactoryPayload<Gradient, &Factory::ReleaseGradient>;

// A counted file buffer; its address is registered as owned by its entry
// while it lives.
struct FileBufferPayload {
  FileBufferPayload() = default;
  ~FileBufferPayload();
  FileBufferPayload(const FileBufferPayload&) = delete;
  FileBufferPayload& operator=(const FileBufferPayload&) = delete;
  StubBlock m_Buffer;
  u32 u32_Size = 0;
  // The entry registered as the buffer's owner, null before.
  SharedEntry<String, FileBufferPayload>* p_Owner = nullptr;
};

// A font descriptor, made and released by the font layer.
struct FontPayload {
  FontPayload() = default;
  ~FontPayload() {
    if (pfn_Release != nullptr) pfn_Release(p_Descriptor);
  }
  FontPayload(const FontPayload&) = delete;
  FontPayload& operator=(const FontPayload&) = delete;
  void* p_Descriptor = nullptr;
  void (*pfn_Release)(void* descriptor) = nullptr;
};

using TextureCache = SharedCache<String, TexturePayload>;
using GradientCache = SharedCache<GradientInfo, GradientPayload>;
using FileBufferCache = SharedCache<String, FileBufferPayload>;
using FontCache = SharedCache<String, FontPayload>;
using FileBufferEntry = FileBufferCache::Entry;

class SharedResources {
 public:
  explicit SharedResources(Factory* factory) : mp_Factory(factory) {}
  SharedResources(const SharedResources&) = delete;
  SharedResources& operator=(const SharedResources&) = delete;

  // Made by the library's first successful start (with the installed
  // factory), destroyed by its last stop.
  static bool b_Create(Factory* factory);
  static void Destroy();
  // The set; reported ("Singleton access before initialization.") and null
  // outside its span.
  static SharedResources* p_Get();

  // The texture of a file id: the factory's CreateTexture, then Load. -14
  // without a texture, -1 when Load fails (each logged at level 8).
  Result AcquireTexture(const String& fileId, TextureCache::Handle& handle);
  // A file buffer, filled by `load(FileBufferPayload&, const String&)` (the
  // movie loader's file read); on success its address is registered in the
  // buffer-owner cache.
  template <class Loader>
  Result AcquireFileBuffer(const String& fileId, FileBufferCache::Handle& handle, Loader&& load) {
    return m_FileBuffers.Acquire(fileId, handle, [&](FileBufferEntry& entry) -> Result {
      const Result loaded = load(entry.m_Payload, entry.m_Key);
      if (!loaded.IsSuccess()) return loaded;
      return b_RegisterOwner(entry) ? Result(0) : Result(-2);
    });
  }
  // The image form of a file buffer: the texture of the same id gives its
  // size, then `makeBitmap(width, height, payload) -> bool` lets the kit
  // player make its bitmap in the payload; any failure gives -1.
  template <class MakeBitmap>
  Result AcquireImageBuffer(const String& fileId, FileBufferCache::Handle& handle, MakeBitmap&& makeBitmap) {
    return AcquireFileBuffer(fileId, handle, [&](FileBufferPayload& payload, const String& key) -> Result {
      // A handle of the loader's own, released when the image is made.
      TextureCache::Handle texture;
      u32 width = 0;
      u32 height = 0;
      if (!AcquireTexture(key, texture).IsSuccess()) return -1;
      if (!texture->p_Object->GetSize(&width, &height).IsSuccess()) return -1;
      return makeBitmap(width, height, payload) ? Result(0) : Result(-1);
    });
  }
  // The entry that owns a buffer, and 0; -1 when none does.
  Result FindBufferOwner(const void* buffer, FileBufferEntry** owner);

  TextureCache& GetTextures() { return m_Textures; }
  GradientCache& GetGradients() { return m_Gradients; }
  FileBufferCache& GetFileBuffers() { return m_FileBuffers; }
  FontCache& GetFonts() { return m_Fonts; }

 private:
  friend struct FileBufferPayload;
  bool b_RegisterOwner(FileBufferEntry& entry);
  void UnregisterOwner(const FileBufferPayload& payload);

  Factory* mp_Factory;
  FontCache m_Fonts;
  FileBufferCache m_FileBuffers;
  ToveWisp::Mutex m_OwnersMutex;
  BucketMap<uintptr_t, FileBufferEntry*> m_BufferOwners;
  GradientCache m_Gradients;
  TextureCache m_Textures;
  // The page registry is empty in this system (no page pools).
};

}  // namespace tove
