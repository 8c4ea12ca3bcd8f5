// The rows of the actions modifier's script functions (modifiers/anim/
// act_natives.h). The animation library sits below the scripts, so its
// functions' rows live here; ACT::RegisterScript enters them under
// (id << 16) | 15 once ACT_InstallScript installed the registration.
#pragma once

#include "platform/sys/types.h"
#include "script/scr_nodes.h"

// The 102 rows (count out).
const SCR_tt_NodeRow* SCR_pst_ActionRows(u32* count);
// Makes ACT::RegisterScript register the rows, and lets the functions that
// fill a script array ask for its room. Called by start-up.
void ACT_InstallScript();
