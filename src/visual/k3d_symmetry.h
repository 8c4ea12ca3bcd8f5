// The store of mirrored twins: 25 visual instances built once, handed out
// in order during a frame and handed out again from the first after the
// next frame begins. The display creates and destroys the one store.
#pragma once

#include <memory>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_visual_instance.h"

class K3D_SymmetryManager {
 public:
  static constexpr u32 kTwinCount = 25;

  // The one store (null before Create and after Destroy).
  static std::unique_ptr<K3D_SymmetryManager> ms_pInstance;
  // Makes the store when there is none.
  static void Create();
  // Every twin forgets what it borrowed, then the store goes.
  static void Destroy();

  K3D_SymmetryManager();
  ~K3D_SymmetryManager();
  K3D_SymmetryManager(const K3D_SymmetryManager&) = delete;
  K3D_SymmetryManager& operator=(const K3D_SymmetryManager&) = delete;

  K3D_VisualInstance mao_Twins[kTwinCount];
  u32 mu32_UsedCount = 0;
  // Identity with scale (1, 1, -1); the translation Z is set for each twin
  // to twice its source's plane height.
  MTH_tt_TrMatrix mst_Reflection{};
  // Whether each twin holds what its last source lent it.
  u8 mab_Borrowing[kTwinCount] = {};
};
