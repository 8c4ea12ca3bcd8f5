#include "platform/sys/debugger.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace sys {
namespace {

std::atomic<i32> g_Forced{-1};

}  // namespace

bool b_StatusShowsTracer(const char* statusText) {
  if (statusText == nullptr) return false;
  const char* line = std::strstr(statusText, "TracerPid:");
  if (line == nullptr) return false;
  line += sizeof("TracerPid:") - 1;
  while (*line == ' ' || *line == '\t') ++line;
  // Any digit other than a lone 0 names a process.
  return *line >= '1' && *line <= '9';
}

bool b_DebuggerAttached() {
  const i32 forced = g_Forced.load(std::memory_order_relaxed);
  if (forced >= 0) return forced != 0;
  // Read with plain system calls: this runs while an assertion is reported,
  // possibly with the C library's state in doubt.
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  ssize_t used = 0;
  for (;;) {
    const ssize_t n = read(fd, text + used, sizeof text - 1 - used);
    if (n <= 0) break;
    used += n;
    if (used == static_cast<ssize_t>(sizeof text - 1)) break;
  }
  close(fd);
  text[used] = 0;
  return b_StatusShowsTracer(text);
}

i32 i32_ForceDebuggerAttached(i32 state) {
  if (state > 1) state = 1;
  if (state < -1) state = -1;
  return g_Forced.exchange(state, std::memory_order_relaxed);
}

}  // namespace sys
