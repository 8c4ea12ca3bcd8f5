// libFuzzer target: the skeleton loaders. The first input byte picks the
// entry kind: 0 a skeleton model (its reference table taken from the input's
// head), 1 a ".skl" record, 2 an ".ik3" record, 3 a control-point curve as
// events store it.

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/loader/loa_readers.h"
#include "fuzz/entry_fuzz_driver.h"
#include "math/bv/bv_bounding_volume.h"
#include "modifiers/anim/anim_modifiers.h"
#include "modifiers/anim/eve_ctrl_pts.h"
#include "modifiers/anim/eve_event_tracks.h"
#include "visual/k3d_graphic_instances.h"
#include "engine/core/vid_engine.h"

// The engine-type registry (for the record headers) and the class pools of
// the skeleton's bounds instance and its box, as the engine makes them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  ANIM_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0 || BV_b_InitPools() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::InitPool(32);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 4) {
    case 0:
      entryfuzz::LoadEntry(data + 1, size - 1, &SKL::p_Callback_LoadSkn,
                           [](void* model) {
                             auto* m = static_cast<SKL_tt_Model*>(model);
                             SKL::DestroyModel(m, 0, nullptr);
                           },
                           entryfuzz::Refs::kFromInput);
      break;
    case 1:
      entryfuzz::LoadEntry(data + 1, size - 1, &SKL::p_Callback_LoadSKL,
                           [](void* skl) { static_cast<SKL*>(skl)->Destroy(1, 0); });
      break;
    case 3: {
      // The curve is read in place from a buffer of its own, as a record
      // body is.
      std::vector<uint8_t> body(data + 1, data + size);
      LOA_ReadBufferScope scope(body.data(), static_cast<u32>(body.size()));
      char* cursor = reinterpret_cast<char*>(body.data());
      std::unique_ptr<EVE_tt_CtrlPts> points(EVE::pt_LoadControlPoints(&cursor));
      if (points != nullptr) {
        f32 local = 0.0f;
        const u32 segment = EVE::u32_GetSegmentAt(points.get(), 0.5f, &local);
        if (segment != 0xFFFFFFFFu && segment >= EVE::u32_GetNumSegments(points.get())) std::abort();
        EVE::DestroyControlPoints(points.get());
      }
      LOA_ClearReadFailed();
      break;
    }
    default:
      entryfuzz::LoadEntry(data + 1, size - 1, &IK3::p_Callback_LoadIK3,
                           [](void* ik) {
                             // The loader forgets the record's address before it is freed.
                             LOA_b_DeleteAddress(ik);
                             static_cast<IK3*>(ik)->Destroy(1, 0);
                           });
      break;
  }
  return 0;
}
