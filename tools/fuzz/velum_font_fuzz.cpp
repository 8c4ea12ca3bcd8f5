// libFuzzer target: one UI pixmap font file, loaded through the kit client.

#include "fuzz/velum_font_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velumfontfuzz::StartOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velumfontfuzz::LoadFontBytes(velumfontfuzz::StartOnce(), data, size);
  return 0;
}
