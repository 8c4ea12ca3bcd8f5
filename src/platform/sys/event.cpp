#include "platform/sys/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace sys {
namespace {

i64 i64_NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<i64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until fd is readable or the deadline (-1: none) has passed:
// kWaitSignalled when it is readable, kWaitTimedOut or kWaitFailed.
u32 u32_PollReadable(int fd, i64 deadlineMs) {
  for (;;) {
    int timeout = -1;
    if (deadlineMs >= 0) {
      const i64 left = deadlineMs - i64_NowMs();
      timeout = left <= 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, timeout);
    if (n > 0) return (p.revents & POLLIN) != 0 ? kWaitSignalled : kWaitFailed;
    if (n == 0 && timeout == 0) return kWaitTimedOut;
    if (n < 0 && errno != EINTR) return kWaitFailed;
  }
}

}  // namespace

bool Event::b_Create(bool manualReset, bool initiallySignalled) {
  Close();
  mi32_Fd = eventfd(initiallySignalled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  mb_ManualReset = manualReset;
  return mi32_Fd >= 0;
}

void Event::Close() {
  if (mi32_Fd >= 0) close(mi32_Fd);
  mi32_Fd = -1;
}

bool Event::b_Set() {
  if (mi32_Fd < 0) return false;
  const u64 one = 1;
  m_Sets.fetch_add(1, std::memory_order_release);
  // Only a counter near its limit refuses the write, and then it is set.
  const ssize_t n = write(mi32_Fd, &one, sizeof one);
  return n == sizeof one || errno == EAGAIN;
}

bool Event::b_Reset() {
  if (mi32_Fd < 0) return false;
  u64 value = 0;
  const ssize_t n = read(mi32_Fd, &value, sizeof value);  // takes the whole counter
  return n == sizeof value || errno == EAGAIN;
}

bool Event::b_Pulse() { return b_Set() && b_Reset(); }

u32 Event::u32_Wait(u32 timeoutMs) {
  if (mi32_Fd < 0) return kWaitFailed;
  const i64 deadline = timeoutMs == kWaitForever ? -1 : i64_NowMs() + timeoutMs;
  for (;;) {
    const u32 result = u32_PollReadable(mi32_Fd, deadline);
    if (result != kWaitSignalled) return result;
    u64 value = 0;
    if (mb_ManualReset || read(mi32_Fd, &value, sizeof value) == sizeof value) {
      m_Sets.load(std::memory_order_acquire);  // what the setter wrote before b_Set is seen
      return kWaitSignalled;
    }
    // Another waiter took the signal first: wait again until the deadline.
    if (deadline >= 0 && i64_NowMs() >= deadline) return kWaitTimedOut;
  }
}

}  // namespace sys
