// libFuzzer target: the input is a main bigfile and a shadow bigfile
// (bigfile_fuzz_driver.h), written to a private temporary folder that is
// removed when the fuzzer ends.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/memory/memory_arena.h"
#include "fuzz/bigfile_fuzz_driver.h"

namespace {
std::string g_Folder;

void RemoveFolder() {
  if (!g_Folder.empty()) ::rmdir(g_Folder.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/bigfile_fuzz_XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  g_Folder = pattern;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bfz::ExerciseInput(data, size, g_Folder);
  return 0;
}
