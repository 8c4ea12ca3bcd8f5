// The replication modifier, which shares its object with the other stations
// of a networked session. Here only what the engine-type registry needs of
// it: the class, the engine type id its constructor writes and its able
// flags. The online subsystem gives it its behaviour.
#pragma once

#include "world/mdf_modifier.h"

class REP : public MDF_StandIn<45, 0x10> {};
