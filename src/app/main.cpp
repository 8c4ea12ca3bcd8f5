// The engine program: zem <bigfile> [options].
//
// The base library starts first, its shutdown registered to run at exit on
// this same thread. The arguments become one command-line text for the
// engine's parser; then the engine's main thread, on a stack below 4 GiB,
// runs the start-up and the main loop, and this thread only waits for it.

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program_entry.h"
#include "base/crash/crash_report.h"
#include "engine/core/command_line.h"
#include "platform/sys/low_stack_thread.h"
#include "wisp/startup/startup.h"

namespace {

char gaz_CommandLine[ViD_kCommandTextSize];

// An argument that names a file by its absolute path is quoted: the parser
// reads any other token starting with '/' as an option. A path is an existing
// file, or anything inside an existing folder below the root (so a missing or
// unreadable bigfile is still reported as one); options never hold a folder
// that exists ("/lang/en", "/binload/ED").
u32 b_IsAbsolutePath(const char* arg) {
  if (arg[0] != '/') return 0;
  struct stat info {};
  if (stat(arg, &info) == 0 && S_ISREG(info.st_mode)) return 1;
  const std::string text = arg;
  const size_t slash = text.find_last_of('/');
  return slash > 0 && stat(text.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

// Named so that tools that list threads (and the tests that measure the
// frame loop's processor time) can tell it from the others.
u32 EngineMainThread(void*) {
  pthread_setname_np(pthread_self(), "zem-engine");
  return static_cast<u32>(WinMain(nullptr, nullptr, gaz_CommandLine, 1));
}

}  // namespace

int main(int argc, char** argv) {
  // Started by the crash handler of a faulting engine: write its report.
  int helperExit = 0;
  if (CrashReport_b_RunHelper(argc, argv, &helperExit)) return helperExit;
  WispStartUp();
  std::atexit(&WispShutdown);
  if (!ViD_b_JoinArguments(argc - 1, argv + 1, gaz_CommandLine, sizeof gaz_CommandLine, b_IsAbsolutePath)) {
    std::fprintf(stderr, "zem: the command line is longer than %u characters\n", ViD_kCommandTextSize - 1);
    return 255;
  }
  u32 result = 0;
  if (!sys::b_RunOnLowStack(EngineMainThread, nullptr, &result)) {
    std::fprintf(stderr, "zem: cannot start the engine thread\n");
    return 255;
  }
  return static_cast<int>(result);
}
