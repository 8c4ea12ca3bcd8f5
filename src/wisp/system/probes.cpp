/*
 * Thin wrappers over the platform's thread and memory probes, plus a sleep that signals cannot
 * shorten.
 */
#include "wisp/system/probes.h"

#include <time.h>

#include <cerrno>

#include "platform/sys/file_error.h"
#include "platform/sys/probes.h"

namespace Wisp {

void Sleep(u32 milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted call stores the time still to wait in left, so the loop resumes with the
  // remainder instead of starting over.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

u32 IsThreadAlive(u32 threadId) {
  sys::SetLastError(0);
  return sys::b_ThreadExists(threadId) ? 1 : 0;
}

u32 IsBadReadRange(const void* address, std::size_t count) { return sys::b_RangeReadable(address, count) ? 0 : 1; }

u32 IsBadWriteRange(const void* address, std::size_t count) { return sys::b_RangeWritable(address, count) ? 0 : 1; }

}  // namespace Wisp
