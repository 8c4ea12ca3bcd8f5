// libFuzzer target: the loaders of the look-at, flexible-bone, bone-table,
// lips and animation records. The first input byte picks the entry kind: 0 a
// ".loo", 1 a ".tsr", 2 a ".tbl", 3 a shape model, 4 a ".lip", 5 an ".ani";
// the rest is the entry.

#include <cstdlib>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/anim/anim_modifiers.h"

// The engine-type registry, for the record headers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  ANIM_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

namespace {
template <class T>
void Release(void* p) {
  // The loader forgets the record's address before it is freed.
  LOA_b_DeleteAddress(p);
  static_cast<T*>(p)->Destroy(1, 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 6) {
    case 2:
      entryfuzz::LoadEntry(data + 1, size - 1, &TBO::p_Callback_LoadTBL, &Release<TBO>);
      break;
    case 3:
      entryfuzz::LoadEntry(data + 1, size - 1, &TBO::p_Callback_LoadShape,
                           [](void* p) { TBO::DestroyShape(static_cast<TBL_tt_ShapeModel*>(p)); });
      break;
    case 4:
      entryfuzz::LoadEntry(data + 1, size - 1, &LIP::p_Callback_LoadLIP, &Release<LIP>);
      break;
    case 5:
      // A list key naming the entry itself loads it as a track list too: the
      // loaded modifier binds its rings (without an owner) and plays once.
      entryfuzz::LoadEntry(data + 1, size - 1, &ANI::p_Callback_LoadANI, [](void* p) {
        auto* ani = static_cast<ANI*>(p);
        ani->Reinit();
        ani->Play(1.0f / 60.0f);
        Release<ANI>(p);
      });
      break;
    case 0:
      entryfuzz::LoadEntry(data + 1, size - 1, &LOO::p_Callback_LoadLOO, &Release<LOO>);
      break;
    default:  // 1
      entryfuzz::LoadEntry(data + 1, size - 1, &Flexi::p_Callback_LoadTSR, [](void* p) {
        // A loaded modifier also steps once (its bone keys unresolved, so
        // without objects): every kind must stay inside its arrays.
        auto* flexi = static_cast<Flexi*>(p);
        for (Flexi_tt_Bone& b : flexi->mast_Bones) b.po_Object = nullptr;
        flexi->Step(1.0f / 60.0f);
        Release<Flexi>(p);
      });
      break;
  }
  return 0;
}
