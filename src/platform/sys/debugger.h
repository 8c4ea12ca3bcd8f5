// Whether a debugger is attached to the process.
//
// Linux reports the tracing process in /proc/self/status ("TracerPid:");
// a non-zero id means a debugger (or another tracer) is attached.
#pragma once

#include "platform/sys/types.h"

namespace sys {

// True when a debugger is attached now (or when tests force it, below).
bool b_DebuggerAttached();

// True when the text of a /proc/<pid>/status file names a tracer.
bool b_StatusShowsTracer(const char* statusText);

// Tests: 1 or 0 forces the answer of b_DebuggerAttached, -1 (the default)
// asks the system again. Returns the previous setting.
i32 i32_ForceDebuggerAttached(i32 state);

}  // namespace sys
