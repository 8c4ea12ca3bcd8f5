// The engine configuration keys: one pass, run once at start-up right after
// the configuration text has been loaded from the bigfile, that first applies
// the command line's configuration directives and then reads every
// engine-level key into the engine, the display, the networked-session layer
// and the other modules that look for it there.
//
// Value kinds: decimal (unsigned digits from the start of the value; no
// sign, so "-5" reads 0), real (optional '-', digits, optional fraction),
// hexadecimal ("0x" then up to 8 digits; a value without "0x" reads 0 but
// counts as present), text, and flags (present and not 0). A key that is
// missing either gives its built-in value or leaves its receiver's own value
// as it is; no key is required and nothing is reported.
#pragma once

#include "platform/sys/types.h"

// Defines the current language's upper-case code and the command line's
// defines, removes its undefines, selects its targets, lets the sound library
// read its own keys, then reads the engine keys.
void ReadEngineConfig();

// Values start-up uses later. K3D_TextureMemorySize in kilobytes (0x20000
// when absent); BIG_SwapKey, the swap table start-up loads (0 when absent:
// the swap references were then rebuilt from "BIG_SwapRefList").
extern u32 ViD_gu32_TextureMemorySize;
extern u32 ViD_gh_SwapKey;
