// The crash test child: installs the crash handler as the engine does, then
// faults in the way its first argument names:
//   null-read, divide, abort, thread-overflow  fault once (a full report)
//   second     as if a full report had just been made (the minimal hand-over)
//   off        the filter passes the fault on, as with "nocrashreporter"
// The report clock reads the optional second argument (milliseconds, 600000
// by default: ten minutes after the machine started) plus the time since
// the child started.
// It is also its own crash helper (CrashReport_b_RunHelper).
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crash/crash_report.h"
#include "crash_child_faults.h"
#include "platform/crash/fault_signals.h"
#include "platform/sys/clock.h"

namespace {

u32 g_passOn = 0;

i32 Filter(crash::ExceptionPointers* exception) {
  if (g_passOn) return crash::kContinueSearch;
  CrashReport_i32_Run(exception, nullptr, nullptr, 0x1234, nullptr);
  return crash::kExecuteHandler;
}

void FillFacts(CrashReport_tt_Facts* facts) {
  facts->b_HasScriptStack = 1;
  facts->u32_ScriptLevels = 2;
  std::snprintf(facts->aaz_ScriptLines[0], CrashReport_kScriptLineSize, "(0) %s", "Main");
  std::snprintf(facts->aaz_ScriptLines[1], CrashReport_kScriptLineSize, "(1) %s", "<UNKNOWN>");
  std::snprintf(facts->az_Device, CrashReport_kDeviceSize, "%s", "Test device (1.2.3.4)");
}

void* Overflow(void*) {
  if (!crash::b_PrepareThread()) return nullptr;
  CrashTest_Recurse(0);
  return nullptr;
}

volatile int g_zero = 0;

u32 g_clockStart = 600000;
u32 g_tickAtStart = 0;
u32 ChildClock() { return g_clockStart + (sys::u32_TickCount() - g_tickAtStart); }

}  // namespace

int main(int argc, char** argv) {
  int helperExit = 0;
  if (CrashReport_b_RunHelper(argc, argv, &helperExit)) return helperExit;
  if (argc < 2) return 2;
  const char* mode = argv[1];
  if (argc > 2) g_clockStart = static_cast<u32>(std::strtoul(argv[2], nullptr, 10));
  g_tickAtStart = sys::u32_TickCount();
  CrashReport_SetClock(&ChildClock);
  CrashReport_tt_Version version{};
  version.i32_Major = 2;
  version.b_VersionResource = 1;
  version.i32_ChangeList = 1234;
  char commandLine[256];
  std::snprintf(commandLine, sizeof commandLine, "crash_test_child %s", mode);
  CrashReport_Prepare(version, commandLine, &FillFacts);
  if (!crash::b_SetFilter(&Filter)) return 3;
  if (std::strcmp(mode, "off") == 0) g_passOn = 1;
  if (std::strcmp(mode, "second") == 0) CrashReport_SetLastFullReport(ChildClock() - 1000);

  if (std::strcmp(mode, "divide") == 0) return CrashTest_Divide(7, g_zero);
  if (std::strcmp(mode, "abort") == 0) CrashTest_Abort();
  if (std::strcmp(mode, "thread-overflow") == 0) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &Overflow, nullptr) != 0) return 4;
    pthread_join(thread, nullptr);
    return 5;
  }
  return CrashTest_NullRead(3, "label");
}
