// libFuzzer target: the input is a whole bigfile, written to a private
// temporary file and handed to the engine's reader.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/memory/memory_arena.h"
#include "fuzz/bigfile_fuzz_driver.h"

namespace {
std::string g_Path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  const char* folder = std::getenv("TMPDIR");
  g_Path = std::string(folder ? folder : "/tmp") + "/bigfile_fuzz_" + std::to_string(getpid()) + ".bf";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(g_Path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  bfz::ExerciseBigfile(g_Path.c_str());
  return 0;
}
