// libFuzzer target: the light chunk reader over a bounded copy of the input,
// then what the light modifier does with a loaded light (duplicate it, put
// back its saved values, build its volume transforms). Curve references the
// chunk queues are dropped after each input.

#include <cstring>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "fuzz/entry_fuzz_driver.h"
#include "math/math_all.h"
#include "visual/k3d_light.h"

namespace {

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int started = entryfuzz::i_Start();
  CFG_SetReportFunction(&Quiet);
  MTH_Init();
  return started;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy, so that the reader sees exactly the bytes it is given.
  std::vector<char> bytes(data, data + size);
  {
    LOA_ReadBufferScope bounds(bytes.data(), static_cast<u32>(bytes.size()));
    char* cursor = bytes.data();
    for (int record = 0; record < 4 && cursor != nullptr && cursor < bytes.data() + bytes.size(); ++record) {
      K3D_LightInstance instance;
      u32* end = instance.mo_Light.pu32_LoadFromBuffer(reinterpret_cast<u32*>(cursor), 0x0C0000F1);
      if (end == nullptr) break;
      K3D_LightInstance copy;
      copy.Duplicate(instance);
      copy.mo_Light.Reinit();
      instance.mo_Light.Uninit();
      MTH_tt_TrMatrix m{};
      copy.SetSphereEnvMatrix(&m);
      copy.SetSpotMatrix(&m);
      copy.SetBoxDirMatrix(&m);
      copy.SetBoxEnvMatrix(&m);
      copy.SetSunMatrix(&m);
      cursor = reinterpret_cast<char*>(end);
    }
  }
  LOA_Reset();
  LOA_ClearReadFailed();
  return 0;
}
