// The natives of the look-at, bone-table and lips modifiers. The behaviour
// is the modifiers' own (modifiers/anim); the animation library sits below
// the scripts, so their rows are registered here, under (n << 16) | type.
#pragma once

#include "platform/sys/types.h"
#include "script/scr_nodes.h"

const SCR_tt_NodeRow* SCR_pst_AnimModifierRows(u32* count);
void ANIM_RegisterModifierScript();
