// A visibility scene: its table of sectors (sector 0, the universe, always
// a simple sector), the portals joining them, and the instances registered
// in them. It keeps a record of what the engine told it of every sector
// (kinds, masks, volumes, visibility lists) so that tests can read it back,
// answers which sectors hold a point, and traces every call (k3d_trace.h).
// The visibility manager (k3d_visibility.h) walks it each frame.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_sector.h"
#include "visual/k3d_sector_bsp.h"
#include "visual/k3d_occluder.h"
#include "visual/k3d_sector_grid.h"
#include "visual/k3d_sector_kdtree.h"

class BV_BoundingVolume;
class K3D_GraphicInstance;
class K3D_RenderList_BackToFront;
class K3D_geometric;

inline constexpr u32 K3D_kSceneMaxSectors = 256;
inline constexpr u32 K3D_kSceneMaxPortals = 1024;
inline constexpr u32 K3D_kSectorVisMax = 64;
inline constexpr u16 K3D_kNoPortal = 0xFFFF;

// Sector kinds in the scene.
inline constexpr u8 K3D_kSectorSimple = 0;
inline constexpr u8 K3D_kSectorGrid = 1;
inline constexpr u8 K3D_kSectorKDTree = 2;

// Sector volumes in the scene.
inline constexpr u8 K3D_kSectorBVNone = 0;
inline constexpr u8 K3D_kSectorBVAABox = 1;
inline constexpr u8 K3D_kSectorBVOOBox = 2;
inline constexpr u8 K3D_kSectorBVConvex = 3;

// The layouts of a grid sector and of a kd-tree sector, as the sectorisation
// data stores them for the renderer (opaque to the engine).
// The engine's form of a grid description: the cell sizes x and y (f32
// bits) and the snap flag.
struct K3D_tt_SectorGridDesc {
  u32 au32_Words[4];
};
struct K3D_tt_SectorKDTreeDesc {
  u32 au32_Words[4];
};

// A portal as the engine describes it to the scene.
inline constexpr u32 K3D_kPortalKindSectors = 4;
struct K3D_tt_PortalDesc {
  u32 u32_Kind = K3D_kPortalKindSectors;
  const void* p_Link = nullptr;  // the sectorisation the two sectors belong to
  u16 au16_Sectors[2] = {};      // A, then B
  u32 b_Open = 0;
  u16 u16_PointCount = 0;  // the convex outline
  const MTH_tt_Vector3* pt_Points = nullptr;
};
using K3D_Portal_Desc = K3D_tt_PortalDesc;

// A sector-hash mesh: its triangles' first game-material ids are sector
// numbers; a point lies in the sector of the triangle straight below it.
struct K3D_SectorMesh {
  MTH_tt_TrMatrix st_Matrix;
  const K3D_geometric* po_Mesh;
};
// Length of the ray a hash mesh is probed with, straight down.
inline constexpr f32 K3D_kSectorHashRayLength = 10000.0f;
// Candidates a sector-list query gathers at most (twice its limit, capped).
inline constexpr u32 K3D_kSectorQueryCandidates = 64;

// What the scene keeps of one sector.
struct K3D_tt_SceneSector {
  u8 u8_Kind;
  u8 u8_Mask;
  u8 b_Invisible;
  u8 b_OcclPerInst;
  u8 au8_BVUsage[2];
  u8 u8_BVKind;
  u8 u8_VisCount;
  u16 au16_Vis[K3D_kSectorVisMax];
  MTH_tt_Vector3 st_Min;  // axis-aligned volume (convex: the points' bounds),
  MTH_tt_Vector3 st_Max;  // or the oriented box's local bounds
  MTH_tt_Matrix44 st_InvMatrix;  // oriented box: world to box
};

class K3D_Scene {
 public:
  K3D_Scene();
  ~K3D_Scene();
  K3D_Scene(const K3D_Scene&) = delete;
  K3D_Scene& operator=(const K3D_Scene&) = delete;

  // The universe sector 0 and n - 1 empty sectors (at most 256 are kept);
  // portals and hash meshes are cleared.
  void SetNbrSectors(u32 count);
  u32 u32_GetNbrSectors() const { return mu32_SectorCount; }
  void SetSectorTypeSimple(u32 sector);
  void SetSectorTypeGrid(u32 sector, const K3D_tt_SectorGridDesc* description);
  void SetSectorTypeGrid(u32 sector, const K3D_Sector_Grid_Desc& description);
  // Fills the info when the sector is a grid; else leaves it.
  void GetSectorGridInfo(u32 sector, K3D_Sector_Grid_Info& info) const;
  void SetSectorTypeKDTree(u32 sector, const K3D_tt_SectorKDTreeDesc* description);
  void SetSectorTypeKDTree(u32 sector, const K3D_Sector_KDTree_Desc& description);
  // Fills the info when the sector is a kd-tree (building the tree first
  // when it is due); else leaves it.
  void GetSectorKDTreeInfo(u32 sector, K3D_Sector_KDTree_Info& info) const;
  void SetSectorMask(u32 sector, u8 mask);
  void SetSectorOcclPerInst(u32 sector, u32 on);
  void SetSectorBVUsage(u32 sector, u32 first, u32 second);
  void SetSectorBV_OOBox(u32 sector, const MTH_tt_Matrix44* matrix, const MTH_tt_Vector3* min,
                         const MTH_tt_Vector3* max);
  void SetSectorBV_AABox(u32 sector, const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
  void SetSectorBV_Convex(u32 sector, const MTH_tt_Vector3* points, u32 count);
  void SetSectorInvisible(u32 sector, u32 flag);
  // The sectors always visible from a sector (at most 64 are kept).
  void SetSectorVis(u32 sector, const u16* sectors, u32 count);
  // The mesh is a K3D_geometric (the engine passes it untyped); null or a
  // null matrix is ignored.
  void AddSectorHashMesh(const void* mesh, const MTH_tt_TrMatrix* matrix);
  // Removes every entry of that mesh.
  void DelSectorHashMesh(const void* mesh);
  // Rebuilds the BSP over the sectors 1 and up that have a volume and do
  // not keep it out of the BSP (volume-usage flag a); none with fewer than
  // two sectors. Replacing or removing a sector or a volume marks the BSP
  // stale: the next query rebuilds it, so it never holds a deleted sector.
  void DoSectoPreprocess();
  const K3D_SectorBSP_Node* po_GetBSP() const { return mo_BSP.get(); }
  // Drops the sector's links from every other sector and its portals,
  // takes its instances out of every sector, deletes it and empties its slot.
  void RemoveSector(u32 sector);
  // The portal's number in the scene (K3D_kNoPortal when the scene is full
  // or the outline is refused: over K3D_kPortalMaxPoints points, or fewer
  // than 3 distinct ones). Linked to its two sectors when both exist,
  // oriented so that sector A lies on the positive side of its plane.
  u16 u16_AddPortal(const K3D_tt_PortalDesc* description);
  void ChangePortalState(u16 portal, u32 open);
  // Rebuilds the portal's outline and open state from the description and
  // links it again to the sectors it names. An outline refused as by
  // u16_AddPortal leaves the portal as it was (returns 0).
  u32 b_ChangePortalData(u16 portal, const K3D_tt_PortalDesc* description);
  // The sectors 1 and up whose volume holds the point and whose mask meets
  // `mask`, in sector order, at most `max` of them; returns their number.
  u32 ComputeSectorListFromPoint(const MTH_tt_Vector3* point, u8 mask, u32* list, u32 max) const;
  // The same through the BSP and the hash meshes, with the priority filter:
  // a sector that holds the point and whose mask value is higher than those
  // found before it replaces them.
  void ComputeSectorListFromPoint(u8 mask, const MTH_tt_Vector3& point, u32 max, u16* out, u32& count) const;
  // The sectors a volume (placed by `transform`) overlaps, through the BSP
  // and the hash meshes, with the priority filter (a sector holding the
  // whole volume raises the level).
  void ComputeSectorListFromBV(u8 mask, const MTH_tt_TrMatrix* transform, BV_BoundingVolume* volume, u32 max,
                               u16* out, u32& count) const;
  // The same for a world-space box: the sectors whose volume's bounds meet
  // it.
  u32 ComputeSectorListFromBox(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, u8 mask, u32* list,
                               u32 count) const;

  // Links an instance into the given sectors through pooled links (the
  // leading links that match are kept, the others given back; numbers
  // naming no sector are skipped, and the universe takes the instance when
  // none is left); no sectors unlinks it.
  // Nothing for a null instance.
  // A linked instance is flagged registered (K3D_kInstFlag_Registered).
  static void RegisterInstanceVisibility(K3D_GraphicInstance* instance, const u16* sectors, u32 count);
  // A registered instance moved: it is placed again in its sectors.
  static void UpdateHierarchicalVisibility(K3D_GraphicInstance* instance);
  // The instance's sort data (cull distance) changed.
  static void UpdateInstanceSorting(K3D_GraphicInstance* instance);

  // The instances the 2D layer draws (instance flag K3D_kInstFlag_In2DList
  // records membership): added once, removed when flagged.
  void RegisterInstance2D(K3D_GraphicInstance* instance);
  void UnregisterInstance2D(K3D_GraphicInstance* instance);
  K3D_RenderList_BackToFront* po_Get2DRenderList() const { return mo_2DList.get(); }
  // A dying instance leaves the 2D list of every scene of the display.
  static void ForgetInstance2D(K3D_GraphicInstance* instance);

  // Relinks an instance to exactly these sectors of this scene: numbers
  // naming no sector are skipped; when all are skipped it goes to the
  // universe; an empty list unlinks it.
  void RelinkInstance(K3D_GraphicInstance* instance, const u16* sectors, u32 count);

  // The sector objects (null for an empty slot) and portals.
  K3D_Sector* po_GetSectorObject(u32 sector) const {
    return sector < mo_Sectors.size() ? mo_Sectors[sector].get() : nullptr;
  }
  u32 u32_GetSectorSlots() const { return static_cast<u32>(mo_Sectors.size()); }
  K3D_Portal* po_GetPortal(u16 portal) const {
    return portal < mo_Portals.size() ? mo_Portals[portal].get() : nullptr;
  }

  // ---- Occluders.
  // Creates an occluder from the description, adds it to the sectors it
  // names (numbers at or above the sector count are ignored) and stores it
  // in *handle. An outline of fewer than 3 distinct points makes none
  // (*handle null). The scene owns it until RemoveOccluder or the next
  // SetNbrSectors, which clear the handle.
  void AddOccluder(const K3D_FastOccluder_Desc& description, K3D_FastOccluder** handle);
  void RemoveOccluder(K3D_FastOccluder* occluder);
  u32 u32_GetOccluderCount() const { return static_cast<u32>(mo_Occluders.size()); }
  // The occluders added to that sector.
  u32 u32_GetSectorOccluderCount(u32 sector) const;

  // What the scene was told (null for a sector number it does not keep).
  const K3D_tt_SceneSector* pt_GetSector(u32 sector) const;
  u32 u32_GetPortalCount() const { return mu32_PortalCount; }
  u32 b_IsPortalOpen(u16 portal) const { return portal < mu32_PortalCount ? mab_PortalOpen[portal] : 0u; }
  u32 u32_GetHashMeshCount() const { return static_cast<u32>(mo_HashMeshes.size()); }

 private:
  K3D_tt_SceneSector* pt_Sector(u32 sector);
  void ResetSectors(u32 count);
  void ReplaceSector(u32 sector, std::unique_ptr<K3D_Sector> replacement);
  void DropSector(u32 sector);
  // Puts the occluders naming the sector back into it (after it was
  // replaced or its cells rebuilt).
  void ReplaceOccluders(u32 sector);
  void DropOccluders();
  // Gives a link back to the display's visibility manager.
  static void GiveBack(K3D_Object_Link* link);
  void LinkPortal(K3D_Portal& portal, const K3D_tt_PortalDesc& description);
  u32 u32_NextQueryStamp() const;
  struct Query;
  void GatherFromPoint(Query& query, const K3D_SectorBSP_Node* node, const MTH_tt_Vector3& point) const;
  void GatherFromBV(Query& query, const K3D_SectorBSP_Node* node, const MTH_tt_TrMatrix& m,
                    BV_BoundingVolume& volume) const;
  void ProbeHashMeshes(Query& query, const MTH_tt_Vector3& point) const;
  void EnsureBSP() const;
  void BuildBSP() const;
  static void FilterCandidates(const Query& query, u32 max, u16* out, u32& count);

  u32 mu32_SectorCount = 0;
  u32 mu32_PortalCount = 0;
  K3D_tt_SceneSector mast_Sectors[K3D_kSceneMaxSectors] = {};
  u8 mab_PortalOpen[K3D_kSceneMaxPortals] = {};
  std::vector<std::unique_ptr<K3D_Sector>> mo_Sectors;
  std::vector<std::unique_ptr<K3D_Portal>> mo_Portals;
  std::vector<K3D_SectorMesh> mo_HashMeshes;
  struct Occluder {
    std::unique_ptr<K3D_FastOccluder> o_Occluder;
    std::vector<u16> o_Sectors;
  };
  std::vector<Occluder> mo_Occluders;
  std::unique_ptr<K3D_RenderList_BackToFront> mo_2DList;
  // Rebuilt by DoSectoPreprocess, or by the next query once stale.
  mutable std::unique_ptr<K3D_SectorBSP_Node> mo_BSP;
  mutable u8 mb_BSPStale = 0;
  mutable u32 mu32_OwnStamp = 0;  // without a display
};
