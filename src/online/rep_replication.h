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
};

// Adds the replication type to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 ONL_RegisterEngineTypes();
