// libFuzzer target: the records of the scene's camera, save-position,
// vegetation, water, viewpoint and background-video modifiers and the
// camera orders' stored parameters. The first input byte picks the kind
// (modulo 9): 0 a ".cam" record, 1 to 3 the parameters of an orient-to,
// rumble or shake order (as camera-order keys carry them), 4 a ".sp"
// record, 5 a ".veg" record, 6 a ".wtr" record, 7 a ".vp" record, 8 a
// ".bvo" record; the rest is the entry.

#include <memory>

#include "base/loader/loa_readers.h"
#include "fuzz/engine_fuzz_env.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "modifiers/scene/bvo_background_video.h"
#include "modifiers/scene/cam_camera.h"
#include "modifiers/scene/cam_orders.h"
#include "modifiers/scene/sp_save_positions.h"
#include "modifiers/scene/veg_vegetation.h"
#include "modifiers/scene/vp_viewpoint.h"
#include "modifiers/scene/wtr_water.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return enginefuzz::i_Start() != 0 ? 1 : 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t kind = data[0] % 9;
  // The loader forgets a record's address before it is freed.
  const auto release = [](void* p) {
    LOA_b_DeleteAddress(p);
    static_cast<MDF*>(p)->Destroy(1, 0);
  };
  if (kind == 0) entryfuzz::LoadEntry(data + 1, size - 1, &CAM::p_Callback_LoadCAM, release);
  if (kind == 4) entryfuzz::LoadEntry(data + 1, size - 1, &SP::p_Callback_LoadSP, release);
  if (kind == 5) entryfuzz::LoadEntry(data + 1, size - 1, &VEG::p_Callback_LoadVEG, release);
  if (kind == 6) entryfuzz::LoadEntry(data + 1, size - 1, &WTR::p_Callback_LoadWTR, release);
  if (kind == 7) entryfuzz::LoadEntry(data + 1, size - 1, &VP::p_Callback_LoadVP, release);
  if (kind == 8) entryfuzz::LoadEntry(data + 1, size - 1, &BVO::p_Callback_LoadBVO, release);
  if (kind == 0 || kind >= 4) return 0;
  std::unique_ptr<CAMOrder> order(EVE::CameraOrderEvent_CreateOrder(kind));
  std::vector<uint8_t> bytes(data + 1, data + size);
  LOA_ClearReadFailed();
  LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
  char* end = order->pu32_Load(reinterpret_cast<char*>(bytes.data()));
  if (end != nullptr) {
    // A loaded order clones and applies to view 0 without a fault.
    std::unique_ptr<CAMOrder> copy(order->po_Clone());
    copy->Apply(nullptr, nullptr, 0.5f, 1.0f, 0);
  }
  LOA_ClearReadFailed();
  return 0;
}
