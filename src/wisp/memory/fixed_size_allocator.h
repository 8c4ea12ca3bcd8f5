// The fixed-size allocator: blocks of one size cut from chunks of pages,
// with a free list (last freed, first reused).
//
// Each chunk begins with a small header (a mark and one bit per block saying
// whether the block is handed out), so that a free of a pointer that is not
// a live block of this allocator is refused instead of corrupting the list.
// Free blocks hold the link of the list in their first 8 bytes.
#pragma once

#include <cstddef>

#include "platform/sys/locks.h"
#include "wisp/memory/allocator.h"

namespace Wisp {

class FixedSizeAllocator : public Allocator {
 public:
  // Blocks of `blockSize` bytes (at least 8, rounded up to the alignment, a
  // power of two up to 4096) from chunks of `chunkSize` bytes (0: the
  // provider's allocation granularity).
  FixedSizeAllocator(u32 blockSize, u32 alignment = 8, u32 chunkSize = 0, PageProvider* provider = nullptr,
                     HeapRegistry* registry = nullptr);
  // Gives every chunk back and leaves the registry.
  ~FixedSizeAllocator() override;

  // One block: the head of the free list, else the next block of the chunk,
  // else a new chunk of the chunk size; when the provider refuses it, the
  // chunk size becomes the provider's page size and the request is made once
  // more. Null when no chunk could be had, or for a size above the block.
  void* Allocate(std::size_t size) override;
  // Null when the alignment exceeds the block alignment, else Allocate.
  void* AllocateAligned(std::size_t size, std::size_t alignment) override;
  // Null pointer: Allocate; size 0: Free, null; a size up to the block: the
  // same pointer; above it: null (the block cannot grow).
  void* Reallocate(void* pointer, std::size_t size) override;
  void* ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment) override;
  // Pushes the block on the free list; null is ignored.
  void Free(void* pointer) override;
  std::size_t GetMaxAllocation() override { return mu32_BlockSize; }
  // The block size (overhead 0) for a live block; 0 for anything else.
  std::size_t GetAllocationSize(const void* pointer, u32* overhead) override;
  u32 GetAlignment() override { return mu32_BlockAlignment; }
  const char* GetName() override { return "Wisp Fixed-Size Allocator"; }
  const char* GetVersion() override { return "1.00"; }

  u32 GetBlockSize() const { return mu32_BlockSize; }
  u32 GetChunkSize() const;

 private:
  struct ChunkHeader;

  ChunkHeader* p_ChunkOf(const void* block) const;
  // The block's index in its chunk, or -1 when it is not a block of it.
  static i64 BlockIndex(const ChunkHeader* chunk, const void* block, u32 blockSize);
  bool b_NewChunk(u32 size);
  void* p_Take(std::size_t size);

  u32 mu32_BlockSize;
  u32 mu32_ChunkSize;
  mutable sys::Mutex m_Lock;
  u32 mu32_BlockAlignment;
  ChunkHeader* mp_Chunk = nullptr;  // the chunk blocks are cut from
  u8* mpu8_Position = nullptr;
  u32 mu32_BytesLeft = 0;
  void* mp_FreeHead = nullptr;
};

}  // namespace Wisp
