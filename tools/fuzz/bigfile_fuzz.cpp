// libFuzzer target: the input is a main bigfile and a shadow bigfile
// (bigfile_fuzz_driver.h), written to the shared driver's temporary folder.

#include "fuzz/bigfile_fuzz_driver.h"
#include "fuzz/entry_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(entryfuzz::Setup::kArena); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bfz::ExerciseInput(data, size, entryfuzz::Folder());
  return 0;
}
