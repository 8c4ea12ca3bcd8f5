// Probes of the process's own threads and memory, answered without touching
// anything that could fault.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

namespace sys {

// True while the thread of this process with kernel id `threadId` exists
// (it has not ended).
bool b_ThreadExists(u32 threadId);

// True when every byte of [address, address + count) can be read: the bytes
// are copied through the kernel, which reports a fault instead of raising it
// (where the kernel refuses that copy, the mappings' protections answer).
// True for count 0.
bool b_RangeReadable(const void* address, std::size_t count);

// True when the range can be read and every page of it is mapped writable.
// Nothing is written. True for count 0.
bool b_RangeWritable(const void* address, std::size_t count);

}  // namespace sys
