// The library's general heap ("Wisp DL Malloc"): a boundary-tag allocator
// of our own whose system memory comes only from the heap registry.
//
// Blocks are chunks with 32-bit heads: a chunk's head holds its size (a
// multiple of 8) and two flag bits (this chunk in use, the previous chunk in
// use); a free chunk repeats its size at its end (in the next chunk's first
// word) so that neighbours merge when freed. A block in use costs 4 bytes
// (8 for a chunk mapped on its own), blocks are 8-byte aligned, and the
// smallest chunk is 24 bytes (a free chunk holds two 64-bit links).
//
// Free chunks wait in bins: exact bins by 8 bytes up to 256 bytes, then bins
// of size ranges (four per power of two) kept in size order, so a request
// takes the smallest chunk that fits. Each segment (pages obtained in one
// request, flags 3) ends in a top chunk of unused space; requests the bins
// cannot serve are cut from a top, and a new segment is obtained when no top
// has room. Requests of 256 KiB and more that nothing holds get pages of
// their own, given back when freed. Segments whose memory is all free are
// given back when a top passes the trim threshold (2 MiB) or on request
// (ReleaseToMark); one that cannot be given back stays idle in the heap.
//
// One lock guards every operation. Sizes of 2^32 - 64 bytes and more fail.
// In checked builds free chunks, block tails and heads are poisoned for the
// address sanitizer, so reads and writes outside a block are caught.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/locks.h"
#include "wisp/memory/allocator.h"
#include "wisp/memory/fixed_size_allocator.h"

namespace Wisp {

class DLMallocAllocator : public Allocator {
 public:
  // Parameters shared by every such heap, set once.
  static constexpr std::size_t kMmapThreshold = 262144;
  static constexpr std::size_t kTrimThreshold = 2097152;
  static constexpr std::size_t kGranularity = 65536;
  static constexpr std::size_t kMaxRequest = (std::size_t{1} << 32) - 64;

  // `size` sets the reserve step of new segments: 8 pages, or
  // (size / page) * 8 + 8 pages when it is larger than a page.
  explicit DLMallocAllocator(std::size_t size = 0, PageProvider* provider = nullptr,
                             HeapRegistry* registry = nullptr);
  // Gives every segment and mapped block back and leaves the registry.
  ~DLMallocAllocator() override;

  void* Allocate(std::size_t size) override;
  // Alignments up to 8 are a plain Allocate; others are raised to a power of
  // two (24 becomes 32).
  void* AllocateAligned(std::size_t size, std::size_t alignment) override;
  // Null pointer: Allocate; size 0: Free, null. Otherwise in place when it
  // can (a shrink splits off the rest and frees it; a grow only into the
  // top chunk that follows), else a new block, the usable bytes copied
  // (up to the new size) and the old block freed; null (the old block kept)
  // when no memory is left.
  void* Reallocate(void* pointer, std::size_t size) override;
  // Null pointer: Allocate of the size (the alignment is not applied); size
  // 0: Free, null; else ReallocAligned.
  void* ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment) override;
  void Free(void* pointer) override;
  // The process's usable address range.
  std::size_t GetMaxAllocation() override;
  // The usable size of a block in use (overhead 4, or 8 for a chunk mapped
  // on its own); 0 for null, a free chunk or a pointer the heap does not own.
  std::size_t GetAllocationSize(const void* pointer, u32* overhead) override;
  u32 GetAlignment() override { return 8; }
  const char* GetName() override { return "Wisp DL Malloc"; }
  const char* GetVersion() override { return "2.83"; }
  u32 GetOverheadHint() override { return 4; }
  u32 GetAlignmentHint() override { return 8; }

  // The three further operations: no marks (0); releasing gives the idle
  // segments back; and the trim switch.
  std::uintptr_t GetMark() override { return 0; }
  void ReleaseToMark(std::uintptr_t value) override;
  // Trimming on (the trim threshold) or off.
  void SetTrimCheck(u8 enable);

  // In-place resize first; else a block of the alignment, the smaller of the
  // old usable size and the new size copied, the old block freed.
  void* ReallocAligned(void* pointer, std::size_t size, std::size_t alignment);
  // Gives back every segment that holds no block; answers how many went.
  u32 ReleaseIdleSegments();

  // For tests and diagnostics.
  u32 GetSegmentCount() const;
  u32 GetIdleSegmentCount() const;
  std::size_t GetFootprint() const { return GetBytesObtained(); }
  std::size_t GetPeakFootprint() const;
  // Walks every segment and bin; false (with a reason) when an invariant
  // does not hold.
  bool CheckConsistency(const char** reason = nullptr) const;

 // The record of a segment (from the heap's own fixed-size allocator).
  struct Segment;

 private:
  static constexpr u32 kSmallBins = 33;  // chunk sizes 24 to 256 by 8 (index = size / 8)
  static constexpr u32 kLargeBins = 96;  // four per power of two from 256

  // Everything below runs with the lock held.
  void* p_Malloc(std::size_t size);
  void* p_Memalign(std::size_t alignment, std::size_t size);
  void FreeBlock(u8* chunk);
  // Frees a chunk known to be in use: merges it with free neighbours and
  // bins it (or joins it to the top that follows).
  void ReleaseChunk(u8* chunk, u32 size);
  bool b_ResizeInPlace(u8* chunk, u32 need, std::size_t request);
  // Null with a reason when `pointer` is not a block of this heap in use.
  u8* p_CheckBlock(const void* pointer, const char** fault) const;
  bool b_Owns(std::uintptr_t address) const;

  void InsertFree(u8* chunk, u32 size);
  void UnlinkFree(u8* chunk, u32 size);
  u8* p_TakeFromBins(u32 need);
  u8* p_TakeFromTops(u32 need);
  u8* p_NewSegment(u32 need);
  u8* p_MapChunk(std::size_t request);
  // Cuts `need` bytes from the front of free chunk `chunk` (not binned).
  u8* p_UseFree(u8* chunk, u32 need, std::size_t request);
  void MarkInUse(u8* chunk, std::size_t request) const;
  void TrimIfNeeded(u32 topSize);
  u32 ReleaseIdle();
  bool b_ReleaseSegment(Segment* segment);
  void NotePeak();

  std::size_t mu_ReserveStep;
  std::size_t mu_PeakFootprint = 0;
  std::size_t mu_TrimCheck;
  mutable sys::Mutex m_Lock;
  FixedSizeAllocator m_SegmentRecords;
  Segment* mp_Segments = nullptr;
  u32 mu32_IdleSegments = 0;
  u64 mu64_SmallMap = 0;
  u64 au64_LargeMap[2] = {};
  u8* ap_SmallBins[kSmallBins] = {};
  u8* ap_LargeBins[kLargeBins] = {};
};

}  // namespace Wisp
