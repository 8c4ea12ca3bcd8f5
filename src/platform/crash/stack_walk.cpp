#include "platform/crash/stack_walk.h"

#include <unwind.h>

namespace crash {
namespace {

struct Walk {
  FrameVisitor visit;
  void* user;
  i32 i32_Seen;     // frames reported by the unwinder, this function's own included
  u32 u32_Visited;  // frames passed to the visitor
};

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* data) {
  Walk* walk = static_cast<Walk*>(data);
  // The first frame is i32_VisitStack itself, which the caller does not see.
  if (walk->i32_Seen++ == 0) return _URC_NO_REASON;
  const std::uintptr_t pc = _Unwind_GetIP(context);
  const u32 frame = walk->u32_Visited++;
  return walk->visit(frame, pc, walk->user) ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

// Not inlined: the frame it drops must be its own.
[[gnu::noinline]] i32 i32_VisitStack(FrameVisitor visit, void* user) {
  if (visit == nullptr) return -1;
  Walk walk{visit, user, 0, 0};
  _Unwind_Backtrace(&OnFrame, &walk);
  if (walk.i32_Seen == 0) return -1;
  return static_cast<i32>(walk.u32_Visited);
}

}  // namespace crash
