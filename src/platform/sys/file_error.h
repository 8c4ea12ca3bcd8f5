// Error numbers of the file layer.
//
// The engine's file services test for the error numbers of the system they
// were designed on (2 file not found, 3 path not found, 5 access denied, ...).
// Every call of the platform file layer records such a number for the calling
// thread, 0 on success, mapped from errno on failure; u32_GetLastError reads
// it back.
#pragma once

#include "platform/sys/types.h"

namespace sys {

// The numbers keep their documented values: engine code and messages compare
// and print them.
enum FileError : u32 {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorNotSameDevice = 17,
  kErrorWriteProtect = 19,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorNegativeSeek = 131,
  kErrorDirNotEmpty = 145,
  kErrorBusy = 170,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorNoMoreFiles = 18,
  kErrorNotLocked = 158,
  kErrorCantResolveFilename = 1921,
  kErrorIoDevice = 1117,
};

// The calling thread's last file error.
u32 u32_GetLastError();
void SetLastError(u32 code);
// Records success as the thread's last error; true.
inline bool b_Succeed() {
  SetLastError(kErrorSuccess);
  return true;
}

// Records the error number of an errno value for the calling thread and
// returns it. `path` (may be null) is the path the failed call named: a
// missing entry is "path not found" (3) when the folder that should hold it
// is missing too, else "file not found" (2).
u32 u32_SetLastErrorFromErrno(int err, const char* path);

// The number errno `err` maps to, without the folder test above.
u32 u32_ErrorFromErrno(int err);

// Writes the message of an error number into text (at most size bytes,
// always terminated), ending in "\r\n" like the system messages the engine
// was written for. Returns false (text empty) for a number without a message.
bool b_GetErrorMessage(u32 code, char* text, u32 size);

}  // namespace sys
