// Checked builds: the build the tests run on. They keep assertions and the
// engine's internal consistency checks; release builds drop them.
#pragma once

#ifdef NDEBUG
#define ZEM_CHECKED 0
#else
#define ZEM_CHECKED 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ZEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEM_ASAN 1
#endif
#endif
#ifndef ZEM_ASAN
#define ZEM_ASAN 0
#endif

namespace sys {

// Writes "zem: fatal: <text>" to standard error and aborts the process. Used
// where continuing would corrupt engine data.
[[noreturn]] void Fatal(const char* text);

// Writes "zem: <text>" to standard error in checked builds; nothing in release
// builds. For faults that the engine survives but a developer must see.
void ReportFault(const char* text);

}  // namespace sys
