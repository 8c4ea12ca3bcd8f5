// The base library's error state, version text and replaceable hooks.
//
// A library operation that fails returns its failure value (false, -1, null
// or 0) and records one of the error codes below as the current error. The
// codes, their names and the translation of the system's error numbers are
// here, in one table, for every part of the library.
#pragma once

#include "platform/sys/atomic_hook.h"
#include "platform/sys/types.h"

namespace Wisp {

using ErrorCode = u32;

// The codes. Where the library sets them:
//   BadParameter      a bad argument; a write asked without data or length
//   OutOfRange        a position or range beyond the end of a device or file
//   Overflow          too many open files, or a quota exhausted
//   Unsupported       the device or file does not allow the operation
//   NotFound          the source of a tree operation does not exist
//   FileNotFound, PathNotFound, AlreadyExist, AccessDenied, DeviceFull,
//   DeviceNotReady    the system's errors of the same meaning
//   OutOfRequests     no free asynchronous request
//   Unknown           any other system error; also every code above 26
namespace Error {
enum : ErrorCode {
  Ok = 0,
  BadParameter = 1,
  OutOfRange = 2,
  Overflow = 3,
  Unsupported = 4,
  NotFound = 5,
  DeviceNotFound = 6,
  FileNotFound = 7,
  PathNotFound = 8,
  Conflict = 9,
  LowLevelError = 10,
  Corrupted = 11,
  Processing = 12,
  AlreadyExist = 13,
  AccessDenied = 14,
  DeviceFull = 15,
  DeviceNotReady = 16,
  NotInitialized = 17,
  WrongVersion = 18,
  OutOfMemory = 19,
  TimeOut = 20,
  InputError = 21,
  OutputError = 22,
  OutOfMBufs = 23,
  OutOfRequests = 24,
  OperationAborted = 25,
  Unknown = 26,
};
}  // namespace Error

// Not a code: passed to GetErrorName it stands for the current error.
constexpr ErrorCode kCurrentError = 27;

// The hook through which the current error is kept: mode 0 stores *value as
// the current error, any other mode writes the current error to *value.
using ErrorHook = void (*)(u8 mode, u32* value);
// The hook that reports a failed assertion: (expression, message, source
// file, line, 0); the result is handed back to the asserting code.
using AssertHook = i32 (*)(const char* expression, const char* message, const char* file, u32 line, i32 reserved);

// The two hooks, in this order; every part of the library calls them through
// this table. Set at start-up and shutdown.
struct HookTable {
  sys::AtomicHook<ErrorHook> pfn_Error;
  sys::AtomicHook<AssertHook> pfn_Assert;
};
extern HookTable g_Hooks;

// The defaults: one process-wide current error, initially 0 (shared by all
// threads; a program that wants one per thread installs its own hook) ...
void DefaultErrorHook(u8 mode, u32* value);
// ... and "\n\n<file>(<line>) : ASSERT FAILURE: <expression>(<message>)\n"
// cut to 255 characters on standard output, then a break into the debugger
// when one is attached; returns 0.
i32 DefaultAssertHandler(const char* expression, const char* message, const char* file, u32 line, i32 reserved);

// Install a hook (null installs the default) and return the one replaced.
ErrorHook SetErrorHook(ErrorHook hook);
AssertHook SetAssertHook(AssertHook hook);

// Records a code through the error hook; 27 and above are recorded as 26.
void SetError(u32 code);

// The current code.
inline ErrorCode GetError() {
  u32 code = 0;
  g_Hooks.pfn_Error(1, &code);
  return code;
}

// The name of a code ("Ok", "BadParameter", ...); kCurrentError names the
// current code; anything else above 26 is "Unknown".
const char* GetErrorName(u32 code);

// An object created by a device or manager keeps a pointer to that owner;
// the owner may hold a callback that hears of the object's failures.
struct ErrorOwner;
using ErrorCallback = u32 (*)(void* user, ErrorOwner* owner, void* object, u32 code);
struct ErrorOwner {
  ErrorCallback pfn_ErrorCallback = nullptr;
  void* p_ErrorUser = nullptr;
};
struct OwnedObject {
  ErrorOwner* p_Owner = nullptr;
};

// SetError(code), then the owner's callback, when it has one, with its user
// word, the owner, the object and the code as given (not limited to 26).
void SetErrorAndNotify(u32 code, OwnedObject* object);

// The code of an error number of the system the library was designed on:
//   2 FileNotFound, 3 PathNotFound, 4 and 1453 Overflow, 5 AccessDenied,
//   21 DeviceNotReady, 39 DeviceFull, 80 and 183 AlreadyExist, else Unknown.
ErrorCode ErrorFromWin32(u32 win32Error);

// The code of a failed system call's errno (through the system's error
// numbers of platform/sys/system_error.h).
ErrorCode ErrorFromErrno(int err);

// The library's version text, "3.06.02"; its allocators report the same.
const char* GetVersion();

// The library's process-wide instance: the start-up publishes it and the
// shutdown withdraws it (null).
struct InstanceHead {
  u32 u32_First;
  u32 u32_Word;  // the instance's second word
};
void SetInstance(const InstanceHead* instance);
bool IsStarted();
// 15046 while the instance exists, else 0.
u32 GetStartedMark();
// The instance's second word, 0 without an instance.
u32 GetInstanceWord();

}  // namespace Wisp
