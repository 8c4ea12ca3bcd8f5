/*
 * Serves objects of one size per pool from chunks, where free objects are linked through their own
 * first bytes. Each pool enters the manager's list on construction; Initialize then gives the
 * pools their chunk lists, without which Allocate fails, and Shutdown frees the empty chunks and
 * drops the lists. AllocateObject falls back to the heap hook when its pool cannot serve, and
 * FreeObject tells the two origins apart by address.
 */
#include "velum/memorypoolimpl.h"

namespace velum {

// A growing pool starts enabled; one with a recurrent size of 0 stays off until AllocateChunk or
// SetEnabled turns it on.
MemoryPoolImpl::MemoryPoolImpl(UInt32 objectSize, UInt8 reservedPool, UInt32 recurrentChunkSize, const char* label)
    : m_isEnabled(recurrentChunkSize != 0),
      m_reservedPool(reservedPool),
      m_recurrentChunkSize(recurrentChunkSize),
      m_typeSize((objectSize + (kAlignment - 1)) / kAlignment * kAlignment),
      m_label(label) {
  // The size is a divisor in the slot arithmetic and a free object must hold a pointer, so it
  // cannot stay 0.
  if (m_typeSize == 0) m_typeSize = kAlignment;
  MemoryPoolManager::Get().Add(this);
}

MemoryPoolImpl::~MemoryPoolImpl() {
  VELUM_ASSERT(m_chunks == 0);
  MemoryPoolManager::Get().Remove(this);
}

void MemoryPoolImpl::CreateChunkList() {
  if (!VELUM_CHECK(m_chunks == 0)) return;
  m_chunks = New<Vector<Chunk*>>();
}

void MemoryPoolImpl::DestroyChunkList() {
  if (!VELUM_CHECK(m_chunks != 0)) return;
  if (!VELUM_CHECK(m_chunks->empty())) return;  // objects still live in the chunks: keep them
  Delete(m_chunks);
  m_chunks = nullptr;
}

bool MemoryPoolImpl::AllocateChunk(UInt32 n) {
  if (n == 0) return true;
  if (!VELUM_CHECK(m_chunks != 0)) return false;
  const std::size_t bytes = static_cast<std::size_t>(n) * m_typeSize;
  // The in-use bits follow the objects, so a free checks its object in
  // constant time (a walk of the free list made removing a package quadratic).
  const std::size_t words = (static_cast<std::size_t>(n) + 63) / 64;
  char* block = static_cast<char*>(Alloc(bytes + words * sizeof(UInt64)));
  Chunk* chunk = New<Chunk>();
  // Room in the list is reserved before anything is changed, so the push_back below has its place.
  // Either pointer may be null on the failure path, as both frees ignore null.
  if (block == nullptr || chunk == nullptr || !m_chunks->reserve(m_chunks->size() + 1)) {
    // Refused: the pool stays as it was.
    velum::Free(block);
    Delete(chunk);
    return false;
  }
  chunk->begin = block;
  chunk->end = block + bytes;
  chunk->m_nextObject = block;
  chunk->m_objectCount = 0;
  chunk->m_maxObjectCount = static_cast<Int32>(n);
  chunk->m_used = reinterpret_cast<UInt64*>(block + bytes);
  for (std::size_t w = 0; w < words; ++w) chunk->m_used[w] = 0;
  m_chunks->push_back(chunk);
  VELUM_ASSERT((m_typeSize % sizeof(UInt32*)) == 0);
  // Links the objects in address order; the last one holds null, which ends the free list.
  for (UInt32 i = 0; i < n; ++i) {
    char* object = block + static_cast<std::size_t>(i) * m_typeSize;
    void* next = i + 1 < n ? object + m_typeSize : nullptr;
    *reinterpret_cast<void**>(object) = next;
  }
  m_isEnabled = true;
  return true;
}

void* MemoryPoolImpl::Allocate() {
  VELUM_ASSERT(m_isEnabled);
  if (!VELUM_CHECK(m_chunks != 0)) return nullptr;
  Chunk* chunk = nullptr;
  if (m_recurrentChunkSize != 0) {
    // Goes from the newest chunk to the oldest and adds a chunk only when none has a free object.
    for (std::size_t i = m_chunks->size(); i-- > 0;) {
      if ((*m_chunks)[i]->m_nextObject != nullptr) {
        chunk = (*m_chunks)[i];
        break;
      }
    }
    if (chunk == nullptr) {
      if (!AllocateChunk(m_recurrentChunkSize)) return nullptr;
      chunk = m_chunks->back();
    }
  } else {
    // A reserved pool draws from its newest chunk alone. Once that is full the checks below report
    // it and return null.
    if (!VELUM_CHECK(!m_chunks->empty())) return nullptr;
    chunk = m_chunks->back();
  }
  if (!VELUM_CHECK(chunk->m_objectCount < chunk->m_maxObjectCount)) return nullptr;
  if (!VELUM_CHECK(chunk->m_nextObject != 0)) return nullptr;
  void* object = chunk->m_nextObject;
  chunk->m_nextObject = *static_cast<void**>(object);
  ++chunk->m_objectCount;
  // With 32-byte objects, an offset of 2080 is slot 65, which is bit 1 of word 1.
  const std::size_t slot = static_cast<std::size_t>(static_cast<char*>(object) - chunk->begin) / m_typeSize;
  chunk->m_used[slot / 64] |= UInt64{1} << (slot % 64);
  return object;
}

void MemoryPoolImpl::Free(void* object) {
  if (!VELUM_CHECK(m_chunks != 0)) return;
  if (!VELUM_CHECK(!m_chunks->empty())) return;
  std::size_t index = m_chunks->size();
  Chunk* chunk = nullptr;
  // Finds the owning chunk by address range; index keeps its position for FreeChunk below.
  while (index-- > 0) {
    Chunk* candidate = (*m_chunks)[index];
    VELUM_CHECK_AS(candidate != 0, "chunk != 0");
    if (candidate != nullptr && object >= candidate->begin && object < candidate->end) {
      chunk = candidate;
      break;
    }
  }
  if (chunk == nullptr) {
    VELUM_ASSERT(false);
    return;
  }
  // A second free of the same object would link it into the list twice.
  if (!VELUM_CHECK(EnsureObjectWasNotFreed(*chunk, object))) return;
  const std::size_t slot = static_cast<std::size_t>(static_cast<char*>(object) - chunk->begin) / m_typeSize;
  chunk->m_used[slot / 64] &= ~(UInt64{1} << (slot % 64));
  *static_cast<void**>(object) = chunk->m_nextObject;
  chunk->m_nextObject = object;
  --chunk->m_objectCount;
  // A reserved chunk goes back with its last object, while a growing pool keeps empty chunks until
  // ReleaseEmptyChunks.
  if (m_recurrentChunkSize == 0 && chunk->m_objectCount == 0) FreeChunk(index);
}

bool MemoryPoolImpl::Contains(const void* object) const {
  if (m_chunks == nullptr) return false;
  for (std::size_t i = m_chunks->size(); i-- > 0;) {
    const Chunk* chunk = (*m_chunks)[i];
    if (object >= chunk->begin && object < chunk->end) return true;
  }
  return false;
}

void MemoryPoolImpl::ReleaseEmptyChunks() {
  if (m_chunks == nullptr) return;
  std::size_t i = 0;
  while (i < m_chunks->size()) {
    // Freeing a chunk moves the next one into position i, so i advances only past a chunk that is
    // kept.
    if ((*m_chunks)[i]->m_objectCount == 0)
      FreeChunk(i);
    else
      ++i;
  }
}

bool MemoryPoolImpl::EnsureObjectWasNotFreed(const Chunk& chunk, const void* object) const {
  const std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(object) - chunk.begin);
  // An address inside an object is refused: with 32-byte objects, offset 40 leaves 8.
  if (offset % m_typeSize != 0) return false;
  const std::size_t slot = offset / m_typeSize;
  return (chunk.m_used[slot / 64] >> (slot % 64) & 1) != 0;
}

void MemoryPoolImpl::FreeChunk(std::size_t index) {
  Chunk* chunk = (*m_chunks)[index];
  // The in-use bits lie in the same block, so this one free returns them too.
  velum::Free(chunk->begin);
  Delete(chunk);
  m_chunks->erase(index);
}

void* MemoryPoolImpl::AllocateObject(std::size_t size) {
  // A derived class larger than the pool's objects never takes a pool slot.
  if (m_isEnabled && size <= m_typeSize) {
    if (void* object = Allocate()) return object;
    // The pool could not serve (a reserved chunk already full, no chunk, or
    // no memory for a new chunk): the object comes from the heap hook, and
    // FreeObject sends it back there since no chunk contains it.
  }
  return Alloc(size);
}

void MemoryPoolImpl::FreeObject(void* object) {
  if (object == nullptr) return;
  // Ownership is decided by address, not by IsEnabled: the pool may have been switched since the
  // allocation, or the object may have come from the heap hook.
  if (Contains(object))
    Free(object);
  else
    velum::Free(object);
}

MemoryPoolManager& MemoryPoolManager::Get() {
  // Constant initialization makes the manager ready before the constructor of any static pool
  // calls Add, whichever source file that pool is in.
  static constinit MemoryPoolManager manager;
  return manager;
}

void MemoryPoolManager::Add(MemoryPoolImpl* object) {
  if (!VELUM_CHECK(object != 0)) return;
  // Appending a pool twice would link the list into a loop.
  if (!VELUM_CHECK(!VerifyAdded(object))) return;
  if (m_first != nullptr) {
    if (!VELUM_CHECK(m_last != 0)) return;
    m_last->m_next = object;
  } else {
    m_first = object;
  }
  object->m_next = nullptr;
  m_last = object;
}

bool MemoryPoolManager::VerifyAdded(const MemoryPoolImpl* object) const {
  for (const MemoryPoolImpl* pool = m_first; pool != nullptr; pool = pool->m_next)
    if (pool == object) return true;
  return false;
}

void MemoryPoolManager::Remove(MemoryPoolImpl* object) {
  MemoryPoolImpl* previous = nullptr;
  for (MemoryPoolImpl* pool = m_first; pool != nullptr; previous = pool, pool = pool->m_next) {
    if (pool != object) continue;
    (previous != nullptr ? previous->m_next : m_first) = pool->m_next;
    if (m_last == pool) m_last = previous;
    pool->m_next = nullptr;
    return;
  }
}

void MemoryPoolManager::Initialize() {
  // The chunk lists come first, because AllocateChunk refuses a pool without one. Reserved pools
  // get a list but no chunk here.
  for (MemoryPoolImpl* pool = m_first; pool != nullptr; pool = pool->m_next) pool->CreateChunkList();
  for (MemoryPoolImpl* pool = m_first; pool != nullptr; pool = pool->m_next)
    if (pool->m_recurrentChunkSize != 0) pool->AllocateChunk(pool->m_recurrentChunkSize);
}

void MemoryPoolManager::ReleaseAllEmptyChunks() {
  for (MemoryPoolImpl* pool = m_first; pool != nullptr; pool = pool->m_next) pool->ReleaseEmptyChunks();
}

// The empty chunks must go first, since DestroyChunkList keeps a list that still has chunks. A
// pool with live objects therefore keeps both.
void MemoryPoolManager::Shutdown() {
  ReleaseAllEmptyChunks();
  for (MemoryPoolImpl* pool = m_first; pool != nullptr; pool = pool->m_next) pool->DestroyChunkList();
}

}  // namespace velum
