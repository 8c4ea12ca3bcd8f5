// libFuzzer target: the detection-zone record ".zde", the constraint record
// ".con" and the rope record. The first input byte picks the record (modulo
// three), the rest is the entry. What loads is exercised a little (geometry,
// reference resolution, reinit, a step) and destroyed.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/collision/collision_modifiers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  COL_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      entryfuzz::LoadEntry(data + 1, size - 1, &ZDE::p_Callback_LoadZDE, [](void* p) {
        auto* zone = static_cast<ZDE*>(p);
        MTH_tt_Vector3 v{};
        zone->GetMin(&v);
        zone->GetMax(&v);
        (void)zone->f32_GetSize();
        zone->Reinit();
        zone->Destroy(1, 0);
      });
      break;
    case 1:
      entryfuzz::LoadEntry(data + 1, size - 1, &CON::p_Callback_LoadCON, [](void* p) {
        auto* constraint = static_cast<CON*>(p);
        constraint->AfterLoading();
        constraint->Reinit();
        constraint->Destroy(1, 0);
      });
      break;
    default:
      entryfuzz::LoadEntry(data + 1, size - 1, &ROPe::p_Callback_LoadROPe, [](void* p) {
        auto* rope = static_cast<ROPe*>(p);
        rope->mo_System.Update(0.016f);
        rope->Reinit();
        rope->Destroy(1, 0);
      });
      break;
  }
  return 0;
}
