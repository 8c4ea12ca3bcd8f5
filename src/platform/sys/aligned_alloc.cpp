/*
 * Hands out C library blocks with a 16-byte header directly below the user pointer. The header
 * carries the requested size and the distance back to the raw block, so release, resize and
 * queries need only the pointer. A relaxed atomic counts live blocks across threads.
 */
#include "platform/sys/aligned_alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sys {
namespace {

constexpr std::uint32_t kMagic = 0xA11C0DE5u;

// Sits just below the pointer handed out.
struct Header {
  std::size_t size;         // requested bytes
  std::uint32_t offset;     // distance from the raw block to the user pointer
  std::uint32_t magic;      // kMagic while live
};
static_assert(sizeof(Header) == 16);

std::atomic<std::size_t> g_Live{0};

Header* HeaderOf(const void* p) {
  return reinterpret_cast<Header*>(static_cast<unsigned char*>(const_cast<void*>(p)) - sizeof(Header));
}

}  // namespace

void* p_AlignedAlloc(std::size_t n, std::size_t alignment) {
  if (n == 0) return nullptr;
  // Raising small values first means that 0 or 3 becomes 16 and passes the power-of-two test
  // below, while 24 is refused.
  if (alignment < sizeof(Header)) alignment = sizeof(Header);
  if ((alignment & (alignment - 1)) != 0 || alignment > (1u << 20)) return nullptr;
  if (n > SIZE_MAX - 2 * alignment) return nullptr;
  // One whole alignment unit goes in front to hold the header, then the sum is rounded up: 20
  // bytes at alignment 64 take 128, with the user pointer at raw + 64.
  const std::size_t total = (n + alignment + alignment - 1) & ~(alignment - 1);
  unsigned char* raw = static_cast<unsigned char*>(std::aligned_alloc(alignment, total));
  if (raw == nullptr) return nullptr;
  unsigned char* user = raw + alignment;
  Header* h = HeaderOf(user);
  h->size = n;
  h->offset = static_cast<std::uint32_t>(alignment);
  h->magic = kMagic;
  g_Live.fetch_add(1, std::memory_order_relaxed);
  return user;
}

void AlignedFree(void* p) {
  if (p == nullptr) return;
  Header* h = HeaderOf(p);
  h->magic = 0;
  g_Live.fetch_sub(1, std::memory_order_relaxed);
  // free needs the address that aligned_alloc returned, not the user pointer.
  std::free(static_cast<unsigned char*>(p) - h->offset);
}

void* p_AlignedRealloc(void* p, std::size_t n, std::size_t alignment) {
  if (p == nullptr) return p_AlignedAlloc(n, alignment);
  if (n == 0) {
    AlignedFree(p);
    return nullptr;
  }
  void* q = p_AlignedAlloc(n, alignment);
  if (q == nullptr) return nullptr;
  const std::size_t old = HeaderOf(p)->size;
  std::memcpy(q, p, old < n ? old : n);
  AlignedFree(p);
  return q;
}

std::size_t AlignedSize(const void* p) { return p == nullptr ? 0 : HeaderOf(p)->size; }

std::size_t AlignedLiveCount() { return g_Live.load(std::memory_order_relaxed); }

bool b_IsAlignedBlock(const void* p) { return p != nullptr && HeaderOf(p)->magic == kMagic; }

}  // namespace sys
