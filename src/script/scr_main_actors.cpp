/*
 * Holds the main-actor slots and empties them, either those naming one object or the whole table.
 */
#include "script/scr_main_actors.h"

OBJ* SCR_gapo_MainActors[SCR_kMainActorCount] = {};

void SCR_MainActorsForget(const OBJ* object) {
  if (object == nullptr) return;
  for (OBJ*& slot : SCR_gapo_MainActors)
    if (slot == object) slot = nullptr;
}

void SCR_MainActorsClear() {
  for (OBJ*& slot : SCR_gapo_MainActors) slot = nullptr;
}
