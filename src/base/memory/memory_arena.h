// The engine memory arena.
//
// All engine memory comes from one block mapped once at start-up (below 2 GiB,
// so that every engine address fits a 32-bit word) and cut up here:
// - main blocks are carved upward from the bottom; freed ones are kept in 2432
//   size classes found through a bitmap, large freed blocks going first to a
//   deferred list that is sorted into the classes when an allocation needs it;
// - temporary records are pushed downward from the top and popped when every
//   record nearer the top has been released;
// - freed blocks merge with free neighbours through a size footer.
// Before the arena exists (while MEM_gu32_PreArena is 1) allocations go to the
// C library's aligned allocator.
//
// Block layout (sizes are multiples of 16, at least 32):
//   word 0  size | state (3 in use, 2 free on the deferred list, 0 free on a
//           class list)
//   word 1  previous block of its free list (address, free blocks only)
//   word 2  next block of its free list (address, free blocks only)
//   word 3  unused
//   ...     the caller's bytes, from block + 16
//   last    the block size (footer)
// A request of n bytes takes a block of round_up(n, 16) + 32 bytes.
//
// Temporary record layout: {u32 record size, u32 in use (1/0), 8 bytes
// unused}, then the caller's bytes; a request of n bytes takes
// round_up(n, 16) + 16 bytes, so that records are 16-aligned like main blocks.
//
// Every operation that changes the arena takes the arena lock.
#pragma once

#include <cstddef>

#include "platform/sys/locks.h"
#include "platform/sys/types.h"

// 1 until the start-up code switches the arena on; while it is 1, p_Alloc,
// Free and p_Realloc use the C library's 16-byte aligned allocator.
extern u32 MEM_gu32_PreArena;

class MEM {
 public:
  static constexpr u32 kClassCount = 2432;
  static constexpr u32 kBitmapWords = 77;  // 76 in use: one bit per class
  static constexpr u32 kSmallBlockMax = 512;
  static constexpr u32 kBlockOverhead = 32;
  static constexpr u32 kBlockHeader = 16;
  static constexpr u32 kMinSplit = 32;
  static constexpr u32 kTmpHeader = 16;

  constexpr MEM() = default;
  MEM(const MEM&) = default;
  MEM& operator=(const MEM&) = default;
  virtual ~MEM() = default;

  // Takes the arena's memory (mp_Base must already be set by the platform
  // class) and empties it. Returns 1.
  [[nodiscard]] virtual u32 b_Create(u32 bytes);
  // Grows the arena in place by `extraBytes`; only while the temporary stack
  // is empty. Returns 1, or 0 with nothing changed.
  virtual u32 b_ReallocInPlace(u32 extraBytes);
  virtual void Destroy();
  virtual void InitCriticalSection();
  virtual void DestroyCriticalSection();
  virtual void BeginCriticalSection();
  virtual void EndCriticalSection();

  // A block of at least n bytes, 16-aligned, or null (n = 0 gives null).
  void* p_Alloc(u32 n);
  // Releases a block of p_Alloc or p_Realloc; null is ignored. A pointer that
  // is not a live block is refused and the arena is left unchanged.
  void Free(void* p);
  // Null p allocates; n = 0 frees and returns null; otherwise resizes, keeping
  // the contents up to the smaller size. On failure returns null and p stays
  // valid.
  void* p_Realloc(void* p, u32 n);

  // A block aligned to `alignment` (a power of two, at most 128); the distance
  // to the raw block is kept in the byte just below the returned pointer.
  void* p_AllocAlign(u32 n, u32 alignment);
  void FreeAlign(void* p);
  // Never resizes in place: allocates, copies, frees.
  void* p_ReallocAlign(void* p, u32 n, u32 alignment);

  // A temporary record of n bytes on the stack at the arena's top; null when
  // n = 0 or when it would meet the main blocks.
  void* p_AllocTmp(u32 n);
  // Releases a temporary record in any order; its space comes back when every
  // record nearer the top is released. Null and pointers that are not live
  // records are ignored.
  void FreeTmp(void* p);

  // Free bytes: the gap between the main blocks and the temporary stack, the
  // released temporary records still on the stack, and every free block.
  u32 u32_GetTotalFreeSize();
  // Size class of a block size.
  static u32 u32_SizeToEntry(u32 blockSize);
  // 1 when base <= p <= arena end.
  u32 bPointerIsInHeap(const void* p) const;
  // 1 when temporary top <= p <= arena end.
  u32 bPointerIsInTmpHeap(const void* p) const;
  // Empties every size class.
  void DefaultInitMap();

  // Diagnostics, used by the tests and by checked builds.
  // Size of the main block that p (a pointer of p_Alloc) heads, 0 when p is
  // not a live block.
  u32 u32_BlockSizeOf(const void* p);
  // Walks every main block, free list, class bit and temporary record and
  // checks that they agree. Returns 1 when they do; otherwise 0 with a
  // description in `report` (when not null).
  u32 b_CheckConsistency(char* report, u32 reportSize);
  // Number of Free, p_Realloc and FreeTmp calls refused because their pointer
  // was not a live block or record.
  u32 u32_RefusedReleases() const { return mu32_RefusedReleases; }

  const u8* p_Base() const { return mpu8_Base; }
  const u8* p_MainTop() const { return mpu8_MainTop; }
  const u8* p_TmpTop() const { return mpu8_TmpTop; }
  const u8* p_End() const { return mpu8_End; }
  u32 u32_Size() const { return mu32_Size; }

 protected:
  u8* mpu8_Base = nullptr;     // first byte of the arena
  u8* mpu8_TmpTop = nullptr;   // lowest live byte of the temporary stack
  u8* mpu8_End = nullptr;      // base + size
  u8* mpu8_MainTop = nullptr;  // first byte never handed out from the bottom
  u32 mu32_Size = 0;
  u32 mau32_ClassHead[kClassCount] = {};  // first free block of each class
  u32 mu32_DeferredHead = 0;              // first block of the deferred list
  u32 mau32_ClassBits[kBitmapWords] = {};  // a set bit: the class may be non-empty
  u32 mb_CriticalSectionReady = 0;
  u32 mu32_RefusedReleases = 0;

 private:
  u8* AllocBlock(u32 c);
  void SplitAndTake(u8* block, u32 c);
  bool b_IsLiveBlock(const u8* block) const;
  void ClassPush(u8* block, u32 size);
  void ClassUnlink(u8* block, bool clearEmptyBit);
  void DeferredPush(u8* block, u32 size);
  void DeferredUnlink(u8* block);
  void Refuse(const char* what);
};

// The platform arena: the block is a low mapping, the lock a sys::Mutex.
class MEM_S : public MEM {
 public:
  constexpr MEM_S() = default;
  // Copies every field; the copy gets a lock of its own.
  MEM_S(const MEM_S& other) : MEM(other), mp_Mapping(other.mp_Mapping), m_MappingBytes(other.m_MappingBytes) {}
  MEM_S& operator=(const MEM_S& other) {
    MEM::operator=(other);
    mp_Mapping = other.mp_Mapping;
    m_MappingBytes = other.m_MappingBytes;
    return *this;
  }
  ~MEM_S() override = default;

  // Maps `bytes` (rounded down to a multiple of 16) below 2 GiB and empties
  // it. Returns 0 when the memory cannot be had or the arena already exists.
  [[nodiscard]] u32 b_Create(u32 bytes) override;
  u32 b_ReallocInPlace(u32 extraBytes) override;
  // Returns the memory to the system; MEM_gpo_Main becomes null when it was
  // this arena.
  void Destroy() override;
  void InitCriticalSection() override;
  void DestroyCriticalSection() override;
  void BeginCriticalSection() override;
  void EndCriticalSection() override;

 private:
  void* mp_Mapping = nullptr;
  std::size_t m_MappingBytes = 0;
  sys::Mutex m_Lock;
};

// The engine's memory manager.
extern MEM* MEM_gpo_Main;

// Base of engine classes whose new and delete use the engine memory manager.
// new gives null (and constructs nothing) when the arena is exhausted.
class MEM_Allocator_S {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void* operator new[](std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}
};
