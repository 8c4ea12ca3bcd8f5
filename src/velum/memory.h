// The UI library's memory and assertion hooks. Every byte the library
// allocates goes through g_pfnVelumAlloc and g_pfnVelumFree, which the host
// installs before the first allocation; every guarded condition goes to
// g_pfnVelumAssert with its source text, file and line, and the code goes on
// with its failure path (the default hook does nothing).
#pragma once

#include <new>
#include <utility>

#include "velum/types.h"

using VelumAllocFunction = void* (*)(velum::UInt32 size, velum::UInt32 flags);
using VelumFreeFunction = void (*)(void* block);
using VelumAssertFunction = void (*)(const char* expression, const char* file, velum::Int32 line);

extern VelumAllocFunction g_pfnVelumAlloc;
extern VelumFreeFunction g_pfnVelumFree;
extern VelumAssertFunction g_pfnVelumAssert;

// Reports a violated condition with its text as written; evaluates to the
// condition, so a caller can take its failure path.
#define VELUM_CHECK(condition) ::velum::Check(static_cast<bool>(condition), #condition, __FILE__, __LINE__)
// The same, reporting the given text (where the condition is written on
// another object than the text names).
#define VELUM_CHECK_AS(condition, text) ::velum::Check(static_cast<bool>(condition), text, __FILE__, __LINE__)
// Reports a violated condition and goes on.
#define VELUM_ASSERT(condition) static_cast<void>(VELUM_CHECK(condition))
// Reports the given text (a condition found false where it is written
// another way).
#define VELUM_ASSERT_TEXT(text) static_cast<void>(::velum::Check(false, text, __FILE__, __LINE__))

namespace velum {

inline bool Check(bool holds, const char* text, const char* file, Int32 line) {
  if (!holds) g_pfnVelumAssert(text, file, line);
  return holds;
}

// The hooks' defaults (restored by a host or a test that installed its own).
void* DefaultAlloc(UInt32 size, UInt32 flags);
void DefaultFree(void* block);
void DefaultAssert(const char* expression, const char* file, Int32 line);

// Allocates through the allocation hook (the library always passes flags 0).
inline void* Alloc(std::size_t size) {
  if (size > 0xFFFFFFFFu) return nullptr;
  return g_pfnVelumAlloc(static_cast<UInt32>(size), 0);
}
// Frees through the free hook; null is ignored.
void Free(void* block);

// Creates an object in memory of the allocation hook; null when the hook
// gives none.
template <class T, class... Args>
T* New(Args&&... args) {
  void* block = Alloc(sizeof(T));
  if (block == nullptr) return nullptr;
  return new (block) T(std::forward<Args>(args)...);
}
// Destroys an object made by New and frees its memory through the free hook.
template <class T>
void Delete(T* object) {
  if (object == nullptr) return;
  object->~T();
  Free(const_cast<void*>(static_cast<const void*>(object)));
}

}  // namespace velum

// Class-level allocation through the hooks, for a class that has no pool of
// its own below a pooled base.
#define VELUM_HEAP_CLASS()                                                               \
  static void* operator new(std::size_t size) noexcept { return ::velum::Alloc(size); } \
  static void operator delete(void* object) { ::velum::Free(object); }
