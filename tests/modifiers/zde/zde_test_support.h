// The zone fixture: the collision fixture (world load, owners that can
// apply) plus zones made on owners, destroyed with the fixture.
#pragma once

#include <vector>

#include "modifiers/colmap/cob_test_support.h"
#include "modifiers/collision/snp_broadphase.h"
#include "modifiers/collision/zde_zone.h"

namespace zdetest {

using V3 = MTH_tt_Vector3;

class ZoneTest : public coltest::ColTest {
 protected:
  void TearDown() override {
    for (ZDE* z : mo_Zones) z->Destroy(1, 0);
    mo_Zones.clear();
    if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->ClearFilter();
    coltest::ColTest::TearDown();
  }
  // A zone of the shape on the owner (registered when `registered`).
  ZDE* Zone(OBJ* owner, u8 shape, V3 min, V3 max, bool registered = true, u8 space = 1) {
    ZDE* z = ZDE::po_Create(owner, nullptr);
    z->mu8_Shape = shape;
    z->mu8_Space = space;
    z->mst_Geometry.t_Min = min;
    z->mst_Geometry.t_Max = max;
    mo_Zones.push_back(z);
    if (registered) z->InitSnP();
    return z;
  }
  ZDE* Sphere(OBJ* owner, f32 radius) {
    return Zone(owner, ZDE_kSphere, V3{radius, 0, 0}, V3{0, 0, 0});
  }
  ZDE* Box(OBJ* owner, f32 half) { return Zone(owner, ZDE_kOrientedBox, V3{-half, -half, -half}, V3{half, half, half}); }
  // Sorts the zones' spaces: their overlap lists are then current.
  static void Sort() {
    if (SnP_Manager* m = SnP_Manager::po_Get()) m->OneFrame();
  }

  std::vector<ZDE*> mo_Zones;
};

}  // namespace zdetest
