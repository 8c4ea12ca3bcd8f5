/*
 * An empty per-frame hook: calling it changes no state.
 */
#include "base/debug/str_debug_strings.h"

void STR_OneFrame(f32) {}
