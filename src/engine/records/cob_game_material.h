// The game-material record: collision maps hand it out with their hits and
// the engine's game-material query filter tests it, so it sits below both.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"

// A game material: eighteen 32-bit words. Scripts read some of them by word
// number after a collision-map hit (word 0 the id, 1 the sound, 2 and 3 the
// two parameters, 4 the flags, 5 to 9 the five factors); the engine's
// game-material query filter tests the flag word, the dynamics its crossable
// bits, and the contact response scales the tangential and normal speeds by
// factors A and B.
struct COB_tt_GameMaterial_ {
  u32 u32_Id;  // library search key; 0xFFFFFFFF in the default material
  u32 u32_Sound;
  u32 u32_Param1;
  u32 u32_Param2;
  u32 u32_Flags;
  f32 af32_Factors[5];
  MTH_tt_Vector3 st_Vector;
  u32 au32_Words[3];
  f32 f32_FactorA;
  f32 f32_FactorB;
};
static_assert(sizeof(COB_tt_GameMaterial_) == 72);
inline constexpr u32 COB_kGameMaterialWords = 18;

// A game-material library: the records sorted by ascending id.
struct COB_tt_GameMaterialList_ {
  COB_tt_GameMaterial_* pst_Array;
  u32 u32_Count;
  u32 u32_Version;  // a stored version above 1000 reads as 0
};
