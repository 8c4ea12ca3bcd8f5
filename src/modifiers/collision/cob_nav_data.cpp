// The navigation data of collision maps: the program-wide state, clearing
// and freeing a map's data, and what the map gives its data once its mesh
// is loaded.

#include <cstring>

#include "base/config/cfg_text.h"
#include "modifiers/collision/cob_collision.h"
#include "visual/geometry/k3d_mesh_derived.h"

// These statics exist once for the whole program, so a change made while handling one map is seen
// by all maps.
COB_tt_NavSearchParam_ COB::mt_NavSearchParam{};
COB_tt_NavPathData_ COB::mt_NavPathData{};
// Goes from 0 to 1 on the first NavPathDataInit call; later calls see it and leave the path data
// alone.
u32 COB::mb_NavPathData_Initialized = 0;
u32 COB::mu32_NavZoneGroupID = 0;
// A mask, not a bit number: b_NavZoneForbidden ANDs it with a zone's mask, so the value 1 tests
// bit 0.
u32 COB::mu32_NavZoneForbiddenBit = 1;
std::unique_ptr<COB_tt_NavBufferedNode_[]> COB::mpt_NavBufferedNode;
u32 COB::mu32_NavBufferedNode_fifo_size = 0;
u32 COB::mu32_NavBufferedNode_nb = 0;
u32 COB::mu32_NavBufferedNode_start_index = 0;
u32 COB::mu32_NavBufferedNode_end_index = 0;
// The hooks start as null, so a caller must test them first, as NavDataDestroy does.
void (*COB::mpfn_NavNodeBufferApply)() = nullptr;
void (*COB::mpfn_NavDynDataDel)(COB*, u32) = nullptr;
void (*COB::mpfn_NavDynWallUpdate)(COB*) = nullptr;
std::vector<u16> COB::mau16_Seen_Node;
std::vector<MTH_tt_Vector3> COB::mat_NavNode_Silhouette_Pos;
std::vector<COB_tt_Q3box_*> COB::mapt_Touched_Box;
u16 COB::mu16_Touched_Box_Nb = 0;
f32 COB::mf32_Q3MinSizeXY = 4.0f;
u16 COB::mu16_TriangleBoxTest_Nb = 0;

// Appends a default wall and returns its index, or COB_kNavNone if the table could not grow. A
// step of 0 is raised to 1. Growing is handed the address of the table pointer, so keep the index
// across calls rather than a pointer to a wall.
u16 COB::NavWallAdd(COB_tt_Layer* layer, u32 step) {
  if (layer->u16_StaticWallNb == layer->u16_StaticWallCap &&
      COB_b_NavGrow(&layer->pst_StaticWalls, layer->u16_StaticWallNb, &layer->u16_StaticWallCap, std::max<u32>(step, 1),
                    "the static walls") == 0)
    return COB_kNavNone;
  const u16 index = layer->u16_StaticWallNb++;
  layer->pst_StaticWalls[index] = COB_tt_NavWall_{};
  return index;
}

void COB::NavDataInit() {
  mu16_NavLayerNb = 0;
  mappst_NavLayers.reset();
  mpst_Q3.reset();
  mpst_NavZones.reset();
}

// The memset must come first, or it would wipe the two filter words set to all ones after it.
void COB::NavMeshInit() {
  std::memset(&mt_NavSearchParam, 0, sizeof mt_NavSearchParam);
  mt_NavSearchParam.au32_FilterBits[0] = 0xFFFFFFFF;
  mt_NavSearchParam.au32_HideDynWallBits[0] = 0xFFFFFFFF;
}

void COB::NavPathDataInit() {
  if (mb_NavPathData_Initialized != 0) return;
  mt_NavPathData = COB_tt_NavPathData_{};
  mb_NavPathData_Initialized = 1;
}

// Assigning a fresh layer also releases the tables the old one owned.
void COB::NavLayerInit(COB_tt_Layer* layer) { *layer = COB_tt_Layer{}; }

// The quadtree and the layers always go; the two flags choose whether the zones and the routing
// table go with them. Passing 0, 0 drops just the layers and their quadtree.
void COB::NavDataDestroy(u32 zones, u32 routing) {
  // The navigation library drops the dynamic data first (links, dynamic
  // walls, queued rebuilds of this map), while the quadtree its nodes are
  // entered in is still there.
  if (mu16_NavLayerNb > 0 && mpfn_NavDynDataDel != nullptr) mpfn_NavDynDataDel(this, 1);
  if (zones != 0) mpst_NavZones.reset();
  if (routing != 0) mpst_NavRouting.reset();
  Q3Free();
  if (mu16_NavLayerNb > 0) {
    // These two lists are shared by all maps. Clearing empties them but keeps their memory for the
    // next use.
    mau16_Seen_Node.clear();
    mat_NavNode_Silhouette_Pos.clear();
    // Dynamic data lives in the layers' dynamic tables, which go with them.
    mappst_NavLayers.reset();
    mu16_NavLayerNb = 0;
  }
  // The node buffer is shared too, so it is released only when no entry is left in it.
  if (mu32_NavBufferedNode_nb == 0) {
    mpt_NavBufferedNode.reset();
    mu32_NavBufferedNode_fifo_size = 0;
    mu32_NavBufferedNode_start_index = 0;
    mu32_NavBufferedNode_end_index = 0;
  }
}

namespace {

// 1 when every layer's element table covers the mesh's elements with their
// triangle counts (the tables are indexed by the mesh's triangles).
u32 b_NavLayersFitMesh(const COB& map) {
  const K3D_geometric* mesh = map.mpo_Mesh;
  for (u16 l = 0; l < map.mu16_NavLayerNb; ++l) {
    const COB_tt_Layer* layer = map.mappst_NavLayers[l].get();
    // The element counts are compared first, which keeps the mesh index in the next loop within
    // range.
    if (layer->u32_ElemNb != mesh->mo_Elements.size()) return 0;
    for (u32 e = 0; e < layer->u32_ElemNb; ++e)
      if (layer->pst_Elems[e].u32_TriNb != mesh->mo_Elements[e].u32_GetTriangleCount()) return 0;
  }
  return 1;
}

}  // namespace

// Runs after NavDataLoad and needs the mesh. The proximity records are made first because the zone
// slots are written into them at the end.
void COB::NavAfterLoading() {
  if (mpo_Mesh == nullptr) return;
  if (!mpo_Mesh->b_HasProximity()) mpo_Mesh->ProximityComputeFast();
  if (mu16_CobType != COB_kTypeNavigation) {
    NavDataDestroy(1, 1);
    return;
  }
  K3D_geometric* mesh = mpo_Mesh;
  const u32 elements = static_cast<u32>(mesh->mo_Elements.size());
  if (mu16_NavLayerNb > 0 && b_NavLayersFitMesh(*this) == 0) {
    CFG_Report("[COB]ERR0007: collision map $k%x: the navigation layers do not fit the mesh's triangles: dropped\n",
               LOA_h_AddressSearchKey(this, nullptr));
    // The zones and the routing table are kept: zones are matched by material id, and routing gets
    // its own triangle count test below.
    NavDataDestroy(0, 0);
  }
  for (u16 l = 0; l < mu16_NavLayerNb; ++l) {
    COB_tt_Layer* layer = mappst_NavLayers[l].get();
    // The points are borrowed from the mesh, so replacing the mesh's point array would leave this
    // pointer stale.
    for (u32 e = 0; e < layer->u32_ElemNb; ++e) layer->pst_Elems[e].pst_MeshPoints = mesh->mo_Points.p_GetArray();
  }
  if (mpst_NavRouting != nullptr) {
    COB_tt_NavRouting_& routing = *mpst_NavRouting;
    routing.pu16_ElemStarts = std::make_unique<u16[]>(elements + 1);
    u32 total = 0;
    for (u32 e = 0; e < elements; ++e) {
      // A running sum: elements of 10, 5 and 7 triangles start at 0, 10 and 15, with a total of
      // 22. The total is kept in 32 bits, and the table survives only if it equals the 16-bit
      // triangle count, so the starts of a kept table were not cut short.
      routing.pu16_ElemStarts[e] = static_cast<u16>(total);
      total += mesh->mo_Elements[e].u32_GetTriangleCount();
    }
    if (total != routing.u16_TriNb) {
      CFG_Report("[COB]ERR0008: collision map $k%x: the routing table holds %u triangles, the mesh %u: dropped\n",
                 LOA_h_AddressSearchKey(this, nullptr), routing.u16_TriNb, total);
      mpst_NavRouting.reset();
    }
  }
  if (mpst_NavZones != nullptr) {
    const COB_tt_NavZoneList_& zones = *mpst_NavZones;
    for (u32 e = 0; e < elements; ++e)
      for (u32 t = 0; t < mesh->mo_Elements[e].u32_GetTriangleCount(); ++t) {
        K3D_geometric_tt_Proximity_* prox = mesh->pt_GetProximity(e, t);
        if (prox == nullptr) continue;
        // The loop below does not stop at a match, so if two zones share an id the higher slot
        // wins.
        const u16 id = mesh->GMatID(1, e, t);
        // The proximity record's spare word is the triangle's zone slot.
        for (u16 z = 0; z < zones.u16_Nb; ++z)
          if (zones.pst_Zones[z].u16_Id == id) prox->u32_Spare = z;
      }
  }
}

// Returns nullptr when there is no zone list, mesh, proximity record or valid slot. The result
// points into the zone list and dies with it.
const COB_tt_NavZone_* COB::pt_NavTriangleZone(u32 element, u32 triangle) const {
  if (mpst_NavZones == nullptr || mpo_Mesh == nullptr) return nullptr;
  const K3D_geometric_tt_Proximity_* prox = mpo_Mesh->pt_GetProximity(element, triangle);
  if (prox == nullptr || prox->u32_Spare >= mpst_NavZones->u16_Nb) return nullptr;
  return &mpst_NavZones->pst_Zones[prox->u32_Spare];
}

// A triangle without a zone costs 1.0, the same as a freshly loaded zone. The modulo wraps a group
// number that is too large back into the cost table.
f32 COB::f32_NavZoneCost(u32 element, u32 triangle) const {
  const COB_tt_NavZone_* zone = pt_NavTriangleZone(element, triangle);
  return zone != nullptr ? zone->af32_Cost[mu32_NavZoneGroupID % COB_kNavZoneGroups] : 1.0f;
}

// A triangle without a zone is not forbidden, nor is one whose zone still has the empty mask set
// at loading.
u32 COB::b_NavZoneForbidden(u32 element, u32 triangle) const {
  const COB_tt_NavZone_* zone = pt_NavTriangleZone(element, triangle);
  return zone != nullptr && (zone->u32_ForbiddenMask & mu32_NavZoneForbiddenBit) != 0 ? 1u : 0u;
}
