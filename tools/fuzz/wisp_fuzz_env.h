// Set-up for the fuzz targets over the library's readers (documents,
// controller schemes, pad recordings): the library's default heap, once,
// from LLVMFuzzerInitialize.
#pragma once

#include "wisp/memory/dl_heap.h"
#include "wisp/memory/heap_registry.h"

namespace wispfuzz {

// 0 on success, as LLVMFuzzerInitialize answers.
inline int i_Start() {
  static Wisp::DLMallocAllocator heap;
  return Wisp::GetHeapRegistry().RegisterDefault(&heap) ? 0 : 1;
}

}  // namespace wispfuzz
