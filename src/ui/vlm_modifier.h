// The UI modifier, which attaches a page of the UI library to an object or a
// world. Here only what the engine-type registry needs of it: the class, the
// engine type id its constructor writes and its able flags. The UI
// integration gives it its behaviour.
#pragma once

#include "world/mdf_modifier.h"

class VLM : public MDF_StandIn<48, 0> {};

// Adds the text-list and velum types to the engine-type registry (world/vid_engine_types.h);
// called by start-up. 0 when the registry takes no more tables.
u32 UI_RegisterEngineTypes();
