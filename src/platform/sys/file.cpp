#include "platform/sys/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/clock.h"
#include "platform/sys/file_error.h"
#include "platform/sys/paths.h"

namespace sys {

namespace {

bool b_Fail(int err) {
  u32_SetLastErrorFromErrno(err, nullptr);
  return false;
}

// An fcntl lock record for a byte range; a length of 0 would mean "to the end
// of the file" to the system, so callers never pass it.
struct flock RangeLock(short type, u64 offset, u64 bytes) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(bytes);
  lock.l_pid = 0;
  return lock;
}

// Reads until n bytes are in or the file ends, from the file position or,
// when `positioned`, from offset without moving the file position. A short
// count is the end of the file (38), not a failure.
bool b_ReadAll(FileHandle h, bool positioned, u64 offset, void* buffer, u32 n, u32* done) {
  u8* p = static_cast<u8*>(buffer);
  u32 total = 0;
  while (total < n) {
    const ssize_t got = positioned ? ::pread(h, p + total, n - total, static_cast<off_t>(offset + total))
                                   : ::read(h, p + total, n - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return b_Fail(errno);
    }
    if (got == 0) break;
    total += static_cast<u32>(got);
  }
  if (done) *done = total;
  SetLastError(total == n ? kErrorSuccess : kErrorHandleEof);
  return true;
}

// A lock range must be non-empty (a length of 0 means "to the end" to the
// system) and fit in the signed offsets fcntl takes.
bool b_ValidLockRange(u64 offset, u64 bytes) {
  if (bytes == 0 || offset > static_cast<u64>(INT64_MAX) || bytes > static_cast<u64>(INT64_MAX) - offset) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  return true;
}

}  // namespace

FileHandle h_OpenFile(const char* path, u32 access, u32 creation, u32 flags) {
  char systemPath[kMaxSystemPath];
  if (!b_ToSystemPath(path, systemPath, sizeof(systemPath))) return kInvalidFileHandle;

  int mode;
  switch (access & (kFileRead | kFileWrite)) {
    case kFileRead: mode = O_RDONLY; break;
    case kFileWrite: mode = O_WRONLY; break;
    case kFileRead | kFileWrite: mode = O_RDWR; break;
    default: SetLastError(kErrorInvalidParameter); return kInvalidFileHandle;
  }
  switch (creation) {
    case kFileCreateAlways: mode |= O_CREAT | O_TRUNC; break;
    case kFileOpenExisting: break;
    case kFileOpenAlways: mode |= O_CREAT; break;
    default: SetLastError(kErrorInvalidParameter); return kInvalidFileHandle;
  }
  if ((mode & O_TRUNC) && !(access & kFileWrite)) {
    SetLastError(kErrorInvalidParameter);
    return kInvalidFileHandle;
  }
  if (flags & kFileWriteThrough) mode |= O_DSYNC;
  // Not blocking: opening a FIFO would otherwise wait for a writer before the
  // check below could refuse it.
  mode |= O_CLOEXEC | O_NONBLOCK;

  // Something that exists and is not a regular file is refused before it is
  // opened (a FIFO opened for writing without a reader fails otherwise with a
  // less telling error); the check after the open covers a swap in between.
  struct stat before;
  if (::stat(systemPath, &before) == 0 && !S_ISREG(before.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return kInvalidFileHandle;
  }
  int fd;
  do {
    fd = ::open(systemPath, mode, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    u32_SetLastErrorFromErrno(errno, systemPath);
    return kInvalidFileHandle;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    u32_SetLastErrorFromErrno(err, systemPath);
    return kInvalidFileHandle;
  }
  // Only regular files: folders, FIFOs, sockets and devices are refused.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(kErrorAccessDenied);
    return kInvalidFileHandle;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  SetLastError(kErrorSuccess);
  return fd;
}

namespace {

// Opens a file for reading whole: -1 (the error recorded) when it cannot be.
// Not blocking, so that a FIFO gives an end or is refused instead of being
// waited on.
int i_OpenForReading(const char* path) {
  char systemPath[kMaxSystemPath];
  if (!b_ToSystemPath(path, systemPath, sizeof(systemPath))) return -1;
  int fd;
  do {
    fd = ::open(systemPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) u32_SetLastErrorFromErrno(errno, systemPath);
  return fd;
}

}  // namespace

bool b_ReadWholeFile(const char* path, std::string* out) {
  const int fd = i_OpenForReading(path);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && st.st_size <= 0x7FFFFFFF;
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    u32 done = 0;
    ok = b_ReadAll(fd, false, 0, out->data(), static_cast<u32>(out->size()), &done);
    out->resize(done);
  } else {
    SetLastError(kErrorAccessDenied);
  }
  ::close(fd);
  if (ok) SetLastError(kErrorSuccess);
  return ok;
}

bool b_ReadListedFile(const char* path, std::vector<char>* scratch, size_t* size) {
  *size = 0;
  const int fd = i_OpenForReading(path);
  if (fd < 0) return false;
  if (scratch->size() < 4096) scratch->resize(4096);
  size_t total = 0;
  bool ok = true;
  for (;;) {
    if (total == scratch->size()) {
      if (total >= 0x40000000u) {
        ok = b_Fail(EFBIG);
        break;
      }
      scratch->resize(total * 2);
    }
    const size_t asked = scratch->size() - total;
    const ssize_t got = ::read(fd, scratch->data() + total, asked);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = b_Fail(errno);
      break;
    }
    total += static_cast<size_t>(got);
    if (static_cast<size_t>(got) < asked) break;
  }
  ::close(fd);
  *size = total;
  if (ok) SetLastError(kErrorSuccess);
  return ok;
}

void CloseFile(FileHandle h) {
  if (h < 0) {
    SetLastError(kErrorInvalidHandle);
    return;
  }
  // The descriptor is released even when close reports an error; retrying
  // could close a descriptor another thread has just been given.
  if (::close(h) != 0 && errno != EINTR)
    u32_SetLastErrorFromErrno(errno, nullptr);
  else
    SetLastError(kErrorSuccess);
}

bool b_FlushFile(FileHandle h) {
  if (::fsync(h) != 0) {
    // Files that cannot be synchronised (pipes, some special files) have
    // nothing buffered on our side either.
    if (errno == EINVAL || errno == EROFS) return b_Succeed();
    return b_Fail(errno);
  }
  return b_Succeed();
}

bool b_ReadFile(FileHandle h, void* buffer, u32 n, u32* done) { return b_ReadAll(h, false, 0, buffer, n, done); }

bool b_ReadFileAt(FileHandle h, u64 offset, void* buffer, u32 n, u32* done) {
  return b_ReadAll(h, true, offset, buffer, n, done);
}

bool b_WriteFile(FileHandle h, const void* buffer, u32 n, u32* done) {
  const u8* p = static_cast<const u8*>(buffer);
  u32 total = 0;
  while (total < n) {
    const ssize_t put = ::write(h, p + total, n - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return b_Fail(errno);
    }
    if (put == 0) {
      // A regular file that accepts nothing more is full.
      if (done) *done = total;
      SetLastError(kErrorDiskFull);
      return false;
    }
    total += static_cast<u32>(put);
  }
  if (done) *done = total;
  return b_Succeed();
}

bool b_SeekFile(FileHandle h, i64 offset, u32 method, i64* position) {
  int whence;
  switch (method) {
    case kSeekBegin: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: SetLastError(kErrorInvalidParameter); return false;
  }
  const off_t result = ::lseek(h, static_cast<off_t>(offset), whence);
  if (result < 0) {
    if (errno == EINVAL) {
      // The only invalid argument left is a target before the start.
      SetLastError(kErrorNegativeSeek);
      return false;
    }
    return b_Fail(errno);
  }
  if (position) *position = static_cast<i64>(result);
  return b_Succeed();
}

bool b_GetFileSize(FileHandle h, i64* size) {
  struct stat st;
  if (::fstat(h, &st) != 0) return b_Fail(errno);
  *size = static_cast<i64>(st.st_size);
  return b_Succeed();
}

bool b_LockFile(FileHandle h, u64 offset, u64 bytes, bool exclusive) {
  if (!b_ValidLockRange(offset, bytes)) return false;
  struct flock lock = RangeLock(exclusive ? F_WRLCK : F_RDLCK, offset, bytes);
  if (::fcntl(h, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      SetLastError(kErrorLockViolation);
      return false;
    }
    if (errno == EBADF && ::fcntl(h, F_GETFL) >= 0) {
      // A valid handle opened without the access the lock kind needs.
      SetLastError(kErrorAccessDenied);
      return false;
    }
    return b_Fail(errno);
  }
  return b_Succeed();
}

bool b_UnlockFile(FileHandle h, u64 offset, u64 bytes) {
  if (!b_ValidLockRange(offset, bytes)) return false;
  struct flock lock = RangeLock(F_UNLCK, offset, bytes);
  if (::fcntl(h, F_OFD_SETLK, &lock) != 0) return b_Fail(errno);
  return b_Succeed();
}

bool b_GetFileWriteTime(FileHandle h, u64* fileTime) {
  struct stat st;
  if (::fstat(h, &st) != 0) return b_Fail(errno);
  *fileTime = u64_FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return b_Succeed();
}

bool b_SetFileWriteTime(FileHandle h, u64 fileTime) {
  i64 seconds, nanoseconds;
  FileTimeToUnix(fileTime, &seconds, &nanoseconds);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (::futimens(h, times) != 0) return b_Fail(errno);
  return b_Succeed();
}

}  // namespace sys
