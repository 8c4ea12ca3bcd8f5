/*
 * Carries a failed check to the installed handler. ReportAssert loads the hook once, so the
 * pointer it tests is the one it calls, and falls back to the default handler when it is null.
 * That handler prints the text and ends in DebugBreak, which comes back only when a debugger is
 * attached.
 */
#include "tove/chunk/assert_hook.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/sys/debugger.h"

namespace ToveWisp {

namespace {

// A plain global in the library's design; atomic here so that a hook changed
// on one thread is seen whole on another.
std::atomic<AssertHandler> g_assertHook{nullptr};

const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void FormatAssertText(char* buffer, u32 size, const char* expression, const char* message, const char* file, u32 line) {
  if (size == 0) return;
  std::snprintf(buffer, size, "\n\n%s(%u) : ASSERT FAILURE: %s(%s)\n", Text(file), line, Text(expression),
                Text(message));
}

void DebugBreak() {
  if (sys::b_DebuggerAttached()) {
    std::raise(SIGTRAP);
    return;
  }
  std::abort();
}

u32 u32_DefaultAssertHandler(const char* expression, const char* message, const char* file, u32 line) {
  char text[512];
  FormatAssertText(text, sizeof(text), expression, message, file, line);
  std::fputs(text, stdout);
  // Flushed by hand because abort need not write out buffered output, and the failure text would
  // be lost.
  std::fflush(stdout);
  std::fputs(text, stderr);
  DebugBreak();
  return 0;
}

void ReportAssert(const char* expression, const char* message, const char* file, u32 line) {
  const AssertHandler hook = g_assertHook.load();
  (hook != nullptr ? hook : u32_DefaultAssertHandler)(Text(expression), Text(message), Text(file), line);
}

AssertHandler pfn_SetAssertHandler(AssertHandler handler, bool keepCustom) {
  const AssertHandler current = g_assertHook.load();
  if (keepCustom && current != nullptr && current != u32_DefaultAssertHandler) return current;
  g_assertHook.store(handler);
  // A null hook is returned as the default handler, which a later call with keepCustom still
  // treats as replaceable.
  return current != nullptr ? current : u32_DefaultAssertHandler;
}

AssertHandler pfn_GetAssertHandler() { return g_assertHook.load(); }

}  // namespace ToveWisp
