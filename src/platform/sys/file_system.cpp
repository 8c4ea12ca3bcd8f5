/*
 * Creates, deletes, copies and moves folders and whole files, and reads or changes their
 * attributes and times. The create, delete, copy, move and attribute calls first bring their paths
 * into system form in local buffers, then make the system calls and record the outcome for the
 * thread. b_DeleteTree leaves the contents of a folder to the recursive b_EmptyFolder; b_MoveFile
 * falls back on b_CopyFile when a rename cannot cross devices, and b_CopyFile leaves the bytes to
 * b_CopyData. Since clean-up calls may overwrite errno, the copy and move paths save it before
 * they close or unlink.
 */
#include "platform/sys/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/file_error.h"
#include "platform/sys/paths.h"

namespace sys {

namespace {

// Takes errno by value, so the stat made by the folder test cannot disturb it. The false result
// lets a caller record and leave in one statement.
bool b_Fail(int err, const char* path) {
  u32_SetLastErrorFromErrno(err, path);
  return false;
}

// Deletes everything inside the folder open as dirFd, never following links.
// Returns false when anything was left; the first error is kept in *firstError.
bool b_EmptyFolder(int dirFd, int depth, u32* firstError) {
  // Beyond this depth the tree is too deep to be one the engine made; refuse
  // it rather than run out of descriptors.
  if (depth > 256) {
    if (!*firstError) *firstError = kErrorFilenameTooLong;
    return false;
  }
  // A level holds two descriptors while it recurses: dirFd for the relative calls and this
  // duplicate, which closedir closes.
  const int listFd = ::dup(dirFd);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!dir) {
    if (listFd >= 0) ::close(listFd);
    if (!*firstError) *firstError = u32_ErrorFromErrno(errno);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Somebody else has removed the entry already, which is the result wanted.
      if (errno == ENOENT) continue;
      if (!*firstError) *firstError = u32_ErrorFromErrno(errno);
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // Should the entry be replaced by a link after the status call, O_NOFOLLOW makes this open
      // fail instead of entering the link's target. Opening relative to dirFd keeps the walk in
      // place when a folder above is renamed.
      const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (!*firstError) *firstError = u32_ErrorFromErrno(errno);
        ok = false;
        continue;
      }
      if (!b_EmptyFolder(child, depth + 1, firstError)) ok = false;
      ::close(child);
      // Tried even when the child could not be emptied; the cause met first stays in *firstError.
      if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) {
        if (!*firstError) *firstError = u32_ErrorFromErrno(errno);
        ok = false;
      }
    } else if (::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) {
      if (!*firstError) *firstError = u32_ErrorFromErrno(errno);
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

// Copies the rest of `in` into `out`, in the kernel when it can.
bool b_CopyData(int in, int out, u64 size) {
  u64 left = size;
  while (left > 0) {
    // With null offsets the kernel uses and advances both file positions, so the read loop below
    // can take over exactly where this one stops.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The kernel cannot copy between these two files in this way; plain reads and writes still
      // may.
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
      return false;
    }
    if (n == 0) return true;  // the source shrank while copying
    left -= static_cast<u64>(n);
  }
  static constexpr std::size_t kChunk = 1 << 16;
  char buffer[kChunk];
  // Also runs after a complete kernel copy, where the first read normally meets the end. That way
  // a source that grew, or one that reports size 0 yet has data, is copied to its real end.
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    ssize_t done = 0;
    // A write may take less than asked: if 40000 of 65536 bytes go out, the next round sends 25536
    // from offset 40000.
    while (done < got) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // Without this exit the loop would spin. write sets no errno on a zero count, and the caller
      // reads errno after a false result.
      if (put == 0) {
        errno = ENOSPC;
        return false;
      }
      done += put;
    }
  }
}

}  // namespace

u32 u32_GetFileAttributes(const char* path) {
  char p[kMaxSystemPath];
  if (!b_ToSystemPath(path, p, sizeof(p))) return kInvalidFileAttributes;
  struct stat st;
  if (::lstat(p, &st) != 0) {
    u32_SetLastErrorFromErrno(errno, p);
    return kInvalidFileAttributes;
  }
  SetLastError(kErrorSuccess);
  return u32_AttributesFromMode(st.st_mode);
}

// The link case needs a mode from lstat or its like; stat reports the target's type instead. Types
// other than link and folder are judged by the owner's write bit: 0444 is read-only, 0644 normal.
u32 u32_AttributesFromMode(u32 mode) {
  if (S_ISLNK(mode)) return kAttributeLink;
  if (S_ISDIR(mode)) return kAttributeFolder;
  return (mode & S_IWUSR) ? kAttributeNormal : kAttributeReadOnly;
}

bool b_SetFileAttributes(const char* path, u32 attributes) {
  char p[kMaxSystemPath];
  if (!b_ToSystemPath(path, p, sizeof(p))) return false;
  struct stat st;
  if (::lstat(p, &st) != 0) return b_Fail(errno, p);
  // chmod follows links, so going on with a link would change its target.
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return b_Succeed();
  // Setting read-only turns 0664 into 0444; clearing it then gives 0644, as the group's write
  // permission is not restored.
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttributeReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  // With nothing to change chmod is skipped, so the call succeeds even on a file whose mode the
  // caller may not change.
  if (mode != (st.st_mode & 07777) && ::chmod(p, mode) != 0) return b_Fail(errno, p);
  return b_Succeed();
}

bool b_CreateFolder(const char* path) {
  char p[kMaxSystemPath];
  if (!b_ToSystemPath(path, p, sizeof(p))) return false;
  if (::mkdir(p, 0777) != 0) return b_Fail(errno, p);
  return b_Succeed();
}

bool b_RemoveFolder(const char* path) {
  char p[kMaxSystemPath];
  if (!b_ToSystemPath(path, p, sizeof(p))) return false;
  if (::rmdir(p) != 0) return b_Fail(errno, p);
  return b_Succeed();
}

bool b_DeleteFile(const char* path) {
  char p[kMaxSystemPath];
  if (!b_ToSystemPath(path, p, sizeof(p))) return false;
  // unlink refuses a folder with EISDIR or EPERM, and both map to 5.
  if (::unlink(p) != 0) return b_Fail(errno, p);
  return b_Succeed();
}

bool b_DeleteTree(const char* path) {
  char p[kMaxSystemPath];
  if (!b_ToSystemPath(path, p, sizeof(p))) return false;
  struct stat st;
  if (::lstat(p, &st) != 0) return b_Fail(errno, p);
  if (!S_ISDIR(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) return ::unlink(p) == 0 ? b_Succeed() : b_Fail(errno, p);
    return b_Fail(ENOTDIR, p);
  }
  // O_NOFOLLOW covers the time since lstat: a link put in the folder's place is refused, not
  // emptied.
  const int fd = ::open(p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return b_Fail(errno, p);
  u32 firstError = 0;
  const bool emptied = b_EmptyFolder(fd, 0, &firstError);
  ::close(fd);
  if (::rmdir(p) != 0) return b_Fail(errno, p);
  if (!emptied) {
    SetLastError(firstError ? firstError : kErrorGenFailure);
    return false;
  }
  return b_Succeed();
}

bool b_CopyFile(const char* source, const char* destination, bool failIfExists) {
  char from[kMaxSystemPath], to[kMaxSystemPath];
  if (!b_ToSystemPath(source, from, sizeof(from)) || !b_ToSystemPath(destination, to, sizeof(to))) return false;
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return b_Fail(errno, from);
  struct stat st;
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    return b_Fail(err, from);
  }
  // Opening a folder for reading succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) {
    ::close(in);
    SetLastError(kErrorAccessDenied);
    return false;
  }
  struct stat target;
  // Device and inode together identify a file, so another hard link to the source, or a symbolic
  // link leading to it, is caught as well. This must come before the open below, which truncates.
  if (::stat(to, &target) == 0 && target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
    // Truncating the destination would destroy the source.
    ::close(in);
    SetLastError(kErrorSharingViolation);
    return false;
  }
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  // Owner write is added for the time of the copy: a 0444 source gives a new file 0644 less the
  // umask, until fchmod sets the exact mode.
  const int out = ::open(to, flags, (st.st_mode & 0777) | S_IWUSR);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    // The general mapping would give 183; an existing copy target is reported as 80.
    if (err == EEXIST) {
      SetLastError(kErrorFileExists);
      return false;
    }
    return b_Fail(err, to);
  }
  bool ok = b_CopyData(in, out, static_cast<u64>(st.st_size));
  int err = errno;
  if (ok) {
    // Set after the data, because writing would move the last-write time again.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0 || ::fchmod(out, st.st_mode & 07777) != 0) {
      ok = false;
      err = errno;
    }
  }
  ::close(in);
  // A delayed write error may show up as late as close, so a failure here fails the copy too.
  if (::close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(to);
    return b_Fail(err, to);
  }
  return b_Succeed();
}

bool b_MoveFile(const char* source, const char* destination) {
  char from[kMaxSystemPath], to[kMaxSystemPath];
  if (!b_ToSystemPath(source, from, sizeof(from)) || !b_ToSystemPath(destination, to, sizeof(to))) return false;
  // Test and rename are one step in the kernel, so a destination created at the same moment is not
  // overwritten.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return b_Succeed();
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without the no-replace form: test, then rename.
    struct stat st;
    if (::lstat(to, &st) == 0) {
      SetLastError(kErrorAlreadyExists);
      return false;
    }
    if (::rename(from, to) == 0) return b_Succeed();
    err = errno;
  }
  if (err == EEXIST) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  struct stat st;
  // Finds which side to blame. When "a.dat" moves to "new/a.dat" and "new" is missing, the source
  // is still there, so the error is recorded against the destination and becomes 3.
  if (::lstat(from, &st) != 0) return b_Fail(errno, from);
  if (err != EXDEV) return b_Fail(err, to);
  if (!S_ISREG(st.st_mode)) {
    SetLastError(kErrorNotSameDevice);
    return false;
  }
  if (!b_CopyFile(from, to, true)) return false;
  // When the source cannot be deleted the new copy is taken away again, so that a failed move does
  // not leave the file in two places.
  if (::unlink(from) != 0) {
    err = errno;
    ::unlink(to);
    return b_Fail(err, from);
  }
  return b_Succeed();
}

bool b_SameFile(const char* a, const char* b) {
  char pa[kMaxSystemPath], pb[kMaxSystemPath];
  if (!b_ToSystemPath(a, pa, sizeof(pa)) || !b_ToSystemPath(b, pb, sizeof(pb))) return false;
  struct stat sa, sb;
  if (::stat(pa, &sa) != 0 || ::stat(pb, &sb) != 0) return false;
  // Inode numbers are unique within one device only, so both must agree. Two hard links to one
  // file count as the same file.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool b_GetPathStatus(const char* path, PathStatus* status) {
  struct stat st;
  // stat follows a final link, so the attributes describe the target. On failure *status is left
  // as it was.
  if (::stat(path, &st) != 0) return b_Fail(errno, path);
  status->u64_Size = static_cast<u64>(st.st_size);
  status->u64_AccessTime = static_cast<u64>(st.st_atime);
  status->u64_CreationTime = static_cast<u64>(st.st_ctime);
  status->u64_ModificationTime = static_cast<u64>(st.st_mtime);
  status->u32_Attributes = u32_AttributesFromMode(static_cast<u32>(st.st_mode));
  return b_Succeed();
}

bool b_TouchPath(const char* path) {
  // A null time array sets both times to now, and flag 0 follows a final link.
  if (::utimensat(AT_FDCWD, path, nullptr, 0) != 0) return b_Fail(errno, path);
  return b_Succeed();
}

}  // namespace sys
