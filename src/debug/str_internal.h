// Shared by the debug-string sources: the current state and the two steps
// of drawing one string.
#pragma once

#include "debug/str_debug_strings.h"

class K3D_2DRenderer;

extern STR_tt_State* STR_gpt_State;

// Queues the sprites of string `slot` in the batcher's current list with the
// pen at (0, 0) and sets its layout values; returns the index of its first
// sprite in the list.
u32 STR_EmitText(STR_tt_String* slot, const char16_t* text, K3D_2DRenderer* batcher);
// Wraps, justifies and aligns the sprites queued from `first` on, and
// places the background sprite.
void STR_Layout(STR_tt_String* slot, K3D_2DRenderer* batcher, u32 first);
