// The collision-map fixture: the world load fixture, owners that can apply,
// strip meshes for walks and a box for casts.
#pragma once

#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "engine/core/vid_engine.h"
#include "modifiers/collision/cob_collision.h"
#include "visual/k3d_geometric.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
#include "world/world_load_support.h"

namespace coltest {

using V3 = MTH_tt_Vector3;

class ColTest : public worldtest::LoadTest {
 protected:
  void TearDown() override {
    for (COB* m : mo_Maps) delete m;
    for (K3D_geometric* g : mo_Meshes) delete g;
    if (ViD_gpo_Engine != nullptr) ViD_gpo_Engine->DestroySNP();
    ViD::ReinitMeshReaperParams(&VID_gst_MeshReaperParams);
    COB::mu16_RayCastType = 0;
    worldtest::LoadTest::TearDown();
  }
  static bool Reported(const std::string& text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  // An object at the point that can apply (sectors ignored).
  static OBJ* Owner(V3 at) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->mu32_Status |= OBJ_kStatusAfterLoadingDone;
    o->SetMatrixTranslation(&at, 0, 0);
    o->mu32_Control |= OBJ_kControlApplyEnabled | OBJ_kControlIgnoreSectors;
    return o;
  }
  // A map on the owner over the mesh (kept by the fixture).
  COB* Map(OBJ* owner, K3D_geometric* mesh) {
    COB* map = COB::spo_GetNewCOBInstance(owner, nullptr);
    map->mpo_Mesh = mesh;
    mo_Maps.push_back(map);
    return map;
  }
  K3D_geometric* Keep(K3D_geometric* mesh) {
    mo_Meshes.push_back(mesh);
    return mesh;
  }
  K3D_geometric* Box(f32 half) {
    auto* mesh = Keep(new K3D_geometric);
    mesh->b_AddBox(V3{half, half, half}, 3);
    return mesh;
  }
  // A strip of unit squares along x at y 0..1, two triangles each: square i
  // holds triangles 2i (below the diagonal) and 2i + 1 (above). Squares from
  // `split` on form a second element; from `slope` on the strip rises at
  // 70 degrees.
  K3D_geometric* Strip(u32 squares, u32 split = 0xFFFF, u32 slope = 0xFFFF) {
    auto* mesh = Keep(new K3D_geometric);
    const f32 rise = 2.7474774f;  // tan 70 degrees
    for (u32 i = 0; i <= squares; ++i) {
      const f32 x = static_cast<f32>(i);
      const f32 z = i > slope ? (x - static_cast<f32>(slope)) * rise : 0.0f;
      mesh->b_AddPoint(V3{x, 0, z});
      mesh->b_AddPoint(V3{x, 1, z});
    }
    std::vector<u32> first, second;
    for (u32 i = 0; i < squares; ++i) {
      const u32 a = 2 * i, d = 2 * i + 1, b = 2 * i + 2, c = 2 * i + 3;
      std::vector<u32>& into = i < split ? first : second;
      into.insert(into.end(), {a, b, c, a, c, d});
    }
    mesh->b_AddElement(first.data(), static_cast<u32>(first.size() / 3), 0);
    if (!second.empty()) mesh->b_AddElement(second.data(), static_cast<u32>(second.size() / 3), 1);
    mesh->AllocFaceNormals();
    mesh->ComputeFaceNormals();
    return mesh;
  }

  std::vector<COB*> mo_Maps;
  std::vector<K3D_geometric*> mo_Meshes;
};

}  // namespace coltest
