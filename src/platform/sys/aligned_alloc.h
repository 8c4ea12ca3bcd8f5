// Aligned allocation from the C library, used by the engine before its memory
// arena exists. Each block remembers its size, so that it can be resized and
// so that the arena can recognise and release such blocks later.
#pragma once

#include <cstddef>

namespace sys {

// A block of n bytes aligned to `alignment` (a power of two; at least 16 is
// used), or null. n = 0 gives null.
void* p_AlignedAlloc(std::size_t n, std::size_t alignment);

// Releases a block of p_AlignedAlloc; null is ignored.
void AlignedFree(void* p);

// Resizes a block, keeping its contents up to the smaller size. Null p
// allocates; n = 0 frees and returns null. On failure returns null and p stays
// valid.
void* p_AlignedRealloc(void* p, std::size_t n, std::size_t alignment);

// The size requested for a live block of p_AlignedAlloc.
std::size_t AlignedSize(const void* p);

// Number of blocks of p_AlignedAlloc not yet released (all threads).
std::size_t AlignedLiveCount();

// True when p is a live block of p_AlignedAlloc. Only to be asked of pointers
// that are either such blocks or engine arena blocks, while AlignedLiveCount()
// is not zero.
bool b_IsAlignedBlock(const void* p);

}  // namespace sys
