// What the instance tests share: the bounding-volume pools, a display made
// without a device (its matrices, masks and counters only), the scene trace
// and a visual whose answers the test sets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_sphere.h"
#include "math/math_all.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_trace.h"
#include "visual/k3d_visual.h"

namespace instancetest {

inline std::vector<std::string>& SceneTrace() {
  static std::vector<std::string> entries;
  return entries;
}
inline void RecordScene(const char* entry) {
  if (std::string(entry).rfind("scene.", 0) == 0) SceneTrace().emplace_back(entry);
}

// A visual that answers one mesh, counts the calls made on it and returns
// the render mask the test gives it.
class FakeVisual : public K3D_visual {
 public:
  K3D_geometric* GetGeometric(i32 index) override { return index == 0 ? mpo_Mesh : nullptr; }
  K3D_geometric* GetCurGeometric(K3D_VisualInstance*) override { return mpo_Mesh; }
  u32 GetRenderMask(K3D_VisualInstance*, K3D_material*) override {
    ++mu32_MaskCalls;
    return mu32_Mask;
  }
  u32 CleanIfOld() override {
    ++mu32_Cleans;
    return 1;
  }
  void ApplyLod(K3D_VisualInstance* instance) override {
    instance->mpo_CurrentVisual = mpo_Level;
    instance->mu8_LODLevel = 1;
  }
  K3D_geometric* mpo_Mesh = nullptr;
  K3D_visual* mpo_Level = nullptr;
  u32 mu32_Mask = 0x2000;
  u32 mu32_MaskCalls = 0;
  u32 mu32_Cleans = 0;
};

class InstanceFixture : public testing::Test {
 protected:
  void SetUp() override {
    MTH_Init();
    ASSERT_EQ(BV_b_InitPools(), 1u);
    SceneTrace().clear();
    mpfn_PreviousTrace = K3D_SetTrace(&RecordScene);
  }
  void TearDown() override {
    K3D_SetTrace(mpfn_PreviousTrace);
    delete mpo_Display;
    mpo_Display = nullptr;
    BV_ReleasePools();
  }
  // The display's matrices, masks and camera; no device.
  K3D_S& Display() {
    if (mpo_Display == nullptr) mpo_Display = new K3D_S;
    return *mpo_Display;
  }
  // A sphere volume with its creator's reference (the test releases it).
  static BV_Sphere* Sphere(const MTH_tt_Vector3& centre, f32 radius) {
    auto* sphere = new BV_Sphere;
    sphere->Build(centre, radius);
    return sphere;
  }
  static MTH_tt_TrMatrix Identity() {
    MTH_tt_TrMatrix m{};
    MTH_TrMatrixSetIdentity(&m);
    return m;
  }

  K3D_S* mpo_Display = nullptr;
  K3D_tdpfn_Trace mpfn_PreviousTrace = nullptr;
};

}  // namespace instancetest
