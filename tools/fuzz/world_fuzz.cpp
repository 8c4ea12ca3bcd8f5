// libFuzzer target: the input is one world entry's data
// (world_fuzz_driver.h), packed into a bigfile in a private temporary folder
// that is removed when the fuzzer ends.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "fuzz/world_fuzz_driver.h"

namespace {
std::string g_Folder;

void RemoveFolder() {
  if (!g_Folder.empty()) ::rmdir(g_Folder.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MEM_gu32_PreArena = 0;
  if (!MEM_gpo_Main->b_Create(256u << 20)) return 1;
  if (LOA_b_Init() == 0) return 1;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/world_fuzz_XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  g_Folder = pattern;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  worldfuzz::ExerciseWorldEntry(data, size, g_Folder);
  LOA_Reset();
  return 0;
}
