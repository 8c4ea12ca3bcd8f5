// libFuzzer target: the input is one world entry's data
// (world_fuzz_driver.h), loaded with the world load callback.

#include "fuzz/entry_fuzz_driver.h"
#include "fuzz/world_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  worldfuzz::ExerciseWorldEntry(data, size, entryfuzz::Folder());
  return 0;
}
