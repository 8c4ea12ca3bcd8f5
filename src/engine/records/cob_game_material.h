// The game-material record: collision maps hand it out with their hits and
// the engine's game-material query filter tests it, so it sits below both.
#pragma once

#include "platform/sys/types.h"

// A game material: fourteen words. Word 0, the flag word, is what the
// game-material query filter tests; the others (integer words 1 to 4 and
// 10 to 13, float words 5 to 9) are carried for scripts, which read them by
// word number after a collision-map hit. A collision-map hit also hands out
// a second record of this layout, of which scripts read words 0 to 3.
struct COB_tt_GameMaterial_ {
  u32 u32_Flags;
  u32 au32_Words1to4[4];
  f32 af32_Floats5to9[5];
  u32 au32_Words10to13[4];
};
static_assert(sizeof(COB_tt_GameMaterial_) == 56);
inline constexpr u32 COB_kGameMaterialWords = 14;
