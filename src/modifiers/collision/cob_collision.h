// Collision maps and the sweep-and-prune broad phase: only what the engine
// core needs of them today. The collision subsystem gives them their maps,
// queries and spaces.
#pragma once

#include "base/memory_arena.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

// The collision-map modifier.
class COB : public MDF {
 public:
  static constexpr u16 kEngineType = 20;
  // A collision map answers ray casts only when its own ray-cast type equals
  // this one; the engine's query filters reset it to 0.
  static u16 mu16_RayCastType;
};

// A game material; its flag word is what the game-material query filter
// tests.
struct COB_tt_GameMaterial_ {
  u32 u32_Flags;
};

// The sweep-and-prune manager (three spaces), created on first use.
class SnP_Manager : public MEM_Allocator_S {
 public:
  // The singleton, created on first use (null when the arena is exhausted).
  static SnP_Manager* po_Get();
  // The singleton when it exists, else null.
  static SnP_Manager* po_GetIfExists();
  // Forgets the singleton (its owner frees it).
  static void ResetSingleton();
  // Per-frame update of the spaces.
  void OneFrame() {}
  // Destroys every space (the engine then frees the manager).
  void Destroy() {}
};
