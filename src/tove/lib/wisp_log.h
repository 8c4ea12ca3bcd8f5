// The movie library's log: up to 16 listeners, each called with the level
// bits and the text of every message, in the order they were added. The
// first use of the log registers the debugger listener, which sends every
// message with any of the low 24 level bits to the debugger output
// (standard error here).
//
// Before the library is started the log takes no lock; from the first
// message after the start, dispatching, adding and removing hold the log's
// mutex (listeners run inside it, on the caller's thread).
#pragma once

#include <cstdint>

#include "platform/sys/types.h"

namespace ToveWisp {

using LogFunction = void (*)(u32 level, const char* message);

struct LogListener;
// What the dispatcher calls: the record, the level, the message.
using LogListenerStub = void (*)(const LogListener& record, u32 level, const char* message);

struct LogListener {
  LogFunction pfn_Function = nullptr;
  uintptr_t u_UserWord = 0;  // not passed to the function
  uintptr_t u_KeyWord = 0;   // 0 for plain function listeners; compared on removal
  LogListenerStub pfn_Stub = nullptr;
};

constexpr u32 kMaxLogListeners = 16;
constexpr u32 kLogFormatSize = 1024;

void Log(u32 level, const char* message);
// Formats into kLogFormatSize bytes (the library's formatter), then logs.
void LogFormat(u32 level, const char* format, ...);

// Appends a copy; false when 16 are registered.
bool b_AddLogListener(const LogListener& listener);
// Appends {function, 0, 0, the stub that calls the function}.
bool b_AddLogFunction(LogFunction function);
// Removes the first record with the same function and key word; false when
// there is none.
bool b_RemoveLogListener(const LogListener& listener);
bool b_RemoveLogFunction(LogFunction function);

// The listener the log registers at its first use.
void DebuggerLogListener(u32 level, const char* message);
// The debugger output: standard error.
void OutputDebugString(const char* text);

// Sets the log lock's enabled byte (the library's start does).
void EnableLogLock();

}  // namespace ToveWisp
