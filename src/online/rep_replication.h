// The replication modifier, which shares its object with the other stations
// of a networked session. Here only what the engine-type registry needs of
// it (the class, the engine type id its constructor writes and its able
// flags) and what the message natives read: the replica handle. The online
// subsystem gives it its behaviour.
#pragma once

#include "world/mdf_modifier.h"

class REP : public MDF_StandIn<45, 0x10> {
 public:
  // The handle of the object's replicated object across stations; 0 while
  // the object is not replicated.
  u32 mu32_ReplicaHandle = 0;
  // What the replicated object reads and writes of the modifier until the
  // modifier itself is built: its flags (0x800000: the object's apply bit
  // is left alone), its apply flag, its approval setting (1: a dynamic
  // copy may be approved) and the orphan mark of a dynamic copy whose
  // replicated object went away.
  u32 mu32_Flags = 0;
  u8 mu8_Apply = 0;
  u8 mu8_Approval = 0;
  u8 mu8_Orphaned = 0;
};
inline constexpr u32 REP_kFlagKeepApplyBit = 0x800000;

// Adds the replication type to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 ONL_RegisterEngineTypes();
