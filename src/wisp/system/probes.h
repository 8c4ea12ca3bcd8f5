// Thread and memory probes, and sleeping.
#pragma once

#include <cstddef>

#include "platform/sys/types.h"

namespace Wisp {

// Suspends the calling thread for at least the given time.
void Sleep(u32 milliseconds);

// 1 while the thread of this process with that id exists and has not
// finished, else 0. The system's last error is cleared first.
u32 IsThreadAlive(u32 threadId);

// 0 when every byte of the range can be read, 1 when one cannot.
u32 IsBadReadRange(const void* address, std::size_t count);
// 0 when every byte can be read and written, 1 when one cannot. The answer
// comes from the memory's protection: nothing is written (a write-back would
// undo what another thread writes meanwhile).
u32 IsBadWriteRange(const void* address, std::size_t count);

}  // namespace Wisp
