#include "wisp/system/call_stack.h"

#include <cerrno>

#include "platform/crash/stack_walk.h"
#include "platform/sys/file_error.h"
#include "wisp/core/error.h"

namespace Wisp {
namespace {

bool StoreFrame(u32 frame, std::uintptr_t programCounter, void* user) {
  CallStack* stack = static_cast<CallStack*>(user);
  if (stack->u32_Count >= stack->u32_Capacity) return false;
  // Frame 0 of the walk is Capture itself.
  if (frame >= stack->u32_Skip + 1 && programCounter != 0)
    stack->pu32_Addresses[stack->u32_Count++] = static_cast<u32>(programCounter);
  return stack->u32_Count < stack->u32_Capacity;
}

}  // namespace

// Not inlined: the frame the walk leaves out must be Capture's own.
[[gnu::noinline]] void CallStack::Capture(const void*) {
  const u32 lastError = sys::u32_GetLastError();
  const int savedErrno = errno;
  // With no room the walk stores nothing, not even the terminator.
  if (u32_Capacity == 0 || pu32_Addresses == nullptr) {
    u32_Count = 0;
  } else {
    const u32 count = u32_Count;
    u32_Count = 0;
    if (crash::i32_VisitStack(&StoreFrame, this) < 0) {
      u32_Count = count;
      SetError(Error::LowLevelError);
    } else if (u32_Count < u32_Capacity) {
      pu32_Addresses[u32_Count] = 0;
    }
  }
  errno = savedErrno;
  sys::SetLastError(lastError);
}

}  // namespace Wisp
