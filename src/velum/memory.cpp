/*
 * Defines the hook pointers and their defaults. Until the host installs its own, an allocation is
 * reported and gives null, a free is only reported, and the reports themselves go nowhere.
 */
#include "velum/memory.h"

VelumAllocFunction g_pfnVelumAlloc = velum::DefaultAlloc;
VelumFreeFunction g_pfnVelumFree = velum::DefaultFree;
VelumAssertFunction g_pfnVelumAssert = velum::DefaultAssert;

namespace velum {

void* DefaultAlloc(UInt32, UInt32) {
  // One literal: the report carries the text as written.
  VELUM_ASSERT(!"You must specify your own malloc function, by setting the function pointer g_pfnVelumAlloc, before the first allocation.");
  return nullptr;
}

void DefaultFree(void*) {
  VELUM_ASSERT(!"You must specify your own free function, by setting the function pointer g_pfnVelumFree, before the first allocation.");
}

void DefaultAssert(const char*, const char*, Int32) {}

// Null stops here, so this path never hands it to the hook.
void Free(void* block) {
  if (block != nullptr) g_pfnVelumFree(block);
}

}  // namespace velum
