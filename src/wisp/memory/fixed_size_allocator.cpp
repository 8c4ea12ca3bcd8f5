/*
 * Hands out blocks of one size from page chunks, each starting with a header and one live bit per
 * block. p_Take reuses the most recently freed block first, then advances through the current
 * chunk, and obtains another chunk when that one is used up. Free blocks are linked through their
 * own first bytes, while the live bits let Free, Reallocate and GetAllocationSize reject pointers
 * that are not blocks in use. The lock guards the free list, the current position and the bits;
 * chunks in use are kept until destruction.
 */
#include "wisp/memory/fixed_size_allocator.h"

#include <cstring>

#include "platform/sys/sanitizer.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/page_provider.h"

namespace Wisp {
namespace {

constexpr u32 kChunkMark = 0x57465341;  // "WFSA"
constexpr u32 kHeaderFixedBytes = 16;
constexpr u32 kPage = 4096;

// Rounds up to a power of two but stops at 4096: 24 becomes 32, and 5000 becomes 4096.
u32 PowerOfTwoAtLeast(u32 v) {
  u32 p = 1;
  while (p < v && p < kPage) p <<= 1;
  return p;
}

u32 AlignUp(u32 v, u32 alignment) { return (v + alignment - 1) & ~(alignment - 1); }

}  // namespace

// The start of every chunk; the live bits follow it.
struct FixedSizeAllocator::ChunkHeader {
  u32 u32_Mark;
  u32 u32_BlockCount;
  u32 u32_FirstOffset;  // of the first block, from the chunk's start
  u32 u32_Pad;

  u64* Bits() { return reinterpret_cast<u64*>(reinterpret_cast<u8*>(this) + kHeaderFixedBytes); }
  const u64* Bits() const { return reinterpret_cast<const u64*>(reinterpret_cast<const u8*>(this) + kHeaderFixedBytes); }
  // Block 70 is bit 6 of word 1.
  bool b_Live(u32 i) const { return (Bits()[i / 64] >> (i % 64)) & 1u; }
  void SetLive(u32 i, bool live) {
    const u64 bit = u64{1} << (i % 64);
    if (live) {
      Bits()[i / 64] |= bit;
    } else {
      Bits()[i / 64] &= ~bit;
    }
  }
  u8* p_First() { return reinterpret_cast<u8*>(this) + u32_FirstOffset; }
};

FixedSizeAllocator::FixedSizeAllocator(u32 blockSize, u32 alignment, u32 chunkSize, PageProvider* provider,
                                       HeapRegistry* registry)
    : Allocator(registry, provider), mu32_BlockAlignment(PowerOfTwoAtLeast(alignment == 0 ? 8 : alignment)) {
  // At least 8 bytes, so a freed block can hold the link to the next free one. Rounding to the
  // alignment keeps every following block aligned as well: 20 with alignment 8 becomes 24.
  mu32_BlockSize = AlignUp(blockSize < 8 ? 8 : blockSize, mu32_BlockAlignment);
  SetLargestBlock(mu32_BlockSize);
  if (chunkSize == 0) chunkSize = GetProvider()->GetAllocationGranularity();
  mu32_ChunkSize = AlignUp(chunkSize, kPage);
}

FixedSizeAllocator::~FixedSizeAllocator() {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  mp_FreeHead = nullptr;
  mp_Chunk = nullptr;
  mpu8_Position = nullptr;
  mu32_BytesLeft = 0;
  Retire();
}

// Takes the lock because p_Take may lower the chunk size when pages run short.
u32 FixedSizeAllocator::GetChunkSize() const {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return mu32_ChunkSize;
}

// The ownership test comes before the header is read, so a foreign address yields null without
// being followed. The header is at the start of the run of pages that holds the block.
FixedSizeAllocator::ChunkHeader* FixedSizeAllocator::p_ChunkOf(const void* block) const {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(block);
  const u8 entry = GetRegistry()->GetRawEntry(a);
  if (entry == HeapRegistry::kNoOwner || (entry & 0x7F) != GetId()) return nullptr;
  std::uintptr_t start = 0;
  GetRegistry()->FindRun(a, &start, nullptr);
  auto* chunk = reinterpret_cast<ChunkHeader*>(start);
  return chunk->u32_Mark == kChunkMark ? chunk : nullptr;
}

// Gives -1 for an address before the first block, between blocks or past the last one. With
// 32-byte blocks, 64 bytes past the first is index 2 and 70 is -1. A valid index does not mean the
// block is in use; the live bit tells that.
i64 FixedSizeAllocator::BlockIndex(const ChunkHeader* chunk, const void* block, u32 blockSize) {
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(chunk) + chunk->u32_FirstOffset;
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(block);
  if (a < first || (a - first) % blockSize != 0) return -1;
  const std::uintptr_t index = (a - first) / blockSize;
  return index < chunk->u32_BlockCount ? static_cast<i64>(index) : -1;
}

bool FixedSizeAllocator::b_NewChunk(u32 size) {
  PageProvider* provider = GetProvider();
  void* pages = GetRegistry()->RequestPages(nullptr, size, kPageCommit | kPageTopDown, this, provider);
  if (pages == nullptr) return false;
  // As many blocks as fit behind a header with one bit for each.
  u32 count = size / mu32_BlockSize;
  // The header grows with the block count, so the count is lowered until both fit. For 65536 bytes
  // and 32-byte blocks aligned to 8, it falls from 2048 to 2039: a header of 272 plus 65248 makes
  // 65520.
  auto headerBytes = [&](u32 n) { return AlignUp(kHeaderFixedBytes + (n + 63) / 64 * 8, mu32_BlockAlignment); };
  while (count > 0 && headerBytes(count) + count * mu32_BlockSize > size) --count;
  if (count == 0) {
    GetRegistry()->ReleaseRange(pages, 0, 0, this, provider);
    return false;
  }
  auto* chunk = static_cast<ChunkHeader*>(pages);
  chunk->u32_Mark = kChunkMark;
  chunk->u32_BlockCount = count;
  chunk->u32_FirstOffset = headerBytes(count);
  chunk->u32_Pad = 0;
  std::memset(chunk->Bits(), 0, (count + 63) / 64 * 8);
  sys::PoisonMemory(pages, size);
  // The current chunk is replaced only after success, so a failed attempt leaves the allocator as
  // it was.
  mp_Chunk = chunk;
  mpu8_Position = chunk->p_First();
  mu32_BytesLeft = count * mu32_BlockSize;
  return true;
}

void* FixedSizeAllocator::p_Take(std::size_t size) {
  void* block = nullptr;
  if (mp_FreeHead != nullptr) {
    block = mp_FreeHead;
    // Free poisoned the whole block, so the link must be made readable before it is copied out.
    sys::UnpoisonMemory(block, sizeof mp_FreeHead);
    std::memcpy(&mp_FreeHead, block, sizeof mp_FreeHead);
    ChunkHeader* chunk = p_ChunkOf(block);
    chunk->SetLive(static_cast<u32>(BlockIndex(chunk, block, mu32_BlockSize)), true);
  } else {
    if (mu32_BytesLeft < mu32_BlockSize && !b_NewChunk(mu32_ChunkSize)) {
      // Falls back to a single page when the usual chunk cannot be had; the smaller size then
      // stays in force for later chunks.
      mu32_ChunkSize = GetProvider()->GetPageSize();
      if (!b_NewChunk(mu32_ChunkSize)) return nullptr;
    }
    block = mpu8_Position;
    mp_Chunk->SetLive(static_cast<u32>(BlockIndex(mp_Chunk, block, mu32_BlockSize)), true);
    mpu8_Position += mu32_BlockSize;
    mu32_BytesLeft -= mu32_BlockSize;
  }
  sys::UnpoisonMemory(block, size);
  // Needs size to be at most the block size, which Allocate checks, or the length would wrap.
  sys::PoisonMemory(static_cast<u8*>(block) + size, mu32_BlockSize - size);
  return block;
}

void* FixedSizeAllocator::Allocate(std::size_t size) {
  if (size > mu32_BlockSize) return nullptr;
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return p_Take(size);
}

void* FixedSizeAllocator::AllocateAligned(std::size_t size, std::size_t alignment) {
  // The first offset and the block size are multiples of the block alignment, so every block
  // already meets a request up to it.
  if (alignment > mu32_BlockAlignment) return nullptr;
  return Allocate(size);
}

void* FixedSizeAllocator::Reallocate(void* pointer, std::size_t size) {
  if (pointer == nullptr) return Allocate(size);
  if (size == 0) {
    Free(pointer);
    return nullptr;
  }
  // Blocks do not grow, so a larger size fails and the old block stays valid. Otherwise the
  // pointer is kept and only the poisoned tail changes.
  if (size > mu32_BlockSize) return nullptr;
  {
    sys::ScopedLock<sys::Mutex> hold(m_Lock);
    const ChunkHeader* chunk = p_ChunkOf(pointer);
    const i64 index = chunk != nullptr ? BlockIndex(chunk, pointer, mu32_BlockSize) : -1;
    if (index >= 0 && chunk->b_Live(static_cast<u32>(index))) {
      sys::UnpoisonMemory(pointer, size);
      sys::PoisonMemory(static_cast<u8*>(pointer) + size, mu32_BlockSize - size);
      return pointer;
    }
  }
  ReportBadFree("resize of a pointer that is not a live block");
  return nullptr;
}

void* FixedSizeAllocator::ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment) {
  if (pointer == nullptr) return AllocateAligned(size, alignment);
  // An existing block keeps its address, so the alignment matters only when a new block is handed
  // out.
  return Reallocate(pointer, size);
}

void FixedSizeAllocator::Free(void* pointer) {
  if (pointer == nullptr) return;
  const char* fault = nullptr;
  {
    sys::ScopedLock<sys::Mutex> hold(m_Lock);
    ChunkHeader* chunk = p_ChunkOf(pointer);
    const i64 index = chunk != nullptr ? BlockIndex(chunk, pointer, mu32_BlockSize) : -1;
    if (chunk == nullptr) {
      fault = "pointer not owned by the heap";
    } else if (index < 0) {
      fault = "pointer is not a block";
    } else if (!chunk->b_Live(static_cast<u32>(index))) {
      fault = "block freed twice";
    } else {
      // Clearing the bit makes a second free of the block detectable. The link is written before
      // the block is poisoned again, and the fault, if there is one, is reported outside the lock.
      chunk->SetLive(static_cast<u32>(index), false);
      sys::UnpoisonMemory(pointer, sizeof mp_FreeHead);
      std::memcpy(pointer, &mp_FreeHead, sizeof mp_FreeHead);
      mp_FreeHead = pointer;
      sys::PoisonMemory(pointer, mu32_BlockSize);
    }
  }
  if (fault != nullptr) ReportBadFree(fault);
}

std::size_t FixedSizeAllocator::GetAllocationSize(const void* pointer, u32* overhead) {
  if (overhead != nullptr) *overhead = 0;
  if (pointer == nullptr) return 0;
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  const ChunkHeader* chunk = p_ChunkOf(pointer);
  const i64 index = chunk != nullptr ? BlockIndex(chunk, pointer, mu32_BlockSize) : -1;
  // Answers the full block size, whatever smaller size was requested.
  return index >= 0 && chunk->b_Live(static_cast<u32>(index)) ? mu32_BlockSize : 0;
}

}  // namespace Wisp
