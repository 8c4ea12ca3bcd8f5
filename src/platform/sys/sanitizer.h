// Marking memory for AddressSanitizer.
//
// Allocators that cut their own blocks out of one mapping (the engine arena)
// poison what they do not hand out, so that the sanitizer reports reads and
// writes outside a block. Without the sanitizer these do nothing.
//
// Code that reads its own bookkeeping inside poisoned memory must be compiled
// without address instrumentation and define ZEM_POISON_MEMORY itself when the
// build uses the sanitizer (see src/base/CMakeLists.txt).
#pragma once

#include <cstddef>

#if !defined(ZEM_POISON_MEMORY)
#if defined(__SANITIZE_ADDRESS__)
#define ZEM_POISON_MEMORY 1
#else
#define ZEM_POISON_MEMORY 0
#endif
#endif

#if ZEM_POISON_MEMORY
#include <sanitizer/asan_interface.h>
#endif

namespace sys {

inline void PoisonMemory(const void* p, std::size_t n) {
#if ZEM_POISON_MEMORY
  if (n != 0) __asan_poison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}

inline void UnpoisonMemory(const void* p, std::size_t n) {
#if ZEM_POISON_MEMORY
  if (n != 0) __asan_unpoison_memory_region(p, n);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace sys
