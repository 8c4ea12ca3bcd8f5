// The replication type, added to the engine-type registry at start-up.

#include "online/rep_replication.h"
#include "world/vid_engine_types.h"

namespace {

constexpr ViD_tt_EngineTypeRow kTypes[] = {
    ViD_EngineTypeRow<REP>("ViD_ENGTYPE_REPlication", "REP", "Online replication", ".rep", "Data", 9, 100, 1),
};

}  // namespace

u32 ONL_RegisterEngineTypes() { return ViD_b_AddEngineTypes(kTypes, sizeof(kTypes) / sizeof(kTypes[0])); }
