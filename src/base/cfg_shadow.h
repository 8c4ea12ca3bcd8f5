// Shadow definitions of the configuration: the least the configuration text
// needs until the shadow-bigfile services exist. Those services replace this
// file and cfg_shadow.cpp with the full definitions (extensions, branches,
// raw data) and the complete "<$shadow$>" rewrite.
//
// Here no definition is ever read, which is exactly the behaviour of a
// configuration without "BIG_ShadowList".
#pragma once

// Rebuilds the shadow definitions from the configuration text (none here).
void CFG_ReadShadowList();
// Frees every shadow definition (none here).
void CFG_FreeShadowTable();
// Expands a path beginning with "<$shadow$>": the value of that macro
// followed by the rest of the path, in a per-thread 1024-byte buffer (cut to
// fit); the path itself when no macro table exists.
const char* CFG_pz_ExpandShadowPath(const char* path);
