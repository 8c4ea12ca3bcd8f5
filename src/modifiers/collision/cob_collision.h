// Collision maps, the sweep-and-prune broad phase, the dynamics settings and
// the navigation stamps that path searches hand out: only what the engine
// core needs of them today. The collision, dynamics and navigation
// subsystems give them their maps, queries, spaces and paths.
//
// A test program may link a recording library in place of this one.
#pragma once

#include "base/memory/memory_arena.h"
#include "engine/records/vid_raycast.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "world/mdf_modifier.h"

// A window of navigation stamps: path searches raise `end` by one for each
// stamp they hand out; each frame moves `start` forward by at most `step`.
struct COB_tt_NavStampWindow {
  u32 u32_Start;
  u32 u32_End;
  u32 u32_Step;
};

// The collision-map modifier: applied and told when its object moves.
class COB : public MDF_StandIn<20, 0x50> {
 public:
  // A collision map answers ray casts only when its own ray-cast type equals
  // this one; the engine's query filters reset it to 0.
  static u16 mu16_RayCastType;

  // Navigation: the two stamp windows and the per-frame counter the frame
  // resets.
  static COB_tt_NavStampWindow mast_NavStampWindows[2];
  static u16 mu16_NavFrameCounter;
  // Per frame, rebuilds the silhouettes of at most 4 queued navigation nodes
  // (none are queued yet).
  static void NavNodeBufferApply();

  // The collision map's ray cast (unit direction, the record prepared by
  // ViD::InitRayCast): it answers only while its own ray-cast type equals
  // mu16_RayCastType and it has a mesh; a hit nearer than the record's
  // length writes the hit into the record (the material id is the hit
  // element's, which a sectorisation map sets to the sector number) and
  // returns 1. No map has a mesh yet: 0.
  virtual u32 b_RayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, ViD_tt_RayCast* record);
  u16 mu16_OwnRayCastType = 0;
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
  void OneFrame();
  // Destroys every space (the engine then frees the manager).
  void Destroy() {}
};

// The dynamics module's rotation-update setting (DYN_RotUpdate; 1 until
// configured).
void DYN_SetRotUpdate(u32 value);
u32 DYN_u32_GetRotUpdate();
