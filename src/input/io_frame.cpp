// The input layer's per-frame entry points (a frame test links recording
// versions in place of this file's).

#include "input/io_input.h"

void IO_ReadInputs() {}
void IO_Reinit() {}
