// The sound modifiers: sound areas, sound linkers and sound
// prefetches. Here only what the engine-type registry needs of them: each
// class, the engine type id its constructor writes and the able flags it
// answers. The sound subsystem gives them their behaviour.
#pragma once

#include "sound/snf_modifier.h"
#include "world/mdf_modifier.h"

// Sound bank: sound/modifiers/snk_modifier.h (its own library, which adds
// its type to the registry).
// Sound area: sound/snf_modifier.h.
// Sound linker: sound/modifiers/snl_modifier.h.
// Sound prefetch: sound/modifiers/sdp_modifier.h.

// Adds the sound types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 SND_RegisterEngineTypes();
