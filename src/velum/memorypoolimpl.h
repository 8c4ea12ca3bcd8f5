// Typed, chunked free-list pools. A pool either grows by itself in chunks of
// a recurrent size (the small typed values) or is filled only by chunks the
// package reader reserves in exact numbers (the library's classes); the pool
// manager lists every pool so the engine can set them up and tear them down
// together. Objects are 16-byte aligned and their size a multiple of 16.
#pragma once

#include "velum/vector.h"

namespace velum {

class MemoryPoolImpl {
 public:
  struct Chunk {
    char* begin = nullptr;
    char* end = nullptr;
    void* m_nextObject = nullptr;  // head of the free list
    Int32 m_objectCount = 0;
    Int32 m_maxObjectCount = 0;
    UInt64* m_used = nullptr;  // one bit per object, set while it is allocated (after `end`, in the block)
  };

  static constexpr UInt32 kAlignment = 16;

  // Stores the fields and appends the pool to the pool manager's list.
  MemoryPoolImpl(UInt32 objectSize, UInt8 reservedPool, UInt32 recurrentChunkSize, const char* label);
  MemoryPoolImpl(const MemoryPoolImpl&) = delete;
  MemoryPoolImpl& operator=(const MemoryPoolImpl&) = delete;
  virtual ~MemoryPoolImpl();

  void CreateChunkList();
  void DestroyChunkList();
  // Adds a chunk of n objects (n = 0 does nothing); false when the hook gives
  // no memory for it (the pool then stays as it was).
  bool AllocateChunk(UInt32 n);
  // One object, or null when the pool cannot serve it (after a report).
  void* Allocate();
  void Free(void* object);
  bool Contains(const void* object) const;
  void ReleaseEmptyChunks();
  // False when the object is not an allocated object of the chunk (freed
  // already, or not at an object's start).
  bool EnsureObjectWasNotFreed(const Chunk& chunk, const void* object) const;

  bool IsEnabled() const { return m_isEnabled; }
  // The package reader's switch: a reserved pool serves only while enabled.
  void SetEnabled(bool enabled) { m_isEnabled = enabled; }
  bool HasChunkList() const { return m_chunks != nullptr; }
  UInt32 GetTypeSize() const { return m_typeSize; }
  UInt32 GetRecurrentChunkSize() const { return m_recurrentChunkSize; }
  UInt8 GetReservedPoolFlag() const { return m_reservedPool; }
  const char* GetLabel() const { return m_label; }
  std::size_t GetChunkCount() const { return m_chunks != nullptr ? m_chunks->size() : 0; }
  const Chunk* GetChunk(std::size_t i) const { return (*m_chunks)[i]; }
  MemoryPoolImpl* GetNext() const { return m_next; }

  // The class-level allocation of a pooled class: from the pool while it is
  // enabled, else (and when the pool cannot serve) through the allocation hook.
  void* AllocateObject(std::size_t size);
  // The class-level deallocation: to the pool when it holds the object, else
  // through the free hook; null is ignored.
  void FreeObject(void* object);

 private:
  friend class MemoryPoolManager;
  void FreeChunk(std::size_t index);

  Vector<Chunk*>* m_chunks = nullptr;
  bool m_isEnabled = false;
  UInt8 m_reservedPool = 0;
  UInt32 m_recurrentChunkSize = 0;
  UInt32 m_typeSize = 0;
  const char* m_label = nullptr;
  MemoryPoolImpl* m_next = nullptr;
};

// The typed pool of one class (adds nothing but the type).
template <class T>
class MemoryPool : public MemoryPoolImpl {
 public:
  MemoryPool(UInt8 reservedPool, UInt32 recurrentChunkSize, const char* label)
      : MemoryPoolImpl(static_cast<UInt32>(sizeof(T)), reservedPool, recurrentChunkSize, label) {}
};

class MemoryPoolManager {
 public:
  void Add(MemoryPoolImpl* object);
  bool VerifyAdded(const MemoryPoolImpl* object) const;
  // Also unlinks a pool (a pool that goes away before the end of the process).
  void Remove(MemoryPoolImpl* object);
  void Initialize();
  void ReleaseAllEmptyChunks();
  void Shutdown();
  MemoryPoolImpl* GetFirst() const { return m_first; }

  static MemoryPoolManager& Get();

 private:
  MemoryPoolImpl* m_first = nullptr;
  MemoryPoolImpl* m_last = nullptr;
};

}  // namespace velum

// Class-level allocation of a pooled class from its static pool.
// The allocation answers null (no exception) when neither serves.
#define VELUM_POOLED_CLASS(pool)                                                                 \
  static void* operator new(std::size_t size) noexcept { return (pool).AllocateObject(size); } \
  static void operator delete(void* object) { (pool).FreeObject(object); }
