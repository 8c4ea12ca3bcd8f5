// Walks the calling thread's stack with the unwinder of the C++ run time,
// which follows the call-frame tables every function carries: it needs no
// frame pointers, so optimised code walks as well as debug code.
//
// Frames are visited innermost first. Frame 0 is the function that called
// VisitStack (its program counter is the return address of that call);
// each further frame is a caller, given by its return address.
#pragma once

#include <cstdint>

#include "platform/sys/types.h"

namespace crash {

// Called for each frame with its number and program counter; returning
// false ends the walk.
using FrameVisitor = bool (*)(u32 frame, std::uintptr_t programCounter, void* user);

// Walks the stack. Returns the number of frames visited, or -1 when the
// unwinder could not start a walk (nothing was visited).
i32 i32_VisitStack(FrameVisitor visit, void* user);

}  // namespace crash
