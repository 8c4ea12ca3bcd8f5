// libFuzzer target: the engine's readers of stored render parameters and
// views over a bounded buffer, as a world entry hands its data to them. The
// first byte picks the reader (even: render parameters, odd: views); each
// reads records back to back until it refuses one or the data is used up.

#include <cstring>

#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "engine/records/k3d_render_params.h"
#include "fuzz/entry_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A copy, so that the readers see exactly the bytes they are given.
  auto* bytes = new char[size - 1 + 1];
  std::memcpy(bytes, data + 1, size - 1);
  {
    LOA_ReadBufferScope bounds(bytes, static_cast<u32>(size - 1));
    char* cursor = bytes;
    for (int record = 0; record < 8 && cursor != nullptr && cursor < bytes + size - 1; ++record) {
      char* before = cursor;
      if ((data[0] & 1) == 0) {
        K3D_tt_RenderParams params;
        u32 version = 0;
        cursor = ViD::pu32_LoadRenderParam(&params, cursor, &version);
      } else {
        ViD_tt_View view;
        ViD::ViewReinitOne(&view);
        cursor = reinterpret_cast<char*>(ViD::pu8_ViewLoad(&view, reinterpret_cast<u8*>(cursor)));
      }
      if (cursor == before) break;
    }
  }
  LOA_ClearReadFailed();
  delete[] bytes;
  return 0;
}
