// The engine memory arena; see memory_arena.h for the block layouts.
//
// In sanitizer builds this file is compiled without address instrumentation:
// it reads and writes block headers and footers that are poisoned for every
// other piece of code.

#include "base/memory/memory_arena.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/sys/address32.h"
#include "platform/sys/aligned_alloc.h"
#include "platform/sys/checked.h"
#include "platform/sys/low_memory.h"
#include "platform/sys/sanitizer.h"

// Hands out memory from one contiguous range: main blocks are cut upwards from its base, temporary
// records are stacked downwards from its end, and a request fails when the gap between the two
// tops is too small. Freed main blocks merge with free neighbours and wait either in a size class
// or on a deferred list, which the next allocation sorts into the classes. Block links are 32-bit
// addresses, so the range must be mapped low and registered before use. While the flag below is
// nonzero, main and aligned requests go to the platform's aligned allocator instead, and blocks
// taken that way can still be released later.
u32 MEM_gu32_PreArena = 1;

namespace {

// Block sizes are multiples of 16, so the low bits of the size word are free to carry the state: a
// block of 64 bytes in use has the header 0x43.
constexpr u32 kStateMask = 3;
constexpr u32 kInUse = 3;
// A deferred block is free but not yet filed in a size class; the state tells a merging neighbour
// which list to unlink it from.
constexpr u32 kDeferred = 2;
constexpr u32 kOnClass = 0;
// Largest request whose block size still fits 32 bits.
constexpr u32 kMaxRequest = 0xFFFFFFFFu - 15u - MEM::kBlockOverhead;

inline u32* Words(u8* block) { return reinterpret_cast<u32*>(block); }
inline const u32* Words(const u8* block) { return reinterpret_cast<const u32*>(block); }
inline u32 SizeOf(const u8* b) { return Words(b)[0] & ~kStateMask; }
inline u32 StateOf(const u8* b) { return Words(b)[0] & kStateMask; }
inline void SetHeader(u8* b, u32 size, u32 state) { Words(b)[0] = size | state; }
// The last word of a block repeats its bare size, without state bits. Free reads it to step down
// to the block below, so blocks in use need a correct footer too.
inline void SetFooter(u8* b, u32 size) { Words(b + size)[-1] = size; }
inline u32 FooterOf(const u8* b, u32 size) { return Words(b + size)[-1]; }
// The links have meaning while the block is on a class or on the deferred list. They hold arena
// addresses, and 0 ends a list.
inline u32& PrevOf(u8* b) { return Words(b)[1]; }
inline u32& NextOf(u8* b) { return Words(b)[2]; }
inline u8* Block(u32 address) { return sys::FromU32<u8>(address); }
inline u32 Address(const u8* b) { return sys::ToU32(b); }
inline u32 RoundUp16(u32 n) { return (n + 15u) & ~15u; }
inline std::uintptr_t Num(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Temporary records.
inline u32 RecordSize(const u8* r) { return Words(r)[0]; }
// 1 for a record in use, 0 for one released but still buried under live records.
inline u32 RecordLive(const u8* r) { return Words(r)[1]; }

}  // namespace

// ---------------------------------------------------------------------------
// Size classes

u32 MEM::u32_SizeToEntry(u32 size) {
  // Small classes are 4 bytes wide while block sizes step by 16, so all blocks of one small class
  // have the same size.
  if (size <= kSmallBlockMax) return (size - 1) / 4;
  if (size > 134217216u) return kClassCount - 1;
  // Range k covers 2^(k+9) - 511 .. 2^(k+10) - 512, that is size + 511 in
  // [2^(k+9), 2^(k+10)).
  const u32 k = static_cast<u32>(31 - __builtin_clz(size + 511)) - 9;
  // Each range is cut into 128 classes of 2^(k+2) bytes. Size 528 gives k = 1, first = 513 and
  // class 128 + (15 >> 3) = 129. From k = 3 on, different sizes can share a class: 3600 and 3616
  // both land in class 384, which is why large classes need sorting.
  const u32 first = (1u << (k + 9)) - 511;
  return 128 * k + ((size - first) >> (k + 2));
}

// Empties the classes without touching the blocks that were on them, so it suits a new arena or
// one whose memory is gone.
void MEM::DefaultInitMap() {
  std::memset(mau32_ClassHead, 0, sizeof mau32_ClassHead);
  std::memset(mau32_ClassBits, 0, sizeof mau32_ClassBits);
}

// ---------------------------------------------------------------------------
// Free lists (called under the lock)

void MEM::ClassPush(u8* b, u32 size) {
  // Writes the header and links but no footer: the caller must have set the footer for this size
  // already. The block must not be on another list.
  const u32 cls = u32_SizeToEntry(size);
  SetHeader(b, size, kOnClass);
  u32 prev = 0;
  u32 next = mau32_ClassHead[cls];
  if (size > kSmallBlockMax) {
    // Large classes stay sorted by size, smallest first; a newcomer goes in
    // front of the first block that is not smaller.
    while (next != 0 && SizeOf(Block(next)) < size) {
      prev = next;
      next = NextOf(Block(next));
    }
  }
  PrevOf(b) = prev;
  NextOf(b) = next;
  if (next != 0) PrevOf(Block(next)) = Address(b);
  if (prev != 0)
    NextOf(Block(prev)) = Address(b);
  else
    mau32_ClassHead[cls] = Address(b);
  // The bit must be set whenever the class has a head, because the search for larger blocks looks
  // at the bits alone to find candidates.
  mau32_ClassBits[cls >> 5] |= 1u << (cls & 31);
}

// The class is worked out from the size in the header, so the header must still hold the size the
// block was filed under. With clearEmptyBit false an emptied class may keep its bit; AllocBlock
// tolerates that and clears it when it meets it.
void MEM::ClassUnlink(u8* b, bool clearEmptyBit) {
  const u32 cls = u32_SizeToEntry(SizeOf(b));
  const u32 prev = PrevOf(b);
  const u32 next = NextOf(b);
  if (prev != 0)
    NextOf(Block(prev)) = next;
  else
    mau32_ClassHead[cls] = next;
  if (next != 0) PrevOf(Block(next)) = prev;
  if (clearEmptyBit && mau32_ClassHead[cls] == 0) mau32_ClassBits[cls >> 5] &= ~(1u << (cls & 31));
}

// Puts the block at the front in constant time, unsorted. The sorted insertion is left to the next
// AllocBlock, and a block that merges again before then skips it altogether.
void MEM::DeferredPush(u8* b, u32 size) {
  SetHeader(b, size, kDeferred);
  PrevOf(b) = 0;
  NextOf(b) = mu32_DeferredHead;
  if (mu32_DeferredHead != 0) PrevOf(Block(mu32_DeferredHead)) = Address(b);
  mu32_DeferredHead = Address(b);
}

void MEM::DeferredUnlink(u8* b) {
  const u32 prev = PrevOf(b);
  const u32 next = NextOf(b);
  if (prev != 0)
    NextOf(Block(prev)) = next;
  else
    mu32_DeferredHead = next;
  if (next != 0) PrevOf(Block(next)) = prev;
}

// Decides whether a released pointer really names a block in use. The order of the tests matters:
// the address is checked before the header is read, and the size before it is used to find the
// footer.
bool MEM::b_IsLiveBlock(const u8* b) const {
  if (Num(b) < Num(mpu8_Base) || Num(b) >= Num(mpu8_MainTop)) return false;
  if (((Num(b) - Num(mpu8_Base)) & 15u) != 0) return false;
  const u32 size = SizeOf(b);
  if (StateOf(b) != kInUse || size < kBlockOverhead || (size & 15u) != 0) return false;
  if (size > Num(mpu8_MainTop) - Num(b)) return false;
  return FooterOf(b, size) == size;
}

// Counts and reports a bad release, leaving the blocks untouched. Called with the lock held, since
// it changes a shared counter.
void MEM::Refuse(const char* what) {
  ++mu32_RefusedReleases;
  sys::ReportFault(what);
}

// ---------------------------------------------------------------------------
// Main blocks

void MEM::SplitAndTake(u8* b, u32 c) {
  const u32 size = SizeOf(b);
  if (size - c >= kMinSplit) {
    SetHeader(b, c, kInUse);
    SetFooter(b, c);
    u8* rest = b + c;
    const u32 restSize = size - c;
    SetFooter(rest, restSize);
    if (restSize <= kSmallBlockMax)
      ClassPush(rest, restSize);
    else
      DeferredPush(rest, restSize);
  } else {
    // The footer already holds this size, so only the state changes.
    SetHeader(b, size, kInUse);
  }
}

// Returns a block of at least c bytes marked in use, or null; c includes the overhead and is a
// multiple of 16. It tries the cheapest source first and cuts never-used memory last, which keeps
// the gap to the temporary stack as wide as possible. Runs under the lock.
u8* MEM::AllocBlock(u32 c) {
  // Exact small size: constant time from its class.
  if (c <= kSmallBlockMax) {
    const u32 cls = (c - 1) / 4;
    if (mau32_ClassHead[cls] != 0) {
      u8* b = Block(mau32_ClassHead[cls]);
      ClassUnlink(b, true);
      SetHeader(b, c, kInUse);
      return b;
    }
  }

  // File the deferred blocks into their classes, stopping at an exact fit.
  while (mu32_DeferredHead != 0) {
    u8* b = Block(mu32_DeferredHead);
    DeferredUnlink(b);
    const u32 size = SizeOf(b);
    // On an exact fit the rest of the list stays deferred for a later call.
    if (size == c) {
      SetHeader(b, c, kInUse);
      return b;
    }
    ClassPush(b, size);
  }

  const u32 cls = u32_SizeToEntry(c);
  // A small request can skip its own class: it was found empty above, and a deferred block of that
  // exact size would have been returned. A large class may mix sizes below and above c, so its
  // first block that fits is also its smallest fit.
  if (c > kSmallBlockMax) {
    for (u32 a = mau32_ClassHead[cls]; a != 0; a = NextOf(Block(a))) {
      u8* b = Block(a);
      if (SizeOf(b) >= c) {
        ClassUnlink(b, true);
        SplitAndTake(b, c);
        return b;
      }
    }
  }

  // The next non-empty class above: every block there is large enough.
  const u32 start = cls + 1;
  for (u32 w = start >> 5; w < kClassCount / 32; ++w) {
    u32 bits = mau32_ClassBits[w];
    // Drops the classes below start from the first word. For class 130, start is 131, in word 4 at
    // bit 3, and the mask removes classes 128 to 130.
    if (w == (start >> 5)) bits &= ~0u << (start & 31);
    while (bits != 0) {
      const u32 bit = static_cast<u32>(__builtin_ctz(bits));
      const u32 found = w * 32 + bit;
      if (mau32_ClassHead[found] != 0) {
        u8* b = Block(mau32_ClassHead[found]);
        ClassUnlink(b, false);  // a bit left set is cleared by a later search
        SplitAndTake(b, c);
        return b;
      }
      mau32_ClassBits[w] &= ~(1u << bit);  // stale bit
      bits &= bits - 1;
    }
  }

  // Cut a new block from the main top.
  if (Num(mpu8_TmpTop) - Num(mpu8_MainTop) < c) return nullptr;
  u8* b = mpu8_MainTop;
  SetHeader(b, c, kInUse);
  SetFooter(b, c);
  mpu8_MainTop += c;
  return b;
}

void* MEM::p_Alloc(u32 n) {
  if (n == 0) return nullptr;
  if (MEM_gu32_PreArena) return sys::p_AlignedAlloc(n, 16);
  // Above this limit, rounding up and adding the overhead would wrap around 32 bits and yield a
  // tiny block.
  if (n > kMaxRequest) return nullptr;
  const u32 c = RoundUp16(n) + kBlockOverhead;
  BeginCriticalSection();
  u8* b = AllocBlock(c);
  EndCriticalSection();
  if (b == nullptr) return nullptr;
  // Just the n bytes asked for become accessible; the rounding tail stays poisoned, so sanitizer
  // builds catch an overrun of even one byte.
  sys::UnpoisonMemory(b + kBlockHeader, n);
  return b + kBlockHeader;
}

// Checks the pointer, merges the block with a free neighbour on each side and files the result. A
// block of 64 bytes between free ones of 96 and 128 becomes one of 288 that starts at the lower
// neighbour. The main top does not move down, even when the block touches it.
void MEM::Free(void* p) {
  if (p == nullptr) return;
  if (MEM_gu32_PreArena) {
    sys::AlignedFree(p);
    return;
  }
  if (!bPointerIsInHeap(p)) {
    // A block taken before the arena existed goes back to the C library.
    if (sys::AlignedLiveCount() != 0 && sys::b_IsAlignedBlock(p)) {
      sys::AlignedFree(p);
      return;
    }
    BeginCriticalSection();
    Refuse("MEM::Free: pointer outside the arena ignored");
    EndCriticalSection();
    return;
  }

  BeginCriticalSection();
  u8* b = static_cast<u8*>(p) - kBlockHeader;
  if (!b_IsLiveBlock(b)) {
    Refuse("MEM::Free: pointer is not a block in use; ignored");
    EndCriticalSection();
    return;
  }
  const u32 own = SizeOf(b);
  sys::PoisonMemory(b, own);
  // After a merge with the block below, this header lies inside a larger free block. Its cleared
  // state is what makes a second release of the same pointer fail the live test.
  SetHeader(b, own, kOnClass);  // no longer in use, whatever follows

  u8* start = b;
  u32 size = own;
  if (b != mpu8_Base) {
    // The word just under this block is the footer of the block below. The lowest block has none,
    // hence the test against the base.
    const u32 belowSize = Words(b)[-1];
    u8* below = b - belowSize;
    const u32 st = StateOf(below);
    if (st != kInUse) {
      if (st == kOnClass)
        ClassUnlink(below, true);
      else
        DeferredUnlink(below);
      start = below;
      size += belowSize;
    }
  }
  u8* above = b + own;
  // At the main top there is no header above to read.
  if (above != mpu8_MainTop) {
    const u32 st = StateOf(above);
    if (st != kInUse) {
      const u32 aboveSize = SizeOf(above);
      if (st == kOnClass)
        ClassUnlink(above, true);
      else
        DeferredUnlink(above);
      size += aboveSize;
    }
  }
  SetFooter(start, size);
  if (size > kSmallBlockMax)
    DeferredPush(start, size);
  else
    ClassPush(start, size);
  EndCriticalSection();
}

// Resizes in place when the block, never-used memory above it or a free block above it can hold
// the new size, and otherwise moves the contents. When it returns null for a nonzero n, the old
// block is still valid and still the caller's.
void* MEM::p_Realloc(void* p, u32 n) {
  if (p == nullptr) return p_Alloc(n);
  if (n == 0) {
    Free(p);
    return nullptr;
  }
  if (MEM_gu32_PreArena) return sys::p_AlignedRealloc(p, n, 16);
  if (!bPointerIsInHeap(p)) {
    if (sys::AlignedLiveCount() != 0 && sys::b_IsAlignedBlock(p)) {
      // Move a block taken before the arena existed into the arena.
      void* q = p_Alloc(n);
      if (q == nullptr) return nullptr;
      const std::size_t old = sys::AlignedSize(p);
      std::memcpy(q, p, old < n ? old : n);
      sys::AlignedFree(p);
      return q;
    }
    BeginCriticalSection();
    Refuse("MEM::p_Realloc: pointer outside the arena refused");
    EndCriticalSection();
    return nullptr;
  }
  if (n > kMaxRequest) return nullptr;
  const u32 c = RoundUp16(n) + kBlockOverhead;

  BeginCriticalSection();
  u8* b = static_cast<u8*>(p) - kBlockHeader;
  if (!b_IsLiveBlock(b)) {
    Refuse("MEM::p_Realloc: pointer is not a block in use; refused");
    EndCriticalSection();
    return nullptr;
  }
  const u32 size = SizeOf(b);
  const u32 held = size - kBlockOverhead;
  u32 available = 0;
  // c less the overhead is the rounded request: n = 100 needs 112 bytes of room.
  if (c - kBlockOverhead <= held) {
    available = size;
  } else {
    u8* above = b + size;
    if (above == mpu8_MainTop) {
      if (Num(mpu8_TmpTop) - Num(b) >= c) {
        // Grow into never-used memory.
        SetHeader(b, c, kInUse);
        SetFooter(b, c);
        mpu8_MainTop = b + c;
        EndCriticalSection();
        sys::UnpoisonMemory(p, n);
        return p;
      }
    } else if (StateOf(above) == kOnClass && held + SizeOf(above) >= c - kBlockOverhead) {
      available = size + SizeOf(above);
      ClassUnlink(above, true);
    }
  }

  if (available == 0) {
    // Allocate, copy, free.
    EndCriticalSection();
    // p_Alloc and Free take the lock themselves, so it is released around them. Asking for the
    // rounded size makes all of it accessible, and the tail past n is poisoned again after the
    // copy.
    void* q = p_Alloc(c - kBlockOverhead);
    if (q == nullptr) return nullptr;
    BeginCriticalSection();
    const u32 keep = held < c - kBlockOverhead ? held : c - kBlockOverhead;
    sys::UnpoisonMemory(p, keep);
    std::memcpy(q, p, keep);
    EndCriticalSection();
    Free(p);
    sys::PoisonMemory(static_cast<u8*>(q) + n, c - kBlockOverhead - n);
    return q;
  }

  u32 kept = available;
  // Here available is at least c, whether the block shrinks or has absorbed its neighbour. What is
  // left over becomes a free block if it is large enough, otherwise it stays in this one.
  if (available - c >= kMinSplit) {
    kept = c;
    u8* rest = b + c;
    const u32 restSize = available - c;
    SetFooter(rest, restSize);
    DeferredPush(rest, restSize);
  }
  SetHeader(b, kept, kInUse);
  // A grown block ends at the absorbed neighbour's footer, which still holds that neighbour's
  // smaller size, so it has to be rewritten.
  SetFooter(b, kept);
  EndCriticalSection();
  sys::PoisonMemory(b, kept);
  sys::UnpoisonMemory(p, n);
  return p;
}

// ---------------------------------------------------------------------------
// Aligned blocks

void* MEM::p_AllocAlign(u32 n, u32 alignment) {
  // The distance can equal the alignment, so 128 as the largest alignment keeps it within one
  // byte.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 128) return nullptr;
  if (n > 0xFFFFFFFFu - alignment - 1) return nullptr;
  u8* raw = static_cast<u8*>(p_Alloc(n + alignment + 1));
  if (raw == nullptr) return nullptr;
  // The distance runs from 1 to alignment, never 0, which leaves room for the distance byte. With
  // alignment 32, a raw address 16 past a multiple of 32 moves up 16 bytes, and one already
  // aligned moves up 32.
  u8* p = raw + (alignment - (Num(raw) & (alignment - 1)));
  p[-1] = static_cast<u8>(p - raw);
  if (bPointerIsInHeap(raw)) {
    // Only the distance byte and [p, p + n) are the caller's to read.
    sys::PoisonMemory(raw, static_cast<std::size_t>(p - 1 - raw));
    sys::PoisonMemory(p + n, static_cast<std::size_t>(raw + n + alignment + 1 - (p + n)));
  }
  return p;
}

void MEM::FreeAlign(void* p) {
  if (p == nullptr) return;
  u8* q = static_cast<u8*>(p);
  // The distance byte is read before any check is made, so p must come from p_AllocAlign or
  // p_ReallocAlign.
  Free(q - q[-1]);
}

// Always moves to a new block when n is nonzero, since growing in place could not honour a
// different alignment. If the new block cannot be had, the old one is left as it was.
void* MEM::p_ReallocAlign(void* p, u32 n, u32 alignment) {
  if (p == nullptr) return p_AllocAlign(n, alignment);
  if (n == 0) {
    FreeAlign(p);
    return nullptr;
  }
  u8* old = static_cast<u8*>(p);
  const u32 distance = old[-1];
  u8* raw = old - distance;
  std::size_t usable;
  if (bPointerIsInHeap(raw)) {
    const u32 size = u32_BlockSizeOf(raw);
    if (size == 0) {
      BeginCriticalSection();
      Refuse("MEM::p_ReallocAlign: pointer is not a block in use; refused");
      EndCriticalSection();
      return nullptr;
    }
    usable = size - 20 - distance;
  } else {
    usable = sys::AlignedSize(raw) - distance;  // a block taken before the arena
  }
  u8* q = static_cast<u8*>(p_AllocAlign(n, alignment));
  if (q == nullptr) return nullptr;
  const std::size_t keep = n < usable ? n : usable;
  // The caller may access no more than the size it asked for, while the copy can reach into the
  // poisoned padding behind it, so that part is opened first.
  sys::UnpoisonMemory(old, keep);
  std::memcpy(q, old, keep);
  FreeAlign(p);
  return q;
}

// ---------------------------------------------------------------------------
// Temporary stack

void* MEM::p_AllocTmp(u32 n) {
  if (n == 0 || n > 0xFFFFFFFFu - 15u - kTmpHeader) return nullptr;
  const u32 size = RoundUp16(n) + kTmpHeader;
  BeginCriticalSection();
  if (Num(mpu8_TmpTop) - Num(mpu8_MainTop) < size) {
    EndCriticalSection();
    return nullptr;
  }
  mpu8_TmpTop -= size;
  u8* r = mpu8_TmpTop;
  Words(r)[0] = size;
  Words(r)[1] = 1;
  EndCriticalSection();
  sys::UnpoisonMemory(r + kTmpHeader, n);
  return r + kTmpHeader;
}

// Records may be released in any order. The walk from the top, record by record, proves that p is
// the start of a record before anything is changed; its cost grows with the number of records
// above p.
void MEM::FreeTmp(void* p) {
  if (p == nullptr) return;
  BeginCriticalSection();
  u8* r = mpu8_TmpTop;
  bool found = false;
  while (Num(r) < Num(mpu8_End)) {
    const u32 size = RecordSize(r);
    if (size < kTmpHeader || (size & 15u) != 0 || size > Num(mpu8_End) - Num(r)) break;  // damaged stack
    if (r + kTmpHeader == p) {
      found = RecordLive(r) == 1;
      break;
    }
    r += size;
  }
  if (!found) {
    Refuse("MEM::FreeTmp: pointer is not a live temporary record; ignored");
    EndCriticalSection();
    return;
  }
  // A record under a live one is just marked, and its space returns once those above it are gone.
  // With A, B and C pushed in that order, releasing B moves nothing; releasing C then pops both C
  // and B.
  Words(r)[1] = 0;
  sys::PoisonMemory(r, RecordSize(r));
  while (Num(mpu8_TmpTop) < Num(mpu8_End) && RecordLive(mpu8_TmpTop) == 0) mpu8_TmpTop += RecordSize(mpu8_TmpTop);
  EndCriticalSection();
}

// ---------------------------------------------------------------------------
// Queries

u32 MEM::u32_GetTotalFreeSize() {
  // The free lists are walked under the lock: another thread may be changing
  // them.
  BeginCriticalSection();
  // Adds up the gap between the tops, released records still buried in the stack, and both kinds
  // of free list. The sizes include headers and footers and the space is scattered, so one request
  // of the total can still fail.
  u64 total = Num(mpu8_TmpTop) - Num(mpu8_MainTop);
  for (u8* r = mpu8_TmpTop; Num(r) < Num(mpu8_End); r += RecordSize(r)) {
    if (RecordSize(r) < kTmpHeader) break;
    if (RecordLive(r) == 0) total += RecordSize(r);
  }
  for (u32 a = mu32_DeferredHead; a != 0; a = NextOf(Block(a))) total += SizeOf(Block(a));
  for (u32 cls = 0; cls < kClassCount; ++cls)
    for (u32 a = mau32_ClassHead[cls]; a != 0; a = NextOf(Block(a))) total += SizeOf(Block(a));
  EndCriticalSection();
  return static_cast<u32>(total);
}

// Covers the whole range, temporary stack included, so a hit does not mean p is a main block;
// b_IsLiveBlock settles that. Without a base every pointer counts as outside.
u32 MEM::bPointerIsInHeap(const void* p) const {
  return mpu8_Base != nullptr && Num(p) >= Num(mpu8_Base) && Num(p) <= Num(mpu8_End) ? 1 : 0;
}

u32 MEM::bPointerIsInTmpHeap(const void* p) const {
  return mpu8_Base != nullptr && Num(p) >= Num(mpu8_TmpTop) && Num(p) <= Num(mpu8_End) ? 1 : 0;
}

// Gives the whole size of the block, header and footer included, or 0 when p is not the start of a
// live block's contents.
u32 MEM::u32_BlockSizeOf(const void* p) {
  if (p == nullptr || !bPointerIsInHeap(p)) return 0;
  BeginCriticalSection();
  const u8* b = static_cast<const u8*>(p) - kBlockHeader;
  const u32 size = b_IsLiveBlock(b) ? SizeOf(b) : 0;
  EndCriticalSection();
  return size;
}

// Checks the arena under the lock and returns 1, or 0 with the first fault found written to
// report. It changes nothing, and report may be null.
u32 MEM::b_CheckConsistency(char* report, u32 reportSize) {
  auto fail = [&](const char* fmt, unsigned long long a, unsigned long long b) -> u32 {
    if (report != nullptr && reportSize != 0) std::snprintf(report, reportSize, fmt, a, b);
    return 0;
  };
  BeginCriticalSection();
  u32 result = 1;
  // Counting the free blocks from the headers first gives the list walks below an upper bound, so
  // a list that loops back on itself ends the check instead of hanging it.
  u64 onClass = 0, onDeferred = 0;
  // Every main block, bottom to top.
  for (u8* b = mpu8_Base; b != nullptr && Num(b) < Num(mpu8_MainTop);) {
    const u32 size = SizeOf(b);
    if (size < kBlockOverhead || (size & 15u) != 0 || size > Num(mpu8_MainTop) - Num(b)) {
      result = fail("block at %#llx has a bad size %llu", Num(b), size);
      break;
    }
    if (FooterOf(b, size) != size) {
      result = fail("block at %#llx: footer differs from size %llu", Num(b), size);
      break;
    }
    const u32 st = StateOf(b);
    if (st == 1) {
      result = fail("block at %#llx has state 1 (size %llu)", Num(b), size);
      break;
    }
    if (st == kOnClass) ++onClass;
    if (st == kDeferred) ++onDeferred;
    b += size;
  }
  // The free lists hold exactly the free blocks, with consistent links.
  u64 listed = 0;
  for (u32 cls = 0; result && cls < kClassCount; ++cls) {
    // A set bit on an empty class is accepted, since AllocBlock leaves such bits behind; a clear
    // bit on a filled class would hide its blocks from the search.
    const bool bit = (mau32_ClassBits[cls >> 5] >> (cls & 31)) & 1u;
    if (mau32_ClassHead[cls] != 0 && !bit) result = fail("class %llu (head %#llx) is not empty but its bit is clear", cls, mau32_ClassHead[cls]);
    u32 prev = 0;
    for (u32 a = mau32_ClassHead[cls]; result && a != 0; a = NextOf(Block(a))) {
      u8* b = Block(a);
      if (Num(b) < Num(mpu8_Base) || Num(b) >= Num(mpu8_MainTop) || StateOf(b) != kOnClass ||
          u32_SizeToEntry(SizeOf(b)) != cls || PrevOf(b) != prev || ++listed > onClass) {
        result = fail("class %llu holds a bad block at %#llx", cls, a);
        break;
      }
      if (cls >= 128 && prev != 0 && SizeOf(Block(prev)) > SizeOf(b)) {
        result = fail("class %llu is not sorted at %#llx", cls, a);
        break;
      }
      prev = a;
    }
  }
  if (result && listed != onClass) result = fail("%llu blocks on classes, %llu listed", onClass, listed);
  if (result) {
    u64 deferred = 0;
    u32 prev = 0;
    for (u32 a = mu32_DeferredHead; a != 0; a = NextOf(Block(a))) {
      u8* b = Block(a);
      if (Num(b) < Num(mpu8_Base) || Num(b) >= Num(mpu8_MainTop) || StateOf(b) != kDeferred || PrevOf(b) != prev ||
          ++deferred > onDeferred) {
        result = fail("deferred list holds a bad block at %#llx (previous %#llx)", a, prev);
        break;
      }
      prev = a;
    }
    if (result && deferred != onDeferred) result = fail("%llu deferred blocks, %llu listed", onDeferred, deferred);
  }
  // The temporary stack.
  if (result && mpu8_Base != nullptr) {
    if (Num(mpu8_TmpTop) < Num(mpu8_MainTop)) result = fail("temporary top %#llx below main top %#llx",
                                                             Num(mpu8_TmpTop), Num(mpu8_MainTop));
    for (u8* r = mpu8_TmpTop; result && Num(r) < Num(mpu8_End); r += RecordSize(r)) {
      const u32 size = RecordSize(r);
      if (size < kTmpHeader || (size & 15u) != 0 || size > Num(mpu8_End) - Num(r) || RecordLive(r) > 1)
        result = fail("temporary record at %#llx is damaged (size %llu)", Num(r), size);
    }
    // FreeTmp pops released records as soon as they reach the top, so the top record must be live
    // unless the stack is empty.
    if (result && Num(mpu8_TmpTop) < Num(mpu8_End) && RecordLive(mpu8_TmpTop) != 1)
      result = fail("released record left at the temporary top %#llx (end %#llx)", Num(mpu8_TmpTop), Num(mpu8_End));
  }
  EndCriticalSection();
  return result;
}

// ---------------------------------------------------------------------------
// Life cycle

u32 MEM::b_Create(u32 bytes) {
  if (!mb_CriticalSectionReady) {
    InitCriticalSection();
    mb_CriticalSectionReady = 1;
  }
  DefaultInitMap();
  mu32_DeferredHead = 0;
  mu32_RefusedReleases = 0;
  mpu8_MainTop = mpu8_Base;
  mpu8_End = mpu8_Base + bytes;
  mpu8_TmpTop = mpu8_End;
  mu32_Size = bytes;
  sys::PoisonMemory(mpu8_Base, bytes);
  return 1;
}

// The base class cannot grow and locks nothing; MEM_S supplies the mapping, the growth and the
// lock.
u32 MEM::b_ReallocInPlace(u32) { return 0; }

void MEM::Destroy() { DestroyCriticalSection(); }

void MEM::InitCriticalSection() {}
void MEM::DestroyCriticalSection() {}
void MEM::BeginCriticalSection() {}
void MEM::EndCriticalSection() {}

u32 MEM_S::b_Create(u32 bytes) {
  if (mp_Mapping != nullptr) return 0;
  // A size that is a multiple of 16 keeps the end of the arena, and with it the records stacked
  // down from there, on 16-byte boundaries.
  bytes &= ~15u;
  if (bytes < kBlockOverhead) return 0;
  void* m = sys::p_MapLow(bytes);
  if (m == nullptr) return 0;
  mp_Mapping = m;
  const std::size_t page = sys::PageSize();
  // The mapping covers whole pages while the arena uses only the bytes asked for: with pages of
  // 4096, an arena of 10000 bytes has a mapping of 12288. Growing can use that slack first.
  m_MappingBytes = (static_cast<std::size_t>(bytes) + page - 1) & ~(page - 1);
  mpu8_Base = static_cast<u8*>(m);
  // Arena addresses go into 32-bit slots.
  sys::b_RegisterAddress32Region(m, m_MappingBytes);
  return MEM::b_Create(bytes);
}

// Grows the arena by extraBytes, rounded down to a multiple of 16, without moving it. Returns 0
// and leaves the arena unchanged when it cannot.
u32 MEM_S::b_ReallocInPlace(u32 extraBytes) {
  if (mp_Mapping == nullptr) return 0;
  BeginCriticalSection();
  u32 ok = 0;
  const u64 grown = (static_cast<u64>(mu32_Size) + extraBytes) & ~u64{15};
  // Temporary records hang from the end of the arena and callers hold pointers to them, so the end
  // can move only while that stack is empty.
  if (mpu8_TmpTop == mpu8_End && grown <= 0xFFFFFFF0u) {
    const std::size_t page = sys::PageSize();
    const std::size_t needed = (static_cast<std::size_t>(grown) + page - 1) & ~(page - 1);
    if (needed <= m_MappingBytes || sys::b_GrowLowInPlace(mp_Mapping, m_MappingBytes, needed - m_MappingBytes)) {
      if (needed > m_MappingBytes) m_MappingBytes = needed;
      sys::b_RegisterAddress32Region(mp_Mapping, m_MappingBytes);
      sys::PoisonMemory(mpu8_End, static_cast<std::size_t>(grown - mu32_Size));
      mu32_Size = static_cast<u32>(grown);
      mpu8_End = mpu8_Base + mu32_Size;
      mpu8_TmpTop = mpu8_End;
      ok = 1;
    }
  }
  EndCriticalSection();
  return ok;
}

// Drops the mapping with everything still allocated in it, so all pointers into the arena become
// invalid. The object is then empty and b_Create can be called again.
void MEM_S::Destroy() {
  MEM::Destroy();
  if (mp_Mapping != nullptr) {
    // Later mappings at these addresses must not inherit the arena's marks.
    sys::UnpoisonMemory(mp_Mapping, m_MappingBytes);
    sys::UnregisterAddress32Region(mp_Mapping);
    sys::UnmapLow(mp_Mapping, m_MappingBytes);
  }
  mp_Mapping = nullptr;
  m_MappingBytes = 0;
  mpu8_Base = mpu8_TmpTop = mpu8_End = mpu8_MainTop = nullptr;
  mu32_Size = 0;
  mu32_DeferredHead = 0;
  DefaultInitMap();
  // The global pointer is cleared only if it names this arena; destroying another one leaves it
  // alone.
  if (MEM_gpo_Main == this) MEM_gpo_Main = nullptr;
}

void MEM_S::InitCriticalSection() {}
void MEM_S::DestroyCriticalSection() {}
void MEM_S::BeginCriticalSection() { m_Lock.Lock(); }
void MEM_S::EndCriticalSection() { m_Lock.Unlock(); }

// ---------------------------------------------------------------------------
// The engine's memory manager and the allocator base class

namespace {
// Constant initialisation makes the arena object and the pointer below ready before any
// constructor of a static object runs, so such constructors can already allocate.
constinit MEM_S MEM_go_Main;
}
MEM* MEM_gpo_Main = &MEM_go_Main;

// Because it is noexcept, a null result makes the new expression yield null without running the
// constructor; callers must test for it, as nothing is thrown.
void* MEM_Allocator_S::operator new(std::size_t size) noexcept {
  if (size > 0xFFFFFFFFu) return nullptr;
  return MEM_gpo_Main->p_Alloc(static_cast<u32>(size));
}
void* MEM_Allocator_S::operator new[](std::size_t size) noexcept {
  if (size > 0xFFFFFFFFu) return nullptr;
  return MEM_gpo_Main->p_Alloc(static_cast<u32>(size));
}
void MEM_Allocator_S::operator delete(void* p) noexcept { MEM_gpo_Main->Free(p); }
void MEM_Allocator_S::operator delete[](void* p) noexcept { MEM_gpo_Main->Free(p); }
