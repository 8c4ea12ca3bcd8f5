// libFuzzer target: the input is shader text with include files (see
// hlsl_fuzz_driver.h), run through the front end and the shader lint.

#include <cstddef>
#include <cstdint>

#include "fuzz/hlsl_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hlslfuzz::ExerciseFrontEnd(data, size);
  return 0;
}
