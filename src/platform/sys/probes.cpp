#include "platform/sys/probes.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sys {
namespace {

using Address = std::uintptr_t;

// The whole text of /proc/self/maps, allocated with malloc (null when it
// cannot be read).
char* p_ReadMaps() {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::size_t size = 0;
  std::size_t capacity = 16384;
  char* text = static_cast<char*>(std::malloc(capacity));
  while (text != nullptr) {
    if (capacity - size < 4096) {
      char* larger = static_cast<char*>(std::realloc(text, capacity * 2));
      if (larger == nullptr) {
        std::free(text);
        text = nullptr;
        break;
      }
      text = larger;
      capacity *= 2;
    }
    const ssize_t n = read(fd, text + size, capacity - size - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      text[size] = 0;
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  close(fd);
  return text;
}

// True when [first, last] lies inside mappings that carry the permission
// letter `permission` ('r' or 'w'), without gaps. The lines of the maps
// file come in address order.
bool b_MappedWith(Address first, Address last, char permission) {
  char* text = p_ReadMaps();
  if (text == nullptr) return false;
  Address next = first;  // the lowest address not yet shown to be covered
  bool covered = false;
  for (char* line = text; *line != 0 && !covered;) {
    char* end = nullptr;
    const Address start = std::strtoull(line, &end, 16);
    const Address stop = *end == '-' ? std::strtoull(end + 1, &end, 16) : 0;  // one past the mapping
    const char* perms = *end == ' ' ? end + 1 : "";
    if (stop > next && start <= next) {
      if (perms[0] == 0 || perms[permission == 'r' ? 0 : 1] != permission) break;
      if (stop - 1 >= last) covered = true;
      next = stop;
    } else if (start > next) {
      break;  // a gap before the next mapping
    }
    char* newline = std::strchr(line, '\n');
    if (newline == nullptr) break;
    line = newline + 1;
  }
  std::free(text);
  return covered;
}

}  // namespace

bool b_ThreadExists(u32 threadId) {
  if (threadId == 0 || threadId > 0x7FFFFFFFu) return false;
  return syscall(SYS_tgkill, getpid(), static_cast<pid_t>(threadId), 0) == 0;
}

bool b_RangeReadable(const void* address, std::size_t count) {
  if (count == 0) return true;
  const Address first = reinterpret_cast<Address>(address);
  if (first + (count - 1) < first) return false;  // wraps around the address space
  char scratch[4096];
  for (std::size_t done = 0; done < count;) {
    const std::size_t chunk = count - done < sizeof scratch ? count - done : sizeof scratch;
    iovec local{scratch, chunk};
    iovec remote{reinterpret_cast<void*>(first + done), chunk};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n < 0 && (errno == EPERM || errno == ENOSYS)) return b_MappedWith(first + done, first + (count - 1), 'r');
    if (n != static_cast<ssize_t>(chunk)) return false;
    done += chunk;
  }
  return true;
}

bool b_RangeWritable(const void* address, std::size_t count) {
  if (count == 0) return true;
  if (!b_RangeReadable(address, count)) return false;
  const Address first = reinterpret_cast<Address>(address);
  return b_MappedWith(first, first + (count - 1), 'w');
}

}  // namespace sys
