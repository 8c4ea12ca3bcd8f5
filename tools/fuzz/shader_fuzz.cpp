// libFuzzer target: the input is a shader function's tokens (see
// shader_fuzz_driver.h), run through the validator, decoder, disassembler,
// reflection and interpreter.

#include <cstddef>
#include <cstdint>

#include "fuzz/shader_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  shaderfuzz::ExerciseBytecode(data, size);
  return 0;
}
