// The engine program: zem <bigfile> [options].
//
// The arguments become one command-line text for the engine's parser; then
// the engine's main thread, on a stack below 4 GiB, runs the start-up and the
// main loop, and this thread only waits for it.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "engine/command_line.h"
#include "platform/sys/low_stack_thread.h"

namespace {

char gaz_CommandLine[ViD_kCommandTextSize];

// An argument naming an existing file by its absolute path is quoted: the
// parser reads any other token starting with '/' as an option.
std::string QuotedIfAbsoluteFile(const char* arg) {
  struct stat info {};
  if (arg[0] == '/' && stat(arg, &info) == 0 && S_ISREG(info.st_mode)) {
    bool blank = false;
    for (const char* c = arg; *c != 0; ++c) blank = blank || *c == ' ' || *c == '\t' || *c == '\r' || *c == '\n';
    if (!blank) return std::string("\"") + arg + "\"";  // one with blanks gets its quotes when joined
  }
  return arg;
}

u32 EngineMainThread(void*) { return static_cast<u32>(WinMain(nullptr, nullptr, gaz_CommandLine, 1)); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(QuotedIfAbsoluteFile(argv[i]));
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  if (!ViD_b_JoinArguments(static_cast<int>(pointers.size()), pointers.data(), gaz_CommandLine,
                           sizeof gaz_CommandLine)) {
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
