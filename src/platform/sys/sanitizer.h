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

#include "platform/sys/checked.h"

// Both compilers' ways of saying that the sanitizer is on count (ZEM_ASAN):
// code that marks memory poisoned and code that clears it again must agree,
// or a range given back stays poisoned for whoever maps it next.
#if !defined(ZEM_POISON_MEMORY)
#define ZEM_POISON_MEMORY ZEM_ASAN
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
