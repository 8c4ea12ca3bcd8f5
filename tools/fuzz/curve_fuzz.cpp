// libFuzzer target: a stored curve entry, loaded with the curve load callback.

#include "fuzz/entry_fuzz_driver.h"
#include "math/stored/math_curves.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  entryfuzz::LoadEntry(data, size, &MTH_p_Callback_LoadCurve,
                       [](void* curve) { MTH_CurveRelease(static_cast<MTH_tt_Curve*>(curve)); });
  return 0;
}
