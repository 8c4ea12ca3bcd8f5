/*
 * Makes a program start refuse to run twice by holding an flock on a named file. The name is
 * checked, a path is built in the run-time folder, and the file is opened, verified and locked
 * without blocking. The descriptor then moves into the handle, whose destructor closes it and so
 * gives up the lock. Each failed step goes through one helper that stores the reason and returns
 * null.
 */
#include "platform/sys/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/sys/paths.h"

namespace sys {

class InstanceLock {
 public:
  explicit InstanceLock(int fd) : mi_Fd(fd) {}
  ~InstanceLock() { ::close(mi_Fd); }  // closing the last descriptor drops the flock
 private:
  int mi_Fd;
};

bool b_IsValidInstanceLockName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  u32 length = 0;
  for (const char* c = name; *c != '\0'; ++c, ++length) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte == '/' || byte < 0x20 || byte == 0x7F) return false;
    // Tested before the byte is counted: the 200th byte sees length 199 and passes, the 201st sees
    // 200 and is refused.
    if (length >= kMaxInstanceLockName) return false;
  }
  // "." and ".." are folders, not names; with the suffix they would still be
  // odd hidden files, so refuse them as well.
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

namespace {

InstanceLock* p_Fail(InstanceLockResult* result, InstanceLockResult reason) {
  if (result != nullptr) *result = reason;
  return nullptr;
}

}  // namespace

InstanceLock* p_CreateInstanceLock(const char* name, InstanceLockResult* result) {
  if (!b_IsValidInstanceLockName(name)) return p_Fail(result, InstanceLockResult::kInvalidName);

  char folder[kMaxSystemPath];
  if (!b_GetRuntimeFolder(folder, sizeof folder)) return p_Fail(result, InstanceLockResult::kFailed);
  // For a lock named "game" and user id 1000 the shared folder gives /tmp/game-1000.lock.
  const bool sharedFolder = std::strcmp(folder, "/tmp") == 0;
  char path[kMaxSystemPath];
  const int written = sharedFolder
                          ? std::snprintf(path, sizeof path, "%s/%s-%u.lock", folder, name, unsigned(::geteuid()))
                          : std::snprintf(path, sizeof path, "%s/%s.lock", folder, name);
  if (written < 0 || u32(written) >= sizeof path) return p_Fail(result, InstanceLockResult::kFailed);

  // No symbolic links: a link planted in a shared folder must not make us
  // create or lock some other file.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return p_Fail(result, InstanceLockResult::kFailed);
  struct stat status;
  // Checks the opened descriptor, not the path, so the file examined is the very one that gets
  // locked.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    ::close(fd);
    return p_Fail(result, InstanceLockResult::kFailed);
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Read errno before close, which may overwrite it.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return p_Fail(result, held ? InstanceLockResult::kAlreadyExists : InstanceLockResult::kFailed);
  }
  InstanceLock* lock = new (std::nothrow) InstanceLock(fd);
  if (lock == nullptr) {
    ::close(fd);
    return p_Fail(result, InstanceLockResult::kFailed);
  }
  if (result != nullptr) *result = InstanceLockResult::kCreated;
  return lock;
}

void CloseInstanceLock(InstanceLock* lock) { delete lock; }

}  // namespace sys
