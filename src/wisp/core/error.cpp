/*
 * Keeps the library's current error and its published instance pointer, and translates system
 * error numbers into library codes. SetError limits a code and passes it to the error hook in
 * g_Hooks, and GetErrorName reads the current one back through the same hook, so an installed hook
 * replaces both directions. The instance pointer is separate state: SetInstance changes it, and
 * the started queries read it.
 */
#include "wisp/core/error.h"

#include <signal.h>

#include <atomic>
#include <cstdio>

#include "platform/sys/debugger.h"
#include "platform/sys/system_error.h"

namespace Wisp {
namespace {

// Relaxed order is enough here, since no other data is published through this value.
std::atomic<u32> g_CurrentError{0};
std::atomic<const InstanceHead*> g_pInstance{nullptr};

constexpr const char* kErrorNames[] = {
    "Ok",           "BadParameter",   "OutOfRange",     "Overflow",      "Unsupported",   "NotFound",
    "DeviceNotFound", "FileNotFound", "PathNotFound",   "Conflict",      "LowLevelError", "Corrupted",
    "Processing",   "AlreadyExist",   "AccessDenied",   "DeviceFull",    "DeviceNotReady", "NotInitialized",
    "WrongVersion", "OutOfMemory",    "TimeOut",        "InputError",    "OutputError",   "OutOfMBufs",
    "OutOfRequests", "OperationAborted", "Unknown",
};
// The codes index the table directly, so its 27 entries must match the bound kCurrentError that
// GetErrorName tests.
static_assert(sizeof kErrorNames / sizeof kErrorNames[0] == Error::Unknown + 1, "one name per code");

constexpr u32 kStartedMark = 15046;

}  // namespace

HookTable g_Hooks{{&DefaultErrorHook}, {&DefaultAssertHandler}};

void DefaultErrorHook(u8 mode, u32* value) {
  if (value == nullptr) return;
  if (mode == 0) {
    g_CurrentError.store(*value, std::memory_order_relaxed);
  } else {
    *value = g_CurrentError.load(std::memory_order_relaxed);
  }
}

i32 DefaultAssertHandler(const char* expression, const char* message, const char* file, u32 line, i32) {
  char text[256];
  std::snprintf(text, sizeof text, "\n\n%s(%u) : ASSERT FAILURE: %s(%s)\n", file != nullptr ? file : "(null)", line,
                expression != nullptr ? expression : "(null)", message != nullptr ? message : "(null)");
  std::fputs(text, stdout);
  // Flushed before the trap, so the report is out when the debugger stops the process.
  std::fflush(stdout);
  // Without a debugger the trap would end the process; the caller goes on
  // after the report instead.
  if (sys::b_DebuggerAttached()) raise(SIGTRAP);
  return 0;
}

// Null becomes the default because callers invoke the hook without testing it.
ErrorHook SetErrorHook(ErrorHook hook) { return g_Hooks.pfn_Error.Exchange(hook != nullptr ? hook : &DefaultErrorHook); }

AssertHook SetAssertHook(AssertHook hook) {
  return g_Hooks.pfn_Assert.Exchange(hook != nullptr ? hook : &DefaultAssertHandler);
}

// The hook takes a mutable pointer, so it gets a local copy: 19 stays 19, 40 becomes 26.
void SetError(u32 code) {
  u32 stored = code < kCurrentError ? code : static_cast<u32>(Error::Unknown);
  g_Hooks.pfn_Error(0, &stored);
}

const char* GetErrorName(u32 code) {
  if (code == kCurrentError) code = GetError();
  // Checked after the lookup too: an installed hook may hand back 27 or more.
  return code < kCurrentError ? kErrorNames[code] : kErrorNames[Error::Unknown];
}

void SetErrorAndNotify(u32 code, OwnedObject* object) {
  // Recorded first, so the callback can already read the current error; its result is ignored.
  SetError(code);
  if (object == nullptr || object->p_Owner == nullptr) return;
  ErrorOwner* owner = object->p_Owner;
  if (owner->pfn_ErrorCallback != nullptr) owner->pfn_ErrorCallback(owner->p_ErrorUser, owner, object, code);
}

ErrorCode ErrorFromWin32(u32 win32Error) {
  switch (win32Error) {
    case 2: return Error::FileNotFound;
    case 3: return Error::PathNotFound;
    case 4:
    case 1453: return Error::Overflow;
    case 5: return Error::AccessDenied;
    case 21: return Error::DeviceNotReady;
    case 39: return Error::DeviceFull;
    case 80:
    case 183: return Error::AlreadyExist;
    default: return Error::Unknown;
  }
}

ErrorCode ErrorFromErrno(int err) { return ErrorFromWin32(sys::u32_SystemErrorFromErrno(err)); }

const char* GetVersion() { return "3.06.02"; }

// Release pairs with the acquire loads below, making the record's earlier writes visible. Only the
// pointer is kept, so the record must outlive its readers.
void SetInstance(const InstanceHead* instance) { g_pInstance.store(instance, std::memory_order_release); }

bool IsStarted() { return g_pInstance.load(std::memory_order_acquire) != nullptr; }

u32 GetStartedMark() { return IsStarted() ? kStartedMark : 0; }

u32 GetInstanceWord() {
  // Loaded once, so a concurrent withdrawal cannot put null between the test and the read.
  const InstanceHead* instance = g_pInstance.load(std::memory_order_acquire);
  return instance != nullptr ? instance->u32_Word : 0;
}

}  // namespace Wisp
