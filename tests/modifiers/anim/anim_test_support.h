// The animation tests' fixture: the world fixture with the loader's tables,
// and builders of objects, chains and in-memory skeleton models.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/bv/bv_boxes.h"
#include "math/math_transforms.h"
#include "visual/k3d_graphic_instance.h"
#include "visual/k3d_graphic_instances.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"
#include "world/world_test_support.h"

namespace animtest {

class AnimTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    // The skeleton's bounds instance and its box come from class pools the
    // engine creates at its start.
    if (MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::spst_Pool == nullptr) {
      MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::InitPool(32);
      mb_OwnPools = true;
    }
    if (MEM_PoolAllocator_S<BV_OOBox>::spst_Pool == nullptr) {
      ASSERT_EQ(BV_b_InitPools(), 1u);
      mb_OwnBVPools = true;
    }
  }
  void TearDown() override {
    if (mb_OwnPools) MEM_PoolAllocator_S<K3D_BasicGraphicInstance>::ReleasePool();
    if (mb_OwnBVPools) BV_ReleasePools();
    LOA_Reset();
    LOA_Destroy();
    LOA_ClearReadFailed();
    WorldTest::TearDown();
  }

 public:
  // An object at a world position, with an initial matrix there; it counts
  // as after-loaded (its hierarchy is the one given here).
  static OBJ* Obj(MTH_tt_Vector3 at, OBJ* father = nullptr) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->mu32_Status |= OBJ_kStatusAfterLoadingDone;
    o->SetMatrixTranslation(&at, 0, 0);
    o->AllocMatrixInit(1);
    MTH_tt_TrMatrix m = *o->pt_GetMatrix(0, 1);
    o->SetMatrixInit(&m);
    if (father != nullptr) o->HieCreate(father, father, 1);
    return o;
  }

  static SKL_tt_Model* Model(const std::vector<SKL_tt_BoneModel>& bones) {
    auto* model = new SKL_tt_Model;
    SKL::InitModel(model);
    model->ast_Bones = bones;
    return model;
  }

  // A skeleton of owner over an in-memory model, after-loaded and
  // instantiated.
  static SKL* MakeSkeleton(OBJ* owner, SKL_tt_Model* model) {
    SKL* skl = SKL::spo_GetNewSKLInstance(owner, nullptr);
    skl->mpst_Model = model;
    SKL::AfterLoadingSkn(model);
    skl->MakeInstance();
    return skl;
  }

 private:
  bool mb_OwnPools = false;
  bool mb_OwnBVPools = false;
};

// Whether the scene holds the instance linked (without a display it records
// only that).
inline bool b_Linked(const K3D_GraphicInstance* instance) {
  return instance != nullptr && (instance->mu32_Flags & K3D_kInstFlag_Registered) != 0;
}

}  // namespace animtest
