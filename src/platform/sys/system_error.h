// Error numbers of the base library's system calls.
//
// The base library translates the error numbers of the system it was
// designed on into its own codes, and its table knows a full disk as 39
// (handle disk full) and a missing medium as 21 (not ready). These are the
// file layer's numbers (file_error.h) with those two differences; the file
// layer keeps its own 112 for a full disk, which the engine's file services
// test for.
#pragma once

#include "platform/sys/types.h"

namespace sys {

constexpr u32 kErrorNotReady = 21;
constexpr u32 kErrorHandleDiskFull = 39;

// The number errno `err` maps to.
u32 u32_SystemErrorFromErrno(int err);

// Records that number as the calling thread's last error (u32_GetLastError)
// and returns it. `path` (may be null) is the path the failed call named: a
// missing entry is "path not found" (3) when its folder is missing too.
u32 u32_SetLastSystemErrorFromErrno(int err, const char* path);

}  // namespace sys
