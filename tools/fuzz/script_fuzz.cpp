// libFuzzer target over the node-stream tools: the first byte chooses the
// disassembler (stored words) or the assembler (text); the rest is the input.
// The engine's registration runs once, with the stand-in keyword rows.

#include <cstdint>
#include <cstdlib>

#include "base/memory/memory_arena.h"
#include "fuzz/script_fuzz_driver.h"
#include "scriptasm/script_asm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MEM_gu32_PreArena = 0;
  if (!scrasm::StartRegistration()) return 1;
  // The modifier prototypes go before the leak check at exit.
  std::atexit(scrasm::StopRegistration);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int failed =
      (data[0] & 1) != 0 ? scriptfuzz::RunText(data + 1, size - 1) : scriptfuzz::RunStream(data + 1, size - 1);
  if (failed != 0) std::abort();
  return 0;
}
