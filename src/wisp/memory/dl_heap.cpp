/*
 * Serves variable-sized blocks by cutting and merging boundary-tagged chunks inside page segments,
 * with a separate page run for a large request that nothing held can take. Public calls take
 * m_Lock and then work through private helpers that expect it held. An allocation tries the bins,
 * then the segments' tops, then fresh pages. A free checks the pointer with p_CheckBlock, merges
 * the chunk with free neighbours and bins it or joins it to the top. All of this relies on free
 * chunks never lying side by side, and on each previous-in-use bit matching the chunk before it.
 */
#include "wisp/memory/dl_heap.h"

#include <bit>
#include <cstring>

#include "platform/sys/sanitizer.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/page_provider.h"
#include "wisp/system/system_info.h"

// Chunk layout. A chunk at address p:
//   p + 0   previous chunk's size, written only while that chunk is free (it
//           belongs to that chunk's block while it is in use); for a chunk
//           mapped on its own: its offset in its pages, with bit 0 set
//   p + 4   head: size | flags (1 previous in use, 2 in use, 4 top chunk)
//   p + 8   the block; in a free chunk its two links (next, previous)
// The block of a chunk in use runs to the next chunk's head (size - 4 bytes).
// A segment ends in 16 bytes: the last word of its top chunk, a head that
// stops merging, and the address of the segment's record.

namespace Wisp {
namespace {

constexpr u32 kPrevInUse = 1;
constexpr u32 kInUse = 2;
constexpr u32 kTopChunk = 4;
constexpr u32 kFlagMask = 7;
constexpr u32 kMappedBit = 1;
// Eight bytes of footer word and head plus two 64-bit links: a smaller chunk could not be put in a
// bin once freed.
constexpr u32 kMinChunk = 24;
constexpr u32 kOverhead = 4;
constexpr u32 kMappedOverhead = 8;
constexpr u32 kSegmentFooter = 16;
// Room for a top chunk's own footer word and head. Cuts from a top leave at least this much, so
// every segment keeps a valid top.
constexpr u32 kMinTop = 8;
// The in-use flag is what stops a merge from running past the end of the pages.
constexpr u32 kFenceHead = 16 | kInUse;
constexpr u32 kLargestSmall = 256;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kLargestSegment = std::size_t{1} << 30;

u32& PrevFoot(u8* p) { return *reinterpret_cast<u32*>(p); }
u32& Head(u8* p) { return *reinterpret_cast<u32*>(p + 4); }
u8*& Next(u8* p) { return *reinterpret_cast<u8**>(p + 8); }
u8*& Prev(u8* p) { return *reinterpret_cast<u8**>(p + 16); }
u32 SizeOf(u32 head) { return head & ~kFlagMask; }
u32 ChunkSize(u8* p) { return SizeOf(Head(p)); }
u8* Mem(u8* p) { return p + 8; }
// Both tests are needed: with the previous-in-use bit set, the first word is the neighbour's data
// and may hold anything. With it clear, the word is either a free chunk's size, a multiple of 8
// with bit 0 clear, or a mapped chunk's offset with bit 0 set.
bool IsMapped(u8* p) { return !(Head(p) & kPrevInUse) && (PrevFoot(p) & kMappedBit); }
u32 Usable(u8* p) { return ChunkSize(p) - (IsMapped(p) ? kMappedOverhead : kOverhead); }

// The chunk size that holds `request` bytes (request < kMaxRequest).
u32 Pad(std::size_t request) {
  // Adds the 4-byte head and rounds up to 8. A request of 20 gives 24, 21 gives 32 and 100 gives
  // 104.
  const std::size_t s = (request + kOverhead + 7) & ~std::size_t{7};
  return s < kMinChunk ? kMinChunk : static_cast<u32>(s);
}

// Four bins per power of two, picked by the two bits below the highest one; size must be at least
// 256. For 1000 the highest bit is 9 and 1000 >> 7 is 7, so the index is 1 * 4 + 3 = 7, the bin
// for 896 to 1023.
u32 LargeIndex(u32 size) {
  const u32 b = 31 - static_cast<u32>(std::countl_zero(size));
  return (b - 8) * 4 + ((size >> (b - 2)) & 3);
}

u8* Ptr(std::uintptr_t a) { return reinterpret_cast<u8*>(a); }
std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// Records live in m_SegmentRecords, outside the pages they describe, so they can still be read
// after those pages are released. pu8_Top moves as chunks are cut or merged; when it equals
// pu8_Base the segment holds no block.
struct DLMallocAllocator::Segment {
  u8* pu8_Base;
  std::size_t u_Size;
  u8* pu8_Top;
  Segment* p_Next;
};

namespace {

// The record's address sits 8 bytes past the fence's start, and the top always ends at the fence.
// The lookup therefore works wherever the top currently begins.
DLMallocAllocator::Segment*& SegmentOfTop(u8* top) {
  return *reinterpret_cast<DLMallocAllocator::Segment**>(top + ChunkSize(top) + 8);
}

}  // namespace

// A size of 10000 covers 2 whole pages, so the step is 2 * 8 + 8 = 24 pages, or 98304 bytes;
// p_NewSegment later rounds that up to 131072.
DLMallocAllocator::DLMallocAllocator(std::size_t size, PageProvider* provider, HeapRegistry* registry)
    : Allocator(registry, provider),
      mu_ReserveStep((size > kPage ? (size / kPage) * 8 + 8 : 8) * kPage),
      mu_TrimCheck(kTrimThreshold),
      m_SegmentRecords(sizeof(Segment), 8, 0, provider, registry) {}

// Mapped chunks are in no list here, so Retire has to find them through the registry. The segment
// records go afterwards, when m_SegmentRecords is destroyed as a member.
DLMallocAllocator::~DLMallocAllocator() {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  Retire();
  mp_Segments = nullptr;
}

// --- Ownership and checks ---

bool DLMallocAllocator::b_Owns(std::uintptr_t address) const {
  const u8 entry = GetRegistry()->GetRawEntry(address);
  return entry != HeapRegistry::kNoOwner && (entry & 0x7F) == GetId();
}

// Nothing is read at an address until its page is known to belong to the heap, so the order of the
// tests matters. The result is the chunk, 8 bytes before the block.
u8* DLMallocAllocator::p_CheckBlock(const void* pointer, const char** fault) const {
  const std::uintptr_t a = Addr(pointer);
  *fault = "pointer is not a block";
  if ((a & 7) != 0 || a < 8) return nullptr;
  u8* p = Ptr(a - 8);
  if (!b_Owns(Addr(p))) {
    *fault = "pointer not owned by the heap";
    return nullptr;
  }
  const u32 head = Head(p);
  if (!(head & kInUse) || (head & kTopChunk)) {
    *fault = "block is not in use (freed twice?)";
    return nullptr;
  }
  const u32 size = SizeOf(head);
  if (size < kMinChunk) return nullptr;
  if (IsMapped(p)) {
    const u32 offset = PrevFoot(p) & ~kFlagMask;
    if (offset > Addr(p) || !b_Owns(Addr(p) - offset)) return nullptr;
    const std::uintptr_t base = Addr(p) - offset;
    std::uintptr_t start = 0, end = 0;
    GetRegistry()->FindRun(base, &start, &end);
    // The chunk and its trailing 8 bytes must end inside the same run of pages, and the stored
    // offset must lead exactly to the run's start.
    if (start != base || base + offset + size + kMappedOverhead > end) return nullptr;
    return p;
  }
  // Pages are the heap's when they are p's page or the registry says so.
  const std::uintptr_t page = Addr(p) & ~std::uintptr_t{kPage - 1};
  auto owned = [&](std::uintptr_t q) { return (q & ~std::uintptr_t{kPage - 1}) == page || b_Owns(q); };
  u8* next = p + size;
  if (Addr(next) < Addr(p) || !owned(Addr(next))) return nullptr;
  // The next chunk's head is a second record of this chunk's state, so a stale head inside a
  // merged area does not pass on its own flag alone.
  if (!(Head(next) & kPrevInUse)) {
    *fault = "block is not in use (freed twice?)";
    return nullptr;
  }
  if (!(head & kPrevInUse)) {
    const u32 prevSize = PrevFoot(p);
    if ((prevSize & kFlagMask) != 0 || prevSize < kMinChunk || prevSize > Addr(p)) return nullptr;
    u8* prev = p - prevSize;
    // The comparison is exact: a free chunk's own predecessor is in use, because two free
    // neighbours would have been merged, and neither its in-use nor its top flag is set.
    if (!owned(Addr(prev)) || Head(prev) != (prevSize | kPrevInUse)) return nullptr;
  }
  return p;
}

// --- Bins ---

void DLMallocAllocator::InsertFree(u8* p, u32 size) {
  Prev(p) = nullptr;
  if (size <= kLargestSmall) {
    const u32 i = size >> 3;
    u8* first = ap_SmallBins[i];
    Next(p) = first;
    if (first != nullptr) Prev(first) = p;
    ap_SmallBins[i] = p;
    mu64_SmallMap |= u64{1} << i;
    return;
  }
  const u32 i = LargeIndex(size);
  u8* before = nullptr;
  u8* at = ap_LargeBins[i];
  while (at != nullptr && ChunkSize(at) < size) {
    before = at;
    at = Next(at);
  }
  Next(p) = at;
  Prev(p) = before;
  if (at != nullptr) Prev(at) = p;
  if (before != nullptr) {
    Next(before) = p;
  } else {
    ap_LargeBins[i] = p;
  }
  au64_LargeMap[i / 64] |= u64{1} << (i % 64);
}

// The size selects the bin, so it must be the one the chunk was inserted with. The map bit is
// cleared with the last entry, since p_TakeFromBins unlinks the first chunk of a marked bin
// without a null test.
void DLMallocAllocator::UnlinkFree(u8* p, u32 size) {
  const bool small = size <= kLargestSmall;
  const u32 i = small ? size >> 3 : LargeIndex(size);
  u8*& first = small ? ap_SmallBins[i] : ap_LargeBins[i];
  u8* next = Next(p);
  u8* prev = Prev(p);
  if (prev != nullptr) {
    Next(prev) = next;
  } else {
    first = next;
  }
  if (next != nullptr) Prev(next) = prev;
  if (first == nullptr) {
    if (small) {
      mu64_SmallMap &= ~(u64{1} << i);
    } else {
      au64_LargeMap[i / 64] &= ~(u64{1} << (i % 64));
    }
  }
}

u8* DLMallocAllocator::p_TakeFromBins(u32 need) {
  u32 largeFrom = 0;
  if (need <= kLargestSmall) {
    const u32 i = need >> 3;
    // Drops the bins below the needed size; the lowest bit left is the tightest fit. For need 104
    // the index is 13, so bins 13 to 32 remain. If none is filled, the search starts at large bin
    // 0, where every chunk is big enough.
    const u64 bits = mu64_SmallMap & ~((u64{1} << i) - 1);
    if (bits != 0) {
      const u32 j = static_cast<u32>(std::countr_zero(bits));
      u8* p = ap_SmallBins[j];
      UnlinkFree(p, j << 3);
      return p;
    }
  } else {
    const u32 i = LargeIndex(need);
    // Chunks in this bin may be smaller than needed, so it has to be walked. The later bins start
    // above the need, and their first chunk will do.
    for (u8* p = ap_LargeBins[i]; p != nullptr; p = Next(p)) {
      if (ChunkSize(p) >= need) {
        UnlinkFree(p, ChunkSize(p));
        return p;
      }
    }
    largeFrom = i + 1;
  }
  for (u32 word = largeFrom / 64; word < 2; ++word) {
    u64 bits = au64_LargeMap[word];
    if (word == largeFrom / 64) bits &= ~((u64{1} << (largeFrom % 64)) - 1);
    if (bits == 0) continue;
    const u32 j = word * 64 + static_cast<u32>(std::countr_zero(bits));
    u8* p = ap_LargeBins[j];  // the smallest of its bin
    UnlinkFree(p, ChunkSize(p));
    return p;
  }
  return nullptr;
}

// --- Chunks in use ---

void DLMallocAllocator::MarkInUse(u8* p, std::size_t request) const {
  const u32 usable = Usable(p);
  sys::UnpoisonMemory(Mem(p), request);
  sys::PoisonMemory(Mem(p) + request, usable - request);
}

u8* DLMallocAllocator::p_UseFree(u8* p, u32 need, std::size_t request) {
  const u32 size = ChunkSize(p);
  const u32 rest = size - need;
  // A remainder too small to be a chunk stays with the block: need 104 from a chunk of 120 leaves
  // 16, so all 120 are handed out. Only then does the following chunk's previous-in-use bit
  // change; after a split its predecessor is still free.
  if (rest >= kMinChunk) {
    Head(p) = need | (Head(p) & kPrevInUse) | kInUse;
    u8* r = p + need;
    Head(r) = rest | kPrevInUse;
    PrevFoot(r + rest) = rest;
    InsertFree(r, rest);
  } else {
    Head(p) |= kInUse;
    Head(p + size) |= kPrevInUse;
  }
  MarkInUse(p, request);
  return Mem(p);
}

// Takes the first top with room, starting from the newest segment. The caller must still call
// MarkInUse on the result.
u8* DLMallocAllocator::p_TakeFromTops(u32 need) {
  for (Segment* s = mp_Segments; s != nullptr; s = s->p_Next) {
    u8* top = s->pu8_Top;
    const u32 topSize = ChunkSize(top);
    if (topSize < need + kMinTop) continue;
    Head(top) = need | (Head(top) & kPrevInUse) | kInUse;
    u8* rest = top + need;
    Head(rest) = (topSize - need) | kPrevInUse | kTopChunk;
    s->pu8_Top = rest;
    return top;
  }
  return nullptr;
}

u8* DLMallocAllocator::p_NewSegment(u32 need) {
  std::size_t size = std::size_t{need} + kMinTop + kSegmentFooter;
  if (size < mu_ReserveStep) size = mu_ReserveStep;
  size = (size + kGranularity - 1) & ~(kGranularity - 1);
  if (size > kLargestSegment) return nullptr;
  // The record is obtained before the pages, so a failure here leaves nothing to undo; if the
  // pages fail, only the record goes back.
  auto* segment = static_cast<Segment*>(m_SegmentRecords.Allocate(sizeof(Segment)));
  if (segment == nullptr) return nullptr;
  u8* base = static_cast<u8*>(GetRegistry()->RequestPages(nullptr, size, kPageReserve | kPageCommit, this,
                                                           GetProvider()));
  if (base == nullptr) {
    m_SegmentRecords.Free(segment);
    return nullptr;
  }
  sys::PoisonMemory(base, size);
  *segment = Segment{base, size, base, mp_Segments};
  mp_Segments = segment;
  u8* fence = base + size - kSegmentFooter;
  Head(fence) = kFenceHead;
  *reinterpret_cast<Segment**>(fence + 8) = segment;
  PrevFoot(base) = 0;
  // The previous-in-use bit on the first chunk keeps a merge from stepping back before the
  // segment's base.
  Head(base) = static_cast<u32>(size - kSegmentFooter) | kPrevInUse | kTopChunk;
  NotePeak();
  // The new segment is first in the list and its top holds at least need + 8 bytes, so this call
  // succeeds.
  return p_TakeFromTops(need);
}

u8* DLMallocAllocator::p_MapChunk(std::size_t request) {
  // Adds 8 bytes of overhead and 8 for the closing fence, then rounds to 64 KiB. A request of
  // 262144 takes 327680 bytes, giving a chunk of 327672 with 327664 usable. Near the maximum
  // request this reaches 4 GiB, and the 8 subtracted below let the chunk size fit 32 bits.
  const std::size_t size = (request + kMappedOverhead + 8 + kGranularity - 1) & ~(kGranularity - 1);
  u8* base = static_cast<u8*>(GetRegistry()->RequestPages(nullptr, size, kPageReserve | kPageCommit, this,
                                                           GetProvider()));
  if (base == nullptr) return nullptr;
  sys::PoisonMemory(base, size);
  const u32 chunkSize = static_cast<u32>(size - 8);
  PrevFoot(base) = kMappedBit;  // offset 0
  Head(base) = chunkSize | kInUse;
  Head(base + chunkSize) = kFenceHead;
  MarkInUse(base, request);
  NotePeak();
  return Mem(base);
}

void DLMallocAllocator::NotePeak() {
  if (GetBytesObtained() > mu_PeakFootprint) mu_PeakFootprint = GetBytesObtained();
}

void* DLMallocAllocator::p_Malloc(std::size_t request) {
  if (request >= kMaxRequest) return nullptr;
  const u32 need = Pad(request);
  if (u8* p = p_TakeFromBins(need)) return p_UseFree(p, need, request);
  u8* p = p_TakeFromTops(need);
  // The padded size is compared, so a request of 262133 already qualifies. If mapping fails, a new
  // segment is still tried.
  if (p == nullptr && need >= kMmapThreshold) {
    if (void* mem = p_MapChunk(request)) return mem;
  }
  if (p == nullptr) p = p_NewSegment(need);
  if (p == nullptr) return nullptr;
  MarkInUse(p, request);
  return Mem(p);
}

// --- Freeing ---

void DLMallocAllocator::ReleaseChunk(u8* p, u32 size) {
  // A chunk that a neighbour absorbs keeps a head that says free, so that a
  // second free of it is refused.
  Head(p) &= ~kInUse;
  // One step back is enough, since the chunk before a free one is in use. That is also why the
  // merged head can set kPrevInUse without a test.
  if (!(Head(p) & kPrevInUse)) {
    const u32 prevSize = PrevFoot(p);
    p -= prevSize;
    UnlinkFree(p, prevSize);
    size += prevSize;
  }
  u8* next = p + size;
  const u32 nextHead = Head(next);
  if (nextHead & kTopChunk) {
    const u32 topSize = size + SizeOf(nextHead);
    Segment* segment = SegmentOfTop(next);
    Head(p) = topSize | kPrevInUse | kTopChunk;
    segment->pu8_Top = p;
    sys::PoisonMemory(Mem(p), topSize - kOverhead);
    // Trimming may release the pages p lies in, so this comes last and p is not touched
    // afterwards.
    TrimIfNeeded(topSize);
    return;
  }
  if (!(nextHead & kInUse)) {
    const u32 nextSize = SizeOf(nextHead);
    UnlinkFree(next, nextSize);
    size += nextSize;
  } else {
    // The next chunk's bit is cleared so that its own release will merge backwards. When the next
    // chunk was free and absorbed, the one after it already has the bit clear.
    Head(next) = nextHead & ~kPrevInUse;
  }
  Head(p) = size | kPrevInUse;
  PrevFoot(p + size) = size;
  InsertFree(p, size);
  sys::PoisonMemory(Mem(p), size - kOverhead);
}

void DLMallocAllocator::FreeBlock(u8* p) {
  if (IsMapped(p)) {
    const u32 offset = PrevFoot(p) & ~kFlagMask;
    const std::size_t bytes = std::size_t{offset} + ChunkSize(p) + kMappedOverhead;
    // Cleared beforehand because the head is gone once the pages are released. If the release
    // fails the flag is put back, and the block stays in use.
    Head(p) &= ~kInUse;
    if (GetRegistry()->ReleaseRegions(p - offset, bytes, this, GetProvider()) != 0) Head(p) |= kInUse;
    return;
  }
  ReleaseChunk(p, ChunkSize(p));
}

void DLMallocAllocator::TrimIfNeeded(u32 topSize) {
  // One large top starts a sweep over all segments, but only empty ones are released; the top that
  // set it off may stay.
  if (topSize > mu_TrimCheck) ReleaseIdle();
}

bool DLMallocAllocator::b_ReleaseSegment(Segment* segment) {
  // The pages go first: when that fails, the segment remains linked and usable.
  if (GetRegistry()->ReleaseRegions(segment->pu8_Base, segment->u_Size, this, GetProvider()) != 0) return false;
  for (Segment** link = &mp_Segments; *link != nullptr; link = &(*link)->p_Next) {
    if (*link == segment) {
      *link = segment->p_Next;
      break;
    }
  }
  m_SegmentRecords.Free(segment);
  return true;
}

u32 DLMallocAllocator::ReleaseIdle() {
  u32 released = 0;
  Segment* s = mp_Segments;
  while (s != nullptr) {
    // Read before the release, which frees the record holding the link.
    Segment* next = s->p_Next;
    if (s->pu8_Top == s->pu8_Base && b_ReleaseSegment(s)) ++released;
    s = next;
  }
  return released;
}

// --- Resizing ---

bool DLMallocAllocator::b_ResizeInPlace(u8* p, u32 need, std::size_t request) {
  const u32 size = ChunkSize(p);
  if (IsMapped(p)) {
    const u32 usable = size - kMappedOverhead;
    // A mapped block stays put while its slack is at most 128 KiB. With 327664 usable, a shrink to
    // 200000 stays, while one to 190000 leaves 137664 spare and makes the caller move the block.
    if (usable < request || usable - request > 2 * kGranularity) return false;
    MarkInUse(p, request);
    return true;
  }
  if (size >= need) {
    const u32 rest = size - need;
    if (rest >= kMinChunk) {
      Head(p) = need | (Head(p) & kPrevInUse) | kInUse;
      u8* r = p + need;
      // The tail is dressed up as a chunk in use, which is the state ReleaseChunk expects. Its
      // previous-in-use bit prevents a merge back into p.
      Head(r) = rest | kPrevInUse | kInUse;
      ReleaseChunk(r, rest);
    }
    MarkInUse(p, request);
    return true;
  }
  u8* next = p + size;
  const u32 nextHead = Head(next);
  if ((nextHead & kTopChunk) && std::size_t{size} + SizeOf(nextHead) >= std::size_t{need} + kMinTop) {
    const u32 total = size + SizeOf(nextHead);
    Segment* segment = SegmentOfTop(next);
    Head(p) = need | (Head(p) & kPrevInUse) | kInUse;
    u8* top = p + need;
    Head(top) = (total - need) | kPrevInUse | kTopChunk;
    segment->pu8_Top = top;
    MarkInUse(p, request);
    return true;
  }
  return false;
}

void* DLMallocAllocator::p_Memalign(std::size_t alignment, std::size_t request) {
  if (alignment <= 8) return p_Malloc(request);
  if (alignment > (std::size_t{1} << 31)) return nullptr;
  std::size_t a = 16;
  while (a < alignment) a <<= 1;
  if (request >= kMaxRequest - a - kMinChunk) return nullptr;
  const u32 need = Pad(request);
  // Asks for enough extra to slide the block forward. The lead is at most a + 16 bytes, and the
  // chunk has at least need + a + 24, so need always remains.
  u8* mem = static_cast<u8*>(p_Malloc(need + a + kMinChunk - kOverhead));
  if (mem == nullptr) return nullptr;
  u8* p = mem - 8;
  if ((Addr(mem) & (a - 1)) != 0) {
    u8* q = Ptr(((Addr(mem) + a - 1) & ~(a - 1)) - 8);
    // A lead of 8 or 16 bytes could not stand as a free chunk, so the block moves on by one more
    // alignment step. With alignment 64 and a lead of 8, the lead becomes 72.
    if (static_cast<std::size_t>(q - p) < kMinChunk) q += a;
    const u32 lead = static_cast<u32>(q - p);
    const u32 rest = ChunkSize(p) - lead;
    if (IsMapped(p)) {
      // The offset grows by the lead so that FreeBlock can still find the start of the pages, and
      // the head leaves kPrevInUse clear to stay recognisable as mapped.
      PrevFoot(q) = ((PrevFoot(p) & ~kFlagMask) + lead) | kMappedBit;
      Head(q) = rest | kInUse;
      sys::PoisonMemory(p, lead);
    } else {
      // Written before the lead is released, because ReleaseChunk reads this head as the next
      // chunk and clears its previous-in-use bit.
      Head(q) = rest | kPrevInUse | kInUse;
      Head(p) = lead | (Head(p) & kPrevInUse) | kInUse;
      ReleaseChunk(p, lead);
    }
    p = q;
  }
  if (!IsMapped(p)) {
    const u32 size = ChunkSize(p);
    if (size >= need + kMinChunk) {
      Head(p) = need | (Head(p) & kPrevInUse) | kInUse;
      u8* r = p + need;
      Head(r) = (size - need) | kPrevInUse | kInUse;
      ReleaseChunk(r, size - need);
    }
  }
  MarkInUse(p, request);
  return Mem(p);
}

// --- The interface ---

void* DLMallocAllocator::Allocate(std::size_t size) {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return p_Malloc(size);
}

void* DLMallocAllocator::AllocateAligned(std::size_t size, std::size_t alignment) {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return p_Memalign(alignment, size);
}

void DLMallocAllocator::Free(void* pointer) {
  if (pointer == nullptr) return;
  const char* fault = nullptr;
  {
    sys::ScopedLock<sys::Mutex> hold(m_Lock);
    if (u8* p = p_CheckBlock(pointer, &fault)) {
      FreeBlock(p);
      fault = nullptr;
    }
  }
  // Reported after the lock is released.
  if (fault != nullptr) ReportBadFree(fault);
}

void* DLMallocAllocator::Reallocate(void* pointer, std::size_t size) {
  if (pointer == nullptr) return Allocate(size);
  if (size == 0) {
    Free(pointer);
    return nullptr;
  }
  return ReallocAligned(pointer, size, 8);
}

void* DLMallocAllocator::ReallocateAligned(void* pointer, std::size_t size, std::size_t alignment) {
  if (pointer == nullptr) return Allocate(size);
  if (size == 0) {
    Free(pointer);
    return nullptr;
  }
  return ReallocAligned(pointer, size, alignment);
}

void* DLMallocAllocator::ReallocAligned(void* pointer, std::size_t size, std::size_t alignment) {
  if (size >= kMaxRequest) return nullptr;
  const char* fault = nullptr;
  {
    sys::ScopedLock<sys::Mutex> hold(m_Lock);
    u8* p = p_CheckBlock(pointer, &fault);
    if (p != nullptr) {
      // In place keeps the pointer, so only when it has the alignment.
      std::size_t raised = 8;
      while (raised < alignment && raised <= (std::size_t{1} << 31)) raised <<= 1;
      const bool aligned = (Addr(pointer) & (raised - 1)) == 0;
      // A refusal here has changed nothing, so the block can still be copied, or kept if no new
      // one is found.
      if (aligned && b_ResizeInPlace(p, Pad(size), size)) return pointer;
      void* moved = p_Memalign(alignment, size);
      if (moved == nullptr) return nullptr;
      const std::size_t copy = Usable(p) < size ? Usable(p) : size;
      // The old block's tail past its last requested size may be poisoned, yet the copy can reach
      // into it.
      sys::UnpoisonMemory(pointer, copy);
      std::memcpy(moved, pointer, copy);
      FreeBlock(p);
      return moved;
    }
  }
  ReportBadFree(fault);
  return nullptr;
}

std::size_t DLMallocAllocator::GetMaxAllocation() {
  return static_cast<std::size_t>(GetSystemInfo().u64_AddressSpaceSize);
}

std::size_t DLMallocAllocator::GetAllocationSize(const void* pointer, u32* overhead) {
  if (overhead != nullptr) *overhead = 0;
  if (pointer == nullptr) return 0;
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  const char* fault = nullptr;
  u8* p = p_CheckBlock(pointer, &fault);
  if (p == nullptr) return 0;
  if (overhead != nullptr) *overhead = IsMapped(p) ? kMappedOverhead : kOverhead;
  // This can exceed the size requested: 21 bytes get a chunk of 32 with 28 usable. In checked
  // builds the tail past the request stays poisoned.
  return Usable(p);
}

void DLMallocAllocator::ReleaseToMark(std::uintptr_t) { ReleaseIdleSegments(); }

u32 DLMallocAllocator::ReleaseIdleSegments() {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return ReleaseIdle();
}

void DLMallocAllocator::SetTrimCheck(u8 enable) {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  // Chunk sizes are 32-bit, so no top can exceed SIZE_MAX. Enabling the check does not sweep by
  // itself; the next merge into a large top does.
  mu_TrimCheck = enable != 0 ? kTrimThreshold : SIZE_MAX;
}

u32 DLMallocAllocator::GetSegmentCount() const {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  u32 n = 0;
  for (const Segment* s = mp_Segments; s != nullptr; s = s->p_Next) ++n;
  return n;
}

u32 DLMallocAllocator::GetIdleSegmentCount() const {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  u32 n = 0;
  for (const Segment* s = mp_Segments; s != nullptr; s = s->p_Next) n += s->pu8_Top == s->pu8_Base ? 1 : 0;
  return n;
}

std::size_t DLMallocAllocator::GetPeakFootprint() const {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  return mu_PeakFootprint;
}

// Walks the segments chunk by chunk, then the bins, and compares the two counts of free chunks.
// Mapped chunks are not visited. Failing returns assign the reason through the comma operator; on
// success *reason is left as it was.
bool DLMallocAllocator::CheckConsistency(const char** reason) const {
  sys::ScopedLock<sys::Mutex> hold(m_Lock);
  const char* dummy = nullptr;
  const char*& why = reason != nullptr ? *reason : dummy;
  std::size_t freeChunks = 0;
  for (const Segment* s = mp_Segments; s != nullptr; s = s->p_Next) {
    u8* fence = s->pu8_Base + s->u_Size - kSegmentFooter;
    if (Head(fence) != kFenceHead || SegmentOfTop(s->pu8_Top) != s) return why = "segment footer", false;
    bool prevInUse = true;
    for (u8* p = s->pu8_Base;;) {
      const u32 head = Head(p);
      const u32 size = SizeOf(head);
      if (((head & kPrevInUse) != 0) != prevInUse) return why = "previous-in-use bit", false;
      // Tested before the size rules, because a top may be as small as 8 bytes.
      if (head & kTopChunk) {
        if (p != s->pu8_Top || p + size != fence || (head & kInUse)) return why = "top chunk", false;
        break;
      }
      if (size < kMinChunk || (size & 7) != 0 || p + size >= fence) return why = "chunk size", false;
      const bool inUse = (head & kInUse) != 0;
      if (!inUse) {
        if (!prevInUse) return why = "two free chunks side by side", false;
        if (PrevFoot(p + size) != size) return why = "free chunk footer", false;
        ++freeChunks;
      }
      prevInUse = inUse;
      p += size;
    }
  }
  std::size_t binned = 0;
  for (u32 i = 0; i < kSmallBins; ++i) {
    if (((mu64_SmallMap >> i) & 1) != (ap_SmallBins[i] != nullptr)) return why = "small bin map", false;
    for (u8* p = ap_SmallBins[i]; p != nullptr; p = Next(p), ++binned) {
      if (ChunkSize(p) != i * 8 || (Head(p) & kInUse)) return why = "small bin entry", false;
    }
  }
  for (u32 i = 0; i < kLargeBins; ++i) {
    if (((au64_LargeMap[i / 64] >> (i % 64)) & 1) != (ap_LargeBins[i] != nullptr)) return why = "large bin map", false;
    u32 last = 0;
    for (u8* p = ap_LargeBins[i]; p != nullptr; p = Next(p), ++binned) {
      const u32 size = ChunkSize(p);
      // The size test comes first, since LargeIndex is only meaningful from 256 up.
      if (size <= kLargestSmall || LargeIndex(size) != i || size < last || (Head(p) & kInUse))
        return why = "large bin entry", false;
      if (Next(p) != nullptr && Prev(Next(p)) != p) return why = "bin links", false;
      last = size;
    }
  }
  if (binned != freeChunks) return why = "free chunks outside the bins", false;
  return true;
}

}  // namespace Wisp
