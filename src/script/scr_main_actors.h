// The main-actor table: four object slots that scripts set, clear and read
// by index (0 to 3). An object leaving the game (destroyed or detached) must
// not stay in a slot, so the object life cycle clears the slots that name it.
#pragma once

#include "platform/sys/types.h"

class OBJ;

inline constexpr u32 SCR_kMainActorCount = 4;

// Static data: the slots hold objects the scripts chose, or null.
extern OBJ* SCR_gapo_MainActors[SCR_kMainActorCount];

// Clears every slot that holds the object (the others are kept).
void SCR_MainActorsForget(const OBJ* object);
// Clears all four slots.
void SCR_MainActorsClear();
