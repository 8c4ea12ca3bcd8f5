// libFuzzer target: stored spheres and vector pairs read one after the other
// from the input (its first byte picks which) with the readers bounded to
// it, as a dynamics or zone record reads them.

#include <cstdlib>

#include "base/loader/loa_readers.h"
#include "fuzz/entry_fuzz_driver.h"
#include "math/stored/math_shape_load.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(entryfuzz::Setup::kArena); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10000) return 0;
  const bool spheres = (data[0] & 1) == 0;
  char* cursor = const_cast<char*>(reinterpret_cast<const char*>(data + 1));
  char* const end = cursor + (size - 1);
  LOA_ReadBufferScope scope(cursor, static_cast<u32>(size - 1));
  while (!LOA_b_ReadFailed()) {
    char* before = cursor;
    if (spheres) {
      MTH_tt_Sphere sphere{};
      cursor = MTH_p_SphereLoad(&sphere, cursor);
    } else {
      MTH_tt_Vector3 pair[2] = {};
      cursor = MTH_p_TwoVectorsLoad(pair, cursor);
    }
    // A read never leaves the input, and a whole record moves on.
    if (cursor > end || (!LOA_b_ReadFailed() && cursor == before)) std::abort();
  }
  return 0;
}
