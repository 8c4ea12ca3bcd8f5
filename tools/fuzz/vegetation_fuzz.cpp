// libFuzzer target: the vegetation chunk over a bounded copy of the input,
// with the record version taken from the first byte. A chunk read leaves the
// cursor inside the data and no more units than its count; a refused one
// leaves the cursor null.

#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/bv/bv_bounding_volume.h"
#include "visual/k3d_veg.h"

namespace {

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CFG_SetReportFunction(&Quiet);
  BV_b_InitPools();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFG_SetReportFunction(&Quiet);
  if (size < 2) return 0;
  // Versions 10 to 17: old eight-record chunks, with and without the view
  // index.
  const u32 version = 10 + data[0] % 8;
  std::vector<u8> bytes(data + 1, data + size);
  {
    K3D_veg veg;
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    u8* begin = bytes.data();
    u32* after = veg.LoadVegFromBuffer(reinterpret_cast<u32*>(begin), version, 0x1234);
    if (after != nullptr) {
      const u8* end = reinterpret_cast<const u8*>(after);
      if (end < begin || end > begin + bytes.size()) __builtin_trap();
      if (veg.mapo_Units.size() != veg.mu32_UnitCount) __builtin_trap();
      for (const auto& unit : veg.mapo_Units)
        if (!unit->mo_Generator.mo_Points.empty()) __builtin_trap();
    }
    // The queued fields belong to this vegetation.
    LOA_Reset();
  }
  return 0;
}
