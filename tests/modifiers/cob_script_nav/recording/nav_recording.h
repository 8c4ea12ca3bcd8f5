// The recording navigation neighbour (linked in place of the least
// navigation operations): what the tests set and read.
#pragma once

#include "modifiers/collision/cob_collision.h"

namespace navrec {

inline constexpr u32 kPath = 3;  // the one path slot that holds a path
inline constexpr u32 kNode = 1;  // the one node of every layer

struct State {
  bool b_Available = false;  // false: every operation answers "not available"
  u32 u32_Layers = 2;
  COB_tt_NavZone_* pt_Zones = nullptr;  // low memory: scripts get their names
  u32 u32_ZoneCount = 0;
  COB_tt_NavPath_ st_Path{};
  COB_tt_NavNode_ st_Node{};
  // What the last calls were given.
  u32 u32_Layer = 0;
  u32 u32_Max = 0;
  u32 au32_Triangle[2] = {};
  MTH_tt_Vector3 st_Position{};
  COB_tt_Vector3 st_Start{}, st_End{};
  MDF* po_Owner = nullptr;
};
State& St();

}  // namespace navrec
