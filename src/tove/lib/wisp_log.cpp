/*
 * Passes each message to a fixed table of listeners held in one state object that is built on
 * first use. Logging, adding and removing all fetch that state and then open a LogLockScope, which
 * decides whether the mutex is taken. EnableLogLock only raises a flag, which the next scope turns
 * into real locking.
 */
#include "tove/lib/wisp_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "tove/lib/wisp_clock.h"
#include "tove/lib/wisp_format.h"

namespace ToveWisp {

namespace {

struct LogState {
  Mutex m_Lock;
  std::atomic<u8> u8_Enabled{0};
  std::atomic<u8> u8_Active{0};
  LogListener a_Listeners[kMaxLogListeners];
  u32 u32_Count = 0;
};

void CallFunction(const LogListener& record, u32 level, const char* message) { record.pfn_Function(level, message); }

bool AddRecord(LogState& state, const LogListener& listener) {
  if (state.u32_Count >= kMaxLogListeners) return false;
  state.a_Listeners[state.u32_Count++] = listener;
  return true;
}

LogListener FunctionRecord(LogFunction function) {
  LogListener record;
  record.pfn_Function = function;
  record.pfn_Stub = CallFunction;
  return record;
}

// The log, created at its first use with the debugger listener registered.
LogState& State() {
  static LogState* state = [] {
    static LogState log;
    // Added directly, because b_AddLogListener would call State() again while this static is still
    // being initialised. It takes the first of the 16 places.
    AddRecord(log, FunctionRecord(DebuggerLogListener));
    return &log;
  }();
  return *state;
}

// Holds the log's lock for a scope once the lock is active (it latches from
// enabled at the first use after the start).
class LogLockScope {
 public:
  explicit LogLockScope(LogState& state) : m_State(state) {
    if (m_State.u8_Active.load() == 0) m_State.u8_Active.store(m_State.u8_Enabled.load());
    // Remembered per scope, so that the destructor unlocks exactly when this constructor locked,
    // even if the lock becomes active in between.
    mb_Locked = m_State.u8_Active.load() != 0;
    if (mb_Locked) m_State.m_Lock.Lock();
  }
  ~LogLockScope() {
    if (mb_Locked) m_State.m_Lock.Unlock();
  }
  LogLockScope(const LogLockScope&) = delete;
  LogLockScope& operator=(const LogLockScope&) = delete;

 private:
  LogState& m_State;
  bool mb_Locked;
};

}  // namespace

void Log(u32 level, const char* message) {
  LogState& state = State();
  LogLockScope lock(state);
  for (u32 i = 0; i < state.u32_Count; ++i) {
    const LogListener& record = state.a_Listeners[i];
    if (record.pfn_Stub != nullptr) record.pfn_Stub(record, level, message);
  }
}

void LogFormat(u32 level, const char* format, ...) {
  char text[kLogFormatSize];
  va_list args;
  va_start(args, format);
  // Formatting happens before Log takes the lock; longer texts are cut to 1023 characters.
  s32_FormatV(text, sizeof(text), format, args);
  va_end(args);
  Log(level, text);
}

bool b_AddLogListener(const LogListener& listener) {
  LogState& state = State();
  LogLockScope lock(state);
  return AddRecord(state, listener);
}

bool b_AddLogFunction(LogFunction function) { return b_AddLogListener(FunctionRecord(function)); }

bool b_RemoveLogListener(const LogListener& listener) {
  LogState& state = State();
  LogLockScope lock(state);
  for (u32 i = 0; i < state.u32_Count; ++i) {
    const LogListener& record = state.a_Listeners[i];
    // The stub and the user word are not compared. FunctionRecord leaves the key word 0, so a
    // fresh record matches the one added earlier.
    if (record.pfn_Function != listener.pfn_Function || record.u_KeyWord != listener.u_KeyWord) continue;
    // Closing the gap keeps the calling order of the remaining listeners.
    for (u32 j = i + 1; j < state.u32_Count; ++j) state.a_Listeners[j - 1] = state.a_Listeners[j];
    --state.u32_Count;
    return true;
  }
  return false;
}

bool b_RemoveLogFunction(LogFunction function) { return b_RemoveLogListener(FunctionRecord(function)); }

void OutputDebugString(const char* text) { std::fputs(text, stderr); }

void DebuggerLogListener(u32 level, const char* message) {
  // Level 16 passes this mask, while 0x01000000 alone does not.
  if ((level & 0xFFFFFFu) != 0 && message != nullptr) OutputDebugString(message);
}

void EnableLogLock() { State().u8_Enabled.store(1); }

}  // namespace ToveWisp
