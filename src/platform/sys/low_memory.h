// Memory mapped at low addresses.
//
// The engine arena and the stacks of engine threads must lie below 4 GiB so
// that their addresses fit 32-bit slots (address32.h). Under AddressSanitizer
// the usable low memory ends at 2 GiB, where the sanitizer's shadow begins.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

namespace sys {

// End (exclusive) of the address range that low mappings may use. Never
// reaches 0xFFFFFFFF.
u64 u64_LowLimit();

// Maps `bytes` of private, zero-filled, read-write memory entirely below
// u64_LowLimit(). Pages are committed only when touched. `hint` is the
// preferred address (0 for the default); other free ranges are tried when it
// is taken. Returns null when no low range of that size is free.
void* p_MapLow(std::size_t bytes, std::uintptr_t hint = 0);

// Extends a mapping made by p_MapLow in place by `extra` bytes. Returns false,
// changing nothing, when the memory after it is taken or would pass the limit.
bool b_GrowLowInPlace(void* base, std::size_t bytes, std::size_t extra);

// Releases a mapping (or a part of one) made by p_MapLow.
void UnmapLow(void* base, std::size_t bytes);

// Size of a memory page.
std::size_t PageSize();

}  // namespace sys
