// The renderer's scene of sectors and portals: only what the engine's
// sector code needs of it today. The stand-in keeps what the engine hands
// it (sector kinds, masks, volumes, visibility lists, portals and their
// states) so that tests can read it back, answers which sectors contain a
// point from the sectors' volumes, and traces every call (k3d_trace.h).
// The renderer subsystem gives the scene its visibility work.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_GraphicInstance;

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
struct K3D_tt_SectorGridDesc {
  u32 au32_Words[4];
};
struct K3D_tt_SectorKDTreeDesc {
  u32 au32_Words[4];
};

// A portal as the engine describes it to the scene.
inline constexpr u32 K3D_kPortalKindSectors = 4;
struct K3D_tt_PortalDesc {
  u32 u32_Kind;
  const void* p_Link;  // the sectorisation the two sectors belong to
  u16 au16_Sectors[2];
  u32 b_Open;
};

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
  // The universe sector 0 and n - 1 empty sectors (at most 256 are kept);
  // portals and hash meshes are cleared.
  void SetNbrSectors(u32 count);
  u32 u32_GetNbrSectors() const { return mu32_SectorCount; }
  void SetSectorTypeSimple(u32 sector);
  void SetSectorTypeGrid(u32 sector, const K3D_tt_SectorGridDesc* description);
  void SetSectorTypeKDTree(u32 sector, const K3D_tt_SectorKDTreeDesc* description);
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
  void AddSectorHashMesh(const void* mesh, const MTH_tt_TrMatrix* matrix);
  void DoSectoPreprocess();
  // The portal's number in the scene (K3D_kNoPortal when the scene is full).
  u16 u16_AddPortal(const K3D_tt_PortalDesc* description);
  void ChangePortalState(u16 portal, u32 open);
  // The sectors 1 and up whose volume holds the point and whose mask meets
  // `mask`, in sector order, at most `max` of them; returns their number.
  u32 ComputeSectorListFromPoint(const MTH_tt_Vector3* point, u8 mask, u32* list, u32 max) const;
  // The same for a world-space box: the sectors whose volume's bounds meet
  // it.
  u32 ComputeSectorListFromBox(const MTH_tt_Vector3* min, const MTH_tt_Vector3* max, u8 mask, u32* list,
                               u32 count) const;

  // Links an instance into the given sectors (at most the instance's
  // K3D_GraphicInstance::kMaxSectors are kept); no sectors unlinks it.
  // Nothing for a null instance.
  // A linked instance is flagged registered (K3D_kInstFlag_Registered).
  static void RegisterInstanceVisibility(K3D_GraphicInstance* instance, const u16* sectors, u32 count);
  // A registered instance moved: it is placed again in its sectors.
  static void UpdateHierarchicalVisibility(K3D_GraphicInstance* instance);
  // The instance's sort data (cull distance) changed.
  static void UpdateInstanceSorting(K3D_GraphicInstance* instance);

  // What the scene was told (null for a sector number it does not keep).
  const K3D_tt_SceneSector* pt_GetSector(u32 sector) const;
  u32 u32_GetPortalCount() const { return mu32_PortalCount; }
  u32 b_IsPortalOpen(u16 portal) const { return portal < mu32_PortalCount ? mab_PortalOpen[portal] : 0u; }
  u32 u32_GetHashMeshCount() const { return mu32_HashMeshCount; }

 private:
  K3D_tt_SceneSector* pt_Sector(u32 sector);

  u32 mu32_SectorCount = 0;
  u32 mu32_PortalCount = 0;
  u32 mu32_HashMeshCount = 0;
  K3D_tt_SceneSector mast_Sectors[K3D_kSceneMaxSectors] = {};
  u8 mab_PortalOpen[K3D_kSceneMaxPortals] = {};
};
