// Capture of the calling thread's call stack, as plain code addresses.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

// A record filled in place. The caller sets the capacity, the frames to
// skip and the storage for the addresses (capacity words); Capture sets the
// count and the addresses, innermost first, each the low 32 bits of a
// program counter (the executable's code lies below 4 GiB). When fewer than
// capacity are found, the word after the last one is 0.
struct CallStack {
  u32 u32_Count = 0;
  u32 u32_Capacity = 0;
  u32 u32_Skip = 0;  // innermost frames left out; frame 0 is Capture's caller
  u32* pu32_Addresses = nullptr;

  // Walks the calling thread's stack from the caller of Capture. A register
  // context of the caller's may be given; the walk starts at the caller in
  // any case. When the stack cannot be walked at all, records LowLevelError
  // and leaves the record as it was. The system's last error is the same
  // afterwards.
  void Capture(const void* context = nullptr);
};

// A call stack with storage for N addresses.
template <u32 N>
struct CallStackBuffer : CallStack {
  u32 au32_Storage[N] = {};
  explicit CallStackBuffer(u32 skip = 0) {
    u32_Capacity = N;
    u32_Skip = skip;
    pu32_Addresses = au32_Storage;
  }
  CallStackBuffer(const CallStackBuffer&) = delete;
  CallStackBuffer& operator=(const CallStackBuffer&) = delete;
};

}  // namespace Wisp
