// The navigation records a collision map shares with the navigation code:
// positions in centimetres, the search parameters, nodes, dynamic walls,
// path slots and zones. The navigation library fills them; the collision
// maps' script functions read and write them.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

class COB;
class MDF;

// A navigation position in the map's frame, in centimetres.
struct COB_tt_Vector3 {
  i32 i32_X;
  i32 i32_Y;
  f32 f32_Z;
};

// The global search parameters of the navigation searches.
struct COB_tt_NavSearchParam {
  u32 u32_ShortWayFlag;  // first word
  f32 f32_HorSizeSq;
  f32 f32_EdgeSizeSq;
  f32 f32_AngleSlope;
  f32 f32_JumpAngleSlope;
  u32 u32_UncolIterationNb;
  f32 f32_HideOffset;
  u32 au32_FilterBits[2];
  u32 au32_HideDynWallBits[2];
  MTH_tt_Vector3 st_AvoidancePos;  // map frame
  f32 af32_Avoidance[2];
};

// Node flags.
inline constexpr u32 COB_kNavNodeInvalid = 2;
// A node of a navigation layer.
struct COB_tt_NavNode_ {
  COB_tt_Vector3 st_Pos;
  i32 i32_Triangle;
  MDF* po_Owner;
  u32 u32_Flags;
};

// Dynamic-wall flags.
inline constexpr u32 COB_kNavDynWallInactive = 2;
// A dynamic wall of a navigation layer.
struct COB_tt_NavDynWall_ {
  u32 u32_Flags;
  u32 u32_FilterBits;
  MDF* po_Owner;
};

// A slot of the global path pool.
struct COB_tt_NavPath_ {
  COB* po_Map;
  f32 f32_Length;
  u16 u16_Layer;
  u32 u32_Flags;
  u32 u32_StartPosStatus;
  u32 u32_DestPosStatus;
};

// A zone of a map: its id, one forbidden bit per group, a cost per group,
// the indices of its neighbour zones and its name (63 characters and a NUL).
inline constexpr u32 COB_kNavZoneGroups = 32;
inline constexpr u32 COB_kNavZoneNameSize = 64;
struct COB_tt_NavZone_ {
  u16 u16_Id;
  u32 u32_ForbiddenMask;
  f32 af32_Cost[COB_kNavZoneGroups];
  const u16* pu16_Neighbours;  // indices into the map's zone array
  u32 u32_NeighbourCount;
  char az_Name[COB_kNavZoneNameSize];
};
