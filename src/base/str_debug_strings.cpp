#include "base/str_debug_strings.h"

// Weak, so that a test program may replace it with a recording double.
__attribute__((weak)) void STR_OneFrame(f32) {}
