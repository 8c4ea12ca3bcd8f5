#include "platform/crash/helper_process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace crash {

namespace {

struct Start {
  const char* path;
  char* const* argv;
  int input;
};

// The helper's first steps, on a stack of its own while it still shares our
// memory: only calls that touch no shared state.
int StartHelper(void* argument) {
  const Start* start = static_cast<const Start*>(argument);
  if (start->input != 0 && dup2(start->input, 0) < 0) _exit(127);
  execve(start->path, start->argv, environ);
  _exit(127);
}

alignas(16) char g_helperStack[64 * 1024];

}  // namespace

i32 i32_RunHelper(const char* path, char* const argv[]) {
  int fds[2];
  if (pipe2(fds, 0) != 0) return -1;
  // Our end is not inherited by the helper.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  // clone with a stack of its own rather than vfork: the handler may run on
  // the alternate signal stack, which vfork's checked-build bookkeeping does
  // not expect. CLONE_VFORK: we resume once the helper has called execve.
  Start start{path, argv, fds[0]};
  const pid_t pid = clone(&StartHelper, g_helperStack + sizeof g_helperStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return -1;
  }
  // Only this helper may read us; then it may start.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(pid), 0, 0, 0);
  const char go = 'g';
  while (write(fds[1], &go, 1) < 0 && errno == EINTR) {
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

u32 b_WaitForGrant() {
  char go = 0;
  ssize_t got;
  while ((got = read(0, &go, 1)) < 0 && errno == EINTR) {
  }
  return got == 1 && go == 'g';
}

u32 b_ReadMemory(i32 pid, std::uint64_t address, void* out, std::size_t size) {
  if (size == 0) return 1;
  if (address + size < address) return 0;
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size};
  const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  return got == static_cast<ssize_t>(size);
}

u32 b_ReadText(i32 pid, std::uint64_t address, char* out, std::size_t max) {
  if (max == 0) return 0;
  out[0] = 0;
  std::size_t n = 0;
  // Byte by byte through pages: a text may end just before an unreadable page.
  while (n + 1 < max) {
    char c;
    if (!b_ReadMemory(pid, address + n, &c, 1)) {
      out[n] = 0;
      return 0;
    }
    out[n] = c;
    if (c == 0) return 1;
    ++n;
  }
  out[n] = 0;
  return 0;
}

void FormatHex(std::uint64_t value, char* out) {
  char digits[16];
  int n = 0;
  do {
    const unsigned d = static_cast<unsigned>(value & 0xF);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value >>= 4;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
}

}  // namespace crash
