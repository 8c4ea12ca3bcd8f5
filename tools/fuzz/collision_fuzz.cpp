// libFuzzer target: the collision map's loaders. The first input byte picks
// the entry kind: 0 a ".coi" record, 1 a game-material library, 2 a visual
// entry (mesh or level-of-detail set); the rest is the entry. A loaded
// record also runs its after-loading steps, and a library answers a search.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/collision_modifiers.h"
#include "visual/k3d_visual.h"

// The engine-type registry, for the record headers.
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
      entryfuzz::LoadEntry(data + 1, size - 1, &COB::p_Callback_LoadCOB, [](void* p) {
        auto* map = static_cast<COB*>(p);
        map->AfterLoading();
        map->Destroy(1, 0);
      });
      break;
    case 1:
      entryfuzz::LoadEntry(data + 1, size - 1, &COB::p_Callback_LoadGMATLib, [](void* p) {
        auto* library = static_cast<COB_tt_GameMaterialList_*>(p);
        for (u32 i = 0; i < library->u32_Count && i < 4; ++i)
          (void)COB::pt_SearchGameMaterial(library, library->pst_Array[i].u32_Id);
        COB::DestroyGMATLib(library);
      });
      break;
    default:
      entryfuzz::LoadEntry(data + 1, size - 1, &K3D_visual::p_Callback_LoadVisual, [](void* p) {
        LOA_b_DeleteAddress(p);
        delete static_cast<K3D_visual*>(p);
      });
      break;
  }
  return 0;
}
