/*
 * Keeps one error number for each thread and turns errno values into such numbers. A failing call
 * hands its errno to u32_SetLastErrorFromErrno, which maps it through u32_ErrorFromErrno, checks
 * on disk whether a missing entry lacks its folder too, and stores the result for
 * u32_GetLastError. b_GetErrorMessage stands apart from that state: it looks a text up by number
 * in a fixed table and leaves the stored number alone.
 */
#include "platform/sys/file_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sys {

namespace {

// A new thread starts with 0, so it reads success before its first file call.
thread_local u32 tu32_LastError = 0;

struct ErrorText {
  u32 code;
  const char* text;
};

// Our own wording; only the numbers are shared with the original system.
constexpr ErrorText kErrorTexts[] = {
    {kErrorSuccess, "The operation completed."},
    {kErrorInvalidFunction, "The function is not supported here."},
    {kErrorFileNotFound, "The file does not exist."},
    {kErrorPathNotFound, "The folder of the path does not exist."},
    {kErrorTooManyOpenFiles, "Too many files are open."},
    {kErrorAccessDenied, "Access is denied."},
    {kErrorInvalidHandle, "The file handle is not valid."},
    {kErrorNotEnoughMemory, "Not enough memory."},
    {kErrorNotSameDevice, "The file cannot be moved to another device."},
    {kErrorWriteProtect, "The medium is read-only."},
    {kErrorNoMoreFiles, "No more files match."},
    {kErrorGenFailure, "The device failed."},
    {kErrorSharingViolation, "The file is in use."},
    {kErrorLockViolation, "A part of the file is locked."},
    {kErrorHandleEof, "The end of the file was reached."},
    {kErrorNotSupported, "The request is not supported."},
    {kErrorFileExists, "The file exists."},
    {kErrorInvalidParameter, "A parameter is not valid."},
    {kErrorDiskFull, "The disk is full."},
    {kErrorInsufficientBuffer, "The buffer is too small."},
    {kErrorInvalidName, "The name is not valid."},
    {kErrorNegativeSeek, "The position would be before the start of the file."},
    {kErrorDirNotEmpty, "The folder is not empty."},
    {kErrorNotLocked, "The range is not locked."},
    {kErrorBusy, "The resource is busy."},
    {kErrorAlreadyExists, "The entry already exists."},
    {kErrorFilenameTooLong, "The name is too long."},
    {kErrorIoDevice, "An input/output error occurred."},
    {kErrorCantResolveFilename, "The name cannot be resolved (too many links)."},
};

// True when the folder part of path (everything before its last separator)
// exists as a folder, or when the path has no folder part.
bool b_ParentFolderExists(const char* path) {
  char folder[4096];
  std::size_t n = std::strlen(path);
  // The terminator needs a byte too, so 4095 characters still fit.
  if (n >= sizeof(folder)) return true;  // cannot tell; keep "file not found"
  std::memcpy(folder, path, n + 1);
  while (n > 0 && folder[n - 1] != '/' && folder[n - 1] != '\\') --n;
  // A bare name such as "a.dat" lies in the current folder, which counts as present.
  if (n == 0) return true;
  while (n > 1 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) --n;
  // For "a/b/c.txt" the first loop stops at n = 4 and the second trims the separator, leaving
  // "a/b". For "/x" the second loop stops at n = 1, so the root keeps its slash.
  folder[n] = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (folder[i] == '\\') folder[i] = '/';
  struct stat st;
  return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

u32 u32_GetLastError() { return tu32_LastError; }

void SetLastError(u32 code) { tu32_LastError = code; }

u32 u32_ErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EXDEV: return kErrorNotSameDevice;
    case EROFS: return kErrorWriteProtect;
    // A non-blocking lock request that meets a conflicting lock fails with EAGAIN.
    case EAGAIN: return kErrorLockViolation;
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case ELOOP: return kErrorCantResolveFilename;
    case EIO: return kErrorIoDevice;
    case ENOTSUP: return kErrorNotSupported;
    // An errno value without a case still yields a nonzero number, so a failure cannot read as
    // success.
    default: return kErrorGenFailure;
  }
}

u32 u32_SetLastErrorFromErrno(int err, const char* path) {
  u32 code = u32_ErrorFromErrno(err);
  // ENOENT alone maps to 2, so the extra stat is made just for missing entries.
  if (code == kErrorFileNotFound && path && !b_ParentFolderExists(path)) code = kErrorPathNotFound;
  tu32_LastError = code;
  return code;
}

// Returns true even when the text is cut: code 5 with size 4 gives "Acc". A null text or a size of
// 0 returns false with nothing written.
bool b_GetErrorMessage(u32 code, char* text, u32 size) {
  if (!text || size == 0) return false;
  text[0] = 0;
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) {
      std::snprintf(text, size, "%s\r\n", e.text);
      return true;
    }
  }
  return false;
}

}  // namespace sys
