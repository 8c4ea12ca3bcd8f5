// libFuzzer target: the navigation data of collision maps. The first input
// byte picks the entry kind: 0 a ".coi" record (its navigation block closes
// it), 1 a game-material library; the rest is the entry. A loaded map is then
// tied to a small grid mesh as a navigation map, its layers' nodes entered
// in and removed from the quadtree, a few points looked up, the loaded walls
// and nodes put through the wall ray casts, silhouette builds and seen-node
// searches, and a library answers searches.

#include <algorithm>
#include <cstdlib>

#include "collision/nav_writer.h"
#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/collision_modifiers.h"

namespace {

K3D_geometric* gpo_Grid = nullptr;

// The wall and node operations over a loaded layer (its first nodes).
void UseWallsAndNodes(COB* map, COB_tt_Layer* layer) {
  const u16 nodes = std::min<u16>(layer->u16_StaticNodeNb, 6);
  for (u16 n = 0; n < nodes; ++n) {
    const COB_tt_NavNode_* a = COB::NavNodeGet(layer, n);
    for (u32 mode = 0; mode < 4; ++mode) (void)map->NavWallRayCast2(layer, n, COB_kNavNone, mode);
    if (n + 1u < nodes) {
      const COB_tt_NavNode_* b = COB::NavNodeGet(layer, static_cast<u16>(n + 1));
      (void)map->NavWallRayCast2(layer, n, static_cast<u16>(n + 1), 0);
      if (a->pst_Pos != nullptr && b->pst_Pos != nullptr)
        (void)map->NavWallRayCast(layer, a->pst_Pos, a->u32_Triangle, a->u16_Wall, a->u16_Corner, b->pst_Pos,
                                  b->u32_Triangle, b->u16_Wall, b->u16_Corner, COB_kNavNone, COB_kNavNone, 0xA5);
    }
    (void)COB::NavNodeInSilhouetteZone(layer, n, &map->mt_Ray_End_Pos);
    (void)COB::NavNodeInSilhouetteZone(layer, n, &map->mt_Ray_End_Pos, 0);
    MTH_tt_Vector3 first{}, second{};
    COB::NavNodeNormalsGet(layer, n, &first, &second);
  }
  // Rebuilding silhouettes changes the quadtree's entries: the first node
  // only, then it is taken out again.
  if (nodes > 0) {
    map->NavNodeBuildSilhouette(layer, 0);
    COB::Q3NavNodeDel(map->mpst_Q3.get(), layer, 0);
  }
  const COB_tt_Vector3 at{150, 50, 0.0f};
  map->NavBuildSeenNodeList(layer, nullptr, &at);
  u32 reached[8];
  (void)map->NavBuildReachableNodeList(layer, COB_kNavNoTriangle, {1.5f, 0.5f, 0.0f}, 8, reached);
  i32 triangle = -1;
  const MTH_tt_Vector3 from{0.5f, 0.5f, 0.5f}, to{1.8f, 1.6f, 0.5f};
  (void)map->NavWallRayCast3(layer, &from, &triangle, &to, 0x21);
  map->NavNodeDynDel(layer);
}

void UseMap(void* p) {
  auto* map = static_cast<COB*>(p);
  map->mpo_Mesh = gpo_Grid;
  map->mu16_CobType = COB_kTypeNavigation;
  map->NavAfterLoading();
  for (u16 l = 0; l < map->mu16_NavLayerNb; ++l) {
    COB_tt_Layer* layer = map->mappst_NavLayers[l].get();
    if (layer == nullptr) continue;
    for (u16 n = 0; n < layer->u16_StaticNodeNb && n < 8; ++n) {
      COB::Q3NavNodeAdd(map->mpst_Q3.get(), layer, n);
      COB::Q3NavNodeDel(map->mpst_Q3.get(), layer, n);
    }
    UseWallsAndNodes(map, layer);
  }
  if (map->mpst_Q3 != nullptr) {
    const MTH_tt_Vector3 points[2] = {{1.0f, 1.0f, 0.0f}, {5.0f, 0.0f, 0.0f}};
    for (const MTH_tt_Vector3& p3 : points)
      (void)COB::NavRecursiveQ3BoxGet(map->mpst_Q3.get(), map->mpst_Q3->pst_Root.get(), &p3);
  }
  const MTH_tt_Vector3 at{1.5f, 0.5f, 1.0f};
  u32 cached = COB_u32_NavTriId(0, 1);
  MTH_tt_Vector3 out{};
  (void)map->NavTriGet(&at, 5.0f, &cached, &out);
  map->mpo_Mesh = nullptr;  // the grid is the target's
  map->Destroy(1, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  COL_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  coltool::NavGrid grid;
  grid.nx = grid.ny = 2;
  gpo_Grid = coltool::NewNavGridMesh(grid);
  std::atexit([] {
    delete gpo_Grid;
    ViD::DestroyModifiers();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    entryfuzz::LoadEntry(data + 1, size - 1, &COB::p_Callback_LoadCOB, UseMap);
  } else {
    entryfuzz::LoadEntry(data + 1, size - 1, &COB::p_Callback_LoadGMATLib, [](void* p) {
      auto* library = static_cast<COB_tt_GameMaterialList_*>(p);
      for (u32 i = 0; i < library->u32_Count && i < 4; ++i)
        (void)COB::pt_SearchGameMaterial(library, library->pst_Array[i].u32_Id + 1);
      (void)COB::pt_SearchGameMaterial(library, 0xFFFFFFFF);
      COB::DestroyGMATLib(library);
    });
  }
  return 0;
}
