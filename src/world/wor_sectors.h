// A world's sectorisation and portals: only what the engine's sector code
// reads and writes of them today. The world loader fills them; the engine's
// 256-entry sector table points at the sector records of the loaded worlds.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_scene.h"

class COB;
class OBJ;

inline constexpr u32 WOR_kSectorNameSize = 64;
inline constexpr u32 WOR_kSectorLinks = 64;  // always-visible and neighbour entries
inline constexpr u32 WOR_kConvexPoints = 8;
// Sector numbers 0 to 255 and room for 256 portals per world.
inline constexpr u32 WOR_kMaxSectors = 256;
inline constexpr u32 WOR_kMaxPortals = 256;

// Sector flags.
inline constexpr u32 WOR_kSectorOwned = 0x1;  // the sector belongs to the world that holds the record
inline constexpr u32 WOR_kSectorNoOcclPerInst = 0x20;
inline constexpr u32 WOR_kSectorBVUsage1 = 0x40;
inline constexpr u32 WOR_kSectorBVUsage2 = 0x80;
// Renderer sector kinds (other values: simple).
inline constexpr u8 WOR_kSectorGrid = 1;
inline constexpr u8 WOR_kSectorKDTree = 2;
// Bounding-volume kinds (other values: axis-aligned box).
inline constexpr u8 WOR_kSectorConvex = 1;
inline constexpr u8 WOR_kSectorOOBox = 2;

// One sector: the engine applies the objects of a sector only while its
// apply count is not 0 and it is not invisible. (The apply count and the
// invisible byte come first: code and tests build a sector from just them.)
struct WOR_tt_OneSector {
  i32 i32_ApplyCount;
  u8 u8_Invisible;
  u8 u8_MaskBit = 0;     // the renderer's mask is 1 shifted left by it, cut to 8 bits
  u8 u8_RenderKind = 0;  // WOR_kSectorGrid, WOR_kSectorKDTree, else simple
  u8 u8_BVKind = 0;      // WOR_kSectorConvex, WOR_kSectorOOBox, else axis-aligned box
  u32 u32_Flags = 0;
  char az_Name[WOR_kSectorNameSize] = {};
  u16 au16_AlwaysVisible[WOR_kSectorLinks] = {};  // sector numbers, 0 = none
  u16 au16_Neighbours[WOR_kSectorLinks] = {};     // sectors applied with this one, 0 = none
  // The volume: the convex volume's points, or the box with its centre,
  // minimum and maximum (with the oriented box's matrix). The stored sector
  // shares their storage; they are kept apart here.
  MTH_tt_Vector3 ast_Convex[WOR_kConvexPoints] = {};
  MTH_tt_Box st_Box = {};
  MTH_tt_Matrix44 st_Matrix = {};
  // The renderer's layout of a grid or kd-tree sector.
  K3D_tt_SectorGridDesc st_Grid = {};
  K3D_tt_SectorKDTreeDesc st_KDTree = {};
  // Kept with the sector; 10.0 for data older than sectorisation version 11.
  f32 f32_Distance = 0.0f;

  // The sector's apply state (the engine's sector activation calls these; a
  // sector is active while its count is not 0 and its switch is 0). Each
  // warns every object when the activity may have flipped.
  // Count and switch to 0; the warning only when asked.
  void ApplyReset(u32 warn);
  // Stores the switch; warns when it changed between zero and non-zero.
  void ApplyOffSet(u8 value);
  // Adds to the count; warns when it went from zero to non-zero or back.
  // The new count.
  i32 i32_ApplyCountAdd(i32 delta);
};

// A world's sectorisation data.
struct WOR_tt_Secto {
  WOR_tt_OneSector* pst_Sectors;  // the world's sector records
  u32 u32_SectorCount;
  // The mesh that finds sectors from positions (null: none), placed by its
  // object's matrix.
  const void* p_HashMesh;
  OBJ* po_HashMeshObject;
  // The collision map whose hits carry sector numbers (null: none).
  COB* po_CollisionObject;
};

// Portal flags.
inline constexpr u32 WOR_kPortalOpen = 0x8;

struct WOR_tt_OnePortal {
  u32 u32_Key;  // name id
  WOR_tt_Secto* pst_Link;  // the sectorisation of its two sectors
  u32 au32_Sectors[2];  // as stored; the renderer takes their low 16 bits
  u32 u32_Flags;
  u16 u16_ScenePortal;  // its number in the renderer's scene
  char az_Name[WOR_kSectorNameSize] = {};
  MTH_tt_Vector3 ast_Corners[4] = {};  // the portal quad
};
