// libFuzzer target: one UI package file, loaded through the UI engine on the
// headless kit and removed again.

#include "fuzz/velum_package_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velumpackagefuzz::LoadPackageBytes(data, size);
  return 0;
}
