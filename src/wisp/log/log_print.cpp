/*
 * Formats log texts into a stack buffer and sends them to the sinks. Log, DebugPrint and the
 * assertion handler all end in LogV.
 */
#include "wisp/log/log_print.h"

#include <signal.h>

#include <cstdarg>

#include "platform/sys/debugger.h"
#include "wisp/log/log_sinks.h"
#include "wisp/string/format.h"

namespace Wisp {
namespace {

// The buffer lives only for this call, so a sink that keeps the text must copy it. The caller
// keeps the va_start and va_end pair.
i32 LogV(u32 level, const char* format, va_list args) {
  char text[kLogLineSize];
  FormatTextV(text, kLogLineSize, format, args);
  return LogOutput(level, text);
}

}  // namespace

i32 Log(u32 level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 result = LogV(level, format, args);
  va_end(args);
  return result;
}

i32 DebugPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const i32 result = LogV(1, format, args);
  va_end(args);
  return result;
}

i32 LoggerAssertHandler(const char* expression, const char* message, const char* file, u32 line, i32) {
  Log(kAssertChannel, "\n\n%s(%u) : ASSERT FAILURE: %s(%s)\n", file, line, expression, message);
  // Without a debugger the trap would end the process.
  if (sys::b_DebuggerAttached()) raise(SIGTRAP);
  return 0;
}

}  // namespace Wisp
