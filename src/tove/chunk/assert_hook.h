// The movie library's assertion reporting: one replaceable hook that every
// precondition and consistency check of the library reports through.
//
// While no hook is installed the default handler reports: it prints the
// failure to the standard output and to the debugger output (standard error
// here) and breaks into the debugger, which stops the process when no
// debugger is attached.
#pragma once

#include "platform/sys/types.h"

namespace ToveWisp {

// (expression, message, source file, line) -> 0.
using AssertHandler = u32 (*)(const char* expression, const char* message, const char* file, u32 line);

// Reports a failed check through the hook, or the default handler when none
// is installed. Null texts are reported as empty ones.
void ReportAssert(const char* expression, const char* message, const char* file, u32 line);

// When keepCustom is set and the current hook is neither null nor the
// default handler, nothing changes and the current hook is returned;
// otherwise the hook becomes `handler` and the previous hook is returned
// (the default handler standing for a null one).
AssertHandler pfn_SetAssertHandler(AssertHandler handler, bool keepCustom);

// The installed hook, null when none is.
AssertHandler pfn_GetAssertHandler();

// Formats "\n\n<file>(<line>) : ASSERT FAILURE: <expression>(<message>)\n"
// into 512 bytes, prints it, sends it to the debugger output, breaks into
// the debugger and returns 0 (when a debugger let the process go on).
u32 u32_DefaultAssertHandler(const char* expression, const char* message, const char* file, u32 line);

// The text the handlers report, cut to the size given and terminated.
void FormatAssertText(char* buffer, u32 size, const char* expression, const char* message, const char* file, u32 line);

// Stops at a breakpoint when a debugger is attached; without one the
// breakpoint would end the process, so it ends it (abort).
void DebugBreak();

}  // namespace ToveWisp
