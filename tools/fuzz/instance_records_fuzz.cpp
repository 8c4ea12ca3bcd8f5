// libFuzzer target: the records a visual object's instance reads (the
// sharp-shadow record), back to back over a bounded copy of the input until
// one is refused or the data is used up.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/config/cfg_text.h"
#include "visual/k3d_visual_instance.h"

namespace {

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CFG_SetReportFunction(&Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that a read past it is caught.
  std::vector<u8> bytes(data, data + size);
  const u8* cursor = bytes.data();
  const u8* end = bytes.data() + bytes.size();
  while (cursor != nullptr && cursor < end) {
    K3D_SharpShadowInstanceData record;
    record.Load(cursor, static_cast<u32>(end - cursor), 0x0C0000F1);
  }
  return 0;
}
