// The configuration text of a bigfile: read from one of its entries and
// handed to the configuration module.
#pragma once

#include "platform/sys/types.h"

class BIG;

// Loads the configuration text stored in the bigfile's entry with that key
// (read whole through the calling thread's read buffer, then copied by
// CFG_LoadText). An absent key, or one that cannot be read, loads no text;
// for a key other than 0 that is said on standard error, with the reason.
// Returns CFG_LoadText's result.
u32 CFG_Load(BIG* bigfile, u32 key);
