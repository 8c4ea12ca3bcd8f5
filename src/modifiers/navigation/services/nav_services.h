// The navigation operations the collision maps' script functions call
// (declared as COB members in modifiers/collision/cob_collision.h). Until the
// navigation data are built, every operation answers "not available": it
// leaves its outputs untouched, returns its failure value and raises the
// flag below, which the caller takes.
#pragma once

#include "modifiers/collision/cob_collision.h"
#include "platform/sys/types.h"

// 1 when an operation answered "not available" since the last call; clears
// the flag.
u32 NAV_b_TakeNotAvailable();
// Raises the flag (what an operation does when it answers "not available").
void NAV_SetNotAvailable();
// Raises the flag and gives the operation's failure value.
template <class T>
T NAV_Unavailable(T failure) {
  NAV_SetNotAvailable();
  return failure;
}
inline constexpr u32 NAV_kNone = 0xFFFFFFFF;

// The map's layer of that number; null when there is none.
inline COB_tt_Layer* NAV_pt_Layer(COB* map, u32 layer) {
  return layer < map->mu16_NavLayerNb ? map->mappst_NavLayers[layer].get() : nullptr;
}
// 1 when the node index names a node the layer holds (a static node, or a
// dynamic slot in use).
inline u32 NAV_b_NodeIndex(const COB_tt_Layer* layer, u32 node) {
  if (node < layer->u16_StaticNodeNb) return 1;
  const u32 slot = node - layer->u16_StaticNodeNb;
  return slot < layer->u16_DynNodeCap && (layer->pst_DynNodes[slot].u32_Flags & COB_kNavNodeInvalid) == 0 ? 1u : 0u;
}
