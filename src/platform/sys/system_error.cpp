/*
 * Adjusts the file layer's error numbers to the base library's and records the result per thread.
 */
#include "platform/sys/system_error.h"

#include <cerrno>

#include "platform/sys/file_error.h"

namespace sys {
namespace {

u32 u32_Adjust(int err, u32 fileLayerCode) {
  if (err == ENOMEDIUM) return kErrorNotReady;
  if (fileLayerCode == kErrorDiskFull) return kErrorHandleDiskFull;
  return fileLayerCode;
}

}  // namespace

u32 u32_SystemErrorFromErrno(int err) { return u32_Adjust(err, u32_ErrorFromErrno(err)); }

u32 u32_SetLastSystemErrorFromErrno(int err, const char* path) {
  // A full disk comes back as 112 here and is stored as 39.
  const u32 code = u32_Adjust(err, u32_SetLastErrorFromErrno(err, path));
  SetLastError(code);
  return code;
}

}  // namespace sys
