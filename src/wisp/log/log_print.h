// The library's formatted logging: texts formatted into a 1024-character
// buffer (longer ones are cut) and handed to the log sinks, and the
// assertion handler that reports through them.
#pragma once

#include "platform/sys/types.h"

namespace Wisp {

constexpr u32 kLogLineSize = 1024;
constexpr u32 kAssertChannel = 16;

// Formats (format.h) and passes (level, text) to the sinks; the sinks'
// result.
i32 Log(u32 level, const char* format, ...);
// Log at level 1, the library's formatted debug print.
i32 DebugPrint(const char* format, ...);

// The assertion handler the library's start-up installs: logs
// "\n\n<file>(<line>) : ASSERT FAILURE: <expression>(<message>)\n" at level
// 16, breaks into the debugger only when one is attached, and returns 0 (the
// asserting code goes on).
i32 LoggerAssertHandler(const char* expression, const char* message, const char* file, u32 line, i32 reserved);

}  // namespace Wisp
